/*
 * Table-driven checks of gathering repeated tag reads into one batch and of joining the texts of a
 * batch for output. Times are plain milliseconds counted from a start at 0, so no clock or event
 * loop takes part and the rows decide each instant. collect() feeds a row's reads in order, then
 * compares the deadline and the ids; joinTexts() tests a static function and needs no batch.
 */
#include "BatchCollector.h"

#include <QtTest>

namespace {
struct Read
{
    QString id;
    qint64 atMs;
};
} // namespace

// Lets a test column hold the list of reads. It stands outside the unnamed namespace because the
// macro specialises a Qt template, which must happen at global scope.
Q_DECLARE_METATYPE(QList<Read>)

class tst_BatchCollector : public QObject
{
    Q_OBJECT

private slots:
    void collect_data();
    void collect();
    void joinTexts_data();
    void joinTexts();
};

void tst_BatchCollector::collect_data()
{
    QTest::addColumn<quint32>("batchReads");
    QTest::addColumn<qint64>("batchMs");
    QTest::addColumn<qint64>("timeOutMs");
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<qint64>("deadline");

    // The types have to match the columns exactly, hence 2u and the qint64 casts. With no tag
    // seen, the 500 ms of quiet never start to count.
    QTest::newRow("empty field: the whole BatchMs") << 2u << qint64(2000) << qint64(6000) << QList<Read>{}
                                                    << QStringList{} << qint64(2000);
    // B is the last tag first seen, at 30 ms, so the deadline is 30 + 500 = 530; C reaching its
    // second read at 60 does not move it.
    QTest::newRow("order first seen, not order of the counts")
        << 2u << qint64(2000) << qint64(6000)
        << QList<Read>{{"C", 10}, {"A", 20}, {"B", 30}, {"B", 40}, {"A", 50}, {"C", 60}}
        << QStringList{"C", "A", "B"} << qint64(530);
    // B stays out of the result with one read, yet its first sight at 20 ms still sets the
    // deadline to 520.
    QTest::newRow("threshold: once is not enough")
        << 2u << qint64(2000) << qint64(6000) << QList<Read>{{"A", 10}, {"B", 20}, {"A", 30}}
        << QStringList{"A"} << qint64(520);
    QTest::newRow("threshold of the settings")
        << 3u << qint64(2000) << qint64(6000) << QList<Read>{{"A", 10}, {"A", 20}, {"B", 30}, {"B", 40}, {"A", 50}}
        << QStringList{"A"} << qint64(530);
    QTest::newRow("early end: 500 ms after the last new tag, old ones read on")
        << 1u << qint64(2000) << qint64(6000) << QList<Read>{{"A", 100}, {"B", 300}, {"A", 700}, {"B", 790}}
        << QStringList{"A", "B"} << qint64(800);
    QTest::newRow("new tags keep coming: BatchMs ends it")
        << 1u << qint64(2000) << qint64(6000)
        << QList<Read>{{"A", 0}, {"B", 400}, {"C", 800}, {"D", 1200}, {"E", 1600}, {"F", 1900}}
        << QStringList{"A", "B", "C", "D", "E", "F"} << qint64(2000);
    // The quiet time would end at 800 + 500 = 1300 and BatchMs at 5000, so the time-out of 1000 is
    // the smallest of the three.
    QTest::newRow("never longer than the time-out") << 1u << qint64(5000) << qint64(1000)
                                                    << QList<Read>{{"A", 0}, {"B", 400}, {"C", 800}}
                                                    << QStringList{"A", "B", "C"} << qint64(1000);
}

void tst_BatchCollector::collect()
{
    QFETCH(quint32, batchReads);
    QFETCH(qint64, batchMs);
    QFETCH(qint64, timeOutMs);
    QFETCH(QList<Read>, reads);
    QFETCH(QStringList, expected);
    QFETCH(qint64, deadline);

    BatchCollector batch(batchReads, batchMs, timeOutMs, 500);
    batch.start(0);
    for (const Read& read : reads) {
        // Each read of a row must come before the deadline that the earlier reads have set, or the
        // row fails here.
        QVERIFY2(!batch.isDue(read.atMs), qPrintable(read.id));
        batch.read(read.id, read.atMs);
    }
    QCOMPARE(batch.deadline(), deadline);
    // The bound is inclusive: not due one millisecond before the deadline, due exactly on it.
    QVERIFY(!batch.isDue(deadline - 1));
    QVERIFY(batch.isDue(deadline));
    QCOMPARE(batch.result(), expected);
}

void tst_BatchCollector::joinTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("joined");

    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("one: as it is") << QStringList{"AA"} << "AA";
    QTest::newRow("no line breaks: one Enter between") << QStringList{"AA", "BB", "CC"} << "AA\nBB\nCC";
    QTest::newRow("line break after each: nothing added") << QStringList{"AA\n", "BB\n"} << "AA\nBB\n";
    QTest::newRow("line break before each: nothing added") << QStringList{"\nAA", "\nBB"} << "\nAA\nBB";
    // An Enter is added only where neither neighbour brings a line break. Here both do, and
    // neither is dropped, which leaves an empty line between AA and BB.
    QTest::newRow("both: kept as set") << QStringList{"\nAA\n", "\nBB\n"} << "\nAA\n\nBB\n";
    QTest::newRow("prefix and suffix stay") << QStringList{"x:AA;", "x:BB;"} << "x:AA;\nx:BB;";
}

void tst_BatchCollector::joinTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, joined);
    QCOMPARE(BatchCollector::joinTexts(texts), joined);
}

QTEST_APPLESS_MAIN(tst_BatchCollector)
#include "tst_BatchCollector.moc"
