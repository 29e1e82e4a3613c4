#include "QzelMessageQueue.h"

#include "QzelSleeper.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <thread>

namespace {
// How often a waiting thread looks whether it has been asked to stop.
constexpr qint64 StopCheckMs = 10;

bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}
} // namespace

QzelMessageQueue::QzelMessageQueue(QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("QzelMessageQueue"))
{
}

QzelMessageQueue::~QzelMessageQueue() = default;

void QzelMessageQueue::addMessage(int id, const QByteArray& message)
{
    std::lock_guard<std::mutex> waitLocker(m_waitLock);
    {
        std::lock_guard<std::recursive_mutex> mapLocker(m_mapLock);
        m_mailboxes[id].enqueue(message);
    }
    m_arrived.notify_all();
}

bool QzelMessageQueue::takeMessage(int id, QByteArray* message)
{
    std::lock_guard<std::recursive_mutex> mapLocker(m_mapLock);
    const auto box = m_mailboxes.find(id);
    if (box == m_mailboxes.end())
        return false;
    *message = box->dequeue();
    if (box->isEmpty())
        m_mailboxes.erase(box);
    return true;
}

QByteArray QzelMessageQueue::waitForMessage(int id, unsigned timeoutMs, bool* ok)
{
    bool found = false;
    const QByteArray message = m_polling ? waitByPolling(id, timeoutMs, &found)
                                         : waitByCondition(id, timeoutMs, &found);
    if (ok)
        *ok = found;
    return message;
}

QByteArray QzelMessageQueue::waitByCondition(int id, unsigned timeoutMs, bool* ok)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QByteArray message;
    std::unique_lock<std::mutex> waitLocker(m_waitLock);
    for (;;) {
        if (takeMessage(id, &message)) {
            *ok = true;
            return message;
        }
        const qint64 elapsed = stopwatch.elapsed();
        if (elapsed > qint64(timeoutMs) || stopRequested())
            return QByteArray();
        // At least 1 ms, so that a wait whose time is just used up sleeps instead of spinning.
        const qint64 left = qMax<qint64>(qint64(timeoutMs) - elapsed, 1);
        m_arrived.wait_for(waitLocker, std::chrono::milliseconds(qMin(left, StopCheckMs)));
    }
}

QByteArray QzelMessageQueue::waitByPolling(int id, unsigned timeoutMs, bool* ok)
{
    QByteArray message;
    for (unsigned check = 0; check < timeoutMs / 10; ++check) {
        if (takeMessage(id, &message)) {
            *ok = true;
            return message;
        }
        if (stopRequested())
            break;
        QzelSleeper::MSleepAlive(10);
    }
    *ok = takeMessage(id, &message);
    return message;
}

void QzelMessageQueue::clearMessages(int id)
{
    std::lock_guard<std::recursive_mutex> mapLocker(m_mapLock);
    m_mailboxes.remove(id);
}

bool QzelMessageQueue::isBusy()
{
    // Tries for up to 1 ms with plain try_lock: the sanitizers do not follow the timed lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    do {
        if (m_mapLock.try_lock()) {
            m_mapLock.unlock();
            return false;
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return true;
}

void QzelMessageQueue::setPolling(bool polling)
{
    m_polling = polling;
}

bool QzelMessageQueue::isPolling() const
{
    return m_polling;
}
