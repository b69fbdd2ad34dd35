// SPDX-License-Identifier: MIT
#include <host/policy/errormessages.h>

#include <QFileDevice>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

using Info = AbstractDownloadPersistentInfo;

Info recordOf(const QString &name = u"x.iso"_s)
{
    Info info;
    info.url = QUrl(u"https://user:secret@files.example/dir/x.iso?a=1"_s);
    info.folder = u"/home/anna"_s;
    AbstractDownloadFileInfo file;
    file.name = name;
    file.pathOnDisk = name + ".part"_L1;
    info.files = {file};
    return info;
}

AbstractError errorOf(const char *category, int code, const char *description = "")
{
    return {code, category, "somewhere,1", description};
}

}

class TestErrorMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textOfError_data();
    void textOfError();
    void everyTextIsOneSentenceOrMore_data();
    void everyTextIsOneSentenceOrMore();
    void noErrorHasNoText();
    void aPasswordInTheUrlIsNotShown();
    void anFtpServersLoginIsGivenByTheOption();
    void anFtpFolderIsSaidToBeOne();
    void aRecordWithoutAFileIsNamedByItsUrl();
    void anErrorThatIsASentenceIsLeftAsItIs();
    void aDescriptionThatIsNotUtf8StillMakesAText();
    void anUnsupportedUrlIsQuoted();
};

void TestErrorMessages::textOfError_data()
{
    QTest::addColumn<AbstractError>("error");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("a changed resource says how to begin anew")
        << errorOf(ErrorCategory::kDownload, 2)
        << QStringList{
               u"cannot resume \"x.iso\": the server no longer has the same file (its ETag, size or date changed)."_s,
               u"\"plait restart 0\""_s};
    QTest::newRow("a server that cannot resume says how to begin anew")
        << errorOf(ErrorCategory::kDownload, 1) << QStringList{u"cannot resume \"x.iso\""_s, u"\"plait restart 0\""_s};
    QTest::newRow("a missing file names status and address")
        << errorOf(ErrorCategory::kHttp, 404)
        << QStringList{u"\"https://user@files.example/dir/x.iso?a=1\""_s, u"(HTTP status 404)"_s,
                       u"Check the address."_s};
    QTest::newRow("an unexpected status is named")
        << errorOf(ErrorCategory::kHttp, 500) << QStringList{u"HTTP status 500"_s, u"try again later"_s};
    QTest::newRow("a password says how to give it")
        << errorOf(ErrorCategory::kHttp, 401) << QStringList{u"\"files.example\""_s, u"--user"_s};
    QTest::newRow("a proxy's password is the proxy's")
        << errorOf(ErrorCategory::kHttp, 407)
        << QStringList{u"the proxy asks for a name and a password (HTTP status 407)"_s,
                       u"(--proxy), as NAME:PASSWORD@ before"_s};
    QTest::newRow("a password of a proxy without a status is the proxy's, too")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ProxyAuthenticationRequiredError)
        << QStringList{u"the proxy asks for a name and a password. "_s, u"(--proxy), as NAME:PASSWORD@ before"_s};
    QTest::newRow("a password that is asked for says by whom and for what")
        << errorOf(ErrorCategory::kHttp, 401, "\"files.example\" asks for a name and a password (Basic realm \"x\")")
        << QStringList{
               u"\": \"files.example\" asks for a name and a password (Basic realm \"x\") (HTTP status 401). "_s,
               u"--user"_s};
    QTest::newRow("a login that cannot be given says what can")
        << errorOf(ErrorCategory::kHttp, 401, "\"h\" asks for a login by Negotiate, which plait does not speak")
        << QStringList{u"which plait does not speak (HTTP status 401). What it wants"_s, u"--header"_s};
    QTest::newRow("a proxy's password goes into its address")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ProxyAuthenticationRequiredError,
                   "the proxy \"p:1\" asks for a name and a password (Digest realm \"x\")")
        << QStringList{u": the proxy \"p:1\" asks for a name and a password (Digest realm \"x\"). "_s,
                       u"(--proxy), as NAME:PASSWORD@ before"_s};
    QTest::newRow("a proxy's certificate is not the server's")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError,
                   "the certificate of the proxy \"p:1\" is not trusted: it is old")
        << QStringList{u": the certificate of the proxy \"p:1\" is not trusted: it is old. "_s, u"--ca-certificate"_s};
    QTest::newRow("an overloaded server says to wait")
        << errorOf(ErrorCategory::kHttp, 503) << QStringList{u"(HTTP status 503)"_s, u"Wait a while"_s};
    QTest::newRow("a refused connection says who refused")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ConnectionRefusedError, "Connection refused")
        << QStringList{u"from \"files.example\": Connection refused."_s, u"resume"_s};
    QTest::newRow("an unknown host is quoted")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::HostNotFoundError, "Host files.example not found")
        << QStringList{u"cannot find the host \"files.example\""_s};
    QTest::newRow("a time-out names the server") << errorOf(ErrorCategory::kNetwork, QNetworkReply::TimeoutError)
                                                 << QStringList{u"\"files.example\""_s, u"again"_s};
    QTest::newRow("a refused certificate names both ways out")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError, "The certificate has expired.")
        << QStringList{u"The certificate has expired. "_s, u"--ca-certificate"_s, u"--insecure"_s};
    QTest::newRow("a connection that cannot be encrypted has its own sentence")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError, "cannot agree with \"x\" on it.")
        << QStringList{u"cannot agree with \"x\" on it."_s};
    QTest::newRow("a piece that was not asked for keeps its reason")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ProtocolFailure, "It sent \"bytes 0-9/10\".")
        << QStringList{u"It sent \"bytes 0-9/10\". "_s};
    QTest::newRow("redirects without end") << errorOf(ErrorCategory::kGeneric, 2) << QStringList{u"without end"_s};
    QTest::newRow("a full disk names the folder")
        << errorOf(ErrorCategory::kFile, QFileDevice::ResourceError, "No space left on device")
        << QStringList{u"cannot save \"x.iso\": No space left on device."_s, u"\"/home/anna\""_s, u"-d"_s};
    QTest::newRow("a file that cannot be made names its path")
        << errorOf(ErrorCategory::kFile, QFileDevice::PermissionsError, "Permission denied")
        << QStringList{u"cannot create \"/home/anna/x.iso.part\": Permission denied."_s};
    QTest::newRow("a stop says how to go on")
        << errorOf(ErrorCategory::kGeneric, 4) << QStringList{u"stopped; run the same command again to resume"_s};
    QTest::newRow("an unknown failure says where to look") << errorOf("OtherError", 3) << QStringList{u"--log FILE"_s};
}

void TestErrorMessages::textOfError()
{
    QFETCH(AbstractError, error);
    QFETCH(QStringList, parts);
    const QString text = ErrorMessages::forDownload(error, recordOf());
    for (const QString &part : std::as_const(parts))
        QVERIFY2(text.contains(part), qPrintable(text + u" <- "_s + part));
}

void TestErrorMessages::everyTextIsOneSentenceOrMore_data()
{
    QTest::addColumn<AbstractError>("error");
    const auto all = [](const char *category, int last) {
        for (int code = 1; code <= last; ++code)
            QTest::addRow("%s %d", category, code) << errorOf(category, code);
    };
    all(ErrorCategory::kFile, 14);
    all(ErrorCategory::kDownload, 3);
    for (int code : {1, 2, 3, 4, 6, 10, 101, 105, 201, 203, 204, 301, 399, 403, 499})
        QTest::addRow("network %d", code) << errorOf(ErrorCategory::kNetwork, code);
    for (int code : {206, 400, 401, 403, 404, 416, 429, 500, 503})
        QTest::addRow("http %d", code) << errorOf(ErrorCategory::kHttp, code);
}

void TestErrorMessages::everyTextIsOneSentenceOrMore()
{
    QFETCH(AbstractError, error);
    const QString text = ErrorMessages::forDownload(error, recordOf());
    QVERIFY2(text.startsWith(u"cannot "_s), qPrintable(text));
    QVERIFY2(text.endsWith(u'.'), qPrintable(text));
    QVERIFY2(!text.contains(u"%"_s) && !text.contains(u".."_s) && !text.contains(u"  "_s), qPrintable(text));
    QVERIFY2(text.contains(u'"'), qPrintable(text));
}

void TestErrorMessages::noErrorHasNoText()
{
    QVERIFY(ErrorMessages::forDownload({}, recordOf()).isEmpty());
}

void TestErrorMessages::aPasswordInTheUrlIsNotShown()
{
    Info info = recordOf();
    info.files.clear();
    for (int code : {401, 404, 500})
        QVERIFY(!ErrorMessages::forDownload(errorOf(ErrorCategory::kHttp, code), info).contains(u"secret"_s));
    QVERIFY(!ErrorMessages::forUnsupportedUrl(QUrl(u"gopher://user:secret@host/"_s)).contains(u"secret"_s));
}

void TestErrorMessages::anFtpServersLoginIsGivenByTheOption()
{
    Info info = recordOf();
    info.url = QUrl(u"ftp://files.example/x.iso"_s);
    const QString text = ErrorMessages::forDownload(
        errorOf(ErrorCategory::kNetwork, QNetworkReply::AuthenticationRequiredError, "Access denied: 530"), info);
    QVERIFY2(text.contains(u"\"files.example\" asks for a name and a password: Access denied: 530."_s),
             qPrintable(text));
    QVERIFY2(text.contains(u"--user NAME:PASSWORD"_s), qPrintable(text));
}

void TestErrorMessages::anFtpFolderIsSaidToBeOne()
{
    Info info = recordOf();
    info.url = QUrl(u"ftp://files.example/dir/"_s);
    const QString text =
        ErrorMessages::forDownload(errorOf(ErrorCategory::kNetwork, QNetworkReply::ContentOperationNotPermittedError,
                                           "The address names a folder, not a file."),
                                   info);
    QVERIFY2(text.contains(u"The address names a folder, not a file."_s), qPrintable(text));
}

void TestErrorMessages::aRecordWithoutAFileIsNamedByItsUrl()
{
    Info info = recordOf();
    info.files.clear();
    const QString text =
        ErrorMessages::forDownload(errorOf(ErrorCategory::kNetwork, QNetworkReply::ConnectionRefusedError), info);
    QVERIFY2(text.contains(u"files.example/dir/x.iso"_s), qPrintable(text));
}

void TestErrorMessages::anErrorThatIsASentenceIsLeftAsItIs()
{
    const AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::PermissionsError,
                                        "cannot create \"/a/b\": No. Choose another folder.");
    QCOMPARE(ErrorMessages::forDownload(error, recordOf()), u"cannot create \"/a/b\": No. Choose another folder."_s);
}

void TestErrorMessages::aDescriptionThatIsNotUtf8StillMakesAText()
{
    const AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::WriteError, "caf\xe9");
    QVERIFY(ErrorMessages::forDownload(error, recordOf()).startsWith(u"cannot write "_s));
}

void TestErrorMessages::anUnsupportedUrlIsQuoted()
{
    const QString text = ErrorMessages::forUnsupportedUrl(QUrl(u"magnet:?xt=1"_s));
    QVERIFY2(text.startsWith(u"cannot download \"magnet:?xt=1\""_s), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestErrorMessages)
#include "tst_errormessages.moc"
