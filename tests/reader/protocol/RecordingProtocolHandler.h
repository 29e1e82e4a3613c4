#ifndef RECORDINGPROTOCOLHANDLER_H
#define RECORDINGPROTOCOLHANDLER_H

#include "QzelProtocolHandler.h"

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

// A protocol handler that records what the worker thread hands to the subclass, and can hide a
// byte range of every outgoing buffer from the byte trace.
class RecordingProtocolHandler : public QzelProtocolHandler
{
public:
    RecordingProtocolHandler(QIODevice* device, QzelGlobal::DeviceType type, bool initialize = true)
        : QzelProtocolHandler(device, type)
    {
        if (initialize)
            setInitialized(true);
    }

    ~RecordingProtocolHandler() override
    {
        // The worker calls the overrides below; it must be gone before this object is.
        releaseDeviceImmediatly();
    }

    using QzelProtocolHandler::setInitialized;
    using QzelProtocolHandler::writeToDevice;

    QList<QByteArray> chunks() const
    {
        QMutexLocker locker(&m_lock);
        return m_chunks;
    }

    QByteArray received() const
    {
        QByteArray all;
        for (const QByteArray& chunk : chunks())
            all += chunk;
        return all;
    }

    // Every call so far ran in the worker thread.
    bool onlyWorkerThread() const
    {
        QMutexLocker locker(&m_lock);
        return m_onlyWorkerThread;
    }

    // Threads in which outgoing bytes were traced.
    QList<QThread*> sendThreads() const
    {
        QMutexLocker locker(&m_lock);
        return m_sendThreads;
    }

    void hideOutgoing(int from, int count)
    {
        QMutexLocker locker(&m_lock);
        m_hideFrom = from;
        m_hideCount = count;
    }

protected:
    void parseReceivedData(const QByteArray& data) override
    {
        QMutexLocker locker(&m_lock);
        m_chunks.append(data);
        if (QThread::currentThread() != this)
            m_onlyWorkerThread = false;
    }

    QBitArray maskForTrace(const QByteArray& bytes, bool outgoing) const override
    {
        QMutexLocker locker(&m_lock);
        if (QThread::currentThread() != this)
            m_onlyWorkerThread = false;
        if (!outgoing)
            return QBitArray();
        m_sendThreads.append(QThread::currentThread());
        QBitArray mask(bytes.size());
        for (int i = m_hideFrom; i < m_hideFrom + m_hideCount && i < bytes.size(); ++i)
            mask.setBit(i);
        return mask;
    }

private:
    mutable QMutex m_lock;
    QList<QByteArray> m_chunks;
    mutable bool m_onlyWorkerThread = true;
    mutable QList<QThread*> m_sendThreads;
    int m_hideFrom = 0;
    int m_hideCount = 0;
};

#endif // RECORDINGPROTOCOLHANDLER_H
