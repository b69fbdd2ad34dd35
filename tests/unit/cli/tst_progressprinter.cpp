// SPDX-License-Identifier: MIT
#include <cli/progressprinter.h>
#include <tests/support/terminalmodel.h>

#include <QTest>
#include <QTextStream>

#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

const QUrl kUrl(u"http://host/x"_s);
constexpr qint64 kStart = 5000000;

/// What a terminal's size is asked of.
struct Terminal {
    Q_DISABLE_COPY_MOVE(Terminal)

    explicit Terminal(int columns = 80, int rows = 24)
    {
        opened = grantpt(file) == 0;
        resize(columns, rows);
    }
    ~Terminal() { close(file); }

    void resize(int columns, int rows)
    {
        winsize size = {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        opened = opened && ioctl(file, TIOCSWINSZ, &size) == 0;
    }

    const int file = posix_openpt(O_RDWR | O_NOCTTY);
    bool opened = false;
};

/// A printer, what it printed, and the time it reads.
struct Bench {
    explicit Bench(ProgressMode mode = ProgressMode::Line, bool quiet = false, int terminal = -1)
        : printer(answers, notes, optionsOf(mode, quiet, terminal))
    {
        printer.begin(1, kUrl);
        printer.begin(2, kUrl);
    }
    explicit Bench(const Terminal &terminal)
        : Bench(ProgressMode::Bar, false, terminal.file)
    {
    }

    ProgressOptions optionsOf(ProgressMode mode, bool quiet, int terminal)
    {
        ProgressOptions options;
        options.mode = mode;
        options.quiet = quiet;
        options.terminalFile = terminal;
        options.look.unicode = true;
        options.clock = [this] { return now; };
        return options;
    }

    /// What was printed since the last time, as a terminal's driver passes it on.
    QByteArray taken()
    {
        return std::exchange(notesText, {}).replace("\r\n"_L1, "\n"_L1).replace("\n"_L1, "\r\n"_L1).toUtf8();
    }

    qint64 now = kStart;
    QString answersText;
    QString notesText;
    QTextStream answers{&answersText};
    QTextStream notes{&notesText};
    ProgressPrinter printer;
};

DownloadView viewOf(qint64 id, qint64 done, qint64 total, qint64 speed = 0)
{
    DownloadView view;
    view.id = id;
    view.url = kUrl;
    view.status.done = done;
    view.status.total = total;
    view.status.speed = speed;
    view.status.connections = 1;
    view.status.name = u"file%1.bin"_s.arg(id);
    view.status.sections = {{0, total, done}};
    view.status.fetching = {done};
    return view;
}

Overview overviewOf(const QList<DownloadView> &running)
{
    Overview overview;
    overview.running = running;
    return overview;
}

Summary savedAs(const QString &path)
{
    Summary summary;
    summary.path = path;
    summary.bytes = 2048;
    summary.fetched = 2048;
    summary.seconds = 1.21;
    return summary;
}

Summary failure()
{
    Summary summary;
    summary.errorText = u"cannot do it."_s;
    summary.status = ExitStatus::Unknown;
    return summary;
}

QueryResult queryResult()
{
    return {u"x\u001b.iso"_s, 2048, u"application/x-iso"_s, QueryResult::Resume::Supported,
            QUrl(u"http://anna:secret@host/a b"_s)};
}

}

Q_DECLARE_METATYPE(TerminalModel::OnResize)

class TestProgressPrinter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elsewhereEachDownloadHasALineEvery5Seconds();
    void elsewhereAShortDownloadHasItsLastLineAlone();
    void onATerminalEachDownloadHasALine();
    void noMoreThanTenTimesASecondIsDrawn();
    void theNewestStateIsDrawnWhenADownloadEnds();
    void speedsAreSmoothed();
    void aNightOfWaitingIsNoThousandsOfLines();
    void messagesStandAboveTheLiveLines();
    void whatEndedHasNoLiveLineAnyMore();
    void liveLinesGoWithThePrinter();
    void liveLinesAreAwayWhileAPersonTypes();
    void aTerminalThatChangesItsSizeShowsNoRemains_data();
    void aTerminalThatChangesItsSizeShowsNoRemains();
    void liveLinesScrollWithTheScreen();
    void ofSeveralOneLineSaysHowTheyEnded();
    void ofOneNothingMoreIsSaid();
    void whatWasStoppedIsCounted();
    void eventsForProgramsStandAlone();
    void whatGoesOnUnderneathStandsAboveTheLiveLines();
    void withoutProgressMessagesRemain();
    void quietPrintsErrorsOnly();
    void aQueryGoesToStandardOutput();
    void anAnswerStandsAboveTheLiveLines();
    void whatAQueryDoesNotLearnIsUnknown();
    void onATerminalALongLastLineIsCutBetweenItsFacts();
    void whatIsThereAlreadyIsNotSaidToBeSaved();
    void whatStrangersSayCannotCommandTheTerminal();
};

void TestProgressPrinter::elsewhereEachDownloadHasALineEvery5Seconds()
{
    Bench bench;
    for (int second = 0; second <= 12; ++second, bench.now += 1000)
        bench.printer.progress(overviewOf({viewOf(1, second, 100), viewOf(2, second, -1)}));
    QCOMPARE(bench.notesText,
             u"file1.bin: 5% 5 B of 100 B\nfile2.bin: 5 B\nfile1.bin: 10% 10 B of 100 B\nfile2.bin: 10 B\n"_s);
}

void TestProgressPrinter::elsewhereAShortDownloadHasItsLastLineAlone()
{
    Bench bench;
    for (int i = 0; i < 25; ++i, bench.now += 200)
        bench.printer.progress(overviewOf({viewOf(1, i, 100)}));
    bench.printer.end(1, savedAs(u"/tmp/file1.bin"_s));
    QCOMPARE(bench.notesText, u"Saved \"/tmp/file1.bin\": 2.0 KiB in 1.2 s (1.7 KiB/s), no checksum\n"_s);
}

void TestProgressPrinter::onATerminalEachDownloadHasALine()
{
    const Terminal terminal;
    QVERIFY(terminal.opened);
    Bench bench(terminal);
    TerminalModel model(80, 24);
    Overview overview = overviewOf({viewOf(1, 50, 100), viewOf(2, 10, 100)});
    overview.waiting = 3;
    bench.printer.progress(overview);
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 3);
    QVERIFY2(model.lines().at(0).contains(u"█►░"_s), qPrintable(model.lines().at(0)));
    QVERIFY(model.lines().at(1).startsWith("file2.bin"_L1));
    QVERIFY(model.lines().at(2).startsWith("2 running, 3 waiting"_L1));
    QCOMPARE(model.lostCharacters(), 0);
    QVERIFY(model.unknownCodes().isEmpty());
}

void TestProgressPrinter::noMoreThanTenTimesASecondIsDrawn()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    for (int ms = 0; ms < 10000; ++ms, ++bench.now)
        bench.printer.progress(overviewOf({viewOf(1, ms, 10000)}));
    model.feed(bench.taken());
    // What would look the same is not drawn.
    QVERIFY2(model.frames().size() <= 100 && model.frames().size() > 90,
             qPrintable(QString::number(model.frames().size())));
}

void TestProgressPrinter::theNewestStateIsDrawnWhenADownloadEnds()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100), viewOf(2, 90, 100)}));
    bench.now += 20;
    bench.printer.progress(overviewOf({viewOf(1, 70, 100), viewOf(2, 100, 100)}));
    model.feed(bench.taken());
    QVERIFY(model.lines().first().contains("10%"_L1));
    bench.printer.end(2, savedAs(u"/tmp/file2.bin"_s));
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 3);
    QVERIFY2(model.lines().at(1).contains("70%"_L1), qPrintable(model.lines().at(1)));
    QCOMPARE(model.lines().at(2), u"1 running, 0 waiting, 1 done, 0 B/s"_s);
}

void TestProgressPrinter::speedsAreSmoothed()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 0, 100000, 1000)}));
    bench.now += 3000;
    bench.printer.progress(overviewOf({viewOf(1, 0, 100000, 0)}));
    model.feed(bench.taken());
    QVERIFY2(model.lines().first().contains("368 B/s      4:32 left"_L1), qPrintable(model.lines().first()));
}

void TestProgressPrinter::aNightOfWaitingIsNoThousandsOfLines()
{
    Bench bench;
    DownloadView view = viewOf(1, 10, 100);
    view.status.retryInMs = 8 * 3600 * 1000;
    for (int i = 0; i < 3600; i += 5) {
        bench.now = kStart + qint64(i) * 1000;
        bench.printer.progress(overviewOf({view}));
    }
    QCOMPARE(bench.notesText, QString());
    bench.now = kStart + 3600 * 1000;
    bench.printer.progress(overviewOf({view}));
    QCOMPARE(bench.notesText.count(u'\n'), 1);
}

void TestProgressPrinter::messagesStandAboveTheLiveLines()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100), viewOf(2, 10, 100)}));
    bench.printer.warn(1, u"look here"_s);
    bench.printer.note(u"by the way"_s);
    bench.printer.end(2, failure());
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 5);
    QCOMPARE(model.lines().first(3),
             (QStringList{u"plait: look here"_s, u"plait: by the way"_s, u"plait: cannot do it."_s}));
    QVERIFY(model.lines().at(3).startsWith("file1.bin"_L1));
    QCOMPARE(model.lines().at(4), u"1 running, 0 waiting, 0 done, 1 failed, 0 B/s"_s);
}

void TestProgressPrinter::whatEndedHasNoLiveLineAnyMore()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100)}));
    bench.printer.end(1, failure());
    model.feed(bench.taken());
    QCOMPARE(model.lines(), QStringList{u"plait: cannot do it."_s});
}

void TestProgressPrinter::liveLinesGoWithThePrinter()
{
    const Terminal terminal;
    QString notesText;
    QTextStream notes(&notesText);
    {
        ProgressOptions options;
        options.mode = ProgressMode::Bar;
        options.terminalFile = terminal.file;
        ProgressPrinter printer(notes, notes, options);
        printer.progress(overviewOf({viewOf(1, 10, 100), viewOf(2, 10, 100)}));
    }
    TerminalModel model(80, 24);
    model.feed(notesText.toUtf8());
    QVERIFY2(model.lines().isEmpty(), qPrintable(model.lines().join(u'\n')));
    QCOMPARE(model.frames().first().size(), 3);
}

void TestProgressPrinter::liveLinesAreAwayWhileAPersonTypes()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    const Overview overview = overviewOf({viewOf(1, 10, 100), viewOf(2, 10, 100)});
    bench.printer.progress(overview);
    bench.printer.setTyping(true);
    bench.printer.note(u"Go on? [no/yes]"_s);
    bench.now += 1000;
    bench.printer.progress(overview);
    model.feed(bench.taken());
    model.feed("yes\r\n");
    QCOMPARE(model.lines(), (QStringList{u"plait: Go on? [no/yes]"_s, u"yes"_s}));
    bench.printer.setTyping(false);
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 2 + 3);
}

void TestProgressPrinter::aTerminalThatChangesItsSizeShowsNoRemains_data()
{
    QTest::addColumn<TerminalModel::OnResize>("onResize");
    QTest::newRow("it wraps anew what stands") << TerminalModel::OnResize::WrapAnew;
    QTest::newRow("it cuts off what stands") << TerminalModel::OnResize::CutOff;
}

void TestProgressPrinter::aTerminalThatChangesItsSizeShowsNoRemains()
{
    QFETCH(TerminalModel::OnResize, onResize);
    Terminal terminal(200, 24);
    Bench bench(terminal);
    TerminalModel model(200, 24, onResize);
    bench.printer.note(u"first"_s);
    const QList<std::pair<int, int>> sizes = {{40, 24}, {25, 24}, {120, 6}, {9, 3}, {200, 4}, {60, 24}};
    for (const auto &[columns, rows] : sizes) {
        bench.printer.progress(overviewOf({viewOf(1, 10, 100), viewOf(2, 20, 100)}));
        model.feed(bench.taken());
        terminal.resize(columns, rows);
        model.resize(columns, rows);
        bench.now += 1000;
        bench.printer.progress(overviewOf({viewOf(1, 10, 100), viewOf(2, 20, 100)}));
        model.feed(bench.taken());
        const QStringList lines = model.lines();
        QVERIFY2(u"plait: first"_s.startsWith(lines.first()), qPrintable(lines.first()));
        QCOMPARE(lines.filter(u"runn"_s).size(), 1);
        QCOMPARE(lines.filter(u"2 run"_s).size(), 1);
        QVERIFY2(lines.size() <= 5, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.filter(u"file"_s).size() <= 2, qPrintable(lines.join(u'\n')));
    }
    bench.printer.end(1, failure());
    bench.printer.end(2, failure());
    model.feed(bench.taken());
    QCOMPARE(model.wholeLines().last(), u"plait: cannot do it."_s);
    QCOMPARE(model.wholeLines().size(), 3);
    QCOMPARE(model.lostCharacters(), 0);
}

void TestProgressPrinter::liveLinesScrollWithTheScreen()
{
    const Terminal terminal(60, 4);
    Bench bench(terminal);
    TerminalModel model(60, 4);
    for (int i = 0; i < 20; ++i, bench.now += 1000) {
        bench.printer.progress(overviewOf({viewOf(1, i, 100), viewOf(2, i, 100), viewOf(3, i, 100)}));
        bench.printer.warn(1, u"remark %1"_s.arg(i));
    }
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 20 + 3);
    QCOMPARE(model.lines().at(19), u"plait: remark 19"_s);
    QVERIFY(model.lines().at(20).startsWith("file1.bin"_L1));
    QCOMPARE(model.lines().at(21), u"… and 2 more"_s);
}

void TestProgressPrinter::ofSeveralOneLineSaysHowTheyEnded()
{
    Bench bench;
    bench.printer.end(1, savedAs(u"/tmp/x"_s));
    Summary failed = failure();
    failed.url = kUrl;
    failed.reason = u"it is Sunday"_s;
    bench.printer.end(2, failed);
    bench.now += 2000;
    bench.notesText.clear();
    bench.printer.finish();
    QCOMPARE(bench.notesText, u"1 done, 1 failed, 2.0 KiB in 2.0 s (1.0 KiB/s)\n  x: it is Sunday\n"_s);
}

void TestProgressPrinter::ofOneNothingMoreIsSaid()
{
    Bench bench;
    bench.printer.end(1, savedAs(u"/tmp/x"_s));
    bench.notesText.clear();
    bench.printer.finish();
    QCOMPARE(bench.notesText, QString());
}

void TestProgressPrinter::whatWasStoppedIsCounted()
{
    Bench bench;
    Summary stopped;
    stopped.status = ExitStatus::Unfinished;
    stopped.isStopped = true;
    stopped.errorText = u"stopped"_s;
    stopped.name = u"a.iso"_s;
    bench.printer.end(1, stopped);
    stopped.name = u"b.iso"_s;
    bench.printer.end(2, stopped);
    bench.printer.leave(3);
    bench.printer.finish();
    QCOMPARE(bench.notesText,
             u"plait: 3 downloads had not begun; run the same command again to resume\n"
             u"0 done, 2 stopped, 3 not begun, 0 B in 0.0 s\n"
             u"  stopped: a.iso, b.iso\n"_s);
}

void TestProgressPrinter::eventsForProgramsStandAlone()
{
    Bench bench(ProgressMode::Json);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100)}));
    bench.now += 100;
    bench.printer.progress(overviewOf({viewOf(1, 20, 100)}));
    bench.now += 400;
    bench.printer.progress(overviewOf({viewOf(1, 30, 100)}));
    bench.printer.end(1, savedAs(u"/tmp/x"_s));
    QCOMPARE(bench.answersText.count(u'\n'), 2);
    QVERIFY2(bench.answersText.startsWith(u"{\"connections\":1,\"done\":10,\"event\":\"progress\",\"id\":1,"_s),
             qPrintable(bench.answersText));
    QVERIFY2(bench.notesText.startsWith("Saved \""_L1), qPrintable(bench.notesText));
}

void TestProgressPrinter::whatGoesOnUnderneathStandsAboveTheLiveLines()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100)}));
    bench.printer.trace(u"[1] > GET /x"_s);
    model.feed(bench.taken());
    QCOMPARE(model.lines().size(), 2);
    QCOMPARE(model.lines().first(), u"[1] > GET /x"_s);
}

void TestProgressPrinter::withoutProgressMessagesRemain()
{
    Bench bench(ProgressMode::None);
    for (int second = 0; second <= 65; ++second, bench.now += 1000)
        bench.printer.progress(overviewOf({viewOf(1, second, 100)}));
    bench.printer.warn(1, u"look here"_s);
    bench.printer.end(1, savedAs(u"/tmp/x"_s));
    QCOMPARE(bench.notesText, u"plait: look here\nSaved \"/tmp/x\": 2.0 KiB in 1.2 s (1.7 KiB/s), no checksum\n"_s);
}

void TestProgressPrinter::quietPrintsErrorsOnly()
{
    const Terminal terminal;
    Bench bench(ProgressMode::Bar, true, terminal.file);
    bench.printer.progress(overviewOf({viewOf(1, 100, 100)}));
    bench.printer.note(u"by the way"_s);
    bench.printer.end(1, savedAs(u"/tmp/x"_s));
    QVERIFY(bench.notesText.isEmpty());
    bench.printer.warn(2, u"look here"_s);
    Summary skipped;
    skipped.isSkipped = true;
    skipped.errorText = u"it is there already"_s;
    bench.printer.end(3, skipped);
    bench.printer.finish();
    QVERIFY2(bench.notesText.isEmpty(), qPrintable(bench.notesText));
    bench.printer.end(2, failure());
    QCOMPARE(bench.notesText, u"plait: cannot do it.\n"_s);
}

void TestProgressPrinter::aQueryGoesToStandardOutput()
{
    Bench bench(ProgressMode::Line, true);
    bench.printer.queried(-1, queryResult());
    QCOMPARE(bench.answersText,
             u"Name: x\\u001b.iso\nSize: 2048 bytes (2.0 KiB)\nType: application/x-iso\nResume: yes\n"
             u"URL: http://host/a%20b\n"_s);
    QVERIFY(bench.notesText.isEmpty());
}

void TestProgressPrinter::anAnswerStandsAboveTheLiveLines()
{
    const Terminal terminal;
    Bench bench(terminal);
    TerminalModel model(80, 24);
    bench.printer.progress(overviewOf({viewOf(1, 10, 100)}));
    model.feed(bench.taken());
    bench.printer.queried(-1, queryResult());
    const QByteArray all = bench.taken();
    const qsizetype erased = all.indexOf("\033[J") + 3;
    model.feed(all.left(erased));
    QVERIFY(model.lines().isEmpty());
    model.feed("Name: x\r\n");
    model.feed(all.mid(erased));
    QCOMPARE(model.lines().size(), 2);
    QVERIFY(model.lines().last().startsWith("file1.bin"_L1));
}

void TestProgressPrinter::whatAQueryDoesNotLearnIsUnknown()
{
    Bench bench;
    QueryResult result;
    result.url = kUrl;
    bench.printer.queried(-1, result);
    QCOMPARE(bench.answersText, u"Name: \nSize: unknown\nType: unknown\nResume: unknown\nURL: http://host/x\n"_s);
}

void TestProgressPrinter::onATerminalALongLastLineIsCutBetweenItsFacts()
{
    const Terminal terminal(40, 24);
    Bench bench(terminal);
    TerminalModel model(40, 24);
    Summary summary = savedAs(u"/tmp/x.iso"_s);
    summary.connectionsNote = u"3 connections at most"_s;
    bench.printer.end(1, summary);
    model.feed(bench.taken());
    QCOMPARE(model.lines(),
             (QStringList{u"Saved \"/tmp/x.iso\":"_s, u"  2.0 KiB in 1.2 s (1.7 KiB/s),"_s,
                          u"  no checksum, 3 connections at most"_s}));
}

void TestProgressPrinter::whatIsThereAlreadyIsNotSaidToBeSaved()
{
    Summary summary = savedAs(u"/tmp/x.iso"_s);
    summary.isThere = true;
    Bench bench(ProgressMode::Line);
    bench.printer.end(1, summary);
    QCOMPARE(bench.notesText, u"Skipped \"/tmp/x.iso\": it is there already, --again fetches it again\n"_s);
    summary.isUpToDate = true;
    Bench asked(ProgressMode::Line);
    asked.printer.end(1, summary);
    QCOMPARE(asked.notesText, u"Skipped \"/tmp/x.iso\": it is up to date\n"_s);
    Bench quiet(ProgressMode::Line, true);
    quiet.printer.end(1, summary);
    QVERIFY(quiet.notesText.isEmpty());
}

void TestProgressPrinter::whatStrangersSayCannotCommandTheTerminal()
{
    Bench bench;
    Summary summary;
    summary.errorText = u"\u001b]0;owned\u0007"_s;
    bench.printer.end(1, summary);
    QCOMPARE(bench.notesText, u"plait: \\u001b]0;owned\\u0007\n"_s);
}

QTEST_GUILESS_MAIN(TestProgressPrinter)
#include "tst_progressprinter.moc"
