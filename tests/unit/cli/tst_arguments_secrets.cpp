// SPDX-License-Identifier: MIT
#include <cli/arguments.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;

namespace
{

const QString kUrl = u"http://host/x"_s;
const QString kSecret = u"s3cr3t"_s;

Arguments::Outcome parse(const QStringList &arguments)
{
    QList<QByteArray> bytes{"plait"};
    for (const QString &argument : arguments)
        bytes.append(argument.toLocal8Bit());
    std::vector<const char *> pointers;
    for (const QByteArray &argument : std::as_const(bytes))
        pointers.push_back(argument.constData());
    return Arguments::parse(int(pointers.size()), pointers.data(), u"/home/anna"_s);
}

}

/// What is wrong is told without the secrets that were typed.
class TestArgumentsSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aComplaintHoldsNoSecret_data();
    void aComplaintHoldsNoSecret();
    void aComplaintAboutTheSettingsHoldsNoSecret_data();
    void aComplaintAboutTheSettingsHoldsNoSecret();
    void settingsAreShownWithoutSecrets_data();
    void settingsAreShownWithoutSecrets();
};

void TestArgumentsSecrets::aComplaintHoldsNoSecret_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("part");
    const auto row = [](const char *name, const QStringList &arguments, const QString &part) {
        QTest::newRow(name) << arguments << part;
    };
    row("an address without a host", {u"http://me:s3cr3t@/x"_s}, u"\"http://…@/x\" is no URL"_s);
    row("an address without a scheme", {u"me:s3cr3t@host/x"_s}, u"\"…@host/x\" is no URL"_s);
    row("a slash in a password", {u"http://me:a/s3cr3t@host/x"_s}, u"\"http://…@host/x\" is no URL"_s);
    row("a login alone", {u"me:s3cr3t"_s}, u"\"me:…\" is no URL"_s);
    row("a header without its quotes", {u"--header"_s, u"Cookie:"_s, u"id=s3cr3t"_s, kUrl}, u"\"id=…\" is no URL"_s);
    row("a broken mirror", {kUrl, u"--mirror"_s, u"me:s3cr3t@host"_s}, u"\"…@host\" is no URL"_s);
    row("a new address", {u"set-url"_s, u"1"_s, u"http://me:s3cr3t@/x"_s}, u"\"http://…@/x\" is no URL"_s);
    row("a number that is none", {u"show"_s, u"me:s3cr3t@x"_s}, u"\"…@x\" is no number"_s);
    row("a mistyped option", {kUrl, u"--use=me:s3cr3t"_s}, u"no option \"--use=…\""_s);
    row("a mistyped option with a word behind it", {u"list"_s, u"--use"_s, u"s3cr3t"_s}, u"no option \"--use\""_s);
    row("a mistyped short option", {kUrl, u"-Bs3cr3t"_s}, u"\"-B\" is no option here"_s);
    row("an option of another command", {u"list"_s, u"--header=Cookie: s3cr3t"_s}, u"no option \"--header=…\""_s);
    row("a word too many", {u"config"_s, u"me:s3cr3t@x"_s}, u"\"…@x\" is a word too many"_s);
    row("a rate that is none", {kUrl, u"--limit-rate=me:s3cr3t"_s}, u"\"me:…\" is no rate"_s);
    row("a wait that is none", {kUrl, u"--retry-wait=me:s3cr3t"_s}, u"\"me:…\" is no number of seconds"_s);
    row("a value for a flag", {kUrl, u"--quiet=me:s3cr3t"_s}, u"--quiet"_s);
    row("a value for a number", {kUrl, u"--log-level=me:s3cr3t"_s}, u"--log-level"_s);
    row("a header without a colon", {kUrl, u"--header"_s, u"Bearer s3cr3t"_s}, u"--header \"…\" is no header"_s);
    row("a header with a blank in its name", {kUrl, u"--header"_s, u"X s3cr3t: a"_s}, u"--header \"…\" is no header"_s);
    row("a header that is not to be set", {kUrl, u"--header"_s, u"Range: s3cr3t"_s}, u"\"Range: …\" is not"_s);
    row("a header with a line break", {kUrl, u"--header"_s, u"X: s3cr3t\nY"_s}, u"--header \"…\" holds a line break"_s);
    row("a referring page with a line break", {kUrl, u"--referer"_s, u"http://me:s3cr3t@host/\n"_s},
        u"--referer \"http://…@host/\" holds"_s);
    row("a proxy that is none", {kUrl, u"--proxy"_s, u"gopher://me:s3cr3t@host"_s}, u"\"gopher://…@host\""_s);
    row("a proxy without a host", {kUrl, u"--proxy"_s, u"me:s3cr3t"_s}, u"\"me:…\""_s);
}

void TestArgumentsSecrets::aComplaintHoldsNoSecret()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, part);
    const Arguments::Outcome outcome = parse(arguments);
    QVERIFY(!outcome.arguments);
    QCOMPARE(int(outcome.status), int(ExitStatus::BadOption));
    QVERIFY2(outcome.text.contains(part), qPrintable(outcome.text));
    QVERIFY2(!outcome.text.contains(kSecret), qPrintable(outcome.text));
    QVERIFY2(outcome.text.endsWith(u'.') || outcome.text.endsWith(u'?'), qPrintable(outcome.text));
}

void TestArgumentsSecrets::aComplaintAboutTheSettingsHoldsNoSecret_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("part");
    QTest::newRow("a line without a sign") << QByteArray("user anna:s3cr3t") << u"\"user\""_s;
    QTest::newRow("a login alone") << QByteArray("anna:s3cr3t") << u"\"anna:…\""_s;
    QTest::newRow("a header that is none")
        << QByteArray("header = Bearer s3cr3t") << u"plait.conf:1: header \"…\" is no header"_s;
    QTest::newRow("a number that is none") << QByteArray("tries = me:s3cr3t") << u"plait.conf:1: tries \"me:…\""_s;
}

void TestArgumentsSecrets::aComplaintAboutTheSettingsHoldsNoSecret()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, part);
    const QTemporaryDir dir;
    QFile file(dir.filePath(u"plait.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(line + '\n');
    file.close();
    const Arguments::Outcome outcome = parse({kUrl, u"--config"_s, file.fileName()});
    QVERIFY(!outcome.arguments);
    QVERIFY2(outcome.text.contains(part) && !outcome.text.contains(kSecret), qPrintable(outcome.text));
}

void TestArgumentsSecrets::settingsAreShownWithoutSecrets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    const auto row = [](const char *name, const QStringList &arguments, const QString &line) {
        QTest::newRow(name) << arguments << line;
    };
    row("a proxy's login", {u"--proxy"_s, u"http://me:s3cr3t@host:1"_s}, u"# proxy = (http://…@host:1; "_s);
    row("that of a proxy without a scheme", {u"--proxy"_s, u"me:s3cr3t@host:1"_s}, u"# proxy = (…@host:1; "_s);
    row("a secret header", {u"--header"_s, u"Cookie: s3cr3t"_s}, u"# header = (Cookie; "_s);
    row("a header that nobody knows", {u"--header"_s, u"X-Any: s3cr3t"_s}, u"# header = (X-Any; "_s);
    row("a header for all", {u"--header-for-all"_s, u"X-Any: s3cr3t"_s}, u"# header-for-all = (X-Any; "_s);
    row("a login in a referring page", {u"--referer"_s, u"http://me:s3cr3t@host/"_s},
        u"# referer = (http://…@host/; "_s);
    row("a command to the terminal", {u"--user-agent"_s, u"a\u001b[2J\u202eb"_s},
        uR"(# user-agent = (a\u001b[2J\u202eb; )"_s);
}

void TestArgumentsSecrets::settingsAreShownWithoutSecrets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    const Arguments::Outcome outcome = parse(QStringList{u"config"_s} + arguments);
    QVERIFY2(outcome.arguments, qPrintable(outcome.text));
    const QString settings = outcome.arguments->settings;
    QVERIFY2(settings.contains(line) && !settings.contains(kSecret), qPrintable(settings));
    QVERIFY2(!settings.contains(u'\u001b') && !settings.contains(u'\u202e'), qPrintable(settings));
}

QTEST_GUILESS_MAIN(TestArgumentsSecrets)
#include "tst_arguments_secrets.moc"
