// SPDX-License-Identifier: MIT
#include <cli/settingsfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSettingIsALine_data();
    void aSettingIsALine();
    void remarksAndBlankLinesCountAsLines();
    void aFileThatIsNotThereHasNoSettings();
    void whatIsNoSettingIsSaidWithItsLine_data();
    void whatIsNoSettingIsSaidWithItsLine();
    void aValueThatIsNoneIsSaidWithItsLine_data();
    void aValueThatIsNoneIsSaidWithItsLine();
    void pathsAreExpandedAndNothingElse_data();
    void pathsAreExpandedAndNothingElse();

private:
    SettingsFile read(const QByteArray &text) const
    {
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("the settings could not be written");
        file.close();
        return SettingsFile::read(path());
    }
    QString path() const { return m_folder.filePath(u"plait.conf"_s); }

    QTemporaryDir m_folder;
};

void TestSettingsFile::aSettingIsALine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *title, const QByteArray &line, const QString &name, const QString &text) {
        QTest::newRow(title) << line << name << text;
    };
    row("with blanks", "tries = 3", u"tries"_s, u"3"_s);
    row("without blanks", "tries=3", u"tries"_s, u"3"_s);
    row("with blanks around it", "\t tries =  3 \r", u"tries"_s, u"3"_s);
    row("a flag's name alone", "netrc", u"netrc"_s, u"true"_s);
    row("the other name of an option", "store-secrets = true", u"keep-secrets"_s, u"true"_s);
    row("commas, brackets and signs", "header = X-A: [a], b=c#d", u"header"_s, u"X-A: [a], b=c#d"_s);
    row("a remark behind it", "dir = x # y", u"dir"_s, u"x"_s);
    row("a remark behind a tabulator", "dir = x\t#y \"z\"", u"dir"_s, u"x"_s);
    row("a remark behind quotes", "dir = \"$HOME/a b\"  # \"remark\"", u"dir"_s, u"$HOME/a b"_s);
    row("a remark with a sign", "netrc # = false", u"netrc"_s, u"true"_s);
    row("nothing but a remark", "user-agent = # none", u"user-agent"_s, QString());
    row("a value that begins like a remark", "dir=#x", u"dir"_s, u"#x"_s);
    row("what would be a remark, in quotes", "dir = 'x # y'", u"dir"_s, u"x # y"_s);
    row("quotes in quotes", "user-agent = \"\"Me\" 1\"", u"user-agent"_s, u"\"Me\" 1"_s);
    row("in double quotes", "user-agent = \" Me 1 \"", u"user-agent"_s, u" Me 1 "_s);
    row("in single quotes", "user-agent = 'Me 1'", u"user-agent"_s, u"Me 1"_s);
    row("letters of others", "user-agent = naïve", u"user-agent"_s, u"naïve"_s);
    row("nothing", "user-agent =", u"user-agent"_s, QString());
}

void TestSettingsFile::aSettingIsALine()
{
    QFETCH(QByteArray, line);
    const SettingsFile file = read(line + '\n');
    QVERIFY2(file.problem().isEmpty(), qPrintable(file.problem()));
    QCOMPARE(file.settings().size(), 1);
    QTEST(QString::fromLatin1(file.settings().first().row->name), "name");
    QTEST(file.settings().first().text, "text");
}

void TestSettingsFile::remarksAndBlankLinesCountAsLines()
{
    const SettingsFile file = read("# mine\n\n; yours\n  # ours\ntries = 3\nheader = A: 1\nheader = B: 2");
    QVERIFY2(file.problem().isEmpty(), qPrintable(file.problem()));
    QCOMPARE(file.settings().size(), 3);
    QCOMPARE(file.settings().at(0).line, 5);
    QCOMPARE(file.settings().at(2).line, 7);
    QCOMPARE(file.placeOf(5), path() + ":5"_L1);
}

void TestSettingsFile::aFileThatIsNotThereHasNoSettings()
{
    const SettingsFile file = SettingsFile::read(m_folder.filePath(u"none"_s));
    QVERIFY(file.problem().isEmpty() && file.settings().isEmpty());
}

void TestSettingsFile::whatIsNoSettingIsSaidWithItsLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    const auto row = [](const char *title, const QByteArray &text, const QString &said) {
        QTest::newRow(title) << text << said;
    };
    row("an unknown one", "\ncolour = blue",
        u":2: \"colour\" is no setting. Run \"plait config\" to see what there is."_s);
    row("a letter", "x = 2", u":1: \"x\" is no setting. Run \"plait config\" to see what there is."_s);
    row("nearly one", "max-conections = 3",
        u":1: \"max-conections\" is no setting. Did you mean \"max-connections\"?"_s);
    row("a section", "tries = 3\n[all]",
        u":2: a line in brackets is no setting, and there are no sections. Take it out."_s);
    const QString quotes = u"begins with a quote and does not end with it. Put one at both ends, or at neither; in a "
                           u"value that has them, take the other kind."_s;
    row("a quote that has no other", "dir = \"a b", u":1: the value of \"dir\" "_s + quotes);
    row("a quote alone", "dir = '", u":1: the value of \"dir\" "_s + quotes);
    row("text behind quotes", "dir = \"a\" b", u":1: the value of \"dir\" "_s + quotes);
    row("text close behind quotes", "dir = \"a\"#b", u":1: the value of \"dir\" "_s + quotes);
    row("what one command line means", "# a\n# b\noutput = x",
        u":3: \"output\" is no setting: it counts for one command line alone. Take it out, and give --output where it "
        u"is meant."_s);
    row("a password", "user = anna:s3cr3t",
        u":1: \"user\" is no setting: it counts for one command line alone. Take it out, and give --user where it is "
        u"meant."_s);
    row("a name without a value", "dir", u":1: \"dir\" has no value. Write it as \"dir = DIR\"."_s);
    row("one that stands there already", "dir = a\ntries = 2\ndir = b",
        u":3: \"dir\" stands in line 1 already. Keep one of the two."_s);
}

void TestSettingsFile::whatIsNoSettingIsSaidWithItsLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    QCOMPARE(read(text).problem(), path() + said);
}

void TestSettingsFile::aValueThatIsNoneIsSaidWithItsLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("said");
    const auto row = [](const char *title, const QByteArray &line, const QString &said) {
        QTest::newRow(title) << line << said;
    };
    row("a number", "tries = many", u"tries \"many\" is no number from 0 to 1000000."_s);
    row("a word", "on-changed = burn", u"on-changed \"burn\" is none of ask, restart, fail."_s);
    row("a truth", "netrc = perhaps", u"netrc \"perhaps\" is neither true nor false."_s);
    row("a path with a variable that is not set", "dir = $PLAIT_NOWHERE/x",
        u"dir \"$PLAIT_NOWHERE/x\" names the variable \"PLAIT_NOWHERE\", which is not set. Set it, or write the path "
        u"in full."_s);
    row("a proxy of no kind that there is", "proxy = gopher://me:s3cr3t@host",
        u"proxy \"gopher://…@host\" is no proxy: \"gopher\" is no kind of proxy that can be used. Give it as "
        u"http://HOST:PORT, https://HOST:PORT or socks5://HOST:PORT."_s);
    row("certificates that are nowhere", "ca-certificate = /nowhere/ca.pem",
        u"ca-certificate \"/nowhere/ca.pem\" is not there. Give the path of a file that is."_s);
}

void TestSettingsFile::aValueThatIsNoneIsSaidWithItsLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, said);
    const SettingsFile file = read("# first\n" + line);
    QVERIFY2(file.problem().isEmpty(), qPrintable(file.problem()));
    QString problem;
    QVERIFY(!file.valueOf(file.settings().first(), &problem));
    QCOMPARE(problem, path() + ":2: "_L1 + said);
}

void TestSettingsFile::pathsAreExpandedAndNothingElse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    const QString home = qEnvironmentVariable("HOME");
    QTest::newRow("a folder") << QByteArray("dir = ~/x") << home + "/x"_L1;
    QTest::newRow("a folder in quotes") << QByteArray("dir = \"$HOME/a b\"") << home + "/a b"_L1;
    QTest::newRow("a list") << QByteArray("list = ${HOME}/l.sqlite") << home + "/l.sqlite"_L1;
    QTest::newRow("a name of the program") << QByteArray("user-agent = ~$HOME") << u"~$HOME"_s;
    QTest::newRow("a referring page") << QByteArray("referer = http://h/~anna") << u"http://h/~anna"_s;
}

void TestSettingsFile::pathsAreExpandedAndNothingElse()
{
    QFETCH(QByteArray, line);
    const SettingsFile file = read(line);
    QString problem;
    const std::optional<QVariant> value = file.valueOf(file.settings().first(), &problem);
    QVERIFY2(value, qPrintable(problem));
    QTEST(value->toString(), "value");
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
