// SPDX-License-Identifier: MIT
#include <host/engine/enginecommand.h>
#include <host/engine/enginenews.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

const QDateTime kTime = QDateTime::fromString(u"2026-03-04T05:06:07.089Z"_s, Qt::ISODateWithMs);

/// Through text, as between two processes.
QJsonObject sent(const QJsonObject &object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

DownloadOptions someOptions()
{
    DownloadOptions options;
    options.rateLimit = 5'000'000'000;
    options.connections = 3;
    options.checksumAlgorithm = u"md5"_s;
    options.checksumHex = u"d41d8cd98f00b204e9800998ecf8427e"_s;
    options.checksumResult = ChecksumResult::Different;
    options.skipExisting = true;
    options.headers = {{u"X-Key"_s, QString(), u"*"_s}, {u"X-Empty"_s, u""_s, u"https://h:443"_s}};
    return options;
}

Failure someFailure()
{
    Failure::Subject subject;
    subject.id = 7;
    subject.url = QUrl(u"https://h/%C3%A4?a=b%26c"_s);
    subject.title = u"ä \"x\"\n"_s;
    return Failure::make(Failure::Kind::CannotResume, subject, u"its ETag changed"_s, 200);
}

Snapshot someSnapshot()
{
    Snapshot snapshot;
    snapshot.id = (qint64(1) << 60) + 1;
    snapshot.state = DownloadState::Resting;
    snapshot.url = QUrl(u"http://127.0.0.1:8080/a%20b?q=%2F#f"_s);
    snapshot.folder = u"/tmp/ü"_s;
    snapshot.files = {{u"a b"_s, 100, 7, {{0, 50, 7}, {50, -1, 0}}, {7, 50}}};
    snapshot.speed = 12;
    snapshot.allocated = 64;
    snapshot.connections = {{u"127.0.0.1:8080"_s, 7, -1}, {u"127.0.0.1:8080"_s, 50, 3}};
    snapshot.restingUntil = kTime;
    snapshot.isFinished = true;
    snapshot.checksum = ChecksumResult::Equal;
    snapshot.assurance = {Assurance::Consistent, Evidence::Doubt::None};
    snapshot.failure = someFailure();
    snapshot.error = {404, ErrorCategory::kHttp, "x.cpp, 3", "gone"};
    snapshot.ownerPid = 4321;
    snapshot.ownerSecondsLeft = 43;
    snapshot.created = kTime;
    snapshot.finished = kTime.addSecs(1);
    snapshot.stream = StreamSnapshot{u"/tmp/ü/a b.part"_s, 7, 5};
    RunSnapshot run;
    run.attempts = 2;
    run.seconds = 1.25;
    run.mostConnections = 4;
    run.bound = ConnectionsBound::SizeUnknown;
    run.limits = {1, 2, 3, true};
    run.path = u"/tmp/ü/a b.part"_s;
    run.contentEncoding = u"gzip"_s;
    run.isEncodingAskedFor = true;
    run.isSkipped = true;
    snapshot.run = run;
    return snapshot;
}

SnapshotDetails someDetails()
{
    SnapshotDetails details;
    details.finalUrl = QUrl(u"ftp://h/x"_s);
    details.mirrors = {QUrl(u"http://a/"_s), QUrl(u"http://b/"_s)};
    details.path = u"/tmp/x"_s;
    details.contentType = u"text/plain"_s;
    details.lastModified = kTime;
    details.contentEncoding = u"br"_s;
    details.options = someOptions();
    details.keptHeaders = {u"X-Key"_s};
    details.memory.addresses = {
        {QUrl(u"http://a/"_s), QUrl(u"http://b/"_s), 2, {"\"1\"", "", kTime, 5, "sha-256=:x:"}}};
    details.memory.evidence = {2,       Evidence::Doubt::NoLength, false, QUrl(u"http://a/"_s),
                               "\"1\"", ChecksumResult::Equal};
    return details;
}

EngineCommand fullCommand()
{
    EngineCommand command;
    command.number = 12;
    command.kind = EngineCommand::Kind::Add;
    command.id = 3;
    command.value = -1;
    command.flag = true;
    EngineOptions options;
    options.session.listPath = u"/tmp/list"_s;
    options.session.isListKept = false;
    options.session.isListNeeded = true;
    options.session.moduleFolders = {u"/a"_s, u"/b"_s};
    options.session.network.proxy = QUrl(u"socks5://me:p%40ss@proxy:1080"_s);
    options.session.network.credentials = {{QUrl(u"https://h"_s), u"me"_s, u"p\"ss"_s, QByteArray("\0\xff", 2)}};
    options.session.usage.maximumConnections = 8;
    const TimesOfDay night = *TimesOfDay::fromText(u"22:00-06:00"_s);
    options.queue = {9, 1000, 0, 250, true, {{7, night}}, {{8, night}}, night};
    command.options = options;
    DownloadRequest request;
    request.url = QUrl(u"https://me:secret@h/a%2Fb"_s);
    request.folder = u"/tmp"_s;
    request.isStreamed = true;
    request.postData = QByteArray("a\0b", 3);
    request.headers = {{u"X-A"_s, u"1"_s}, {u"X-B"_s, u""_s}};
    request.mirrors = {QUrl(u"http://m/"_s)};
    request.onExists = AbstractDownloadExistingFileReaction::Overwrite;
    request.onlyOnce = true;
    request.isToAsk = true;
    request.options = someOptions();
    request.changes.values = OptionValues::fromJson({{u"limit-rate"_s, 5000}});
    command.request = request;
    command.changes = request.changes;
    command.limits = Limits{0, std::nullopt, 2};
    command.query = SnapshotQuery{10, 50, ListFilter::Done, SnapshotQuery::Order::Size};
    return command;
}

}

/// What crosses an engine's face arrives as it was sent.
class TestEngineJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSnapshotArrivesAsItWas();
    void anEmptySnapshotArrivesAsItWas();
    void aCommandArrivesAsItWas();
    void whatIsNotGivenIsNotGivenThereEither();
    void anAnswerArrivesAsItWas();
    void newsArriveAsTheyWere();
    void fieldsOfALaterVersionAreSkipped();
    void aNullTextIsToldFromAnEmptyOne();
};

void TestEngineJson::aSnapshotArrivesAsItWas()
{
    Snapshot snapshot = someSnapshot();
    QCOMPARE(Snapshot::fromJson(sent(snapshot.toJson())), snapshot);
    snapshot.details = someDetails();
    QCOMPARE(Snapshot::fromJson(sent(snapshot.toJson())), snapshot);
}

void TestEngineJson::anEmptySnapshotArrivesAsItWas()
{
    QCOMPARE(Snapshot::fromJson(sent(Snapshot().toJson())), Snapshot());
}

void TestEngineJson::aCommandArrivesAsItWas()
{
    const EngineCommand command = fullCommand();
    const EngineCommand arrived = EngineCommand::fromJson(sent(command.toJson()));
    QCOMPARE(arrived.toJson(), command.toJson());
    QCOMPARE(arrived.kind, command.kind);
    QCOMPARE(arrived.value, command.value);
    QVERIFY(arrived.flag);
    QVERIFY(!arrived.options->session.isListKept);
    QVERIFY(arrived.options->session.isListNeeded);
    QCOMPARE(arrived.options->session.moduleFolders, command.options->session.moduleFolders);
    QCOMPARE(arrived.options->session.network.proxy, command.options->session.network.proxy);
    QCOMPARE(arrived.options->session.network.credentials.first().bearer,
             command.options->session.network.credentials.first().bearer);
    QCOMPARE(arrived.options->queue.retryWaitMs, command.options->queue.retryWaitMs);
    QCOMPARE(arrived.request->url, command.request->url);
    QCOMPARE(arrived.request->postData, command.request->postData);
    QCOMPARE(arrived.request->headers, command.request->headers);
    QCOMPARE(arrived.request->onExists, command.request->onExists);
    QVERIFY(arrived.request->onlyOnce && arrived.request->isToAsk);
    QCOMPARE(arrived.request->options, command.request->options);
    QVERIFY(*arrived.changes == *command.changes);
    QCOMPARE(arrived.changes->values.number("limit-rate"_L1), 5000);
    QVERIFY(*arrived.limits == *command.limits);
    QVERIFY(*arrived.query == *command.query);
}

void TestEngineJson::whatIsNotGivenIsNotGivenThereEither()
{
    const EngineCommand arrived = EngineCommand::fromJson(sent(EngineCommand().toJson()));
    QVERIFY(!arrived.options && !arrived.request && !arrived.changes && !arrived.limits && !arrived.query);
    EngineCommand command;
    command.changes = OptionChanges();
    QVERIFY(EngineCommand::fromJson(sent(command.toJson())).changes->values.isEmpty());
}

void TestEngineJson::anAnswerArrivesAsItWas()
{
    EngineAnswer answer;
    answer.number = 5;
    answer.failure = someFailure();
    answer.error = {2, ErrorCategory::kGeneric, "s", "d"};
    answer.ids = {1, 2};
    answer.snapshots = {someSnapshot(), Snapshot()};
    answer.total = 100'000;
    answer.overview = EngineOverview{{1, 2, 3, -1, 5}, {5000, 0, 2}, 7, kTime};
    answer.questions = {{3, 1, Question::Kind::FileExists, u"t"_s, u"/p"_s, {Question::Choice::Skip}}};
    answer.warnings = {someFailure()};
    answer.found = QueryResult{u"n"_s, 5, u"t"_s, QueryResult::Resume::Supported, QUrl(u"http://h/"_s)};
    answer.existing = u"/home/a b"_s;
    const EngineAnswer arrived = EngineAnswer::fromJson(sent(answer.toJson()));
    QCOMPARE(arrived.toJson(), answer.toJson());
    QVERIFY(!arrived.isOk());
    QCOMPARE(arrived.failure, answer.failure);
    QCOMPARE(arrived.error, answer.error);
    QCOMPARE(arrived.ids, answer.ids);
    QCOMPARE(arrived.snapshots, answer.snapshots);
    QCOMPARE(arrived.questions, answer.questions);
    QCOMPARE(arrived.warnings, answer.warnings);
    QCOMPARE(arrived.found, answer.found);
    QCOMPARE(arrived.overview, answer.overview);
    QCOMPARE(arrived.existing, answer.existing);
    QVERIFY(EngineAnswer::fromJson(sent(EngineAnswer().toJson())).isOk());
}

void TestEngineJson::newsArriveAsTheyWere()
{
    EngineNews news{EngineNews::Kind::Added, 4, 17};
    news.warning = Warning{Warning::Kind::Retrying,   someFailure(), Warning::Next::FromTheBeginning, 3, 500,
                           {{u"X-Key"_s, {}, u"*"_s}}};
    news.snapshot = someSnapshot();
    news.question = Question{3, 1, Question::Kind::CannotResume, u"t"_s, {}, {Question::Choice::No}};
    news.totals = Totals{1, 2, 3, -1, 5};
    const EngineNews arrived = EngineNews::fromJson(sent(news.toJson()));
    QCOMPARE(arrived.kind, news.kind);
    QCOMPARE(arrived.id, news.id);
    QCOMPARE(arrived.position, news.position);
    QVERIFY(*arrived.warning == *news.warning);
    QCOMPARE(*arrived.snapshot, *news.snapshot);
    QCOMPARE(*arrived.question, *news.question);
    QCOMPARE(*arrived.totals, *news.totals);
    QVERIFY(!arrived.answer);
}

void TestEngineJson::fieldsOfALaterVersionAreSkipped()
{
    QJsonObject object = Totals{1, 2, 3, 4, 5}.toJson();
    object.insert(u"colour"_s, u"blue"_s);
    object.remove(u"speed"_s);
    QCOMPARE(Totals::fromJson(sent(object)), (Totals{1, 2, 3, 4, 0}));
}

void TestEngineJson::aNullTextIsToldFromAnEmptyOne()
{
    Snapshot snapshot;
    snapshot.details = someDetails();
    const Snapshot arrived = Snapshot::fromJson(sent(snapshot.toJson()));
    QVERIFY(arrived.details->options.headers.at(0).value.isNull());
    QVERIFY(!arrived.details->options.headers.at(1).value.isNull());
}

QTEST_GUILESS_MAIN(TestEngineJson)
#include "tst_enginejson.moc"
