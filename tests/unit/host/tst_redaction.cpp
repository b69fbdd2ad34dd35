// SPDX-License-Identifier: MIT
#include <host/policy/redaction.h>

#include <QTest>

using namespace Qt::StringLiterals;

class TestRedaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretsAreBlanked_data();
    void secretsAreBlanked();
};

void TestRedaction::secretsAreBlanked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char *name, const QString &text, const QString &shown) {
        QTest::newRow(name) << text << shown;
    };
    row("a harmless line stays", u"GET /a HTTP/1.1"_s, u"GET /a HTTP/1.1"_s);
    row("a harmless header stays", u"Accept: */*"_s, u"Accept: */*"_s);
    row("credentials", u"Authorization: Basic dTpw"_s, u"Authorization: ***"_s);
    row("in any case", u"authorization:Bearer x"_s, u"authorization: ***"_s);
    row("for a proxy", u"[3]: Proxy-Authorization: Digest a=\"b\", c"_s, u"[3]: Proxy-Authorization: ***"_s);
    row("cookies", u"Cookie: a=b; c=d"_s, u"Cookie: ***"_s);
    row("cookies that are set", u"Set-Cookie: a=b; Path=/"_s, u"Set-Cookie: ***"_s);
    row("a key", u"X-Api-Key: 7"_s, u"X-Api-Key: ***"_s);
    row("one line of several", u"Host: a\nCookie: a=b\r\nAccept: */*"_s, u"Host: a\nCookie: ***\r\nAccept: */*"_s);
    row("a header in quotes", u"{\"Authorization\": \"Basic x\"}"_s, u"{\"Authorization\": ***"_s);
    row("a header that only ends alike", u"My-Cookie: a"_s, u"My-Cookie: a"_s);
    row("a login in a URL", u"started http://me:pass@host:8080/a"_s, u"started http://***@host:8080/a"_s);
    row("a user in a URL", u"ftp://me@host/"_s, u"ftp://***@host/"_s);
    row("a login with an at sign", u"http://me@home:p@ss@host/"_s, u"http://***@host/"_s);
    row("two URLs", u"http://a:b@c/ -> https://d:e@f/"_s, u"http://***@c/ -> https://***@f/"_s);
    row("a redirect", u"Location: https://a:b@c/"_s, u"Location: https://***@c/"_s);
    row("an at sign in a path stays", u"http://host/@scope/a@1"_s, u"http://host/@scope/a@1"_s);
    row("an at sign in a query stays", u"http://host?mail=me@home"_s, u"http://host?mail=me@home"_s);
}

void TestRedaction::secretsAreBlanked()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(Redaction::line(text), shown);
}

QTEST_GUILESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
