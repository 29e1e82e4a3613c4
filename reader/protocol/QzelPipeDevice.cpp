#include "QzelPipeDevice.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>

struct QzelPipeDevice::Channel
{
    QMutex lock;
    QByteArray inbox[2];              // bytes waiting to be read by each side
    QzelPipeDevice* end[2] = {nullptr, nullptr};
    bool open[2] = {false, false};
    bool readyReadQueued[2] = {false, false};
};

QPair<QzelPipeDevice*, QzelPipeDevice*> QzelPipeDevice::createPair(const QString& nameA, const QString& nameB)
{
    auto channel = std::make_shared<Channel>();
    auto* a = new QzelPipeDevice(nameA, channel, 0);
    auto* b = new QzelPipeDevice(nameB, channel, 1);
    channel->end[0] = a;
    channel->end[1] = b;
    channel->open[0] = channel->open[1] = true;
    // Unbuffered: QIODevice keeps no read buffer of its own, so bytesAvailable() and read() see
    // exactly the channel's bytes from any thread that asks.
    a->QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    b->QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return qMakePair(a, b);
}

QzelPipeDevice::QzelPipeDevice(const QString& name, std::shared_ptr<Channel> channel, int side)
    : m_name(name)
    , m_channel(std::move(channel))
    , m_side(side)
{
}

QzelPipeDevice::~QzelPipeDevice()
{
    detachFromChannel();
}

QString QzelPipeDevice::name() const
{
    return m_name;
}

bool QzelPipeDevice::isPeerConnected() const
{
    QMutexLocker locker(&m_channel->lock);
    return m_channel->open[1 - m_side];
}

bool QzelPipeDevice::isSequential() const
{
    return true;
}

qint64 QzelPipeDevice::bytesAvailable() const
{
    QMutexLocker locker(&m_channel->lock);
    return m_channel->inbox[m_side].size() + QIODevice::bytesAvailable();
}

void QzelPipeDevice::close()
{
    detachFromChannel();
    QIODevice::close();
}

void QzelPipeDevice::detachFromChannel()
{
    QMutexLocker locker(&m_channel->lock);
    const int peer = 1 - m_side;
    const bool wasOpen = m_channel->open[m_side];
    m_channel->open[m_side] = false;
    m_channel->end[m_side] = nullptr;
    // The peer is only touched under the lock, which its destructor also takes before it goes.
    if (wasOpen && m_channel->end[peer])
        QMetaObject::invokeMethod(m_channel->end[peer], "deliverDisconnected", Qt::QueuedConnection);
}

qint64 QzelPipeDevice::readData(char* data, qint64 maxSize)
{
    QMutexLocker locker(&m_channel->lock);
    QByteArray& inbox = m_channel->inbox[m_side];
    const qint64 n = qMin<qint64>(maxSize, inbox.size());
    if (n > 0) {
        std::memcpy(data, inbox.constData(), size_t(n));
        inbox.remove(0, n);
    }
    if (n == 0 && !m_channel->open[1 - m_side])
        return -1; // end of stream: the other side is gone and nothing is left
    return n;
}

qint64 QzelPipeDevice::writeData(const char* data, qint64 size)
{
    QMutexLocker locker(&m_channel->lock);
    const int peer = 1 - m_side;
    if (!m_channel->open[peer])
        return -1;
    m_channel->inbox[peer].append(data, size);
    // One notification per batch: the reader takes everything queued when it runs.
    if (!m_channel->readyReadQueued[peer]) {
        m_channel->readyReadQueued[peer] = true;
        QMetaObject::invokeMethod(m_channel->end[peer], "deliverReadyRead", Qt::QueuedConnection);
    }
    return size;
}

void QzelPipeDevice::deliverReadyRead()
{
    bool pending;
    {
        QMutexLocker locker(&m_channel->lock);
        m_channel->readyReadQueued[m_side] = false;
        pending = !m_channel->inbox[m_side].isEmpty();
    }
    if (pending && isOpen())
        Q_EMIT readyRead();
}

void QzelPipeDevice::deliverDisconnected()
{
    Q_EMIT disconnected();
}
