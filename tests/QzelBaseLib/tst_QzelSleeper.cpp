/*
 * Checks the two ways of waiting: MSleep() blocks the thread and leaves its events queued, while
 * MSleepAlive() keeps processing them until the time is up. The tests post queued calls or timers,
 * wait, and then look at flags which those calls set. The lambdas capture locals by reference, so
 * a test must let pending calls run or stop them before it returns.
 */
#include "QzelSleeper.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

class tst_QzelSleeper : public QObject
{
    Q_OBJECT

private slots:
    void msleepBlocksWithoutEvents();
    void msleepAliveWaitsAtLeast_data();
    void msleepAliveWaitsAtLeast();
    void msleepAliveProcessesEvents();
    void msleepAliveZeroRunsOnce();
    void msleepAliveInWorkerThread();
};

void tst_QzelSleeper::msleepBlocksWithoutEvents()
{
    bool ran = false;
    QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QzelSleeper::MSleep(20);
    QVERIFY(stopwatch.elapsed() >= 20);
    QVERIFY(!ran);
    // Spins the event loop, so the queued call runs while the local it refers to still exists.
    QTRY_VERIFY(ran);
}

void tst_QzelSleeper::msleepAliveWaitsAtLeast_data()
{
    QTest::addColumn<unsigned>("ms");
    QTest::newRow("1") << 1u;
    QTest::newRow("5") << 5u;
    QTest::newRow("50") << 50u;
}

void tst_QzelSleeper::msleepAliveWaitsAtLeast()
{
    QFETCH(unsigned, ms);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QzelSleeper::MSleepAlive(ms);
    QVERIFY(stopwatch.elapsed() >= qint64(ms));
}

void tst_QzelSleeper::msleepAliveProcessesEvents()
{
    // A call that re-queues itself counts the event-processing rounds.
    int rounds = 0;
    bool counting = true;
    // Each run posts a copy of itself, so there is one pending call at a time until counting goes
    // false.
    std::function<void()> count = [&] {
        if (!counting)
            return;
        ++rounds;
        QMetaObject::invokeMethod(this, count, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(this, count, Qt::QueuedConnection);
    // A timer that falls due while waiting runs inside the wait.
    bool timerFired = false;
    QTimer::singleShot(5, this, [&] { timerFired = true; });

    QzelSleeper::MSleepAlive(100);
    counting = false;
    QVERIFY(timerFired);
    QVERIFY2(rounds >= 2, qPrintable(QString::number(rounds)));
    // One call is still queued. It runs here, sees counting as false and ends, before the locals
    // it refers to are gone.
    QCoreApplication::processEvents();
}

void tst_QzelSleeper::msleepAliveZeroRunsOnce()
{
    bool ran = false;
    QMetaObject::invokeMethod(this, [&] { ran = true; }, Qt::QueuedConnection);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QzelSleeper::MSleepAlive(0);
    QVERIFY(ran);
    // Even a wait of 0 is expected to last at least 1 ms, measured here in nanoseconds.
    QVERIFY(stopwatch.nsecsElapsed() >= 1000000);
}

void tst_QzelSleeper::msleepAliveInWorkerThread()
{
    // Events posted to a worker thread run inside its MSleepAlive.
    QThread worker;
    QObject context;
    context.moveToThread(&worker);
    // Both flags are written in the worker and read in the test thread, hence atomic.
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    worker.start();
    QMetaObject::invokeMethod(&context, [&] {
        QMetaObject::invokeMethod(&context, [&] { ran = true; }, Qt::QueuedConnection);
        QzelSleeper::MSleepAlive(5);
        // The inner call is queued behind the one now running, so ran is true here just if
        // MSleepAlive() processed it. If it ran later, done would stay false and the check below
        // would time out.
        done = ran.load();
    }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    worker.quit();
    // The thread must have ended before the locals go, since destroying a running QThread aborts
    // the program.
    QVERIFY(worker.wait(5000));
}

QTEST_GUILESS_MAIN(tst_QzelSleeper)
#include "tst_QzelSleeper.moc"
