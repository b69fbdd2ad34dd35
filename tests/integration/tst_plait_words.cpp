// SPDX-License-Identifier: MIT
#include <tests/integration/plaitsandbox.h>
#include <tests/support/scriptedserver.h>
#include <tests/support/sqlfile.h>
#include <tests/support/testfiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kDone = 0;
constexpr int kUnfinished = 7;
constexpr int kBadOption = 28;
constexpr quint64 kSeed = 23;
constexpr qint64 kSize = 100000;
constexpr qint64 kMostOfALog = qint64(4) * 1024 * 1024;
const QString kName = u"file.bin"_s;
/// Stands in every secret of these tests and nowhere else.
const QByteArray kSecret = QByteArrayLiteral("s3cr3t");
/// What a terminal would obey, or show in a misleading order.
const QByteArray kHostile = QByteArrayLiteral("x\x1b[31m\x7f\xc2\x9b"
                                              "2J\xe2\x80\xaegpj\xe2\x81\xa6\xd8\x9c");

bool commandsATerminal(const QByteArray &text)
{
    const QString characters = QString::fromUtf8(text);
    for (const QChar c : characters) {
        const char16_t code = c.unicode();
        const bool isDirection = (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)
            || code == 0x200e || code == 0x200f || code == 0x061c;
        if (isDirection || code == 0x2028 || code == 0x2029 || (c.category() == QChar::Other_Control && c != u'\n'))
            return true;
    }
    return false;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

mode_t rightsOf(const QString &path)
{
    struct stat found = {};
    return lstat(QFile::encodeName(path).constData(), &found) == 0 ? found.st_mode & 07777 : 0;
}

QByteArray told(const PlaitResult &result)
{
    return "status " + QByteArray::number(result.status) + ": " + result.out + result.err;
}
}

/// What the program says and keeps of what others said: no command to a terminal, and no secret.
class TestPlaitWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void whatServersSayCommandsNoTerminal();
    void whatTheSettingsFileHoldsCommandsNoTerminal();
    void anErrorDoesNotRepeatWhatMayBeSecret_data();
    void anErrorDoesNotRepeatWhatMayBeSecret();
    void aLoginInAQueryIsShownNowhere();
    void aTitleHoldsNoPassword();
    void aLoginThatOthersPutIntoTheListIsNotShown();

    void theLogHoldsNoQueries();
    void theLogIsBoundedWhileItIsWritten();
    void theLogIsForTheOwnerAlone_data();
    void theLogIsForTheOwnerAlone();
    void theLogFollowsNoLink();

private:
    QString url(const QString &path = u"/file.bin"_s) const { return m_server->url(path).toString(); }
    QString log() const { return QDir(m_plait->dataHome()).filePath(u"my.log"_s); }
    QByteArray logText() const { return TestFiles::readFile(log()); }
    QStringList withLog() const { return {u"--log"_s, log(), u"--log-level"_s, u"9"_s}; }

    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<PlaitSandbox> m_plait;
};

void TestPlaitWords::init()
{
    m_server = std::make_unique<ScriptedServer>();
    m_server->setResponse("/file.bin", ScriptedResponse::file(kSeed, kSize));
    m_plait = std::make_unique<PlaitSandbox>();
}

void TestPlaitWords::whatServersSayCommandsNoTerminal()
{
    ScriptedResponse file = ScriptedResponse::file(kSeed, kSize);
    file.withHeader("X-Words", kHostile)
        .withHeader("Content-Type", "application/" + kHostile)
        .withHeader("Content-Disposition", "attachment; filename*=UTF-8''" + kHostile.toPercentEncoding());
    m_server->setResponse("/hostile", file);
    ScriptedResponse gone = ScriptedResponse::error(404);
    gone.reason = kHostile;
    m_server->setResponse("/gone", gone);
    const QString page = url(u"/hostile"_s);
    const QList<QStringList> runs{withLog() + QStringList{page},
                                  withLog() + QStringList{u"--json"_s, page},
                                  withLog() + QStringList{url(u"/gone"_s)},
                                  withLog() + QStringList{u"--json"_s, url(u"/gone"_s)},
                                  withLog() + QStringList{u"--query"_s, page},
                                  withLog() + QStringList{u"--query"_s, u"--json"_s, page}};
    QByteArray all;
    for (const QStringList &arguments : runs) {
        const PlaitResult result = m_plait->run(arguments);
        QVERIFY2(!commandsATerminal(result.out) && !commandsATerminal(result.err), told(result).toPercentEncoding());
        all += result.out;
    }
    for (const QStringList &arguments : {QStringList{u"list"_s}, QStringList{u"list"_s, u"--json"_s},
                                         QStringList{u"show"_s, u"1"_s}, QStringList{u"show"_s, u"1"_s, u"--json"_s}}) {
        const PlaitResult result = m_plait->runBare(arguments);
        QVERIFY2(result.status == kDone && !commandsATerminal(result.out), told(result).toPercentEncoding());
        all += result.out;
    }
    QVERIFY2(all.contains("\\u202egpj"), all.constData());
    QVERIFY2(!commandsATerminal(logText()), logText().toPercentEncoding());
    QVERIFY2(logText().contains("x\\u001b[31m\\u007f"), logText().constData());
}

void TestPlaitWords::whatTheSettingsFileHoldsCommandsNoTerminal()
{
    const QString settings = QDir(m_plait->dataHome()).filePath(u"my.conf"_s);
    QVERIFY(writeFile(settings, "user-agent = " + kHostile + "\ndir = " + kHostile + '\n'));
    const PlaitResult result = m_plait->runBare({u"config"_s, u"--config"_s, settings});
    QVERIFY2(result.status == kDone && !commandsATerminal(result.out), told(result).toPercentEncoding());
    QVERIFY2(result.out.contains("\n# user-agent = (x\\u001b[31m\\u007f\\u009b2J\\u202egpj\\u2066\\u061c; "),
             result.out);

    QVERIFY(writeFile(settings, kHostile + " = 1\n"));
    const PlaitResult refused = m_plait->runBare({u"config"_s, u"--config"_s, settings});
    QVERIFY2(refused.status == kBadOption && !commandsATerminal(refused.err), told(refused).toPercentEncoding());
}

void TestPlaitWords::anErrorDoesNotRepeatWhatMayBeSecret_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("part");
    QTest::newRow("a broken address") << QStringList{u"http://me:s3cr3t@/x"_s}
                                      << QByteArray("\"http://…@/x\" is no URL");
    QTest::newRow("a mistyped option") << QStringList{u"http://host/"_s, u"--use=me:s3cr3t"_s}
                                       << QByteArray("no option \"--use=…\"");
    QTest::newRow("a header without a colon")
        << QStringList{u"http://host/"_s, u"--header"_s, u"Bearer s3cr3t"_s} << QByteArray("--header \"…\"");
    QTest::newRow("an address that nothing serves")
        << QStringList{u"gopher://me:s3cr3t@host/?x=http://u:s3cr3t@h/"_s} << QByteArray("?x=http://…@h/");
    QTest::newRow("a file of addresses that is not there")
        << QStringList{u"--input-file"_s, u"http://me:s3cr3t@host/"_s} << QByteArray("\"http://…@host/\"");
}

void TestPlaitWords::anErrorDoesNotRepeatWhatMayBeSecret()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, part);
    for (const QStringList &form : {QStringList(), QStringList{u"--json"_s}}) {
        const PlaitResult result = m_plait->run(withLog() + arguments + form);
        QVERIFY2(result.status == kBadOption, told(result));
        QVERIFY2(result.err.contains(part), told(result));
        QVERIFY2(!told(result).contains(kSecret) && !logText().contains(kSecret), told(result));
    }
}

void TestPlaitWords::aLoginInAQueryIsShownNowhere()
{
    ScriptedResponse held = ScriptedResponse::file(kSeed, kSize);
    held.holdAfter = kSize / 2;
    const QByteArray target = "/go?x=http://u:" + kSecret + "@h/";
    m_server->setHandler("/go", [held](const ScriptedRequest &) { return held; });
    m_plait->start(withLog() + QStringList{u"--json"_s, url(QString()) + QString::fromLatin1(target)});
    QVERIFY2(m_server->waitForHeld(QString()), m_plait->errorText());
    QCOMPARE(m_server->requests().constFirst().target, target);
    const QByteArray line = TestFiles::readFile(u"/proc/%1/cmdline"_s.arg(m_plait->processId()));
    QVERIFY2(line.contains("/go?x=http://") && line.contains("@h/") && !line.contains(kSecret), line);
    m_plait->sendSignal(SIGTERM);
    const PlaitResult stopped = m_plait->finish();
    QVERIFY2(stopped.status == kUnfinished && stopped.out.contains("?x=http://…@h/"), told(stopped));
    QVERIFY2(!told(stopped).contains(kSecret) && !logText().contains(kSecret), told(stopped));
    for (const QStringList &arguments : {QStringList{u"list"_s}, QStringList{u"list"_s, u"--json"_s},
                                         QStringList{u"show"_s, u"1"_s}, QStringList{u"show"_s, u"1"_s, u"--json"_s}}) {
        const PlaitResult result = m_plait->runBare(arguments);
        QVERIFY2(result.status == kDone && !told(result).contains(kSecret), told(result));
    }
}

/// What has no name yet is called by its address.
void TestPlaitWords::aTitleHoldsNoPassword()
{
    QUrl first = m_server->url(u"/gone"_s);
    first.setUserInfo(u"me:"_s + QString::fromLatin1(kSecret));
    QUrl second = m_server->url(u"/gone-too"_s);
    second.setUserInfo(u"you:"_s + QString::fromLatin1(kSecret));
    m_server->setResponse("/gone", ScriptedResponse::error(404));
    m_server->setResponse("/gone-too", ScriptedResponse::error(404));
    const PlaitResult result =
        m_plait->run(withLog() + QStringList{first.toString(), u"--mirror"_s, second.toString()});
    QVERIFY2(result.err.contains("cannot download \"" + url(u"/gone"_s).toLatin1() + "\" from any"), told(result));
    QVERIFY2(!told(result).contains(kSecret) && !logText().contains(kSecret), told(result));
    const PlaitResult listed = m_plait->runBare({u"list"_s});
    QVERIFY2(listed.out.contains("/gone") && !listed.out.contains(kSecret), told(listed));
}

void TestPlaitWords::aLoginThatOthersPutIntoTheListIsNotShown()
{
    m_server->setResponse("/gone", ScriptedResponse::error(404));
    m_plait->run({url(u"/gone"_s)});
    QUrl address = m_server->url(u"/gone"_s);
    address.setUserInfo(u"me:"_s + QString::fromLatin1(kSecret));
    QVERIFY(SqlFile(m_plait->dataHome() + "/plait/downloads.sqlite"_L1)
                .run(u"UPDATE downloads SET url = ?, title = ?"_s, {address.toString(), address.toString()}));
    for (const QStringList &arguments :
         {QStringList{u"list"_s}, QStringList{u"list"_s, u"--json"_s}, QStringList{u"show"_s, u"1"_s},
          QStringList{u"show"_s, u"1"_s, u"--json"_s}, QStringList{u"resume"_s, u"1"_s},
          QStringList{u"resume"_s, u"1"_s, u"--json"_s}}) {
        const PlaitResult result = m_plait->runBare(arguments + withLog());
        QVERIFY2(told(result).contains("/gone") && !told(result).contains(kSecret), told(result));
    }
    QVERIFY(!logText().contains(kSecret));
}

void TestPlaitWords::theLogHoldsNoQueries()
{
    m_server->setResponse("/go",
                          ScriptedResponse::redirect("/file.bin?token=" + kSecret).withHeader("X-Echo", kSecret));
    const PlaitResult result =
        m_plait->run(withLog()
                     + QStringList{u"--header"_s, u"X-Vault-Token: s3cr3t"_s, u"--referer"_s,
                                   u"http://a.example/b c?d=s3cr3t e"_s, url(u"/go?key=s3cr3t"_s)});
    QVERIFY2(result.status == kDone, told(result));
    const QByteArray text = logText();
    QVERIFY2(text.contains("Location: /file.bin?…") && text.contains("X-Echo: …"), text);
    QVERIFY2(text.contains("Referer: http://a.example/b") && !text.contains(kSecret), text);
}

void TestPlaitWords::theLogIsBoundedWhileItIsWritten()
{
    const QByteArray before = QByteArray(kMostOfALog - 100, 'x') + '\n';
    QVERIFY(writeFile(log(), before));
    QVERIFY(writeFile(log() + u".1"_s, "older\n"));
    const PlaitResult result = m_plait->run(withLog() + QStringList{url()});
    QVERIFY2(result.status == kDone, told(result));
    QVERIFY(QFileInfo(log()).size() < kMostOfALog && logText().contains("finished"));
    QVERIFY(TestFiles::readFile(log() + u".1"_s).startsWith(before));
    QVERIFY(QFileInfo(log() + u".1"_s).size() <= kMostOfALog);
    QCOMPARE(TestFiles::readFile(log() + u".2"_s), "older\n");
}

void TestPlaitWords::theLogIsForTheOwnerAlone_data()
{
    QTest::addColumn<bool>("isThere");
    QTest::addColumn<bool>("isNamed");
    QTest::newRow("a new one") << false << true;
    QTest::newRow("one that is there") << true << true;
    QTest::newRow("one that nobody asked for") << false << false;
}

void TestPlaitWords::theLogIsForTheOwnerAlone()
{
    QFETCH(bool, isThere);
    QFETCH(bool, isNamed);
    const QString state = QDir(m_plait->dataHome()).filePath(u"state"_s);
    m_plait->setVariable(u"XDG_STATE_HOME"_s, state);
    if (isThere) {
        QVERIFY(writeFile(log(), "before\n"));
        QCOMPARE(chmod(QFile::encodeName(log()).constData(), 0666), 0);
    }
    const mode_t umaskBefore = umask(0);
    const PlaitResult result = m_plait->run((isNamed ? withLog() : QStringList()) + QStringList{url()});
    umask(umaskBefore);
    QVERIFY2(result.status == kDone, told(result));
    const QString path = isNamed ? log() : state + "/plait/plait.log"_L1;
    QCOMPARE(rightsOf(path), mode_t(0600));
    QVERIFY(TestFiles::readFile(path).contains("finished"));
    if (!isNamed)
        QCOMPARE(rightsOf(state + "/plait"_L1), mode_t(0700));
}

void TestPlaitWords::theLogFollowsNoLink()
{
    const QString victim = QDir(m_plait->dataHome()).filePath(u"victim"_s);
    QVERIFY(writeFile(victim, "theirs\n"));
    QVERIFY(QFile::link(victim, log()));
    const PlaitResult result = m_plait->run(withLog() + QStringList{url()});
    QVERIFY2(result.status == kDone && result.err.contains("it is a symbolic link"), told(result));
    QCOMPARE(TestFiles::readFile(victim), "theirs\n");
}

QTEST_GUILESS_MAIN(TestPlaitWords)
#include "tst_plait_words.moc"
