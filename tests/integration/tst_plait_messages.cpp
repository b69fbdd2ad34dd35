// SPDX-License-Identifier: MIT
#include <tests/integration/partway.h>
#include <tests/integration/plaitsandbox.h>
#include <tests/integration/programrun.h>
#include <tests/support/authentication.h>
#include <tests/support/ftpserver.h>
#include <tests/support/nginxserver.h>
#include <tests/support/scriptedproxy.h>
#include <tests/support/scriptedserver.h>
#include <tests/support/smalldisk.h>
#include <tests/support/sqlfile.h>
#include <tests/support/testca.h>
#include <tests/support/testfiles.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kDone = 0;
constexpr int kUnknown = 1;
constexpr int kNotFound = 3;
constexpr int kNetworkProblem = 6;
constexpr int kUnfinished = 7;
constexpr int kDiskFull = 9;
constexpr int kFileExists = 13;
constexpr int kCannotCreateFile = 16;
constexpr int kNameResolution = 19;
constexpr int kBadResponse = 22;
constexpr int kAuthentication = 24;
constexpr int kBadOption = 28;
constexpr int kServerOverloaded = 29;
constexpr int kUntrusted = 34;
constexpr quint64 kSeed = 88;
constexpr qint64 kSize = 200000;
constexpr qint64 kLargeSize = 3000000;
constexpr qint64 kHeldAfter = 60000;
const QByteArray kLogin = QByteArrayLiteral("anna:geheim");

QByteArray told(const PlaitResult &result)
{
    return "status " + QByteArray::number(result.status) + ": " + result.out + result.err;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

/// Empty = all of them are there; else the first that is not.
QByteArray missingIn(const QByteArray &text, const QByteArrayList &parts)
{
    for (const QByteArray &part : parts) {
        if (!text.contains(part))
            return part;
    }
    return {};
}
}

/// What the program says where something does not work: what it was, with the value, and what to do next. Each row is a
/// line as people type it, its status, and what stands in the answer; words in capitals are the servers below.
class TestPlaitMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void anAddressThatIsNotServed_data();
    void anAddressThatIsNotServed();
    void whatServersAndProxiesDo_data();
    void whatServersAndProxiesDo();
    void filesThatCannotBeRead_data();
    void filesThatCannotBeRead();
    void whereTheFileGoes_data();
    void whereTheFileGoes();
    void aStreamOnAFullDiskIsOfferedNothingThatNeedsAFile();
    void aFileThatMayNotBeSoLongIsToldFromAFullDisk();
    void aMachineWithoutANetworkIsToldFromAWrongAddress();
    void whatIsAtWorkOnADownloadIsNamed();
    void aFileThatWasDeletedIsSaidToBeMissing();
    void aListThatSomebodyLocksIsSaidToBeInUse();

private:
    void waitForALockedList();
    ProgramRun runBeside(const QStringList &arguments) const;
    static void columns();
    static void row(const char *name, const char *line, int status, const QByteArrayList &parts);
    QString filled(QString text) const;
    QStringList words(const QString &line) const;
    void verify();

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<NginxServer> m_web;
    std::unique_ptr<ScriptedServer> m_http;
    std::unique_ptr<ScriptedServer> m_https;
    std::unique_ptr<ScriptedServer> m_expired;
    std::unique_ptr<ScriptedServer> m_other;
    std::unique_ptr<ScriptedServer> m_selfSigned;
    std::unique_ptr<FtpServer> m_ftp;
    std::unique_ptr<ScriptedProxy> m_proxy;
    std::unique_ptr<SmallDisk> m_disk;
    std::unique_ptr<PlaitSandbox> m_plait;
    std::unique_ptr<PlaitSandbox> m_waiting; ///< for the list that is locked
    std::unique_ptr<SqlFile> m_lock;
    quint16 m_refused = 0;
};

void TestPlaitMessages::initTestCase()
{
    m_ca = std::make_unique<TestCa>();
    QVERIFY2(m_ca->isValid(), qPrintable(m_ca->errorText()));
    m_web = std::make_unique<NginxServer>();
    QVERIFY2(m_web->start(*m_ca), qPrintable(m_web->errorText()));
    const auto secure = [](const QString &stem) {
        auto server = std::make_unique<ScriptedServer>(TestCa::serverConfiguration(stem + u".pem"_s, stem + u".key"_s));
        server->setResponse("/file.bin", ScriptedResponse::file(kSeed, kSize));
        return server;
    };
    m_https = std::make_unique<ScriptedServer>(m_ca->serverConfiguration());
    m_https->setResponse("/file.bin", ScriptedResponse::file(kSeed, kSize));
    m_expired = secure(m_ca->issue(u"expired"_s, u"IP:127.0.0.1"_s, -1));
    m_other = secure(m_ca->issue(u"elsewhere"_s, u"DNS:elsewhere.invalid"_s, 5));
    m_selfSigned = secure(m_ca->issueSelfSigned(u"self"_s));
    m_http = std::make_unique<ScriptedServer>();
    m_http->setResponse("/file.bin", ScriptedResponse::file(kSeed, kSize));
    ScriptedResponse later = ScriptedResponse::error(503);
    later.headers = {{"Retry-After", "7200"}};
    m_http->setResponse("/later", later);
    m_http->setResponse("/nowhere", ScriptedResponse::error(302));
    m_http->setResponse("/here", ScriptedResponse::redirect("file:///etc/hostname"));
    m_http->setResponse("/there", ScriptedResponse::redirect("sftp://host.example/x"));
    m_http->setHandler("/private", Authentication::basic(kLogin, ScriptedResponse::file(kSeed, kSize)));
    for (const int status : {403, 404, 410, 429, 500, 503})
        m_http->setResponse("/" + QByteArray::number(status), ScriptedResponse::error(status));
    m_ftp = std::make_unique<FtpServer>();
    QVERIFY2(m_ftp->isListening(), qPrintable(m_ftp->errorText()));
    QVERIFY(m_ftp->addFile(u"file.bin"_s, kSeed, kSize) && QDir().mkpath(m_ftp->path(u"folder"_s)));
    m_proxy = std::make_unique<ScriptedProxy>();
    m_proxy->setLogin("agent:secret");
    m_refused = ScriptedServer::refusedPort();
    m_disk = std::make_unique<SmallDisk>(65536);
    waitForALockedList();
}

void TestPlaitMessages::cleanupTestCase()
{
    m_lock.reset();
    m_waiting.reset();
}

void TestPlaitMessages::waitForALockedList()
{
    m_waiting = std::make_unique<PlaitSandbox>();
    const QString list = m_waiting->path(u"mine.sqlite"_s);
    const PlaitResult made = m_waiting->runBare({m_http->url(u"/file.bin"_s).toString(), u"--list"_s, list});
    QVERIFY2(made.status == kDone, told(made));
    m_lock = std::make_unique<SqlFile>(list);
    QVERIFY(m_lock->run(u"BEGIN EXCLUSIVE"_s));
    m_waiting->startBare({u"remove"_s, u"1"_s, u"--list"_s, list});
}

void TestPlaitMessages::init()
{
    m_plait = std::make_unique<PlaitSandbox>();
}

void TestPlaitMessages::columns()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("parts");
}

void TestPlaitMessages::row(const char *name, const char *line, int status, const QByteArrayList &parts)
{
    QTest::newRow(name) << QString::fromUtf8(line) << status << parts;
}

QString TestPlaitMessages::filled(QString text) const
{
    const QList<std::pair<QLatin1StringView, QString>> places{
        {"WEBTLS://"_L1, u"https://127.0.0.1:%1/"_s.arg(m_web->url({}).port())},
        {"TLSWEB://"_L1, u"http://127.0.0.1:%1/"_s.arg(m_web->url({}, RealServer::Scheme::Https).port())},
        {"SECUREWEB://"_L1, m_web->url(u"/"_s, RealServer::Scheme::Https).toString()},
        {"WEB://"_L1, m_web->url(u"/"_s).toString()},
        {"HTTPS://"_L1, m_https->url(u"/"_s).toString()},
        {"HTTP://"_L1, m_http->url(u"/"_s).toString()},
        {"SWAPPED://"_L1, u"http://127.0.0.1:%1/"_s.arg(m_https->port())},
        {"EXPIRED://"_L1, m_expired->url(u"/"_s).toString()},
        {"OTHER://"_L1, m_other->url(u"/"_s).toString()},
        {"SELF://"_L1, m_selfSigned->url(u"/"_s).toString()},
        {"FTP://"_L1, m_ftp->url(u"/"_s).toString()},
        {"FTPWRONG://"_L1, m_ftp->url(u"/"_s, u"tester:wrong"_s).toString()},
        {"REFUSED"_L1, u"127.0.0.1:%1"_s.arg(m_refused)},
        {"PROXY"_L1, u"127.0.0.1:%1"_s.arg(m_proxy->serverPort())},
        {"PLAIN"_L1, u"127.0.0.1:%1"_s.arg(m_http->port())},
        {"NOHTTP"_L1, u"127.0.0.1:%1"_s.arg(m_https->port())},
        {"CAFILE"_L1, m_ca->caFile()},
        {"DISK"_L1, m_disk->path()},
        {"HERE"_L1, m_plait->downloads()}};
    for (const auto &[name, place] : places)
        text.replace(name, place);
    return text;
}

/// "_" is a blank within a word.
QStringList TestPlaitMessages::words(const QString &line) const
{
    QStringList words = line.split(u' ');
    for (QString &word : words)
        word = filled(word.replace(u'_', u' '));
    return words + QStringList{u"--tries"_s, u"1"_s};
}

void TestPlaitMessages::verify()
{
    QFETCH(QString, line);
    QFETCH(int, status);
    QFETCH(QByteArrayList, parts);
    const PlaitResult result = m_plait->runBare(words(line));
    for (QByteArray &part : parts)
        part = filled(QString::fromUtf8(part)).toUtf8();
    QVERIFY2(result.status == status, told(result));
    QVERIFY2(missingIn(result.err, parts).isEmpty(), missingIn(result.err, parts) + " is not in: " + told(result));
}

void TestPlaitMessages::anAddressThatIsNotServed_data()
{
    columns();
    row("sftp", "sftp://host.example/file.bin", kBadOption,
        {"\"sftp://host.example/file.bin\"", "over http, https and ftp", "Give such an address"});
    row("scp", "scp://host.example/file.bin", kBadOption, {"\"scp://", "Give such an address"});
    row("smb", "smb://host/share/file.bin", kBadOption, {"\"smb://", "Give such an address"});
    row("rsync", "rsync://host.example/file.bin", kBadOption, {"\"rsync://", "Give such an address"});
    row("s3", "s3://bucket/key", kBadOption, {"\"s3://bucket/key\"", "Give the https address"});
    row("gs", "gs://bucket/key", kBadOption, {"\"gs://bucket/key\"", "Give the https address"});
    row("a file of this machine", "file:///etc/hostname", kBadOption,
        {"\"file:///etc/hostname\"", "on this machine already", "Copy it from \"/etc/hostname\""});
    row("a path", "/etc/hostname", kBadOption, {"\"/etc/hostname\" is a file here", "-i /etc/hostname"});
    row("magnet", "magnet:?xt=urn:btih:c12f", kBadOption, {"\"magnet:", "among peers", "Look for an http"});
    row("ed2k", "ed2k://|file|x|1|abc|/", kBadOption, {"\"ed2k:", "among peers", "Look for an http"});
    row("data", "data:text/plain,hello", kBadOption, {"\"data:", "holds the data itself"});
    row("blob", "blob:https://host.example/1234", kBadOption, {"memory of a browser", "Give the address"});
    row("a mail address", "mailto:me@host.example", kBadOption, {"no address of a file"});
    row("a slip in the scheme", "htp://host.example/file.bin", kBadOption,
        {"nothing here serves \"htp\"", "write \"http://host.example/file.bin\""});
    row("a scheme that nobody knows", "gopher://host.example/1", kBadOption,
        {"\"gopher://host.example/1\"", "\"https://example.com/file.zip\""});
    row("one slash", "http:/host.example/file.bin", kBadOption,
        {"lacks a slash", "Write \"http://host.example/file.bin\""});
    row("a port that is none", "http://host.example:99999/file.bin", kBadOption,
        {"from 1 to 65535", "Check the address"});
}

void TestPlaitMessages::anAddressThatIsNotServed()
{
    verify();
}

void TestPlaitMessages::whatServersAndProxiesDo_data()
{
    columns();
    row("https of a port of http", "WEBTLS://file.bin", kUntrusted,
        {"answers, but not in TLS", "write \"WEB://file.bin\""});
    row("http of a port of https", "TLSWEB://file.bin", kBadResponse,
        {"HTTP status 400", "write \"SECUREWEB://file.bin\""});
    row("http of a port that hangs up on it", "SWAPPED://file.bin", kNetworkProblem,
        {"Connection closed", "write \"HTTPS://file.bin\""});
    row("a certificate that has expired", "--ca-certificate CAFILE EXPIRED://file.bin", kUntrusted,
        {"\"127.0.0.1\" is not trusted: it expired on 20", "this machine's date", "--insecure"});
    row("a certificate of another host", "--ca-certificate CAFILE OTHER://file.bin", kUntrusted,
        {"it is for \"elsewhere.invalid\"", "Check the address", "--insecure"});
    row("a certificate that rests on itself", "SELF://file.bin", kUntrusted,
        {"it is self-signed", "--ca-certificate FILE", "--insecure"});
    row("an authority that nobody knows", "HTTPS://file.bin", kUntrusted,
        {"nobody here knows the authority", "--ca-certificate FILE", "--insecure"});
    row("no password", "HTTP://private", kAuthentication,
        {"\"127.0.0.1\" asks for a name and a password", "--user NAME:PASSWORD"});
    row("a wrong password", "--user anna:wrong HTTP://private", kAuthentication,
        {"does not let in \"anna\" with that password", "Give the right one with --user"});
    row("403", "HTTP://403", kBadResponse, {"\"HTTP://403\"", "(HTTP status 403)", "--user", "--load-cookies"});
    row("a wrong password in an ftp address", "FTPWRONG://file.bin", kAuthentication,
        {"does not let in \"tester\"", "--user"});
    row("a wrong password for ftp", "--user anna:wrong FTP://file.bin", kAuthentication,
        {"does not let in \"anna\"", "--user"});
    row("a folder of ftp", "FTP://folder", kNotFound, {"no such file, or it is a folder", "Check the address"});
    row("a folder of ftp with its slash", "FTP://folder/", kBadResponse,
        {"it is a folder", "Write the address of one that is in it"});
    row("the first folder of ftp", "FTP://", kBadResponse,
        {"it is a folder", "Write the address of one that is in it"});
    row("a proxy that asks who is there", "--proxy http://PROXY HTTP://file.bin", kAuthentication,
        {"the proxy \"PROXY\" asks for", "NAME:PASSWORD@"});
    row("a proxy and a wrong password", "--proxy http://agent:wrong@PROXY HTTP://file.bin", kAuthentication,
        {"the proxy \"PROXY\" does not let in \"agent\"", "NAME:PASSWORD@"});
    row("the same on the way to https", "--proxy http://agent:wrong@PROXY HTTPS://file.bin", kAuthentication,
        {"the proxy \"PROXY\" does not let in \"agent\"", "NAME:PASSWORD@"});
    row("a SOCKS proxy and a wrong password", "--proxy socks5://agent:wrong@PROXY HTTP://file.bin", kAuthentication,
        {"the proxy \"PROXY\" does not let in \"agent\"", "NAME:PASSWORD@"});
    row("a proxy that is not there", "--proxy http://REFUSED HTTP://file.bin", kNetworkProblem,
        {"the proxy \"REFUSED\"", "--proxy"});
    row("a SOCKS proxy that is not there", "--proxy socks5://REFUSED HTTP://file.bin", kNetworkProblem,
        {"the proxy \"REFUSED\"", "--proxy"});
    row("a proxy that nobody finds", "--proxy http://proxy.invalid:3128 HTTP://file.bin", kNameResolution,
        {"the proxy \"proxy.invalid:3128\"", "--proxy"});
    row("a proxy that hangs up", "--proxy http://NOHTTP HTTP://file.bin", kNetworkProblem,
        {"Connection closed (by way of the proxy \"NOHTTP\")"});
    row("a server in place of a proxy", "--proxy http://PLAIN HTTPS://file.bin", kNetworkProblem,
        {"response 404 (the proxy \"PLAIN\")", "--proxy"});
    row("nobody listens", "http://REFUSED/file.bin", kNetworkProblem,
        {"from \"REFUSED\": Connection refused", "Check the address"});
    row("nobody listens for ftp", "ftp://REFUSED/file.bin", kNetworkProblem,
        {"from \"REFUSED\": Connection refused", "Check the address"});
    row("no such name", "http://nobody.invalid/file.bin", kNameResolution,
        {"cannot find the host \"nobody.invalid\"", "Check the address"});
    row("an interface that is not there", "--interface wlan7 http://REFUSED/file.bin", kBadOption,
        {"\"wlan7\"", "this machine has lo", "Give one of them"});
    row("404", "HTTP://404", kNotFound, {"\"HTTP://404\"", "(HTTP status 404)", "Check the address"});
    row("410", "HTTP://410", kNotFound, {"no longer, for good (HTTP status 410)", "another address"});
    row("429", "HTTP://429", kServerOverloaded,
        {"too many requests from here (HTTP status 429)", "Wait a while", "-x 1"});
    row("503 until later", "HTTP://later", kServerOverloaded,
        {"too much to do (HTTP status 503); it asks to wait for 7200 s", "Wait that long"});
    row("a redirect to nowhere", "HTTP://nowhere", kBadResponse,
        {"sends on to another address, and does not say to which (HTTP status 302)"});
    row("a redirect to a file of this machine", "HTTP://here", kBadResponse, {"sends on to \"file:///etc/hostname\""});
    row("a redirect to another protocol", "HTTP://there", kBadResponse, {"sends on to \"sftp://host.example/x\""});
    row("500", "HTTP://500", kBadResponse, {"(HTTP status 500)", "again later"});
    row("503", "HTTP://503", kServerOverloaded, {"too much to do (HTTP status 503)", "Wait a while"});
}

void TestPlaitMessages::whatServersAndProxiesDo()
{
    verify();
}

void TestPlaitMessages::filesThatCannotBeRead_data()
{
    columns();
    row("cookies that are not there", "--load-cookies missing.txt HTTP://file.bin", kBadOption,
        {"missing.txt\": No such file", "cookies.txt"});
    row("cookies that are none", "--load-cookies noise HTTP://file.bin", kBadOption,
        {"noise\": line 1 is no cookie", "Netscape's format"});
    row("cookies as JSON", "--load-cookies cookies.json HTTP://file.bin", kBadOption,
        {"cookies.json\": line 1", "Netscape's format"});
    row("cookies in a folder", "--load-cookies HERE HTTP://file.bin", kBadOption, {"\"HERE\"", "is a directory"});
    row("an authority that is not there", "--ca-certificate missing.pem HTTP://file.bin", kBadOption,
        {"--ca-certificate \"missing.pem\" is not there", "Give the path"});
    row("an authority that is none", "--ca-certificate noise HTTP://file.bin", kBadOption,
        {"noise\": there are none in PEM form", "--ca-certificate"});
    row("a folder as authority", "--ca-certificate HERE HTTP://file.bin", kBadOption,
        {"\"HERE\": ", "is a directory", "--ca-certificate"});
    row("a certificate that is not there", "--cert missing.pem HTTP://file.bin", kBadOption,
        {"--cert \"missing.pem\" is not there", "Give the path"});
    row("a certificate that is none", "--cert noise HTTP://file.bin", kBadOption,
        {"noise\" to servers: there is no certificate", "--cert"});
    row("a certificate without its key", "--cert CAFILE HTTP://file.bin", kBadOption,
        {"\"CAFILE\" to servers: there is no key", "--key"});
    row("logins that are not there", "--netrc-file missing HTTP://file.bin", kBadOption,
        {"missing\": No such file", "go on without it"});
    row("logins that make no sense", "--netrc-file noise HTTP://file.bin", kBadOption,
        {"noise\": line 1: ", "Correct the file"});
    row("settings that are not there", "--config missing.conf HTTP://file.bin", kBadOption,
        {"missing.conf\"", "--config"});
    row("settings that make no sense", "--config noise HTTP://file.bin", kBadOption,
        {"noise:1: \"neither\" is no setting", "plait config"});
    row("a list that is none", "--list noise HTTP://file.bin", kUnknown,
        {"noise\": it is no list of downloads", "--list"});
    if (m_disk->isMounted())
        row("a list on a full disk", "--list DISK/x.sqlite HTTP://file.bin", kUnknown,
            {"DISK/x.sqlite\": database or disk is full. Make room there", "--list", "--no-list"});
    row("a list where no folder can be", "--list /dev/null/x.sqlite HTTP://file.bin", kUnknown,
        {"the folder \"/dev/null\" cannot be made", "--list"});
    row("a list that is a folder", "--list HERE HTTP://file.bin", kUnknown, {"\"HERE\": it is a folder", "--list"});
    row("a log that cannot be", "--log /dev/null/x.log HTTP://file.bin", kDone,
        {"cannot write the log \"/dev/null/x.log\"", "--log"});
}

void TestPlaitMessages::filesThatCannotBeRead()
{
    QVERIFY(writeFile(m_plait->path(u"noise"_s), "neither this\nnor \x01\x02 that\n"));
    QVERIFY(writeFile(m_plait->path(u"cookies.json"_s), "[{\"domain\":\".example.com\",\"name\":\"a\"}]\n"));
    verify();
}

void TestPlaitMessages::whereTheFileGoes_data()
{
    columns();
    if (m_disk->isMounted())
        row("a full disk", "-d DISK HTTP://file.bin", kDiskFull,
            {"\"DISK/file.bin.part\": No space left", " It needs 1", " KiB more, and ", " is free there. ",
             "Make room there and run \"plait resume 1\"", "-d."});
    const QString longName(251, u'n');
    row("a long name", qPrintable(u"HTTP://file.bin -o "_s + longName), kBadOption,
        {"is too long", "250 bytes", "Give a shorter one"});
    row("a folder below a file", "-d taken/folder HTTP://file.bin", kCannotCreateFile,
        {"taken/folder\": Not a directory", "-d FOLDER"});
    row("a folder where nothing can be made", "-d /proc HTTP://file.bin", kCannotCreateFile,
        {"\"/proc/file.bin.part\"", "Choose another folder", "-d FOLDER"});
    row("a name that is taken", "--on-exists fail -o taken HTTP://file.bin", kFileExists,
        {"taken\": a file of that name exists", "-o NAME", "--on-exists rename"});
    row("a device", "-o /dev/full HTTP://file.bin", kBadOption, {"-o \"/dev/full\" is a device", "standard output"});
    row("no such download", "resume 77", kUnknown, {"no download 77", "plait list"});
    row("a name for a number", "resume file.bin", kBadOption, {"\"file.bin\" is no number", "plait list"});
}

void TestPlaitMessages::whereTheFileGoes()
{
    QVERIFY(writeFile(m_plait->path(u"taken"_s), "mine"));
    verify();
}

void TestPlaitMessages::aStreamOnAFullDiskIsOfferedNothingThatNeedsAFile()
{
    const SmallDisk disk(1048576);
    if (!disk.isMounted())
        QSKIP("a disk of one's own can be mounted by root only");
    m_http->setResponse("/large.bin", ScriptedResponse::file(kSeed, kLargeSize));
    m_plait->setVariable(u"XDG_CACHE_HOME"_s, disk.path());
    const PlaitResult result = m_plait->runBare({u"-o"_s, u"-"_s, m_http->url(u"/large.bin"_s).toString()});
    QVERIFY2(result.status == kDiskFull, told(result));
    for (const QByteArray &part : {"in \"" + disk.path().toUtf8(), QByteArray("No space left on device. It needs "),
                                   QByteArray("and 1.0 MiB is free there"), QByteArray("XDG_CACHE_HOME")})
        QVERIFY2(result.err.contains(part), part + " is not in: " + result.err);
    QVERIFY2(!result.err.contains("resume") && !result.err.contains(" -d "), result.err);
}

void TestPlaitMessages::aFileThatMayNotBeSoLongIsToldFromAFullDisk()
{
    m_http->setResponse("/large.bin", ScriptedResponse::file(kSeed, kLargeSize));
    const QStringList words{u"-c"_s, u"ulimit -f 2000 && exec \"$0\" \"$@\""_s, PlaitSandbox::program(),
                            m_http->url(u"/large.bin"_s).toString()};
    const ProgramRun run = ProgramRun::of(*m_plait, u"bash"_s, words, PlaitSandbox::kPatienceMs, {});
    QVERIFY2(run.status == kDiskFull, run.err);
    QVERIFY2(run.err.contains("large.bin.part\": File too large. It would be 2.9 MiB long"), run.err);
    QVERIFY2(run.err.contains("(ulimit -f)"), run.err);
    const ProgramRun streamed =
        ProgramRun::of(*m_plait, u"bash"_s, words + QStringList{u"--progress"_s, u"none"_s, u"-o"_s, u"-"_s},
                       PlaitSandbox::kPatienceMs, {});
    QVERIFY2(streamed.status == kDiskFull, streamed.err);
    QVERIFY2(streamed.err.contains("File too large. It would be 2.9 MiB long"), streamed.err);
    QVERIFY2(streamed.err.contains("Raise the limit, or name a folder on another disk"), streamed.err);
    const PlaitResult resumed = m_plait->runBare({u"resume"_s, u"1"_s});
    QVERIFY2(resumed.status == kDone, told(resumed));
    QCOMPARE(TestFiles::sha256OfFile(m_plait->path(u"large.bin"_s)), TestFiles::sha256OfContent(kSeed, kLargeSize));
}

ProgramRun TestPlaitMessages::runBeside(const QStringList &arguments) const
{
    return ProgramRun::of(*m_plait, PlaitSandbox::program(), arguments, PlaitSandbox::kPatienceMs, {});
}

void TestPlaitMessages::aMachineWithoutANetworkIsToldFromAWrongAddress()
{
    const auto alone = [this](const QStringList &words) {
        return ProgramRun::of(*m_plait, u"unshare"_s, QStringList{u"-rn"_s} + words, PlaitSandbox::kPatienceMs, {});
    };
    if (alone({u"true"_s}).status != kDone)
        QSKIP("networks of one's own are not to be had here");
    const ProgramRun run = alone({PlaitSandbox::program(), u"--tries"_s, u"1"_s, u"http://192.0.2.1/file.bin"_s});
    QVERIFY2(run.status == kNetworkProblem, run.err);
    QVERIFY2(run.err.contains("from \"192.0.2.1\": Network is unreachable. Check the address and the network"),
             run.err);
}

void TestPlaitMessages::whatIsAtWorkOnADownloadIsNamed()
{
    m_http->setResponse("/slow.bin", PartWay::held(kSeed, kLargeSize, kHeldAfter));
    m_plait->start({m_http->url(u"/slow.bin"_s).toString()});
    QVERIFY2(m_http->waitForHeld(QString()), m_plait->errorText());
    const QByteArray process = "process " + QByteArray::number(m_plait->engineProcessId());
    for (const QString &command : {u"remove"_s, u"resume"_s, u"restart"_s, u"finish"_s}) {
        const ProgramRun run = runBeside({command, u"1"_s});
        QVERIFY2(run.status == kUnknown, command.toUtf8() + ": " + run.out + run.err);
        QVERIFY2(run.err.contains("download 1: " + process) && run.err.contains("stop it"),
                 command.toUtf8() + ": " + run.err);
    }
    m_plait->sendSignal(SIGTERM);
    const PlaitResult stopped = m_plait->finish();
    QVERIFY2(stopped.status == kUnfinished && stopped.err.contains("again to resume"), told(stopped));
}

void TestPlaitMessages::aFileThatWasDeletedIsSaidToBeMissing()
{
    m_http->setResponse("/slow.bin", PartWay::held(kSeed, kLargeSize, kHeldAfter));
    const QString wrong = PartWay::leave(*m_plait, {m_http->url(u"/slow.bin"_s).toString()}, u"slow.bin"_s, kSeed);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(QFile::remove(m_plait->path(u"slow.bin.part"_s)));
    m_http->setResponse("/slow.bin", ScriptedResponse::file(kSeed, kLargeSize));
    const PlaitResult resumed = m_plait->runBare({u"resume"_s, u"1"_s});
    QVERIFY2(resumed.status == kDone, told(resumed));
    QVERIFY2(resumed.err.contains("slow.bin.part\" is missing") && resumed.err.contains("begins anew"), told(resumed));
    QCOMPARE(TestFiles::sha256OfFile(m_plait->path(u"slow.bin"_s)), TestFiles::sha256OfContent(kSeed, kLargeSize));
}

/// It was waited for since the first test.
void TestPlaitMessages::aListThatSomebodyLocksIsSaidToBeInUse()
{
    const PlaitResult result = m_waiting->finish();
    QVERIFY2(result.status == kUnknown, told(result));
    QVERIFY2(result.err.contains("mine.sqlite\": another process has it to itself. Wait until"), told(result));
}

QTEST_GUILESS_MAIN(TestPlaitMessages)
#include "tst_plait_messages.moc"
