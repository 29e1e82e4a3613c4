#include "NearestTag.h"

#include <QtTest>

namespace {
struct Read
{
    QString id;
    std::optional<int> rssi;
};
} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class tst_NearestTag : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
};

void tst_NearestTag::decide_data()
{
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<quint32>("lead");
    QTest::addColumn<QString>("winner");
    QTest::addColumn<int>("tags");

    QTest::newRow("clear lead") << QList<Read>{{"A", 80}, {"B", 40}, {"A", 82}, {"B", 42}} << 15u << "A" << 2;
    QTest::newRow("lead exactly the threshold") << QList<Read>{{"A", 55}, {"B", 40}} << 15u << "A" << 2;
    QTest::newRow("lead below the threshold") << QList<Read>{{"A", 54}, {"B", 40}} << 15u << QString() << 2;
    QTest::newRow("averaged over the reads, not the last one")
        << QList<Read>{{"A", 90}, {"A", 30}, {"B", 50}} << 15u << QString() << 2;
    QTest::newRow("average with a fraction just below the lead")
        << QList<Read>{{"A", 55}, {"A", 54}, {"B", 40}} << 15u << QString() << 2;
    QTest::newRow("must lead every other tag")
        << QList<Read>{{"A", 80}, {"B", 20}, {"C", 70}} << 15u << QString() << 3;
    QTest::newRow("leads all three") << QList<Read>{{"C", 20}, {"A", 80}, {"B", 60}, {"D", 10}} << 15u << "A" << 4;
    QTest::newRow("the later tag is the nearer one") << QList<Read>{{"A", 20}, {"B", 90}} << 15u << "B" << 2;
    QTest::newRow("lead of the settings") << QList<Read>{{"A", 70}, {"B", 40}} << 40u << QString() << 2;
    QTest::newRow("no RSSI") << QList<Read>{{"A", {}}, {"B", {}}} << 15u << QString() << 2;
    QTest::newRow("one read without RSSI") << QList<Read>{{"A", 90}, {"B", 10}, {"A", {}}} << 15u << QString() << 2;
}

void tst_NearestTag::decide()
{
    QFETCH(QList<Read>, reads);
    QFETCH(quint32, lead);
    QFETCH(QString, winner);
    QFETCH(int, tags);

    NearestTag nearest;
    for (const Read& read : reads)
        nearest.read(read.id, read.rssi);
    const NearestTag::Decision decision = nearest.decide(lead);
    QCOMPARE(decision.winner, winner);
    QCOMPARE(decision.tags, tags);

    nearest.clear();
    QCOMPARE(nearest.decide(lead).tags, 0);
    QVERIFY(nearest.hasRssi());
}

QTEST_APPLESS_MAIN(tst_NearestTag)
#include "tst_NearestTag.moc"
