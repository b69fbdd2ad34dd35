// SPDX-License-Identifier: MIT
#include <tests/integration/partway.h>
#include <tests/integration/plaitsandbox.h>
#include <tests/support/scriptedserver.h>
#include <tests/support/testfiles.h>

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kDone = 0;
constexpr int kServerOverloaded = 29;
constexpr int kChanged = 33;

constexpr quint64 kSeed = 31;
constexpr quint64 kOtherSeed = 32;
constexpr qint64 kSize = 250000; // too small to be split
constexpr qint64 kHalf = 150000;
constexpr qint64 kLargeSize = 4194304;
constexpr qint64 kRate = 400000;

const QString kName = u"file.bin"_s;
const QString kPart = u"file.bin.part"_s;

ScriptedResponse file(const QByteArray &etag = "\"one\"", quint64 seed = kSeed)
{
    ScriptedResponse response = ScriptedResponse::file(seed, kSize);
    response.headers = {{"Content-Type", "application/octet-stream"}, {"ETag", etag}};
    return response;
}

ScriptedResponse half(ScriptedResponse response = file())
{
    response.bytesPerSecond = kRate;
    response.holdAfter = kHalf;
    return response;
}

QByteArray target(int number)
{
    return "/target/" + QByteArray::number(number) + "/file.bin";
}

}

/// All bytes of a file come from one resource, which redirects lead to; it is remembered where they led.
class TestPlaitResource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void aRedirectorIsAskedOnceForAllSections();
    void aResumeGoesToWhereRedirectsLed_data();
    void aResumeGoesToWhereRedirectsLed();
    void onlyAShortChainIsRemembered_data();
    void onlyAShortChainIsRemembered();
    void whereTheTargetIsGoneTheAddressIsAskedAgain_data();
    void whereTheTargetIsGoneTheAddressIsAskedAgain();
    void aTargetThatRefusesConnectionsIsGone();
    void aNewTargetWithAnotherFileIsAChange();
    void aRestartFetchesTheNewFileFromTheAddress();
    void anOverloadedTargetIsNotPassedOver();
    void aCookieOfTheRedirectorIsFetchedAgain();
    void secretsOfTheAddressStayThere();
    void withoutBytesTheAddressIsAsked();
    void aKilledDownloadKnowsWhatItHolds();
    void whatMeansNothingIsNoChange_data();
    void whatMeansNothingIsNoChange();
    void aMirrorGoesOnWhereTheAddressChanged();
    void theLogMarksWhatWasNotSent();

private:
    QUrl url(const QString &path = u"/get"_s) const { return m_server->url(path); }
    /// "/get" leads to another target each time.
    void redirectToManyTargets();
    /// Download 1, stopped in its middle.
    void leaveHalf(PlaitSandbox &plait, const QString &address = {});
    static PlaitResult resume(PlaitSandbox &plait, const QStringList &options = {});
    static void verifyWhole(PlaitSandbox &plait, const PlaitResult &result, quint64 seed = kSeed);
    qsizetype countOf(const QByteArray &path) const { return m_server->requests(path).size(); }

    std::unique_ptr<ScriptedServer> m_server;
    std::atomic_int m_sentOn = 0;
};

void TestPlaitResource::init()
{
    m_sentOn = 0;
    m_server = std::make_unique<ScriptedServer>();
    redirectToManyTargets();
    m_server->setResponse(target(0), half());
    m_server->setResponse(target(1), file());
}

void TestPlaitResource::redirectToManyTargets()
{
    m_server->setHandler("/get",
                         [this](const ScriptedRequest &) { return ScriptedResponse::redirect(target(m_sentOn++)); });
}

void TestPlaitResource::leaveHalf(PlaitSandbox &plait, const QString &address)
{
    const QString error =
        PartWay::leave(plait, {address.isEmpty() ? url().toString() : address, u"-o"_s, kName}, kName, kSeed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

PlaitResult TestPlaitResource::resume(PlaitSandbox &plait, const QStringList &options)
{
    return plait.runBare(QStringList{u"resume"_s, u"1"_s, u"--tries"_s, u"1"_s} + options);
}

void TestPlaitResource::verifyWhole(PlaitSandbox &plait, const PlaitResult &result, quint64 seed)
{
    QVERIFY2(result.status == kDone, "status " + QByteArray::number(result.status) + ": " + result.err);
    QCOMPARE(plait.files(), QStringList(kName));
    QCOMPARE(TestFiles::sha256OfFile(plait.path(kName)), TestFiles::sha256OfContent(seed, kSize));
}

void TestPlaitResource::aRedirectorIsAskedOnceForAllSections()
{
    ScriptedResponse large = ScriptedResponse::file(kSeed, kLargeSize);
    large.bytesPerSecond = kLargeSize / 4;
    m_server->setResponse(target(0), large);
    PlaitSandbox plait;
    const PlaitResult result = plait.run({url().toString(), u"-x"_s, u"4"_s, u"-o"_s, kName});
    QVERIFY2(result.status == kDone, result.err);
    QCOMPARE(TestFiles::sha256OfFile(plait.path(kName)), TestFiles::sha256OfContent(kSeed, kLargeSize));
    QCOMPARE(countOf("/get"), 1);
    QVERIFY2(countOf(target(0)) > 1, "it comes in several sections");
    QCOMPARE(countOf("/get") + countOf(target(0)), m_server->requests().size());
}

void TestPlaitResource::aResumeGoesToWhereRedirectsLed_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("an address") << u"http://127.0.0.1:%1/get"_s;
    QTest::newRow("one with a fragment") << u"http://127.0.0.1:%1/get#part"_s;
    QTest::newRow("one with a login") << u"http://anna:secret@127.0.0.1:%1/get"_s;
}

void TestPlaitResource::aResumeGoesToWhereRedirectsLed()
{
    QFETCH(QString, address);
    PlaitSandbox plait;
    leaveHalf(plait, address.arg(m_server->port()));
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), file());
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/get"), 1);
    QCOMPARE(countOf(target(0)), 2);
    QVERIFY(PartWay::startOf(m_server->requests(target(0)).constLast()) > 0);
    QVERIFY2(!m_server->requests().constLast().hasHeader("If-Range"), "two backends may have two ETags");
}

void TestPlaitResource::onlyAShortChainIsRemembered_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("timesAsked");
    QTest::newRow("12") << 12 << 1;
    QTest::newRow("13") << 13 << 2;
}

void TestPlaitResource::onlyAShortChainIsRemembered()
{
    QFETCH(int, hops);
    QFETCH(int, timesAsked);
    m_server->addRedirectChain("/hop", hops, target(0));
    PlaitSandbox plait;
    leaveHalf(plait, url(u"/hop/%1"_s.arg(hops)).toString());
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), file());
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/hop/" + QByteArray::number(hops)), timesAsked);
    QCOMPARE(countOf("/hop/1"), timesAsked);
    QCOMPARE(countOf(target(0)), 2);
}

void TestPlaitResource::whereTheTargetIsGoneTheAddressIsAskedAgain_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::newRow("401") << ScriptedResponse::error(401).withHeader("WWW-Authenticate", "Basic realm=\"x\"");
    QTest::newRow("403") << ScriptedResponse::error(403);
    QTest::newRow("404") << ScriptedResponse::error(404);
    QTest::newRow("410") << ScriptedResponse::error(410);
    QTest::newRow("a redirect") << ScriptedResponse::redirect("/login");
    QTest::newRow("a page in place of the rest") << ScriptedResponse::ok("Please log in.");
    QTest::newRow("no answer") << ScriptedResponse::noAnswer();
}

void TestPlaitResource::whereTheTargetIsGoneTheAddressIsAskedAgain()
{
    QFETCH(ScriptedResponse, answer);
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), answer);
    const PlaitResult result = resume(plait);
    verifyWhole(plait, result);
    QVERIFY2(!result.err.contains("trying"), result.err);
    QCOMPARE(countOf("/get"), 2);
    QCOMPARE(countOf(target(0)), 2);
    QCOMPARE(countOf(target(1)), 1);
    QCOMPARE(countOf("/login"), 0);
}

void TestPlaitResource::aTargetThatRefusesConnectionsIsGone()
{
    auto elsewhere = std::make_unique<ScriptedServer>();
    elsewhere->setResponse("/file.bin", half());
    m_server->setResponses("/get",
                           {ScriptedResponse::redirect(elsewhere->url(u"/file.bin"_s).toEncoded()),
                            ScriptedResponse::redirect(target(1))});
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    elsewhere.reset();
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/get"), 2);
}

void TestPlaitResource::aNewTargetWithAnotherFileIsAChange()
{
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = TestFiles::sha256OfFile(plait.path(kPart));
    m_server->setResponse(target(0), ScriptedResponse::error(403));
    m_server->setResponse(target(1), file("W/\"two\"", kOtherSeed));
    m_server->setResponse(target(2), file("W/\"two\"", kOtherSeed));
    const PlaitResult result = resume(plait, {u"--on-changed"_s, u"fail"_s});
    QVERIFY2(result.status == kChanged, result.err);
    QVERIFY2(result.err.contains("its ETag is \"two\", and was \"one\""), result.err);
    QCOMPARE(plait.files(), QStringList(kPart));
    QCOMPARE(TestFiles::sha256OfFile(plait.path(kPart)), before);
    // Nor does one after the other come to another end.
    QCOMPARE(resume(plait, {u"--on-changed"_s, u"fail"_s}).status, kChanged);
}

void TestPlaitResource::aRestartFetchesTheNewFileFromTheAddress()
{
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), file("\"two\"", kOtherSeed));
    m_server->setResponse(target(1), file("\"two\"", kOtherSeed));
    verifyWhole(plait, resume(plait, {u"--on-changed"_s, u"restart"_s}), kOtherSeed);
    QCOMPARE(countOf("/get"), 2);
    QCOMPARE(countOf(target(0)), 2);
    QCOMPARE(PartWay::startOf(m_server->requests(target(1)).constLast()), 0);
}

void TestPlaitResource::anOverloadedTargetIsNotPassedOver()
{
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), ScriptedResponse::error(429).withHeader("Retry-After", "1"));
    const PlaitResult result = resume(plait);
    QVERIFY2(result.status == kServerOverloaded, "status " + QByteArray::number(result.status) + ": " + result.err);
    QCOMPARE(countOf("/get"), 1);
    m_server->setResponse(target(0), file());
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/get"), 1);
}

void TestPlaitResource::aCookieOfTheRedirectorIsFetchedAgain()
{
    m_server->setHandler("/get", [this](const ScriptedRequest &) {
        return ScriptedResponse::redirect(target(0)).withHeader("Set-Cookie", "pass=7; Path=/");
    });
    const auto servesHolders = [](const ScriptedResponse &response) {
        return [response](const ScriptedRequest &request) {
            return request.header("Cookie") == "pass=7" ? response : ScriptedResponse::error(403);
        };
    };
    m_server->setHandler(target(0), servesHolders(half()));
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setHandler(target(0), servesHolders(file()));
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/get"), 2);
    QCOMPARE(countOf(target(0)), 3);
}

void TestPlaitResource::secretsOfTheAddressStayThere()
{
    ScriptedServer elsewhere;
    elsewhere.setResponse("/file.bin", half());
    m_server->setResponse("/get", ScriptedResponse::redirect(elsewhere.url(u"/file.bin"_s).toEncoded()));
    PlaitSandbox plait;
    leaveHalf(plait, u"http://anna:secret@127.0.0.1:%1/get"_s.arg(m_server->port()));
    if (QTest::currentTestFailed())
        return;
    elsewhere.setResponse("/file.bin", file());
    verifyWhole(plait, resume(plait, {u"--header"_s, u"X-Token: secret"_s}));
    QCOMPARE(elsewhere.requests().size(), 2);
    for (const ScriptedRequest &request : elsewhere.requests()) {
        for (const auto &[name, value] : request.headers)
            QVERIFY2(!value.contains("secret") && name != "Authorization", name + ": " + value);
    }
}

/// A page that asks to log in would be taken for the file.
void TestPlaitResource::withoutBytesTheAddressIsAsked()
{
    ScriptedResponse stuck = half();
    stuck.holdAfter = 0;
    m_server->setResponse(target(0), stuck);
    PlaitSandbox plait;
    plait.start({url().toString(), u"-o"_s, kName});
    QTRY_VERIFY_WITH_TIMEOUT(plait.has(kPart), PlaitSandbox::kPatienceMs);
    plait.sendSignal(SIGTERM);
    plait.finish();
    m_server->setResponse(target(0), ScriptedResponse::ok("Please log in."));
    verifyWhole(plait, resume(plait));
    QCOMPARE(countOf("/get"), 2);
    QCOMPARE(countOf(target(0)), 1);
}

void TestPlaitResource::aKilledDownloadKnowsWhatItHolds()
{
    m_server->setResponse(target(0), half(file("W/\"one\"")));
    PlaitSandbox plait;
    plait.start({url().toString(), u"-o"_s, kName});
    QTRY_VERIFY_WITH_TIMEOUT(!plait.listedPieces().isEmpty() && plait.listedPieces().constFirst().size > 0,
                             PlaitSandbox::kPatienceMs);
    plait.kill();
    plait.finish();
    m_server->setResponse(target(0), file("W/\"two\"", kOtherSeed));
    const PlaitResult result = resume(plait, {u"--on-changed"_s, u"fail"_s});
    QVERIFY2(result.status == kChanged, result.err);
    QCOMPARE(countOf("/get"), 1);
}

void TestPlaitResource::whatMeansNothingIsNoChange_data()
{
    QTest::addColumn<ScriptedResponse>("before");
    QTest::addColumn<ScriptedResponse>("whole");
    QTest::addColumn<ScriptedResponse>("rest");
    const auto dated = [](const QByteArray &day) {
        return file().withHeader("Last-Modified", day + " Jan 2024 10:00:00 GMT");
    };
    ScriptedResponse bare = file();
    bare.headers.removeLast();
    ScriptedResponse chunked = file();
    chunked.framing = ScriptedResponse::Framing::Chunked;
    QTest::newRow("a date under the same strong ETag") << dated("Mon, 01") << dated("Tue, 02") << dated("Tue, 02");
    QTest::newRow("a size that is not said any more") << file() << chunked << file();
    QTest::newRow("a size that is said only now") << chunked << file() << file();
    QTest::newRow("an ETag that became weak") << file() << file("W/\"one\"") << file("W/\"one\"");
    QTest::newRow("an ETag that vanished") << file() << bare << bare;
}

/// Neither to check nor to resume.
void TestPlaitResource::whatMeansNothingIsNoChange()
{
    QFETCH(ScriptedResponse, before);
    QFETCH(ScriptedResponse, whole);
    QFETCH(ScriptedResponse, rest);
    m_server->setResponse("/get", half(before));
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setHandler(
        "/get", [whole, rest](const ScriptedRequest &request) { return request.hasHeader("Range") ? rest : whole; });
    const PlaitResult check = plait.runBare({u"check"_s, u"1"_s});
    QVERIFY2(check.status == kDone, check.err);
    verifyWhole(plait, resume(plait));
}

void TestPlaitResource::aMirrorGoesOnWhereTheAddressChanged()
{
    m_server->setResponse("/a/file.bin", half());
    m_server->setResponse("/b/file.bin", file("\"another server's\""));
    PlaitSandbox plait;
    const QString error = PartWay::leave(
        plait, {url(u"/a/file.bin"_s).toString(), u"--mirror"_s, url(u"/b/file.bin"_s).toString()}, kName, kSeed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_server->setResponse("/a/file.bin", file("\"two\"", kOtherSeed));
    const PlaitResult result = resume(plait);
    verifyWhole(plait, result);
    QVERIFY2(result.err.contains("/a/file.bin: another file; trying another address"), result.err);
    QVERIFY(PartWay::startOf(m_server->requests("/b/file.bin").constLast()) > 0);
}

void TestPlaitResource::theLogMarksWhatWasNotSent()
{
    PlaitSandbox plait;
    leaveHalf(plait);
    if (QTest::currentTestFailed())
        return;
    m_server->setResponse(target(0), file());
    const QTemporaryDir folder;
    const QString log = folder.filePath(u"log"_s);
    verifyWhole(plait, resume(plait, {u"--log"_s, log}));
    const QByteArray lines = TestFiles::readFile(log);
    QVERIFY2(lines.contains("307 Remembered, Nothing Was Sent"), lines);
    QVERIFY2(lines.contains("206 Partial Content"), lines);
}

QTEST_GUILESS_MAIN(TestPlaitResource)

#include "tst_plait_resource.moc"
