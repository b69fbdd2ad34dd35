// SPDX-License-Identifier: MIT
#include <host/policy/shown.h>

#include <QTest>

using namespace Qt::StringLiterals;

class TestShown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatIsNoLetterIsEscaped_data();
    void whatIsNoLetterIsEscaped();
    void everyControlAndDirectionIsEscaped();
    void loginsAreBlankedToo();
};

void TestShown::whatIsNoLetterIsEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("visible");

    QTest::newRow("letters of any kind stay") << u"naïve 文 🎈 עברית"_s << u"naïve 文 🎈 עברית"_s;
    QTest::newRow("a family of joined emoji stays") << u"👨‍👩‍👧"_s << u"👨‍👩‍👧"_s;
    QTest::newRow("nothing") << QString() << QString();
    QTest::newRow("a terminal's command") << u"a\u001b[2Jb"_s << uR"(a\u001b[2Jb)"_s;
    QTest::newRow("a line break") << u"a\nb\rc"_s << uR"(a\u000ab\u000dc)"_s;
    QTest::newRow("an eight-bit command") << u"a\u009b31mb"_s << uR"(a\u009b31mb)"_s;
    QTest::newRow("a delete") << u"a\u007fb"_s << uR"(a\u007fb)"_s;
    QTest::newRow("a change of direction") << u"a\u202egpj.exe"_s << uR"(a\u202egpj.exe)"_s;
    QTest::newRow("a line break of another kind") << u"a\u2028b\u2029c"_s << uR"(a\u2028b\u2029c)"_s;
    QTest::newRow("the second half of a character") << QString(u'a') + QChar(0xdc00) << uR"(a\udc00)"_s;
    QTest::newRow("the first half of a character") << QString(QChar(0xd83c)) + u'a' << uR"(\ud83ca)"_s;
    QTest::newRow("the first half at the end") << QString(QChar(0xd83c)) << uR"(\ud83c)"_s;
    QTest::newRow("two first halves") << QString(QChar(0xd83c)) + u"🎈"_s << uR"(\ud83c)"_s + u"🎈"_s;
}

void TestShown::whatIsNoLetterIsEscaped()
{
    QFETCH(QString, text);
    QTEST(Shown::visible(text), "visible");
}

void TestShown::everyControlAndDirectionIsEscaped()
{
    QList<char16_t> hostile{0x200e, 0x200f, 0x061c, 0x2028, 0x2029};
    for (char16_t c = 0; c < 0x20; ++c)
        hostile.append(c);
    for (char16_t c = 0x7f; c < 0xa0; ++c)
        hostile.append(c);
    for (char16_t c = 0x202a; c <= 0x202e; ++c)
        hostile.append(c);
    for (char16_t c = 0x2066; c <= 0x2069; ++c)
        hostile.append(c);
    for (const char16_t c : std::as_const(hostile)) {
        const QString expected = u"a\\u"_s + QString::number(c, 16).rightJustified(4, u'0') + u'b';
        QCOMPARE(Shown::visible(u'a' + QString(QChar(c)) + u'b'), expected);
    }
}

void TestShown::loginsAreBlankedToo()
{
    QCOMPARE(Shown::text(u"\u001b http://me:pw@host/"_s), uR"(\u001b http://)"_s + u"…@host/"_s);
    QCOMPARE(Shown::text(u"http://me:p\u001bw@host/"_s), u"http://…@host/"_s);
}

QTEST_GUILESS_MAIN(TestShown)
#include "tst_shown.moc"
