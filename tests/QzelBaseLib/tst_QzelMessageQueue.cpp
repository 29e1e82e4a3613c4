#include "QzelHandOver.h"
#include "QzelMessageQueue.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace {
// Waits for one message on its own thread and keeps the result; read it after join().
class Waiter : public QThread
{
public:
    Waiter(QzelMessageQueue* queue, int id, unsigned timeoutMs, bool polling = false)
        : m_queue(queue)
        , m_id(id)
        , m_timeoutMs(timeoutMs)
        , m_polling(polling)
    {
        QzelHandOver::watch(this);
    }

    QByteArray result;
    bool ok = false;
    QSemaphore waiting;

protected:
    void run() override
    {
        m_queue->setPolling(m_polling);
        waiting.release();
        result = m_queue->waitForMessage(m_id, m_timeoutMs, &ok);
    }

private:
    QzelMessageQueue* m_queue;
    int m_id;
    unsigned m_timeoutMs;
    bool m_polling;
};

// Another thread running f; end it with QzelHandOver::join().
QThread* startThread(std::function<void()> f)
{
    QThread* thread = QThread::create(std::move(f));
    QzelHandOver::watch(thread);
    thread->start();
    return thread;
}
} // namespace

class tst_QzelMessageQueue : public QObject
{
    Q_OBJECT

private slots:
    void traceModuleName();
    void messageBeforeWaitReturnedAtOnce_data();
    void messageBeforeWaitReturnedAtOnce();
    void sameIdInOrderThenGone();
    void idsAreSeparate();
    void timeoutWithoutMessage_data();
    void timeoutWithoutMessage();
    void otherIdDoesNotEndWait();
    void clearMessages();
    void clearMissingIdDoesNothing();
    void waiterWokenByOtherThread_data();
    void waiterWokenByOtherThread();
    void manyWaitersEachGetOneMessage();
    void isBusyWhileLockHeld();
    void pollingWait();
    void pollingRunsEvents();
    void stopRequestEndsWait_data();
    void stopRequestEndsWait();
};

void tst_QzelMessageQueue::traceModuleName()
{
    QzelMessageQueue queue;
    QCOMPARE(queue.moduleName().trimmed(), QStringLiteral("QzelMessageQueue"));
    QCOMPARE(queue.levelOffset(), 0);
    QCOMPARE(queue.functionTraceLevel(), 0);
    QVERIFY(!queue.isPolling());
}

void tst_QzelMessageQueue::messageBeforeWaitReturnedAtOnce_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<unsigned>("timeoutMs");
    QTest::newRow("answer") << QByteArray("\x00\x01\x02", 3) << 1000u;
    QTest::newRow("empty message is not a time-out") << QByteArray() << 1000u;
    QTest::newRow("time-out 0") << QByteArray("x") << 0u;
}

void tst_QzelMessageQueue::messageBeforeWaitReturnedAtOnce()
{
    QFETCH(QByteArray, message);
    QFETCH(unsigned, timeoutMs);
    QzelMessageQueue queue;
    queue.addMessage(0x5002, message);
    bool ok = false;
    QCOMPARE(queue.waitForMessage(0x5002, timeoutMs, &ok), message);
    QVERIFY(ok);
}

void tst_QzelMessageQueue::sameIdInOrderThenGone()
{
    QzelMessageQueue queue;
    queue.addMessage(7, "first");
    queue.addMessage(7, "second");
    bool ok = false;
    QCOMPARE(queue.waitForMessage(7, 100, &ok), QByteArray("first"));
    QVERIFY(ok);
    QCOMPARE(queue.waitForMessage(7, 100, &ok), QByteArray("second"));
    QVERIFY(ok);
    QVERIFY(queue.waitForMessage(7, 0, &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_QzelMessageQueue::idsAreSeparate()
{
    QzelMessageQueue queue;
    queue.addMessage(1, "a1");
    queue.addMessage(2, "b1");
    queue.addMessage(1, "a2");
    bool ok = false;
    QCOMPARE(queue.waitForMessage(2, 0, &ok), QByteArray("b1"));
    QCOMPARE(queue.waitForMessage(1, 0, &ok), QByteArray("a1"));
    QCOMPARE(queue.waitForMessage(1, 0, &ok), QByteArray("a2"));
    QVERIFY(ok);
}

void tst_QzelMessageQueue::timeoutWithoutMessage_data()
{
    QTest::addColumn<unsigned>("timeoutMs");
    QTest::newRow("0") << 0u;
    QTest::newRow("1") << 1u;
    QTest::newRow("30") << 30u;
}

void tst_QzelMessageQueue::timeoutWithoutMessage()
{
    QFETCH(unsigned, timeoutMs);
    QzelMessageQueue queue;
    bool ok = true;
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QByteArray result = queue.waitForMessage(3, timeoutMs, &ok);
    QVERIFY(result.isEmpty());
    QVERIFY(!ok);
    // The wait ends only once more than the time-out has passed.
    QVERIFY(stopwatch.elapsed() > qint64(timeoutMs));
}

void tst_QzelMessageQueue::otherIdDoesNotEndWait()
{
    QzelMessageQueue queue;
    Waiter waiter(&queue, 8, 300);
    waiter.start();
    waiter.waiting.acquire();
    for (int i = 0; i < 5; ++i) {
        queue.addMessage(7, "not for you");
        QThread::msleep(10);
    }
    QVERIFY(QzelHandOver::join(&waiter, 10000));
    QVERIFY(!waiter.ok);
    QVERIFY(waiter.result.isEmpty());
    // The messages for 7 are still there.
    bool ok = false;
    QCOMPARE(queue.waitForMessage(7, 0, &ok), QByteArray("not for you"));
    QVERIFY(ok);
}

void tst_QzelMessageQueue::clearMessages()
{
    QzelMessageQueue queue;
    queue.addMessage(5, "late answer");
    queue.addMessage(5, "another");
    queue.addMessage(6, "kept");
    queue.clearMessages(5);
    bool ok = true;
    QVERIFY(queue.waitForMessage(5, 0, &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(queue.waitForMessage(6, 0, &ok), QByteArray("kept"));
    QVERIFY(ok);
}

void tst_QzelMessageQueue::clearMissingIdDoesNothing()
{
    QzelMessageQueue queue;
    queue.addMessage(1, "kept");
    queue.clearMessages(2);
    queue.clearMessages(-1);
    bool ok = false;
    QCOMPARE(queue.waitForMessage(1, 0, &ok), QByteArray("kept"));
    QVERIFY(ok);
}

void tst_QzelMessageQueue::waiterWokenByOtherThread_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("added while waiting") << 50;
    QTest::newRow("added at once") << 0;
}

void tst_QzelMessageQueue::waiterWokenByOtherThread()
{
    QFETCH(int, delayMs);
    QzelMessageQueue queue;
    Waiter waiter(&queue, 0x9002, 60000);
    waiter.start();
    waiter.waiting.acquire();
    QThread::msleep(delayMs);

    // The adding side is yet another thread, as the device worker would be.
    QThread* adder = startThread([&queue] { queue.addMessage(0x9002, "answer"); });
    QVERIFY(QzelHandOver::join(adder, 10000));
    delete adder;

    QVERIFY(QzelHandOver::join(&waiter, 30000));
    QVERIFY(waiter.ok);
    QCOMPARE(waiter.result, QByteArray("answer"));
}

void tst_QzelMessageQueue::manyWaitersEachGetOneMessage()
{
    QzelMessageQueue queue;
    QList<Waiter*> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.append(new Waiter(&queue, 1, 60000));
        waiters.last()->start();
        waiters.last()->waiting.acquire();
    }
    for (int i = 0; i < 4; ++i)
        queue.addMessage(1, QByteArray::number(i));

    QSet<QByteArray> got;
    for (Waiter* w : waiters) {
        QVERIFY(QzelHandOver::join(w, 30000));
        QVERIFY(w->ok);
        got.insert(w->result);
    }
    qDeleteAll(waiters);
    QCOMPARE(got, (QSet<QByteArray>{"0", "1", "2", "3"}));
}

void tst_QzelMessageQueue::isBusyWhileLockHeld()
{
    QzelMessageQueue queue;
    QVERIFY(!queue.isBusy());

    // A waiter holds no lock of the map while it waits.
    Waiter waiter(&queue, 1, 200);
    waiter.start();
    waiter.waiting.acquire();
    QThread::msleep(20);
    QVERIFY(!queue.isBusy());
    QVERIFY(QzelHandOver::join(&waiter, 10000));

    // Clearing a large mailbox keeps the map locked long enough to be seen from another
    // thread; a few rounds make up for a scheduler that does not run us meanwhile.
    bool sawBusy = false;
    for (int round = 0; round < 50 && !sawBusy; ++round) {
        for (int i = 0; i < 300000; ++i)
            queue.addMessage(9, QByteArray::number(i));
        std::atomic<bool> started{false};
        QThread* clearer = startThread([&] {
            started = true;
            queue.clearMessages(9);
        });
        while (!started)
            QThread::yieldCurrentThread();
        while (!clearer->isFinished() && !sawBusy)
            sawBusy = queue.isBusy();
        QVERIFY(QzelHandOver::join(clearer, 30000));
        delete clearer;
    }
    QVERIFY(sawBusy);
    QVERIFY(!queue.isBusy());
}

void tst_QzelMessageQueue::pollingWait()
{
    QzelMessageQueue queue;
    queue.setPolling(true);
    QVERIFY(queue.isPolling());
    bool ok = true;
    QVERIFY(queue.waitForMessage(1, 0, &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(queue.waitForMessage(1, 35, &ok).isEmpty());
    QVERIFY(!ok);

    queue.addMessage(1, "ready");
    QCOMPARE(queue.waitForMessage(1, 0, &ok), QByteArray("ready"));
    QVERIFY(ok);

    QThread* adder = startThread([&queue] {
        QThread::msleep(30);
        queue.addMessage(2, "later");
    });
    QCOMPARE(queue.waitForMessage(2, 60000, &ok), QByteArray("later"));
    QVERIFY(ok);
    QVERIFY(QzelHandOver::join(adder, 10000));
    delete adder;
}

void tst_QzelMessageQueue::pollingRunsEvents()
{
    // A polling wait keeps the caller's event loop running: a timer can deliver the answer.
    QzelMessageQueue queue;
    queue.setPolling(true);
    QTimer::singleShot(20, this, [&queue] { queue.addMessage(4, "from timer"); });
    bool ok = false;
    QCOMPARE(queue.waitForMessage(4, 60000, &ok), QByteArray("from timer"));
    QVERIFY(ok);
}

void tst_QzelMessageQueue::stopRequestEndsWait_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("condition wait") << false;
    QTest::newRow("polling") << true;
}

// A thread that is asked to stop (the program ends while a device that never answers is tried)
// leaves its wait without a message, long before the time-out.
void tst_QzelMessageQueue::stopRequestEndsWait()
{
    QFETCH(bool, polling);
    QzelMessageQueue queue;
    constexpr unsigned Hour = 3600000;
    Waiter waiter(&queue, 0x0102, Hour, polling);
    waiter.start();
    waiter.waiting.acquire();
    waiter.requestInterruption();
    QVERIFY(QzelHandOver::join(&waiter, 30000));
    QVERIFY(!waiter.ok);
    QVERIFY(waiter.result.isEmpty());
    // The queue itself goes on: a message added now is taken by the next wait.
    queue.addMessage(0x0102, "late");
    bool ok = false;
    QCOMPARE(queue.waitForMessage(0x0102, 0, &ok), QByteArray("late"));
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(tst_QzelMessageQueue)
#include "tst_QzelMessageQueue.moc"
