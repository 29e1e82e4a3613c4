#include "QzelProtocolHandler.h"

#include "QzelFifo.h"
#include "QzelMessageQueue.h"
#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelTransport.h"

#include <QIODevice>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpSocket>

namespace {

const QString byteFormat = QStringLiteral("0x%1 ");
const QString maskedByte = QStringLiteral("0x** ");

} // namespace

QzelProtocolHandler::QzelProtocolHandler(QIODevice* device, QzelGlobal::DeviceType type, QObject* parent)
    : QThread(parent)
    , QzelTraceModule(QStringLiteral("QzelProtocolHandler"), 6)
    , m_device(device)
    , m_deviceType(type)
    , m_transport(QzelTransport::forType(type))
    , m_responseQueue(std::make_unique<QzelMessageQueue>())
{
    discardWaitingBytes();

    // Named before the worker starts, so the worker never races the creator for the device.
    m_deviceName = m_transport.name(*m_device);

    // Only an object without parent can change threads; the handler is the owner from here on.
    if (device->parent()) {
        QzelTraceModule::warning(QStringLiteral("Device had a parent; the handler takes it over"));
        device->setParent(nullptr);
    }

    start(InheritPriority);
    while (!m_threadStarted.load())
        QzelSleeper::MSleep(10);

    m_responseQueue->setPolling(false);

    if (device->thread() != this)
        device->moveToThread(this);
}

QzelProtocolHandler::~QzelProtocolHandler()
{
    stopWorker();
}

void QzelProtocolHandler::discardWaitingBytes()
{
    // Whatever the device holds now belongs to no command of ours: in Qt's buffer and still in
    // the kernel, where the worker would otherwise find it with its first read.
    if (auto* port = qobject_cast<QSerialPort*>(m_device))
        port->clear(QSerialPort::Input);
    m_device->readAll();
    if (!qobject_cast<QAbstractSocket*>(m_device) && !qobject_cast<QLocalSocket*>(m_device))
        return;
    // Bounded: a peer that never stops talking must not keep the constructor here.
    for (int round = 0; round < 64 && m_device->waitForReadyRead(0); ++round)
        m_device->readAll();
}

bool QzelProtocolHandler::deviceRemoved() const
{
    return m_deviceRemoved.load();
}

void QzelProtocolHandler::setResponseTimeout(int ms)
{
    m_responseTimeout.store(ms);
}

int QzelProtocolHandler::responseTimeout() const
{
    return m_responseTimeout.load();
}

QzelGlobal::DeviceType QzelProtocolHandler::deviceType() const
{
    return m_deviceType;
}

QString QzelProtocolHandler::deviceName() const
{
    return m_deviceName;
}

bool QzelProtocolHandler::isInitialized() const
{
    return m_initialized.load();
}

void QzelProtocolHandler::setInitialized(bool initialized)
{
    m_initialized.store(initialized);
}

QzelMessageQueue& QzelProtocolHandler::responseQueue()
{
    return *m_responseQueue;
}

bool QzelProtocolHandler::writeToDevice(const QByteArray& bytes)
{
    if (m_deviceRemoved.load())
        return false;
    QMutexLocker locker(&m_sendFifoLock);
    if (!m_sendFifo || !m_sendFifo->isOpen())
        return false;
    return m_sendFifo->write(bytes) == bytes.size();
}

void QzelProtocolHandler::parseReceivedData(const QByteArray&)
{
}

void QzelProtocolHandler::handleMessage(const QByteArray&)
{
}

QBitArray QzelProtocolHandler::maskForTrace(const QByteArray&, bool) const
{
    return QBitArray();
}

void QzelProtocolHandler::deleteLater()
{
    while (m_responseQueue->isBusy() && !m_deviceRemoved.load())
        QzelSleeper::MSleepAlive(100);
    blockSignals(true);
    QObject::deleteLater();
}

void QzelProtocolHandler::deviceWasRemoved()
{
    if (m_deviceRemoved.exchange(true))
        return;
    emit deviceClosed();
    // The signal-block flag belongs to the thread that owns the handler; setting it from the
    // worker would race that thread's own emissions.
    if (QThread::currentThread() == thread())
        blockAllSignals();
    else
        QMetaObject::invokeMethod(this, "blockAllSignals", Qt::QueuedConnection);
}

// Removal noticed by the worker thread. Subclasses only extend deviceWasRemoved by calling the
// base, and a virtual call here could meet a subclass still under construction.
void QzelProtocolHandler::deviceDisconnected()
{
    QzelProtocolHandler::deviceWasRemoved();
}

void QzelProtocolHandler::blockAllSignals()
{
    blockSignals(true);
}

void QzelProtocolHandler::releaseDeviceImmediatly()
{
    stopWorker();
}

void QzelProtocolHandler::stopWorker()
{
    quit();
    wait();
    // wait() already orders the worker's last steps before this point; the flag makes that
    // visible to race checkers, which cannot see Qt's own locks.
    (void)m_workerDone.load(std::memory_order_acquire);
    m_deviceRemoved.store(true);
}

void QzelProtocolHandler::run()
{
    auto* fifo = new QzelFifo;
    fifo->open(QIODevice::ReadWrite);
    connect(fifo, &QIODevice::readyRead, this, &QzelProtocolHandler::sendToDevice, Qt::DirectConnection);
    connect(m_device, &QIODevice::readyRead, this, &QzelProtocolHandler::readFromDevice, Qt::DirectConnection);
    m_transport.watch(*m_device, *this);
    {
        QMutexLocker locker(&m_sendFifoLock);
        m_sendFifo = fifo;
    }

    QzelTraceModule::trace(2, QStringLiteral("Worker thread initialized"));
    m_threadStarted.store(true);

    exec();

    // Closing the device below is our doing, not the device going away.
    disconnect(m_device, nullptr, this, nullptr);
    {
        QMutexLocker locker(&m_sendFifoLock);
        m_sendFifo = nullptr;
    }
    if (!(m_deviceRemoved.load() && !m_device->isOpen()))
        m_device->close();
    if (fifo->isOpen())
        fifo->close();
    delete fifo;
    delete m_device;
    m_device = nullptr;
    m_workerDone.store(true, std::memory_order_release);
}

void QzelProtocolHandler::readFromDevice()
{
    if (m_deviceRemoved.load())
        return;
    bool malformed = false;
    const QByteArray data = m_transport.read(*m_device, &malformed);
    if (malformed)
        QzelTraceModule::error(QStringLiteral("Received unwknown HID packet size!"));
    if (data.isEmpty())
        return;
    traceDeviceBytes(QStringLiteral("Received"), data, false);
    if (m_initialized.load())
        parseReceivedData(data);
    else
        QzelTraceModule::warning(QStringLiteral("Read from device but class is not initialized"));
}

void QzelProtocolHandler::sendToDevice()
{
    QByteArray data;
    {
        QMutexLocker locker(&m_sendFifoLock);
        if (m_sendFifo)
            data = m_sendFifo->readAll();
    }
    // Every FIFO write announces itself, but one read may already have taken several.
    if (data.isEmpty())
        return;
    if (!m_device->isOpen())
        QzelTraceModule::warning(QStringLiteral("Trying to write but device is not open!"));
    m_transport.write(*m_device, data);
    traceDeviceBytes(QStringLiteral("Sent"), data, true);
}

void QzelProtocolHandler::traceDeviceBytes(const QString& text, const QByteArray& bytes, bool outgoing) const
{
    const int level = 6;
    if (!QzelTrace::wouldTrace(level + levelOffset()))
        return;
    // Until the subclass says it is ready it may still be under construction: no virtual calls.
    const QBitArray mask = isInitialized() ? maskForTrace(bytes, outgoing) : QBitArray();
    if (mask.count(true) == 0) {
        QzelTraceModule::trace(level, bytesText(text, bytes, byteFormat));
        return;
    }
    QString line = text + QLatin1Char(' ') + QString::number(bytes.size()) + QLatin1String(" Bytes: ");
    for (int i = 0; i < bytes.size(); ++i) {
        if (i < mask.size() && mask.testBit(i))
            line += maskedByte;
        else
            line += byteFormat.arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'));
    }
    QzelTraceModule::trace(level, line);
}

void QzelProtocolHandler::tcpSocketError(QAbstractSocket::SocketError socketError)
{
    QzelTraceModule::error(QStringLiteral("TCP: Got error: ") + QString::number(int(socketError)));
    deviceDisconnected();
}

void QzelProtocolHandler::localSocketError(QLocalSocket::LocalSocketError socketError)
{
    QzelTraceModule::error(QStringLiteral("PIPE: Got error: ") + QString::number(int(socketError)));
    deviceDisconnected();
}

void QzelProtocolHandler::serialPortError(QSerialPort::SerialPortError serialError)
{
    // Opening reports NoError; a time-out only concerns blocking waits, which are not used here.
    // Errors raised while the port is being closed below are consequences, not news.
    if (serialError == QSerialPort::NoError || serialError == QSerialPort::TimeoutError || m_closingSerialPort)
        return;
    QzelTraceModule::error(QStringLiteral("SERIAL: Got error: ") + QString::number(int(serialError)));
    deviceDisconnected();
    // A vanished port keeps reporting the same error for as long as it stays open.
    if (m_device->isOpen()) {
        m_closingSerialPort = true;
        m_device->close();
        m_closingSerialPort = false;
    }
}
