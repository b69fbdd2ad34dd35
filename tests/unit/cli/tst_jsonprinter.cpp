// SPDX-License-Identifier: MIT
#include <cli/jsonprinter.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace
{

Overview overviewOf(const QList<DownloadView> &running)
{
    Overview overview;
    overview.running = running;
    return overview;
}

}

class TestJsonPrinter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void everyEventIsOneObjectOnOneLine();
    void whatIsThereAlreadyIsAnEventOfItsOwn();
    void progressComesTwiceASecondAtMost();
    void aDownloadThatBeginsIsToldOfAtOnce();
    void passwordsAreNotTold();
    void theSummaryHoldsEverything();
    void aQueryHoldsEverything();
    void ofSeveralATallyIsTheLast();
    void errorsAreToldToPeopleToo();

private:
    QList<QJsonObject> events() const;

    QString m_eventsText;
    QString m_notesText;
};

void TestJsonPrinter::init()
{
    m_eventsText.clear();
    m_notesText.clear();
}

QList<QJsonObject> TestJsonPrinter::events() const
{
    QList<QJsonObject> objects;
    const QStringList lines = m_eventsText.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

void TestJsonPrinter::everyEventIsOneObjectOnOneLine()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    printer.begin(7, QUrl(u"http://host/a b"_s));
    DownloadStatus status;
    status.done = 5;
    status.total = 10;
    status.speed = 3;
    status.connections = 2;
    status.name = u"naïve\n.iso"_s;
    printer.progress(overviewOf({{7, {}, status}}));
    printer.warn(7, u"look here"_s);
    printer.note(u"by the way"_s);
    const QList<QJsonObject> all = events();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.at(0), (QJsonObject{{u"event"_s, u"begin"_s}, {u"id"_s, 7}, {u"url"_s, u"http://host/a%20b"_s}}));
    QCOMPARE(all.at(1),
             (QJsonObject{{u"event"_s, u"progress"_s},
                          {u"id"_s, 7},
                          {u"name"_s, u"naïve\n.iso"_s},
                          {u"done"_s, 5},
                          {u"total"_s, 10},
                          {u"speed"_s, 3},
                          {u"connections"_s, 2},
                          {u"retry_in_ms"_s, -1}}));
    QCOMPARE(all.at(2), (QJsonObject{{u"event"_s, u"warning"_s}, {u"id"_s, 7}, {u"text"_s, u"look here"_s}}));
    QCOMPARE(all.at(3), (QJsonObject{{u"event"_s, u"note"_s}, {u"text"_s, u"by the way"_s}}));
    QVERIFY(m_eventsText.endsWith(u'\n'));
}

void TestJsonPrinter::whatIsThereAlreadyIsAnEventOfItsOwn()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    Summary summary;
    summary.path = u"/tmp/x"_s;
    summary.bytes = 5;
    summary.isThere = true;
    printer.end(7, summary);
    QCOMPARE(events().size(), 2);
    QCOMPARE(events().first(),
             (QJsonObject{{u"event"_s, u"skipped"_s},
                          {u"id"_s, 7},
                          {u"path"_s, u"/tmp/x"_s},
                          {u"bytes"_s, 5},
                          {u"up_to_date"_s, false}}));
    QCOMPARE(events().last().value(u"event"_s).toString(), u"summary"_s);
    QVERIFY(m_notesText.isEmpty());
}

void TestJsonPrinter::progressComesTwiceASecondAtMost()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    qint64 now = 1000000;
    JsonPrinter printer(answers, notes, [&now] { return now; });
    const Overview both = overviewOf({{1, {}, {}}, {2, {}, {}}});
    for (int i = 0; i < 100; ++i, now += 100)
        printer.progress(both);
    QCOMPARE(events().size(), 2 * 20);
    QCOMPARE(m_eventsText.count("\"id\":1,"_L1), 20);
}

void TestJsonPrinter::aDownloadThatBeginsIsToldOfAtOnce()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes, [] { return qint64(0); });
    printer.progress(overviewOf({{1, {}, {}}}));
    printer.progress(overviewOf({{1, {}, {}}, {2, {}, {}}}));
    QCOMPARE(events().size(), 2);
    QCOMPARE(events().last().value(u"id"_s).toInt(), 2);
    // The same one again, in another run.
    printer.end(1, {});
    printer.progress(overviewOf({{1, {}, {}}}));
    QCOMPARE(events().last().value(u"event"_s).toString(), u"progress"_s);
}

void TestJsonPrinter::passwordsAreNotTold()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    const QUrl url(u"ftp://anna:secret@host/x"_s);
    printer.begin(1, url);
    QueryResult result;
    result.url = url;
    printer.queried(1, result);
    Summary summary;
    summary.url = url;
    printer.end(1, summary);
    QCOMPARE(m_eventsText.count("ftp://host/x"_L1), 3);
    QVERIFY(!m_eventsText.contains("secret"_L1) && !m_eventsText.contains("anna"_L1));
}

void TestJsonPrinter::theSummaryHoldsEverything()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    Summary summary;
    summary.url = QUrl(u"http://host/x"_s);
    summary.error = {404, "HttpError", "here,1", "gone"};
    summary.name = u"x.iso"_s;
    summary.path = u"/tmp/x.iso.part"_s;
    summary.bytes = 5;
    summary.fetched = 4;
    summary.seconds = 1.5;
    summary.connections = 3;
    summary.connectionsBound = u"limit"_s;
    summary.contentEncoding = u"gzip"_s;
    summary.assurance = {Assurance::Unproven, Evidence::Doubt::FinishedEarly};
    summary.errorText = u"cannot download it"_s;
    summary.status = ExitStatus::NotFound;
    printer.end(7, summary);
    QCOMPARE(events(),
             (QList<QJsonObject>{{{u"event"_s, u"summary"_s},
                                  {u"id"_s, 7},
                                  {u"url"_s, u"http://host/x"_s},
                                  {u"name"_s, u"x.iso"_s},
                                  {u"code"_s, 404},
                                  {u"category"_s, u"HttpError"_s},
                                  {u"description"_s, u"gone"_s},
                                  {u"path"_s, u"/tmp/x.iso.part"_s},
                                  {u"bytes"_s, 5},
                                  {u"fetched"_s, 4},
                                  {u"seconds"_s, 1.5},
                                  {u"connections"_s, 3},
                                  {u"connections_bound"_s, u"limit"_s},
                                  {u"content_encoding"_s, u"gzip"_s},
                                  {u"assurance"_s, u"unproven"_s},
                                  {u"assurance_reason"_s, u"it was finished with what was there"_s},
                                  {u"error"_s, u"cannot download it"_s},
                                  {u"status"_s, 3}}}));
    QCOMPARE(m_notesText, u"plait: cannot download it\n"_s);
}

void TestJsonPrinter::aQueryHoldsEverything()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    printer.queried(-1, {u"x.iso"_s, -1, u"text/plain"_s, QueryResult::Resume::NotSupported, QUrl(u"http://host/x"_s)});
    QCOMPARE(events(),
             (QList<QJsonObject>{{{u"event"_s, u"query"_s},
                                  {u"id"_s, -1},
                                  {u"name"_s, u"x.iso"_s},
                                  {u"size"_s, -1},
                                  {u"type"_s, u"text/plain"_s},
                                  {u"resume"_s, u"no"_s},
                                  {u"url"_s, u"http://host/x"_s}}}));
}

void TestJsonPrinter::ofSeveralATallyIsTheLast()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    qint64 now = 1000000;
    JsonPrinter printer(answers, notes, [&now] { return now; });
    Summary saved;
    saved.bytes = 7;
    saved.fetched = 5;
    printer.end(1, saved);
    Summary failed;
    failed.status = ExitStatus::NotFound;
    printer.end(2, failed);
    printer.leave(3);
    now += 1500;
    printer.finish();
    QCOMPARE(events().last(),
             (QJsonObject{{u"event"_s, u"tally"_s},
                          {u"done"_s, 1},
                          {u"failed"_s, 1},
                          {u"skipped"_s, 0},
                          {u"stopped"_s, 0},
                          {u"unbegun"_s, 3},
                          {u"bytes"_s, 7},
                          {u"fetched"_s, 5},
                          {u"seconds"_s, 1.5}}));
}

void TestJsonPrinter::errorsAreToldToPeopleToo()
{
    QTextStream answers(&m_eventsText);
    QTextStream notes(&m_notesText);
    JsonPrinter printer(answers, notes);
    Summary summary;
    summary.errorText = u"cannot do it."_s;
    printer.end(7, summary);
    printer.warn(7, u"look here"_s);
    printer.note(u"by the way"_s);
    QCOMPARE(m_notesText, u"plait: cannot do it.\nplait: look here\nplait: by the way\n"_s);
}

QTEST_GUILESS_MAIN(TestJsonPrinter)
#include "tst_jsonprinter.moc"
