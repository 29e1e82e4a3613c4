#include "QzelHandOver.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <vector>

namespace {
// Fills plain, unguarded memory; the test reads it once the thread is joined.
class Filler : public QThread
{
public:
    Filler(int delayMs, QSemaphore* gate = nullptr)
        : m_delayMs(delayMs)
        , m_gate(gate)
    {
        QzelHandOver::watch(this);
    }

    std::vector<int> values;

protected:
    void run() override
    {
        if (m_gate)
            m_gate->acquire();
        QThread::msleep(m_delayMs);
        for (int i = 0; i < 1000; ++i)
            values.push_back(i * 3);
    }

private:
    int m_delayMs;
    QSemaphore* m_gate;
};

std::vector<int> expectedValues()
{
    std::vector<int> v;
    for (int i = 0; i < 1000; ++i)
        v.push_back(i * 3);
    return v;
}
} // namespace

class tst_QzelHandOver : public QObject
{
    Q_OBJECT

private slots:
    void joinSeesTheThreadsWrites_data();
    void joinSeesTheThreadsWrites();
    void joinTimesOutWhileTheThreadRuns();
};

// Under ThreadSanitizer a missing release or acquire shows as a race on the vector.
void tst_QzelHandOver::joinSeesTheThreadsWrites_data()
{
    QTest::addColumn<int>("delayMs");
    // Finished before join() starts: Qt's wait() returns at once, seeing only its own flag.
    QTest::newRow("finished before the join") << 0;
    // Still running: the join really waits.
    QTest::newRow("finishing during the join") << 100;
}

void tst_QzelHandOver::joinSeesTheThreadsWrites()
{
    QFETCH(int, delayMs);
    Filler filler(delayMs);
    filler.start();
    if (delayMs == 0)
        QTRY_VERIFY_WITH_TIMEOUT(filler.isFinished(), 10000);
    QVERIFY(QzelHandOver::join(&filler, 30000));
    QVERIFY(filler.values == expectedValues());
}

void tst_QzelHandOver::joinTimesOutWhileTheThreadRuns()
{
    QSemaphore gate;
    Filler filler(0, &gate);
    filler.start();
    QVERIFY(!QzelHandOver::join(&filler, 50));
    QVERIFY(filler.isRunning());
    gate.release();
    QVERIFY(QzelHandOver::join(&filler));
    QVERIFY(filler.values == expectedValues());
}

QTEST_GUILESS_MAIN(tst_QzelHandOver)
#include "tst_QzelHandOver.moc"
