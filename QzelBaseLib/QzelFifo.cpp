/*
 * Writes append to the end of one shared byte array and reads take from its front, each under the
 * same lock. A write then queues _q_emitSignals(), so the reader learns of the bytes after they
 * are stored.
 */
#include "QzelFifo.h"


#include <cstring>

QzelFifo::QzelFifo(QObject* parent)
    : QIODevice(parent)
{
}

QzelFifo::~QzelFifo() = default;

bool QzelFifo::open(OpenMode mode)
{
    return QIODevice::open(mode | Unbuffered);
}

bool QzelFifo::isSequential() const
{
    return true;
}

bool QzelFifo::reset()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    m_buffer.clear();
    return true;
}

qint64 QzelFifo::bytesAvailable() const
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_buffer.size() + QIODevice::bytesAvailable();
}

qint64 QzelFifo::readData(char* data, qint64 maxLength)
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    const qint64 n = qMin<qint64>(maxLength, m_buffer.size());
    // An empty FIFO gives 0 rather than an error: more bytes may still come.
    if (n <= 0)
        return 0;
    std::memcpy(data, m_buffer.constData(), size_t(n));
    m_buffer.remove(0, n);
    return n;
}

qint64 QzelFifo::writeData(const char* data, qint64 length)
{
    {
        // The lock ends before the signal is queued, so no event is posted while it is held.
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        m_buffer.append(data, length);
    }
    QMetaObject::invokeMethod(this, "_q_emitSignals", Qt::QueuedConnection);
    return length;
}

void QzelFifo::_q_emitSignals()
{
    emit readyRead();
}
