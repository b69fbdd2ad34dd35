// SPDX-License-Identifier: MIT
#include <cli/failurenames.h>
#include <cli/failurewords.h>
#include <cli/streamwords.h>
#include <host/parsing/authchallenges.h>
#include <host/parsing/securitywords.h>
#include <inet/qt/download/framework/fileerror.h>

#include <QFileDevice>
#include <QNetworkReply>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace
{

using Info = AbstractDownloadPersistentInfo;

Info recordOf(const QString &name = u"x.iso"_s)
{
    Info info;
    info.url = QUrl(u"https://user:secret@files.example/dir/x.iso?a=1"_s);
    info.id = 7;
    info.folder = u"/home/anna"_s;
    AbstractDownloadFileInfo file;
    file.name = name;
    file.pathOnDisk = name + ".part"_L1;
    info.files = {file};
    return info;
}

QString wordsFor(const AbstractError &error, const Info &info)
{
    return FailureWords::sentence(Failure::of(error, info));
}

QString wordsForUnsupported(const QString &url)
{
    Failure::Subject subject;
    subject.url = QUrl(url);
    return FailureWords::sentence(Failure::make(Failure::Kind::UnsupportedUrl, subject));
}

AbstractError errorOf(const char *category, int code, const char *description = "")
{
    return {code, category, "somewhere,1", description};
}

}

class TestFailureWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textOfError_data();
    void textOfError();
    void everyTextIsOneSentenceOrMore_data();
    void everyTextIsOneSentenceOrMore();
    void noErrorHasNoText();
    void aPasswordInTheUrlIsNotShown();
    void anAddressWithColonsHasItsBrackets();
    void anFtpServersLoginIsGivenByTheOption();
    void anFtpFolderIsSaidToBeOne();
    void aRecordWithoutAFileIsNamedByItsUrl();
    void anErrorThatIsASentenceIsLeftAsItIs();
    void aDescriptionThatIsNotUtf8StillMakesAText();
    void anUnsupportedUrlIsQuoted();
    void wordsOfFailure_data();
    void wordsOfFailure();
    void aDiskSaysHowMuchItLacks_data();
    void aDiskSaysHowMuchItLacks();
    void whoHasItNoLongerIsNotNamed();
    void aListThatWasSetAsideIsNamedAsItIsCalledNow();
    void whatIsThereAlreadyIsNamed();
    void eachOfSeveralAddressesIsListed();
    void everyKindHasWordsWithoutGaps();
    void whatIsStreamedIsOfferedNoCommandThatNeedsItsFile();
};

void TestFailureWords::textOfError_data()
{
    QTest::addColumn<AbstractError>("error");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("a changed resource says how to begin anew")
        << errorOf(ErrorCategory::kDownload, 2)
        << QStringList{
               u"cannot resume \"x.iso\": the server no longer has the same file (its ETag, size or date changed)."_s,
               u"\"plait restart 7\""_s};
    QTest::newRow("a server that cannot resume says how to begin anew")
        << errorOf(ErrorCategory::kDownload, 1) << QStringList{u"cannot resume \"x.iso\""_s, u"\"plait restart 7\""_s};
    QTest::newRow("a missing file names status and address")
        << errorOf(ErrorCategory::kHttp, 404)
        << QStringList{u"\"https://user@files.example/dir/x.iso?a=1\""_s, u"(HTTP status 404)"_s,
                       u"Check the address."_s};
    QTest::newRow("an unexpected status is named")
        << errorOf(ErrorCategory::kHttp, 500) << QStringList{u"HTTP status 500"_s, u"again later"_s};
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
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError,
                   SecurityWords::noAgreement(u"x"_s, u"wrong version"_s).toUtf8().constData())
        << QStringList{u"cannot agree with \"x\" on an encrypted connection: wrong version. It may"_s};
    QTest::newRow("what answers without encryption names the other address")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::SslHandshakeFailedError,
                   SecurityWords::noAgreement(u"x"_s, u"wrong version number"_s).toUtf8().constData())
        << QStringList{u"\"x\" answers, but not in TLS. If that port speaks http, write \"http://"_s};
    QTest::newRow("a proxy that refuses is told from the server")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ProxyConnectionRefusedError,
                   "It refused (the proxy \"p:1\")")
        << QStringList{u": It refused (the proxy \"p:1\"). "_s, u"--proxy"_s};
    QTest::newRow("what may not be had says how to show who asks")
        << errorOf(ErrorCategory::kHttp, 403) << QStringList{u"(HTTP status 403)"_s, u"--user"_s, u"--load-cookies"_s};
    QTest::newRow("what is gone is not looked for again")
        << errorOf(ErrorCategory::kHttp, 410) << QStringList{u"(HTTP status 410)"_s, u"another address"_s};
    QTest::newRow("too many requests say how to ask less often")
        << errorOf(ErrorCategory::kHttp, 429) << QStringList{u"(HTTP status 429)"_s, u"-x 1"_s};
    QTest::newRow("a piece that was not asked for keeps its reason")
        << errorOf(ErrorCategory::kNetwork, QNetworkReply::ProtocolFailure, "It sent \"bytes 0-9/10\".")
        << QStringList{u"It sent \"bytes 0-9/10\". "_s};
    QTest::newRow("redirects without end") << errorOf(ErrorCategory::kGeneric, 2) << QStringList{u"without end"_s};
    QTest::newRow("a full disk names the file")
        << errorOf(ErrorCategory::kFile, QFileDevice::ResourceError, "No space left on device")
        << QStringList{
               u"cannot save \"/home/anna/x.iso.part\": No space left on device. Make room there and run \"plait resume"_s,
               u"-d."_s};
    QTest::newRow("a file that cannot be made names its path")
        << errorOf(ErrorCategory::kFile, QFileDevice::PermissionsError, "Permission denied")
        << QStringList{u"cannot create \"/home/anna/x.iso.part\": Permission denied."_s};
    QTest::newRow("a stop says how to go on")
        << errorOf(ErrorCategory::kGeneric, 4)
        << QStringList{u"\"x.iso\": stopped; run the same command again to resume"_s};
    QTest::newRow("an unknown failure says where to look") << errorOf("OtherError", 3) << QStringList{u"--log FILE"_s};
}

void TestFailureWords::textOfError()
{
    QFETCH(AbstractError, error);
    QFETCH(QStringList, parts);
    const QString text = wordsFor(error, recordOf());
    for (const QString &part : std::as_const(parts))
        QVERIFY2(text.contains(part), qPrintable(text + u" <- "_s + part));
}

void TestFailureWords::everyTextIsOneSentenceOrMore_data()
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

void TestFailureWords::everyTextIsOneSentenceOrMore()
{
    QFETCH(AbstractError, error);
    const QString text = wordsFor(error, recordOf());
    QVERIFY2(text.startsWith(u"cannot "_s), qPrintable(text));
    QVERIFY2(text.endsWith(u'.'), qPrintable(text));
    QVERIFY2(!text.contains(u"%"_s) && !text.contains(u".."_s) && !text.contains(u"  "_s), qPrintable(text));
    QVERIFY2(text.contains(u'"'), qPrintable(text));
}

void TestFailureWords::noErrorHasNoText()
{
    QVERIFY(FailureWords::sentence({}).isEmpty());
}

void TestFailureWords::anAddressWithColonsHasItsBrackets()
{
    Failure::Subject subject;
    subject.url = QUrl(u"http://[::1]:8080/x"_s);
    subject.host = subject.url.host();
    QCOMPARE(FailureNames::quotedServer(Failure::make(Failure::Kind::UnsupportedUrl, subject)), u"\"[::1]:8080\""_s);
    QCOMPARE(FailureNames::quotedHost(Failure::make(Failure::Kind::UnsupportedUrl, subject)), u"\"[::1]\""_s);
}

void TestFailureWords::aPasswordInTheUrlIsNotShown()
{
    Info info = recordOf();
    info.files.clear();
    for (int code : {401, 404, 500})
        QVERIFY(!wordsFor(errorOf(ErrorCategory::kHttp, code), info).contains(u"secret"_s));
    QVERIFY(!wordsForUnsupported(u"gopher://user:secret@host/"_s).contains(u"secret"_s));
}

void TestFailureWords::anFtpServersLoginIsGivenByTheOption()
{
    Info info = recordOf();
    info.url = QUrl(u"ftp://files.example/x.iso"_s);
    for (const QString &user : {QString(), u"anna"_s}) {
        const QByteArray told = AuthChallenges::refusal(u"\"files.example\""_s, {}, user).toUtf8();
        const QString text = wordsFor(
            errorOf(ErrorCategory::kNetwork, QNetworkReply::AuthenticationRequiredError, told.constData()), info);
        QVERIFY2(text.contains(QString::fromUtf8(told) + u". "_s), qPrintable(text));
        QVERIFY2(text.contains(u"--user NAME:PASSWORD"_s), qPrintable(text));
    }
}

void TestFailureWords::anFtpFolderIsSaidToBeOne()
{
    Info info = recordOf();
    info.url = QUrl(u"ftp://files.example/dir/"_s);
    const QString text = wordsFor(errorOf(ErrorCategory::kNetwork, QNetworkReply::ContentOperationNotPermittedError,
                                          "The address names a folder, not a file."),
                                  info);
    QVERIFY2(text.contains(u"it is a folder, and plait fetches files."_s), qPrintable(text));
}

void TestFailureWords::aRecordWithoutAFileIsNamedByItsUrl()
{
    Info info = recordOf();
    info.files.clear();
    const QString text = wordsFor(errorOf(ErrorCategory::kNetwork, QNetworkReply::ConnectionRefusedError), info);
    QVERIFY2(text.contains(u"files.example/dir/x.iso"_s), qPrintable(text));
}

void TestFailureWords::anErrorThatIsASentenceIsLeftAsItIs()
{
    AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::PermissionsError,
                                  "cannot create \"/a/b\": No. Choose another folder.");
    error.source = FileError::wholeSource(error.source);
    QCOMPARE(wordsFor(error, recordOf()), u"cannot create \"/a/b\": No. Choose another folder."_s);
}

void TestFailureWords::aDescriptionThatIsNotUtf8StillMakesAText()
{
    const AbstractError error = errorOf(ErrorCategory::kFile, QFileDevice::WriteError, "caf\xe9");
    QVERIFY(wordsFor(error, recordOf()).startsWith(u"cannot write "_s));
}

void TestFailureWords::anUnsupportedUrlIsQuoted()
{
    const QString text = wordsForUnsupported(u"magnet:?xt=1"_s);
    QVERIFY2(text.startsWith(u"cannot download \"magnet:?xt=1\""_s), qPrintable(text));
}

void TestFailureWords::wordsOfFailure_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("words");
    using Kind = Failure::Kind;
    using Remedy = Failure::Remedy;
    Info info = recordOf();
    info.id = 5;
    const auto row = [&info](const char *name, Kind kind, const QString &detail, const QString &words,
                             const QList<Remedy> &remedies = {}) {
        Failure failure = Failure::make(kind, Failure::Subject::of(info), detail, 12);
        failure.remedies += remedies;
        QTest::newRow(name) << failure << words;
    };
    row("a watchdog's end says how to go on", Kind::NothingCame, {},
        u"cannot download \"x.iso\": nothing more came from the server. To try again, run \"plait resume 5\"."_s);
    row("a wrong file says how to fetch it again", Kind::ChecksumDiffers, u"it is X, and Y was asked for"_s,
        u"\"/home/anna/x.iso.part\" is not the file that was meant: it is X, and Y was asked for. The file stays as it "
        u"is; \"plait restart 5\" fetches it again."_s);
    row("a server's digest is the server's", Kind::DigestDiffers, u"it is X, and its own digest says Y"_s,
        u"\"/home/anna/x.iso.part\" is not the file that the server means: it is X, and its own digest says Y. The "
        u"file "
        u"stays as it is; \"plait restart 5\" fetches it again."_s);
    row("too little room says what to do", Kind::NoRoom, {},
        u"cannot save \"/home/anna/x.iso.part\": it does not fit. Make room there and run \"plait resume 5\", or "
        u"choose "
        u"another folder with -d."_s);
    row("a stop before the comparison says how to go on", Kind::StoppedBeforeComparing, {},
        u"stopped before \"x.iso\" was compared with its checksum; \"plait resume 5\" does it"_s);
    row("what is there is skipped", Kind::Skipped, {}, u"\"x.iso\" is there already; skipped"_s);
    row("another process is named", Kind::OwnedByOther, {},
        u"cannot work on download 5: process 12 is at work on it. Wait until that is done, or stop it."_s);
    Failure unseen = Failure::make(Kind::OwnedByOther, Failure::Subject::of(info), {}, 12);
    unseen.secondsLeft = 43;
    QTest::newRow("of a process that nobody sees it is said how long it may be")
        << unseen
        << u"cannot work on download 5: process 12 is at work on it, on another machine or in another container. If "
           u"that has ended, the download is free in 43 s."_s;
    row("what is missing in the list", Kind::NoSuchDownload, {},
        u"there is no download 5. Run \"plait list\" to see them."_s);
    row("what runs is not changed", Kind::CannotChange, u"it runs"_s,
        u"cannot change download 5: it runs. Stop it first."_s, {Remedy::StopFirst});
    row("what is beyond its bounds is named", Kind::ValueUnusable, u"\"limit-rate\" takes 1 or more"_s,
        u"\"limit-rate\" takes 1 or more"_s);
    row("what cannot be deleted stays in the list", Kind::CannotDeleteFile, u"\"x\" cannot be deleted: it is busy"_s,
        u"cannot remove download 5: \"x\" cannot be deleted: it is busy. \"plait remove 5\" takes it off the list and "
        u"leaves the file."_s);
    row("what has holes is not finished", Kind::CannotFinish, u"it has holes"_s,
        u"cannot finish download 5 now: it has holes. Resume it with -x 1 until the first gap is filled, or download "
        u"all "
        u"of it."_s,
        {Remedy::OneConnection});
    row("what has no bytes is not finished", Kind::CannotFinish, u"nothing"_s,
        u"cannot finish download 5 now: nothing. Remove it if it is not wanted."_s, {Remedy::Remove});
    row("what runs already does not begin", Kind::CannotBegin, u"it runs already"_s,
        u"cannot begin download 5: it runs already. Wait until that is done, and run \"plait resume 5\"."_s);
    row("nobody knows what the disk has", Kind::NotOnDisk, u"I/O"_s,
        u"cannot make sure that \"/home/anna/x.iso.part\" is on the disk: I/O. What was written in this run will be "
        u"fetched again. Check the disk."_s);
    row("a list that cannot be opened", Kind::CannotOpenList, u"it is a folder, not a file"_s,
        u"cannot open the list \"/home/anna/x.iso.part\": it is a folder, not a file. Move that out of the way, or "
        u"name "
        u"another file with --list."_s,
        {Remedy::MoveAway, Remedy::OtherList});
    row("a list of a later version", Kind::CannotOpenList, u"it is newer"_s,
        u"cannot open the list \"/home/anna/x.iso.part\": it is newer. Use that version."_s, {Remedy::NewerProgram});
    row("a list that is full", Kind::CannotChangeList, u"database or disk is full"_s,
        u"cannot change the list \"/home/anna/x.iso.part\": database or disk is full. Make room there, name another "
        u"file "
        u"with --list, or keep none with --no-list."_s,
        {Remedy::MakeRoom});
    row("a list in use", Kind::CannotRepairList, u"process 7 is at work on download 5"_s,
        u"cannot repair the list \"/home/anna/x.iso.part\": process 7 is at work on download 5. Wait until that is "
        u"done, or stop it."_s,
        {Remedy::TryLater, Remedy::StopFirst});
    row("a list that somebody set aside", Kind::ListDamaged, {},
        u"the list \"/home/anna/x.iso.part\" was damaged. It was set aside, and a new one begun."_s);
    row("a list that is not kept", Kind::ListInMemory, u"there is no home folder"_s,
        u"there is no home folder: the list of downloads is kept in memory, and gone when this program ends. Name a "
        u"file for it with --list."_s);
    row("no module at all", Kind::NoModule, u"\"/a\", \"/b\""_s,
        u"cannot find a module in \"/a\", \"/b\". Set PLAIT_MODULE_DIR to the folder that holds them."_s);
    row("a module of another version", Kind::ModuleUnusable, u"it does not speak interface version 43"_s,
        u"cannot load the module \"/home/anna/x.iso.part\": it does not speak interface version 43. Install the one "
        u"that came with this program."_s);
    row("a library that is no module", Kind::ModuleUnusable, u"it is none"_s,
        u"cannot load the module \"/home/anna/x.iso.part\": it is none. Move it out of the way."_s, {Remedy::MoveAway});
    row("a proxy of no kind", Kind::ProxyUnusable, u"it names no host"_s,
        u"cannot use the proxy \"x.iso\": it names no host. Give it as http://HOST:PORT, https://HOST:PORT or "
        u"socks5://HOST:PORT."_s);
    row("logins that others can read", Kind::LoginsExposed, {},
        u"other users of this machine can get at the passwords in \"/home/anna/x.iso.part\". Run: chmod 600 "
        u"\"/home/anna/x.iso.part\""_s);
}

void TestFailureWords::wordsOfFailure()
{
    QFETCH(Failure, failure);
    QTEST(FailureWords::sentence(failure), "words");
}

void TestFailureWords::aDiskSaysHowMuchItLacks_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("words");
    const auto row = [](const char *name, int number, qint64 needed, qint64 available, const QString &words) {
        QTest::newRow(name) << number << needed << available << words;
    };
    constexpr qint64 kMiB = 1 << 20;
    row("too little", ENOSPC, 5 * kMiB, kMiB,
        u" It needs 5.0 MiB more, and 1.0 MiB is free there. Make room there and "_s);
    row("nearly enough", ENOSPC, kMiB + 1, kMiB,
        u" It needs 1048577 bytes more, and 1048576 bytes is free there. Make room "_s);
    row("nobody knows how much it will be", ENOSPC, -1, 0,
        u" 0 B is free there; how much it needs, nobody knows. Make"_s);
    row("nobody knows how much is free", ENOSPC, kMiB, -1, u": why. Make room there and run "_s);
    row("enough, but not of what it takes", ENOSPC, 1, kMiB,
        u" It needs 1 B more. 1.0 MiB is free there, but not for you, or not for another file. Make room"_s);
    row("a quota", EDQUOT, kMiB, 2 * kMiB,
        u" It needs 1.0 MiB more. 2.0 MiB is free there, but not for you. Make room there and run "_s);
    row("a file that may not be so long", EFBIG, 5 * kMiB, 9 * kMiB,
        u" It would be 5.0 MiB long; not every disk, nor every shell (ulimit -f), allows that. 9.0 MiB is free "
        u"there. Raise the limit and run \"plait resume 5\", or choose another folder with -d."_s);
}

void TestFailureWords::aDiskSaysHowMuchItLacks()
{
    QFETCH(int, number);
    QFETCH(qint64, needed);
    QFETCH(qint64, available);
    QFETCH(QString, words);
    Info info = recordOf();
    info.id = 5;
    Failure failure = Failure::make(Failure::Kind::DiskFull, Failure::Subject::of(info), u"why"_s, number);
    failure.room = {needed, available};
    const QString text = FailureWords::sentence(failure);
    QVERIFY2(text.contains(words), qPrintable(text));
    failure = Failure::told(Failure::Kind::DiskFull, failure.subject, u"It is not there: why."_s);
    failure.number = number;
    failure.room = {needed, available};
    const QString facts = words.section(u" there"_s, 0, 0);
    QVERIFY2(FailureWords::sentence(failure).contains(facts.section(u" Make"_s, 0, 0)),
             qPrintable(FailureWords::sentence(failure)));
}

void TestFailureWords::whoHasItNoLongerIsNotNamed()
{
    QCOMPARE(
        FailureWords::sentence(Failure::make(Failure::Kind::OwnedByOther, Failure::Subject::of(qint64(5)))),
        u"lost download 5: another process has worked on it meanwhile, or removed it. \"plait show 5\" shows it."_s);
}

void TestFailureWords::aListThatWasSetAsideIsNamedAsItIsCalledNow()
{
    Failure::Subject subject;
    subject.path = u"/l"_s;
    subject.keptAs = u"/l.damaged"_s;
    QCOMPARE(FailureWords::sentence(Failure::make(Failure::Kind::ListDamaged, subject, u"no table"_s)),
             u"the list \"/l\" was damaged: no table. It is kept as \"/l.damaged\", and a new list was begun; "
             u"incomplete files stay where they are. To bring over what can be read of it, run: plait list --repair "
             u"/l.damaged --list /l"_s);
}

void TestFailureWords::whatIsThereAlreadyIsNamed()
{
    Failure::Subject subject = Failure::Subject::of(3);
    subject.title = u"x.iso"_s;
    subject.path = u"/tmp/x.iso"_s;
    subject.folder = u"/tmp"_s;
    QCOMPARE(FailureWords::sentence(Failure::make(Failure::Kind::SameResource, subject, {}, 1)),
             u"\"/tmp/x.iso\" is there already, from download 3"_s);
    QCOMPARE(
        FailureWords::sentence(Failure::make(Failure::Kind::SameResource, subject)),
        u"download 3 has begun to fetch \"x.iso\" into \"/tmp\"; this one begins once more. \"plait resume 3\" goes "
        u"on with that one."_s);
}

void TestFailureWords::eachOfSeveralAddressesIsListed()
{
    Failure failure = Failure::of(errorOf(ErrorCategory::kHttp, 404), recordOf());
    failure.addresses = {{QUrl(u"http://a/f"_s), u"HTTP status 404"_s}, {QUrl(u"http://b/f"_s), u"another file"_s}};
    QCOMPARE(FailureWords::sentence(failure),
             u"cannot download \"x.iso\" from any of its addresses: http://a/f: HTTP status 404; http://b/f: another "
             u"file"_s);
}

void TestFailureWords::everyKindHasWordsWithoutGaps()
{
    for (int kind = 1; kind <= int(Failure::Kind::LoginsExposed); ++kind) {
        const Failure failure = Failure::make(Failure::Kind(kind), Failure::Subject::of(recordOf()), u"a reason"_s);
        const QString text = FailureWords::sentence(failure);
        QVERIFY2(!text.isEmpty() && !text.contains(u'%') && !text.contains("\"\""_L1), qPrintable(text));
    }
}

void TestFailureWords::whatIsStreamedIsOfferedNoCommandThatNeedsItsFile()
{
    using Kind = Failure::Kind;
    QList<Kind> kinds{Kind::Unknown, Kind::Stopped, Kind::StoppedBeforeComparing, Kind::CannotBegin};
    for (int kind = int(Kind::TimedOut); kind <= int(Kind::NotOnDisk); ++kind)
        kinds.append(Kind(kind));
    kinds.removeAll(Kind::CannotTakeOver);
    for (const Kind kind : std::as_const(kinds)) {
        for (const int number : {0, 429, 503}) {
            const Failure failure = Failure::make(kind, Failure::Subject::of(recordOf()), u"a reason"_s, number);
            const QString text = StreamWords::sentence(failure, 12);
            for (const char *part : {"plait re", "resume", "restart", " -d", " -o", "--on-exists", "%", "\"\"", ".."})
                QVERIFY2(!text.contains(QLatin1StringView(part)), qPrintable(text));
            QVERIFY2(text.endsWith(" 12 bytes of it went out already."_L1), qPrintable(text));
        }
    }
    Failure told =
        Failure::told(Kind::DiskFull, Failure::Subject::of(recordOf()), u"cannot make it: full. Free some."_s);
    told.room = {4096, 1024};
    QCOMPARE(
        StreamWords::sentence(told, 0),
        u"cannot keep what comes of \"https://user@files.example/dir/x.iso?a=1\" in \"/home/anna\" until it is read: "
        u"cannot make it: full. Free some. It needs 4.0 KiB more, and 1.0 KiB is free there. Make room there, or "
        u"name a folder on another disk in XDG_CACHE_HOME, and run the same command again."_s);
}

QTEST_GUILESS_MAIN(TestFailureWords)
#include "tst_failurewords.moc"
