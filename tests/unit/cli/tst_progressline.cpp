// SPDX-License-Identifier: MIT
#include <cli/progressline.h>

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kWide = 200;

DownloadStatus statusOf(qint64 done, qint64 total, qint64 speed = 0, int connections = 0, qint64 allocated = -1)
{
    return {done, total, speed, connections, allocated};
}

DownloadStatus retrying(qint64 inMs)
{
    DownloadStatus status = statusOf(512, 2048);
    status.retryInMs = inMs;
    return status;
}

QString lineOf(const QString &name, const DownloadStatus &status, int width)
{
    DownloadView view{1, {}, status};
    view.status.name = name;
    return ProgressLine::line(view, width);
}

}

Q_DECLARE_METATYPE(DownloadStatus)

class TestProgressLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void size_data();
    void size();
    void duration_data();
    void duration();
    void aMinuteIsToldAsOne();
    void percent_data();
    void percent();
    void line_data();
    void line();
    void aLineIsNeverTooWide();
    void theUrlNamesWhatHasNoNameYet();
};

void TestProgressLine::size_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << qint64(0) << u"0 B"_s;
    QTest::newRow("bytes are whole") << qint64(1023) << u"1023 B"_s;
    QTest::newRow("the first unit") << qint64(1024) << u"1.0 KiB"_s;
    QTest::newRow("a fraction") << qint64(1536) << u"1.5 KiB"_s;
    QTest::newRow("never 1024.0 of a unit") << qint64(1024 * 1024 - 1) << u"1.0 MiB"_s;
    QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << u"5.0 GiB"_s;
    QTest::newRow("the largest") << std::numeric_limits<qint64>::max() << u"8.0 EiB"_s;
}

void TestProgressLine::size()
{
    QFETCH(qint64, bytes);
    QTEST(ProgressLine::size(bytes), "text");
}

void TestProgressLine::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("seconds") << qint64(7) << u"0:07"_s;
    QTest::newRow("minutes") << qint64(754) << u"12:34"_s;
    QTest::newRow("hours") << qint64(3723) << u"1:02:03"_s;
    QTest::newRow("days") << qint64(100 * 3600) << u"100:00:00"_s;
}

void TestProgressLine::duration()
{
    QFETCH(qint64, seconds);
    QTEST(ProgressLine::duration(seconds), "text");
}

void TestProgressLine::aMinuteIsToldAsOne()
{
    QCOMPARE(ProgressLine::span(0.04), u"0.0 s"_s);
    QCOMPARE(ProgressLine::span(59.94), u"59.9 s"_s);
    QCOMPARE(ProgressLine::span(59.96), u"1:00"_s);
    QCOMPARE(ProgressLine::span(3725.4), u"1:02:05"_s);
}

void TestProgressLine::percent_data()
{
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<int>("percent");

    QTest::newRow("nothing yet") << statusOf(0, 1000) << 0;
    QTest::newRow("a byte before the end is not everything") << statusOf(999, 1000) << 99;
    QTest::newRow("everything") << statusOf(1000, 1000) << 100;
    QTest::newRow("an empty file is whole") << statusOf(0, 0) << 100;
    QTest::newRow("unknown size") << statusOf(5, -1) << -1;
    QTest::newRow("sizes that do not fit into a multiplication")
        << statusOf(std::numeric_limits<qint64>::max() / 2, std::numeric_limits<qint64>::max()) << 50;
}

void TestProgressLine::percent()
{
    QFETCH(DownloadStatus, status);
    QTEST(ProgressLine::percent(status), "percent");
}

void TestProgressLine::line_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<QString>("line");

    QTest::newRow("everything known") << u"x.iso"_s << statusOf(512, 2048, 512, 4)
                                      << u"x.iso: 25% 512 B of 2.0 KiB, 512 B/s, 4 connections, 0:03 left"_s;
    QTest::newRow("one connection goes without saying")
        << u"x.iso"_s << statusOf(512, 2048, 512, 1) << u"x.iso: 25% 512 B of 2.0 KiB, 512 B/s, 0:03 left"_s;
    QTest::newRow("unknown size") << u"x.iso"_s << statusOf(512, -1, 512, 1) << u"x.iso: 512 B, 512 B/s"_s;
    QTest::newRow("unknown name") << QString() << statusOf(0, -1) << u"0 B, connecting"_s;
    QTest::newRow("the disk is being reserved")
        << u"x.iso"_s << statusOf(0, 2048, 0, 1, 1024) << u"x.iso: 0% 0 B of 2.0 KiB, reserving the disk: 1.0 KiB"_s;
    QTest::newRow("it waits for a retry")
        << u"x.iso"_s << retrying(4001) << u"x.iso: 25% 512 B of 2.0 KiB, retrying in 5 s"_s;
    QTest::newRow("it waits for its hours")
        << u"x.iso"_s << retrying(18 * 3600 * 1000) << u"x.iso: 25% 512 B of 2.0 KiB, waiting for 18:00:00"_s;
    DownloadStatus paced = retrying(18 * 3600 * 1000);
    paced.speed = 5;
    QTest::newRow("nobody knows how long is left while nothing comes")
        << u"x.iso"_s << paced << u"x.iso: 25% 512 B of 2.0 KiB, waiting for 18:00:00"_s;
    QTest::newRow("nothing is left at the end")
        << u"x.iso"_s << statusOf(10, 10, 5) << u"x.iso: 100% 10 B of 10 B, 5 B/s"_s;
    QTest::newRow("a name that would command the terminal")
        << u"\u001bc"_s << statusOf(0, -1, 0, 1) << uR"(\u001bc: 0 B)"_s;
}

void TestProgressLine::line()
{
    QFETCH(QString, name);
    QFETCH(DownloadStatus, status);
    QTEST(lineOf(name, status, kWide), "line");
}

void TestProgressLine::aLineIsNeverTooWide()
{
    const QString name(100, u'n');
    const DownloadStatus status = statusOf(512, 2048, 512, 4);
    for (int width : {20, 40, 60, 79, 120}) {
        const QString line = lineOf(name, status, width);
        QVERIFY2(line.size() <= width, qPrintable(line));
        QVERIFY2(line.startsWith(u'n'), qPrintable(line));
    }
    QVERIFY(lineOf(name, status, 79).contains(u"…: 25% 512 B of 2.0 KiB"_s));
}

void TestProgressLine::theUrlNamesWhatHasNoNameYet()
{
    const DownloadView view{1, QUrl(u"http://anna:secret@host/a%0ab"_s), statusOf(0, -1)};
    QCOMPARE(ProgressLine::line(view, kWide), uR"(a\u000ab: 0 B, connecting)"_s);
}

QTEST_GUILESS_MAIN(TestProgressLine)
#include "tst_progressline.moc"
