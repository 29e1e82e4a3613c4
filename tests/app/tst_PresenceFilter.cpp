#include "PresenceFilter.h"

#include <QtTest>

namespace {
struct Read
{
    QString id;
    qint64 atMs;
};

// n reads of the tag, stepMs apart, from fromMs.
QList<Read> reads(const QString& id, int n, qint64 fromMs, qint64 stepMs = 20)
{
    QList<Read> list;
    for (int i = 0; i < n; ++i)
        list.append({id, fromMs + i * stepMs});
    return list;
}

// The reads of the lists merged in time order; equal times keep the order of the lists.
QList<Read> merged(QList<QList<Read>> lists)
{
    QList<Read> all;
    for (const QList<Read>& list : lists)
        all += list;
    std::stable_sort(all.begin(), all.end(), [](const Read& a, const Read& b) { return a.atMs < b.atMs; });
    return all;
}
} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class tst_PresenceFilter : public QObject
{
    Q_OBJECT

private slots:
    void handOut_data();
    void handOut();
    void idle_data();
    void idle();
    void forgetAbsentKeepsTagsInField();
};

void tst_PresenceFilter::handOut_data()
{
    QTest::addColumn<quint32>("threshold");
    QTest::addColumn<QList<Read>>("reads");
    // "id@ms" of every read that hands a tag out.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("enters: out at the tenth read") << 10u << reads("A", 10, 0) << QStringList{"A@180"};
    QTest::newRow("nine reads are not enough") << 10u << reads("A", 9, 0) << QStringList{};
    QTest::newRow("stays: locked while read") << 10u << reads("A", 200, 0) << QStringList{"A@180"};
    QTest::newRow("threshold of the settings") << 3u << reads("A", 3, 0) << QStringList{"A@40"};
    QTest::newRow("leaves and re-enters after AbsentMs")
        << 10u << reads("A", 10, 0) + reads("A", 10, 180 + 1500) << QStringList{"A@180", "A@1860"};
    QTest::newRow("re-enters before AbsentMs: still locked")
        << 10u << reads("A", 10, 0) + reads("A", 10, 180 + 1499) << QStringList{"A@180"};
    QTest::newRow("slow reads keep it locked")
        << 10u << reads("A", 10, 0) + reads("A", 20, 1000, 1000) << QStringList{"A@180"};
    QTest::newRow("reads before a long gap do not count after it")
        << 10u << reads("A", 9, 0) + reads("A", 9, 2000) << QStringList{};
    QTest::newRow("two tags entering together, in the order they reach the threshold")
        << 10u << merged({reads("A", 10, 5, 25), reads("B", 10, 0, 20)}) << QStringList{"B@180", "A@230"};
    QTest::newRow("the tag read first but slower goes second")
        << 10u << merged({reads("A", 10, 0, 30), reads("B", 10, 1, 20)}) << QStringList{"B@181", "A@270"};
    QTest::newRow("one locked, the other arrives")
        << 10u << merged({reads("A", 50, 0), reads("B", 10, 400)}) << QStringList{"A@180", "B@580"};
}

void tst_PresenceFilter::handOut()
{
    QFETCH(quint32, threshold);
    QFETCH(QList<Read>, reads);
    QFETCH(QStringList, expected);

    PresenceFilter filter(threshold, 1500, 0);
    filter.start(0);
    QStringList out;
    for (const Read& read : reads) {
        if (filter.read(read.id, read.atMs))
            out << read.id + QLatin1Char('@') + QString::number(read.atMs);
    }
    QCOMPARE(out, expected);
}

void tst_PresenceFilter::idle_data()
{
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<bool>("idle");

    const qint64 tenMinutes = 10 * 60 * 1000;
    QTest::newRow("no tag at all, just before") << tenMinutes << QList<Read>{} << tenMinutes - 1 << false;
    QTest::newRow("no tag at all, at the minute") << tenMinutes << QList<Read>{} << tenMinutes << true;
    QTest::newRow("counted from the last new tag")
        << tenMinutes << reads("A", 10, 1000) << tenMinutes + 1000 << false;
    QTest::newRow("a locked tag read on is no new tag")
        << tenMinutes << reads("A", 10, 0) + reads("A", 700, 1000, 1000) << 180 + tenMinutes << true;
    QTest::newRow("reads below the threshold are no new tag")
        << tenMinutes << reads("B", 9, 5000) << tenMinutes << true;
    QTest::newRow("0: never") << qint64(0) << QList<Read>{} << 100 * tenMinutes << false;
}

void tst_PresenceFilter::idle()
{
    QFETCH(qint64, idleMs);
    QFETCH(QList<Read>, reads);
    QFETCH(qint64, atMs);
    QFETCH(bool, idle);

    PresenceFilter filter(10, 1500, idleMs);
    filter.start(0);
    for (const Read& read : reads)
        filter.read(read.id, read.atMs);
    QCOMPARE(filter.isIdle(atMs), idle);
    if (idleMs > 0)
        QCOMPARE(filter.isIdle(filter.idleDeadline()), true);
    else
        QCOMPARE(filter.idleDeadline(), qint64(-1));
}

void tst_PresenceFilter::forgetAbsentKeepsTagsInField()
{
    PresenceFilter filter(10, 1500, 0);
    filter.start(0);
    for (const Read& read : reads("A", 10, 0))
        filter.read(read.id, read.atMs);
    for (int i = 0; i < 1000; ++i)
        filter.read(QStringLiteral("passing-%1").arg(i), 200);
    filter.read(QStringLiteral("A"), 1600);
    filter.forgetAbsent(1700);
    QCOMPARE(filter.trackedTags(), 1);
    // A, still in the field, stays locked.
    QVERIFY(!filter.read(QStringLiteral("A"), 1720));
}

QTEST_APPLESS_MAIN(tst_PresenceFilter)
#include "tst_PresenceFilter.moc"
