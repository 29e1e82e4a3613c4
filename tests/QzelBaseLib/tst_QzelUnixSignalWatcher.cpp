/*
 * Raises real signals in the test process to check that the watcher passes them on through the
 * event loop, and that destroying it gives the signals back.
 */
#include "QzelUnixSignalWatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class tst_QzelUnixSignalWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalArrivesThroughEventLoop();
    void signalsAreNotWatchedAfterDestruction();
};

void tst_QzelUnixSignalWatcher::signalArrivesThroughEventLoop()
{
    QzelUnixSignalWatcher watcher({SIGUSR1, SIGUSR2});
    QVERIFY(watcher.isValid());
    QSignalSpy spy(&watcher, &QzelUnixSignalWatcher::unixSignal);
    ::raise(SIGUSR2);
    ::raise(SIGUSR1);
    // Delivered by the event loop, not inside the handler.
    QCOMPARE(spy.count(), 0);
    // raise() returns after the handler has run, so the zero count above shows nothing was emitted
    // there. SIGUSR2 goes first, against the list's order, to show arrival order.
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), int(SIGUSR2));
    QCOMPARE(spy.at(1).at(0).toInt(), int(SIGUSR1));
}

void tst_QzelUnixSignalWatcher::signalsAreNotWatchedAfterDestruction()
{
    {
        QzelUnixSignalWatcher watcher({SIGUSR1});
        QVERIFY(watcher.isValid());
    }
    // The default action is back in place.
    struct sigaction current {};
    // With a null new action, sigaction only reads the handler in force.
    QCOMPARE(::sigaction(SIGUSR1, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);
}

QTEST_MAIN(tst_QzelUnixSignalWatcher)
#include "tst_QzelUnixSignalWatcher.moc"
