#ifndef QZELMESSAGEQUEUE_H
#define QZELMESSAGEQUEUE_H

#include "QzelTraceModule.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QRecursiveMutex>
#include <QWaitCondition>

#include <atomic>

// Hand-over of messages between threads: one side adds messages under an integer identifier,
// the other waits, with a time-out, for the oldest message under the identifier it expects.
// Any number of threads may wait at once; each message goes to exactly one of them.
class QzelMessageQueue : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit QzelMessageQueue(QObject* parent = nullptr);
    ~QzelMessageQueue() override;

    // Appends the message to the mailbox of id and wakes all waiting threads.
    void addMessage(int id, const QByteArray& message);
    // Takes the oldest message of id, waiting at most timeoutMs for one to arrive. On time-out
    // returns an empty array with *ok false; an empty message that was added gives *ok true.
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
    QRecursiveMutex m_mapLock;
    QMutex m_waitLock;
    QWaitCondition m_arrived;
    std::atomic<bool> m_polling{false};
};

#endif // QZELMESSAGEQUEUE_H
