// SPDX-License-Identifier: MIT
#include <cli/progressbars.h>
#include <cli/textcolumns.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

constexpr TerminalLook kAscii = {false, false};
constexpr TerminalLook kUnicode = {true, false};
constexpr qint64 kMiB = 1024 * 1024;

DownloadView viewOf(qint64 id, const QString &name)
{
    DownloadView view;
    view.id = id;
    view.url = QUrl(u"http://host/"_s + name);
    view.status.done = 45 * kMiB;
    view.status.total = 100 * kMiB;
    view.status.speed = kMiB;
    view.status.connections = 8;
    view.status.name = name;
    view.status.sections = {{0, 50 * kMiB, 20 * kMiB}, {50 * kMiB, 50 * kMiB, 25 * kMiB}};
    view.status.fetching = {20 * kMiB, 75 * kMiB};
    return view;
}

Overview overviewOf(int running)
{
    Overview overview;
    for (int i = 1; i <= running; ++i)
        overview.running.append(viewOf(i, u"file%1.bin"_s.arg(i)));
    overview.bytesDone = 45 * kMiB * running;
    overview.bytesTotal = 100 * kMiB * running;
    overview.speed = kMiB * running;
    return overview;
}

QString withoutColours(QString text)
{
    static const QRegularExpression code(u"\u001b\\[[0-9;]*m"_s);
    return text.remove(code);
}

}

class TestProgressBars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatFitsIsShown_data();
    void whatFitsIsShown();
    void whatKeepsADownloadFromMovingIsShown_data();
    void whatKeepsADownloadFromMovingIsShown();
    void anUnknownSizeHasNeitherStripNorPercent();
    void columnsStandBelowEachOther();
    void theNameIsTheUrlsWhileItIsUnknown();
    void namesOfAnyKindAreMadeFit_data();
    void namesOfAnyKindAreMadeFit();
    void noLineIsTooWide_data();
    void noLineIsTooWide();
    void oneDownloadNeedsNoOverallLine();
    void theOverallLine_data();
    void theOverallLine();
    void whatWasStoppedHasNotFailed();
    void moreThanFitAreCounted_data();
    void moreThanFitAreCounted();
    void nothingIsShownWhenNothingIsToBeDone();
};

void TestProgressBars::whatFitsIsShown_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");

    QTest::newRow("everything")
        << 119
        << u"file1.bin  [##########>...............+############>.............]   45%  of 100.0 MiB  1.0 MiB/s    0:55 left  8 conn"_s;
    QTest::newRow("the strip's length gives way first")
        << 86 << u"file1.bin  [####>.....#####>....]   45%  of 100.0 MiB  1.0 MiB/s    0:55 left  8 conn"_s;
    QTest::newRow("then the size")
        << 85 << u"file1.bin  [######>.........+#######>........]   45%  1.0 MiB/s    0:55 left  8 conn"_s;
    QTest::newRow("the shortest strip") << 62 << u"file1.bin  [##>..##>..]   45%  1.0 MiB/s    0:55 left  8 conn"_s;
    QTest::newRow("then the strip") << 61 << u"file1.bin   45%  1.0 MiB/s    0:55 left  8 conn"_s;
    QTest::newRow("then the connections") << 47 << u"file1.bin   45%  1.0 MiB/s    0:55 left"_s;
    QTest::newRow("then the time left") << 39 << u"file1.bin   45%  1.0 MiB/s"_s;
    QTest::newRow("then the speed") << 28 << u"file1.bin   45%"_s;
    QTest::newRow("then the name is shortened") << 15 << u"file1...   45%"_s;
    QTest::newRow("hardly any room") << 4 << u"   "_s;
}

void TestProgressBars::whatFitsIsShown()
{
    QFETCH(int, columns);
    const QStringList lines = ProgressBars::lines(overviewOf(1), {columns, 24}, kAscii);
    QCOMPARE(lines.size(), 1);
    QTEST(lines.first(), "line");
}

void TestProgressBars::whatKeepsADownloadFromMovingIsShown_data()
{
    QTest::addColumn<qint64>("retryInMs");
    QTest::addColumn<qint64>("allocated");
    QTest::addColumn<DownloadState>("state");
    QTest::addColumn<QString>("text");

    QTest::newRow("a retry") << qint64(4200) << qint64(-1) << DownloadState::Resting << u"45%  retrying in 5 s"_s;
    QTest::newRow("a retry right now") << qint64(0) << qint64(-1) << DownloadState::Resting
                                       << u"45%  retrying at once"_s;
    QTest::newRow("the disk") << qint64(-1) << 2 * kMiB << DownloadState::Running
                              << u"45%  reserving the disk: 2.0 MiB"_s;
    QTest::newRow("no connection yet") << qint64(-1) << qint64(-1) << DownloadState::Running << u"45%  connecting"_s;
    QTest::newRow("a question") << qint64(-1) << qint64(-1) << DownloadState::Asking << u"45%  asking"_s;
    QTest::newRow("a look at the server") << qint64(-1) << qint64(-1) << DownloadState::Checking << u"45%  checking"_s;
    QTest::newRow("its checksum") << qint64(-1) << qint64(-1) << DownloadState::Hashing << u"45%  comparing"_s;
}

void TestProgressBars::whatKeepsADownloadFromMovingIsShown()
{
    QFETCH(qint64, retryInMs);
    QFETCH(qint64, allocated);
    QFETCH(DownloadState, state);
    QFETCH(QString, text);
    Overview overview = overviewOf(1);
    overview.running.first().state = state;
    DownloadStatus &status = overview.running.first().status;
    status.speed = 0;
    status.connections = 0;
    status.retryInMs = retryInMs;
    status.allocated = allocated;
    const QString line = ProgressBars::lines(overview, {80, 24}, kAscii).first();
    QVERIFY2(line.endsWith(text), qPrintable(line));
}

void TestProgressBars::anUnknownSizeHasNeitherStripNorPercent()
{
    Overview overview = overviewOf(1);
    overview.running.first().status.total = -1;
    const QString line = ProgressBars::lines(overview, {80, 24}, kAscii).first();
    QVERIFY(!line.contains(u'[') && !line.contains(u'%') && !line.contains("left"_L1));
    QVERIFY2(line.contains("45.0 MiB  1.0 MiB/s"_L1), qPrintable(line));
}

void TestProgressBars::columnsStandBelowEachOther()
{
    Overview overview = overviewOf(3);
    overview.running[1].status.name = u"文件.bin"_s;
    overview.running[2].status.total = -1;
    const QStringList lines = ProgressBars::lines(overview, {100, 24}, kUnicode);
    QCOMPARE(lines.size(), 4);
    const auto placeOf = [&](int line, const QString &text) {
        return TextColumns::width(lines.at(line).section(text, 0, 0));
    };
    QCOMPARE(placeOf(1, u"["_s), placeOf(0, u"["_s));
    QCOMPARE(placeOf(1, u"1.0 MiB/s"_s), placeOf(0, u"1.0 MiB/s"_s));
    QCOMPARE(placeOf(2, u"1.0 MiB/s"_s), placeOf(0, u"1.0 MiB/s"_s));
}

void TestProgressBars::theNameIsTheUrlsWhileItIsUnknown()
{
    Overview overview = overviewOf(1);
    overview.running.first().status.name.clear();
    overview.running.first().url = QUrl(u"http://anna:secret@host/a/b%20c.iso?q"_s);
    QVERIFY(ProgressBars::lines(overview, {80, 24}, kAscii).first().startsWith("b c.iso  ["_L1));
    overview.running.first().url = QUrl(u"http://anna:secret@host/"_s);
    QVERIFY(ProgressBars::lines(overview, {80, 24}, kAscii).first().startsWith("host  ["_L1));
}

void TestProgressBars::namesOfAnyKindAreMadeFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("shown");

    QTest::newRow("a long one") << QString(100, u'n') << true << QString(18, u'n') + u"…  ["_s;
    QTest::newRow("a long one in ASCII") << QString(100, u'n') << false << QString(16, u'n') + u"...  ["_s;
    QTest::newRow("a long one of wide characters") << QString(100, u'文') << true << QString(9, u'文') + u"…  ["_s;
    QTest::newRow("letters that ASCII has not") << u"naïve🎈"_s << false << u"na?ve?  ["_s;
    QTest::newRow("a command to the terminal") << u"a\u001b[2J"_s << true << uR"(a\u001b[2J  [)"_s;
    QTest::newRow("a line break") << u"a\nb"_s << true << uR"(a\u000ab  [)"_s;
}

void TestProgressBars::namesOfAnyKindAreMadeFit()
{
    QFETCH(QString, name);
    QFETCH(bool, unicode);
    QFETCH(QString, shown);
    Overview overview = overviewOf(1);
    overview.running.first().status.name = name;
    const QString line = ProgressBars::lines(overview, {80, 24}, {unicode, false}).first();
    QVERIFY2(line.startsWith(shown), qPrintable(line));
}

void TestProgressBars::noLineIsTooWide_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a short name") << u"x"_s;
    QTest::newRow("a long name") << QString(300, u'n');
    QTest::newRow("a name of wide characters") << QString(300, u'文');
    QTest::newRow("a name of emoji") << u"🎈"_s.repeated(100);
    QTest::newRow("a name of marks") << u"e\u0301"_s.repeated(100);
}

void TestProgressBars::noLineIsTooWide()
{
    QFETCH(QString, name);
    Overview overview = overviewOf(4);
    for (DownloadView &view : overview.running)
        view.status.name = name;
    overview.running[1].status.total = -1;
    overview.running[2].status.retryInMs = 100000;
    overview.running[3].status.speed = 1;
    for (int columns = 1; columns <= 300; ++columns) {
        for (const TerminalLook look : {TerminalLook{false, false}, TerminalLook{true, true}}) {
            const QStringList lines = ProgressBars::lines(overview, {columns, 24}, look);
            for (const QString &line : lines)
                QVERIFY2(TextColumns::width(withoutColours(line)) <= std::max(1, columns - 1), qPrintable(line));
        }
    }
}

void TestProgressBars::oneDownloadNeedsNoOverallLine()
{
    QCOMPARE(ProgressBars::lines(overviewOf(1), {80, 24}, kAscii).size(), 1);
}

void TestProgressBars::theOverallLine_data()
{
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");

    QTest::newRow("everything") << 1 << 80 << u"2 running, 5 waiting, 7 done, 1 failed, 2.0 MiB/s, 45%, 0:55 left"_s;
    QTest::newRow("no failure is not mentioned")
        << 0 << 80 << u"2 running, 5 waiting, 7 done, 2.0 MiB/s, 45%, 0:55 left"_s;
    QTest::newRow("as much as fits") << 0 << 45 << u"2 running, 5 waiting, 7 done, 2.0 MiB/s, 45%"_s;
    QTest::newRow("a terminal of 40 columns") << 0 << 40 << u"2 running, 5 waiting, 7 done, 2.0 MiB/s"_s;
    QTest::newRow("hardly any room") << 0 << 6 << u"2 run"_s;
}

void TestProgressBars::theOverallLine()
{
    QFETCH(int, failed);
    QFETCH(int, columns);
    Overview overview = overviewOf(2);
    overview.waiting = 5;
    overview.done = 7;
    overview.failed = failed;
    const QStringList lines = ProgressBars::lines(overview, {columns, 24}, kAscii);
    QCOMPARE(lines.size(), 3);
    QTEST(lines.last(), "line");
}

void TestProgressBars::whatWasStoppedHasNotFailed()
{
    Overview overview = overviewOf(2);
    overview.stopped = 3;
    for (DownloadView &view : overview.running)
        view.status.retryInMs = 3600 * 1000;
    const QString line = ProgressBars::lines(overview, {80, 24}, kAscii).last();
    QCOMPARE(line, u"2 running, 0 waiting, 0 done, 3 stopped, 2.0 MiB/s, 45%"_s);
}

void TestProgressBars::moreThanFitAreCounted_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("beginnings");

    const QString f1 = u"file1.bin"_s;
    const QString f2 = u"file2.bin"_s;
    const QString f3 = u"file3.bin"_s;
    QTest::newRow("all fit") << 3 << 5 << QStringList{f1, f2, f3, u"3 running"_s};
    QTest::newRow("one row short") << 3 << 4 << QStringList{f1, u"… and 2 more"_s, u"3 running"_s};
    QTest::newRow("room for one alone") << 3 << 3 << QStringList{u"… and 3 more"_s, u"3 running"_s};
    QTest::newRow("room for the sum alone") << 3 << 2 << QStringList{u"3 running"_s};
    QTest::newRow("a terminal of one row") << 3 << 1 << QStringList{u"3 running"_s};
    QTest::newRow("one download in one row") << 1 << 1 << QStringList{f1};
    QTest::newRow("a thousand") << 1000 << 5 << QStringList{f1, f2, u"… and 998 more"_s, u"1000 running"_s};
}

void TestProgressBars::moreThanFitAreCounted()
{
    QFETCH(int, running);
    QFETCH(int, rows);
    QFETCH(QStringList, beginnings);
    const QStringList lines = ProgressBars::lines(overviewOf(running), {80, rows}, kUnicode);
    QCOMPARE(lines.size(), beginnings.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(beginnings.at(i)), qPrintable(lines.at(i)));
}

void TestProgressBars::nothingIsShownWhenNothingIsToBeDone()
{
    QVERIFY(ProgressBars::lines(Overview(), {80, 24}, kAscii).isEmpty());
    Overview over;
    over.done = 3;
    QVERIFY(ProgressBars::lines(over, {80, 24}, kAscii).isEmpty());
    over.waiting = 2;
    QCOMPARE(ProgressBars::lines(over, {80, 24}, kAscii), QStringList{u"0 running, 2 waiting, 3 done, 0 B/s"_s});
}

QTEST_GUILESS_MAIN(TestProgressBars)
#include "tst_progressbars.moc"
