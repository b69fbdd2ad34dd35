// SPDX-License-Identifier: MIT
#include <host/parsing/authchallenges.h>
#include <host/parsing/securitywords.h>
#include <host/policy/failure.h>
#include <inet/qt/download/framework/fileerror.h>

#include <QFileDevice>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace
{

using Info = AbstractDownloadPersistentInfo;
using Kind = Failure::Kind;
using Remedy = Failure::Remedy;

AbstractError errorOf(const char *category, int code, const std::string &description = {}, int number = 0)
{
    return {code, category, FileError::sourceWith("somewhere,1", number), description};
}

Info recordOf(const QString &url)
{
    Info info;
    info.id = 7;
    info.url = QUrl(url);
    info.folder = u"/home/anna"_s;
    AbstractDownloadFileInfo file;
    file.name = u"x.iso"_s;
    file.pathOnDisk = u"x.iso.part"_s;
    info.files = {file};
    return info;
}

}

class TestFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindOfError_data();
    void kindOfError();
    void noErrorIsNoFailureOnlyWhenFinished();
    void aNameThatIsTakenIsToldFromOtherOpenErrors();
    void theSubjectIsWhatTheRecordKnows();
    void aPasswordIsNoPartOfTheSubject();
    void theDetailIsTheCauseWithoutItsFullStop();
    void theNumberIsTheStatusOrTheSystemsOwn();
    void whoAsksForALoginIsToldWhereItIsKnown();
    void aLoginThatCannotBeSpokenIsGivenAsAHeader();
    void aLoginThatWasGivenIsToldFromNone();
    void whatHelpsIsSaidByWhatIsWrongWithACertificate();
    void aPortOfTlsIsGuessedWhereHttpIsNotUnderstood_data();
    void aPortOfTlsIsGuessedWhereHttpIsNotUnderstood();
    void whatIsBehindARedirectIsNotTheAddressThatWasTyped();
    void aWholeSentenceIsKnownByItsMark();
    void everyKindHasAKeyOfItsOwn();
    void jsonKeepsEverything();
    void aKindOfALaterVersionIsUnknown();
};

void TestFailure::kindOfError_data()
{
    QTest::addColumn<AbstractError>("error");
    QTest::addColumn<int>("kind");

    const auto row = [](const char *name, const AbstractError &error, Kind kind) {
        QTest::newRow(name) << error << int(kind);
    };
    row("a run without a file", errorOf(ErrorCategory::kGeneric, 1), Kind::Unknown);
    row("redirects without end", errorOf(ErrorCategory::kGeneric, 2), Kind::TooManyRedirects);
    row("a deliberate stop", errorOf(ErrorCategory::kGeneric, 4), Kind::Stopped);
    row("something unsupported", errorOf(ErrorCategory::kGeneric, 6), Kind::UnsupportedUrl);
    row("a code of later versions", errorOf(ErrorCategory::kGeneric, 99), Kind::Unknown);

    const auto http = [&row](const char *name, int status, Kind kind) {
        row(name, errorOf(ErrorCategory::kHttp, status), kind);
    };
    http("status 404", 404, Kind::NotFound);
    http("status 410", 410, Kind::NotFound);
    http("status 401", 401, Kind::LoginRequired);
    http("status 407", 407, Kind::ProxyLoginRequired);
    http("status 403", 403, Kind::BadAnswer);
    http("status 416", 416, Kind::BadAnswer);
    http("status 429", 429, Kind::ServerOverloaded);
    http("status 500", 500, Kind::BadAnswer);
    http("status 502", 502, Kind::ServerOverloaded);
    http("status 503", 503, Kind::ServerOverloaded);
    http("status 504", 504, Kind::ServerOverloaded);
    http("status 206 where 200 was due", 206, Kind::BadAnswer);

    const auto network = [&row](const char *name, QNetworkReply::NetworkError code, Kind kind) {
        row(name, errorOf(ErrorCategory::kNetwork, code), kind);
    };
    network("nobody listens", QNetworkReply::ConnectionRefusedError, Kind::NetworkFailed);
    network("a body cut short", QNetworkReply::RemoteHostClosedError, Kind::NetworkFailed);
    network("no such host", QNetworkReply::HostNotFoundError, Kind::HostNotFound);
    network("no such proxy", QNetworkReply::ProxyNotFoundError, Kind::ProxyNotFound);
    network("silence", QNetworkReply::TimeoutError, Kind::TimedOut);
    network("a proxy's silence", QNetworkReply::ProxyTimeoutError, Kind::TimedOut);
    network("a certificate that is not trusted", QNetworkReply::SslHandshakeFailedError, Kind::CertificateRefused);
    network("the network went away", QNetworkReply::TemporaryNetworkFailureError, Kind::NetworkFailed);
    network("a proxy that refuses", QNetworkReply::ProxyConnectionRefusedError, Kind::ProxyFailed);
    network("a proxy that lets nobody through", QNetworkReply::UnknownProxyError, Kind::ProxyFailed);
    network("any other network error", QNetworkReply::UnknownNetworkError, Kind::NetworkFailed);
    network("redirects counted by Qt", QNetworkReply::TooManyRedirectsError, Kind::TooManyRedirects);
    network("a redirect out of encryption", QNetworkReply::InsecureRedirectError, Kind::BadAnswer);
    network("a password is asked for", QNetworkReply::AuthenticationRequiredError, Kind::LoginRequired);
    network("a proxy asks for a password", QNetworkReply::ProxyAuthenticationRequiredError, Kind::ProxyLoginRequired);
    network("404 as Qt says it", QNetworkReply::ContentNotFoundError, Kind::NotFound);
    network("410 as Qt says it", QNetworkReply::ContentGoneError, Kind::NotFound);
    network("403 as Qt says it", QNetworkReply::ContentAccessDenied, Kind::BadAnswer);
    network("500 as Qt says it", QNetworkReply::InternalServerError, Kind::BadAnswer);
    network("503 as Qt says it", QNetworkReply::ServiceUnavailableError, Kind::ServerOverloaded);
    network("a piece that was not asked for", QNetworkReply::ProtocolFailure, Kind::BadAnswer);
    network("a folder of an FTP server", QNetworkReply::ContentOperationNotPermittedError, Kind::BadAnswer);
    network("an FTP range behind the end", QNetworkReply::UnknownContentError, Kind::BadAnswer);
    network("a redirect to where nothing is fetched from", QNetworkReply::ProtocolUnknownError, Kind::BadAnswer);

    const auto handshake = [&row](const char *name, const QString &words, Kind kind) {
        row(name, errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError, words.toStdString()), kind);
    };
    handshake("a proxy's certificate", SecurityWords::proxyCertificate(u"\"p:1\""_s, u"it is old"_s),
              Kind::ProxyCertificateRefused);
    handshake("no encryption at all", SecurityWords::noAgreement(u"x"_s, u"wrong version number"_s),
              Kind::EncryptionFailed);
    handshake("no common way to encrypt", SecurityWords::noAgreement(u"x"_s, u"too old"_s), Kind::EncryptionFailed);

    const auto file = [&row](const char *name, QFileDevice::FileError code, int number, Kind kind) {
        row(name, errorOf(ErrorCategory::kFile, code, "the system's words", number), kind);
    };
    file("a full disk", QFileDevice::ResourceError, ENOSPC, Kind::DiskFull);
    file("a full quota", QFileDevice::ResourceError, EDQUOT, Kind::DiskFull);
    file("a full disk as a device tells it", QFileDevice::ResourceError, 0, Kind::DiskFull);
    file("too many open files is no full disk", QFileDevice::ResourceError, EMFILE, Kind::FileFailed);
    file("no memory is no full disk", QFileDevice::ResourceError, ENOMEM, Kind::FileFailed);
    file("a folder that may not be written", QFileDevice::PermissionsError, EACCES, Kind::CannotCreateFile);
    file("a file that cannot be opened", QFileDevice::OpenError, ENOTDIR, Kind::CannotCreateFile);
    file("a folder in the file's place", QFileDevice::OpenError, EISDIR, Kind::NameTaken);
    file("the final name is taken", QFileDevice::RenameError, EEXIST, Kind::NameTaken);
    file("a rename that fails otherwise", QFileDevice::RenameError, EIO, Kind::FileFailed);
    file("a disk that fails", QFileDevice::WriteError, EIO, Kind::FileFailed);
    file("a file that has lost bytes", QFileDevice::ReadError, EIO, Kind::FileFailed);

    row("the whole in place of a part", errorOf(ErrorCategory::kDownload, 1), Kind::CannotResume);
    row("another resource than before", errorOf(ErrorCategory::kDownload, 2), Kind::ResourceChanged);
    row("a download error of later versions", errorOf(ErrorCategory::kDownload, 77), Kind::Unknown);
    row("a category of other modules", errorOf("OtherError", 3), Kind::Unknown);
}

void TestFailure::kindOfError()
{
    QFETCH(AbstractError, error);
    QTEST(int(Failure::of(error, Info()).kind), "kind");
}

void TestFailure::noErrorIsNoFailureOnlyWhenFinished()
{
    Info info;
    QCOMPARE(Failure::of({}, info).kind, Kind::Unknown);
    info.setFinished(true, true);
    QCOMPARE(Failure::of({}, info), Failure());
    QVERIFY(!Failure::of({}, info));
}

void TestFailure::aNameThatIsTakenIsToldFromOtherOpenErrors()
{
    Info info;
    const AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::OpenError, "left alone");
    QCOMPARE(Failure::of(error, info).kind, Kind::CannotCreateFile);
    info.existingFileReaction = AbstractDownloadExistingFileReaction::Skip;
    QCOMPARE(Failure::of(error, info).kind, Kind::NameTaken);
}

void TestFailure::theSubjectIsWhatTheRecordKnows()
{
    Info info = recordOf(u"https://files.example/dir/x.iso"_s);
    const Failure::Subject subject = Failure::of(errorOf(ErrorCategory::kHttp, 404), info).subject;
    QCOMPARE(
        subject,
        (Failure::Subject{7, info.url, u"x.iso"_s, u"/home/anna/x.iso.part"_s, u"/home/anna"_s, u"files.example"_s}));
    info.files.clear();
    QVERIFY(Failure::Subject::of(info).path.isEmpty());
}

void TestFailure::aPasswordIsNoPartOfTheSubject()
{
    const Failure failure =
        Failure::of(errorOf(ErrorCategory::kHttp, 401), recordOf(u"https://user:secret@files.example/x"_s));
    QVERIFY(!QJsonDocument(failure.toJson()).toJson().contains("secret"));
}

void TestFailure::theDetailIsTheCauseWithoutItsFullStop()
{
    const auto error = errorOf(ErrorCategory::kNetwork, QNetworkReply::RemoteHostClosedError, " Cut off\n at 5.\n");
    QCOMPARE(Failure::of(error, Info()).detail, u"Cut off at 5"_s);
}

void TestFailure::theNumberIsTheStatusOrTheSystemsOwn()
{
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kHttp, 503), Info()).number, 503);
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kFile, QFileDevice::WriteError, "?", EIO), Info()).number, EIO);
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kNetwork, 1), Info()).number, 0);
}

void TestFailure::whoAsksForALoginIsToldWhereItIsKnown()
{
    const std::string asks = "\"h\" asks for a name and a password (Basic realm \"x\")";
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kHttp, 401, asks), Info()).detail, QString::fromStdString(asks));
    const auto code = QNetworkReply::AuthenticationRequiredError;
    QVERIFY(Failure::of(errorOf(ErrorCategory::kNetwork, code, "Unauthorized"), Info()).detail.isEmpty());
}

void TestFailure::aLoginThatCannotBeSpokenIsGivenAsAHeader()
{
    const std::string asks = "\"h\" asks for a login by Negotiate, which plait does not speak";
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kHttp, 401, asks), Info()).remedies, {Remedy::GiveHeader});
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kHttp, 407, "p asks for a name"), Info()).remedies,
             {Remedy::GiveProxyLogin});
}

void TestFailure::aLoginThatWasGivenIsToldFromNone()
{
    const std::string words = AuthChallenges::refusal(u"\"h\""_s, {}, u"anna"_s).toStdString();
    const Failure servers =
        Failure::of(errorOf(ErrorCategory::kNetwork, QNetworkReply::AuthenticationRequiredError, words), Info());
    QCOMPARE(servers.kind, Kind::LoginRefused);
    QCOMPARE(servers.detail, QString::fromStdString(words));
    QCOMPARE(Failure::of(errorOf(ErrorCategory::kHttp, 407, words), Info()).kind, Kind::ProxyLoginRefused);
}

void TestFailure::whatHelpsIsSaidByWhatIsWrongWithACertificate()
{
    const auto remediesOf = [](const QString &text) {
        return Failure::of(errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError, text.toStdString()),
                           Info())
            .remedies;
    };
    const QString old = SecurityWords::expired(QDateTime::fromSecsSinceEpoch(0));
    const QString early = SecurityWords::notYetValid(QDateTime::fromSecsSinceEpoch(0));
    const QString others = SecurityWords::ofOthers({u"a"_s, u"b"_s});
    QCOMPARE(remediesOf(old).first(), Remedy::CheckClock);
    QCOMPARE(remediesOf(early).first(), Remedy::CheckClock);
    QCOMPARE(remediesOf(others).first(), Remedy::CheckAddress);
    QCOMPARE(remediesOf(old + u"; "_s + others).first(), Remedy::CheckAddress);
    QCOMPARE(remediesOf(SecurityWords::ofUnknownAuthority() + u"; "_s + others).first(), Remedy::NameAuthority);
    QCOMPARE(remediesOf(u"It was rejected"_s).first(), Remedy::NameAuthority);
}

void TestFailure::aPortOfTlsIsGuessedWhereHttpIsNotUnderstood_data()
{
    QTest::addColumn<AbstractError>("error");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isGuessed");
    const AbstractError closed = errorOf(ErrorCategory::kNetwork, QNetworkReply::RemoteHostClosedError);
    const AbstractError bad = errorOf(ErrorCategory::kHttp, 400);
    QTest::newRow("closed without an answer") << closed << u"http://h:8443/x"_s << true;
    QTest::newRow("400") << bad << u"http://h:8443/x"_s << true;
    QTest::newRow("404") << errorOf(ErrorCategory::kHttp, 404) << u"http://h:8443/x"_s << false;
    QTest::newRow("400 at http's own port") << bad << u"http://h/x"_s << false;
    QTest::newRow("400 over https") << bad << u"https://h:8443/x"_s << false;
    const AbstractError noTls = errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError,
                                        SecurityWords::noAgreement(u"h"_s, u"wrong version number"_s).toStdString());
    QTest::newRow("http where https was asked for") << noTls << u"https://h:8080/x"_s << true;
}

void TestFailure::aPortOfTlsIsGuessedWhereHttpIsNotUnderstood()
{
    QFETCH(AbstractError, error);
    QFETCH(QString, url);
    QTEST(Failure::of(error, recordOf(url)).remedies.contains(Remedy::OtherScheme), "isGuessed");
}

void TestFailure::whatIsBehindARedirectIsNotTheAddressThatWasTyped()
{
    Info info = recordOf(u"http://h:8443/x"_s);
    info.files.clear();
    info.finalUrl = QUrl(u"http://h:1/y"_s);
    const Failure closed = Failure::of(errorOf(ErrorCategory::kNetwork, QNetworkReply::RemoteHostClosedError), info);
    QCOMPARE(closed.subject.host, u"h:1"_s);
    QVERIFY(!closed.remedies.contains(Remedy::OtherScheme));
    info.finalUrl = QUrl(u"http://other:1/y"_s);
    QCOMPARE(Failure::Subject::of(info).host, u"other"_s);
    const Failure refused = Failure::of(errorOf(ErrorCategory::kNetwork, QNetworkReply::ProtocolUnknownError), info);
    QVERIFY(refused.remedies.contains(Remedy::CheckAddress));
}

void TestFailure::aWholeSentenceIsKnownByItsMark()
{
    AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::OpenError, "cannot use \"/a\": No. Try.", ENOTDIR);
    QVERIFY(!Failure::of(error, Info()).remedies.contains(Remedy::AsDetailSays));
    error.source = FileError::wholeSource(error.source);
    const Failure failure = Failure::of(error, Info());
    QCOMPARE(failure.remedies, {Remedy::AsDetailSays});
    QCOMPARE(failure.detail, u"cannot use \"/a\": No. Try."_s);
    QCOMPARE(failure.number, ENOTDIR);
}

void TestFailure::everyKindHasAKeyOfItsOwn()
{
    QSet<QString> keys;
    for (int kind = 0; kind <= int(Kind::LoginsExposed); ++kind) {
        const QString key = Failure::keyOf(Kind(kind));
        QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(QString::number(kind)));
        keys.insert(key);
        QCOMPARE(Failure::fromJson(Failure::make(Kind(kind), {}).toJson()), Failure::make(Kind(kind), {}));
    }
}

void TestFailure::jsonKeepsEverything()
{
    Failure failure =
        Failure::of(errorOf(ErrorCategory::kHttp, 404), recordOf(u"https://files.example/%C3%A9?a=%26"_s));
    failure.detail = u"\u00e9\"\n"_s;
    failure.subject.keptAs = u"/k"_s;
    failure.addresses = {{QUrl(u"ftp://a/b"_s), u"gone"_s},
                         {QUrl(u"http://c/"_s), {Clause::Kind::HttpStatus, {u"404"_s}}}};
    failure.room = {qint64(1) << 40, 0};
    failure.secondsLeft = 43;
    failure.cause = {Clause::Kind::StrayRows, {u"%1"_s, u"3"_s}, {Clause::Kind::Damaged}};
    for (int remedy = 0; remedy <= int(Remedy::ReadLog); ++remedy)
        failure.remedies.append(Remedy(remedy));
    const QByteArray text = QJsonDocument(failure.toJson()).toJson();
    QCOMPARE(Failure::fromJson(QJsonDocument::fromJson(text).object()), failure);
    QCOMPARE(Failure().toJson(), (QJsonObject{{u"kind"_s, u"none"_s}}));
}

void TestFailure::aKindOfALaterVersionIsUnknown()
{
    const QJsonObject object{{u"kind"_s, u"bitten-by-a-dog"_s},
                             {u"remedies"_s, QJsonArray{u"plaster"_s, u"restart"_s}}};
    const Failure failure = Failure::fromJson(object);
    QCOMPARE(failure.kind, Kind::Unknown);
    QCOMPARE(failure.remedies, {Remedy::Restart});
}

QTEST_GUILESS_MAIN(TestFailure)
#include "tst_failure.moc"
