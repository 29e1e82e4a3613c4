#include "QzelMessageQueue.h"

#include "QzelSleeper.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

QzelMessageQueue::QzelMessageQueue(QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("QzelMessageQueue"))
{
}

QzelMessageQueue::~QzelMessageQueue() = default;

void QzelMessageQueue::addMessage(int id, const QByteArray& message)
{
    QMutexLocker waitLocker(&m_waitLock);
    {
        QMutexLocker mapLocker(&m_mapLock);
        m_mailboxes[id].enqueue(message);
    }
    m_arrived.wakeAll();
}

bool QzelMessageQueue::takeMessage(int id, QByteArray* message)
{
    QMutexLocker mapLocker(&m_mapLock);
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
    QMutexLocker waitLocker(&m_waitLock);
    for (;;) {
        if (takeMessage(id, &message)) {
            *ok = true;
            return message;
        }
        const qint64 elapsed = stopwatch.elapsed();
        if (elapsed > qint64(timeoutMs))
            return QByteArray();
        // At least 1 ms, so that a wait whose time is just used up sleeps instead of spinning.
        m_arrived.wait(&m_waitLock, QDeadlineTimer(qMax<qint64>(qint64(timeoutMs) - elapsed, 1)));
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
        QzelSleeper::MSleepAlive(10);
    }
    *ok = takeMessage(id, &message);
    return message;
}

void QzelMessageQueue::clearMessages(int id)
{
    QMutexLocker mapLocker(&m_mapLock);
    m_mailboxes.remove(id);
}

bool QzelMessageQueue::isBusy()
{
    if (!m_mapLock.tryLock(1))
        return true;
    m_mapLock.unlock();
    return false;
}

void QzelMessageQueue::setPolling(bool polling)
{
    m_polling = polling;
}

bool QzelMessageQueue::isPolling() const
{
    return m_polling;
}
