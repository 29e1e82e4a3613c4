#ifndef QZELMESSAGEQUEUE_H
#define QZELMESSAGEQUEUE_H

#include "QzelTraceModule.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QQueue>

#include <atomic>
#include <condition_variable>
#include <mutex>

// Hand-over of messages between threads: one side adds messages under an integer identifier,
// the other waits, with a time-out, for the oldest message under the identifier it expects.
// Any number of threads may wait at once; each message goes to exactly one of them. A thread asked
// to stop (QThread::requestInterruption()) waits no more: its waits end at once without a message,
// so that a thread waiting for a device that never answers can be ended promptly.
class QzelMessageQueue : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit QzelMessageQueue(QObject* parent = nullptr);
    ~QzelMessageQueue() override;

    // Appends the message to the mailbox of id and wakes all waiting threads.
    void addMessage(int id, const QByteArray& message);
    // Takes the oldest message of id, waiting at most timeoutMs for one to arrive. On time-out, or
    // once the waiting thread is asked to stop, returns an empty array with *ok false; an empty
    // message that was added gives *ok true.
    QByteArray waitForMessage(int id, unsigned timeoutMs, bool* ok = nullptr);
    // Drops every message waiting under id, so that a late answer is not taken for a new one.
    void clearMessages(int id);
    // True while another thread is adding, taking or clearing (checked for at most 1 ms).
    bool isBusy();
    // Polling instead of a condition wait: the mailbox is checked every 10 ms with the
    // caller's event loop kept running in between.
    void setPolling(bool polling);
    bool isPolling() const;

private:
    bool takeMessage(int id, QByteArray* message);
    QByteArray waitByCondition(int id, unsigned timeoutMs, bool* ok);
    QByteArray waitByPolling(int id, unsigned timeoutMs, bool* ok);

    QHash<int, QQueue<QByteArray>> m_mailboxes;
    // Standard locks rather than Qt's: ThreadSanitizer sees through these, whereas the recursive
    // mutex and the wait condition's internal unlock live inside an uninstrumented Qt.
    std::recursive_mutex m_mapLock;
    std::mutex m_waitLock;
    std::condition_variable m_arrived;
    std::atomic<bool> m_polling{false};
};

#endif // QZELMESSAGEQUEUE_H
