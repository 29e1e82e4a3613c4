#ifndef QZELPROTOCOLHANDLER_H
#define QZELPROTOCOLHANDLER_H

#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"

#include <QAbstractSocket>
#include <QBitArray>
#include <QByteArray>
#include <QLocalSocket>
#include <QMutex>
#include <QSerialPort>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QIODevice;
class QzelFifo;
class QzelMessageQueue;
struct QzelTransport;

// Owns one open device leading to a reader and runs the worker thread that does all reading from
// and writing to it. Hides the device kinds (serial port, TCP socket, local socket, in-process
// pipe, HID reports) behind the transport of its device type, traces every byte in and out, notices when the device goes away and hands
// the received bytes to the subclass.
//
// Threads: the creating thread constructs, destroys, calls deleteLater/releaseDeviceImmediatly
// and sends commands; the worker thread owns the device and the send FIFO and runs
// readFromDevice, sendToDevice, parseReceivedData and handleMessage. Any thread may call
// writeToDevice.
//
// For subclasses:
// - Call setInitialized(true) once ready to parse; received data is dropped (with a warning)
//   until then.
// - Call releaseDeviceImmediatly() first in the destructor: the worker thread calls the virtual
//   parse operations and must have stopped before the subclass's members go away.
// - writeToDevice() queues bytes for the worker thread; it fails once the device is removed or
//   the worker has finished.
// - Override maskForTrace() to keep secrets (tag passwords) out of the "Sent"/"Received" byte
//   traces. It is only asked while initialized.
// - The worker starts in this constructor, before the subclass is complete: until
//   setInitialized(true) it calls no virtual operation. Removals it notices run this class's
//   deviceWasRemoved(); an override is for callers and should only add to the base's.
class QzelProtocolHandler : public QThread, public QzelTraceModule
{
    Q_OBJECT

public:
    // The device must be open. The handler owns it from here on and moves it to the worker thread.
    QzelProtocolHandler(QIODevice* device, QzelGlobal::DeviceType type, QObject* parent = nullptr);
    ~QzelProtocolHandler() override;

    // True once the device is gone or released; never reset.
    bool deviceRemoved() const;

    void setResponseTimeout(int ms);
    int responseTimeout() const;

    QzelGlobal::DeviceType deviceType() const;
    // Port name, "peer:port", local server name or pipe name; "Unknown" for other kinds.
    QString deviceName() const;

    bool isInitialized() const;

signals:
    // The device went away (disconnect, socket or serial error, or a caller's deviceWasRemoved).
    // Emitted once, in the thread that noticed; all other signals of the handler stop after it.
    void deviceClosed();

public slots:
    // Waits until no response queue operation is under way (unless the device is gone), then
    // blocks the handler's signals and schedules the deletion.
    virtual void deleteLater();
    virtual void deviceWasRemoved();
    // Stops the worker thread (which closes and deletes the device) and marks the device removed
    // without emitting deviceClosed().
    void releaseDeviceImmediatly();

protected:
    // Bytes read from the device, in order; called in the worker thread while initialized.
    virtual void parseReceivedData(const QByteArray& data);
    // One complete message; for the subclass's parser.
    virtual void handleMessage(const QByteArray& frame);

    // Marks the bytes that the "Sent" / "Received" byte traces must not show: a set bit i prints
    // byte i as "0x** ". The default hides nothing (an empty array). Called in the worker thread
    // with exactly the bytes traced: outgoing, everything taken from the send FIFO at once (whole
    // frames as written by writeToDevice, possibly several); incoming, one read, which may start
    // or end inside a frame.
    virtual QBitArray maskForTrace(const QByteArray& bytes, bool outgoing) const;

    void setInitialized(bool initialized);

    // Queues bytes for the worker thread to write. False when the device is removed, the send
    // FIFO does not exist (worker finished) or does not take every byte.
    bool writeToDevice(const QByteArray& bytes);

    QzelMessageQueue& responseQueue();

    void run() override;

protected slots:
    void readFromDevice();
    void sendToDevice();

private slots:
    void tcpSocketError(QAbstractSocket::SocketError socketError);
    void localSocketError(QLocalSocket::LocalSocketError socketError);
    void serialPortError(QSerialPort::SerialPortError serialError);
    void deviceDisconnected();
    void blockAllSignals();

private:
    Q_DISABLE_COPY(QzelProtocolHandler)

    // The transports connect the removal and error signals to the private slots above.
    friend struct QzelTransport;

    void discardWaitingBytes();
    void traceDeviceBytes(const QString& text, const QByteArray& bytes, bool outgoing) const;
    void stopWorker();

    QIODevice* m_device;
    const QzelGlobal::DeviceType m_deviceType;
    const QzelTransport& m_transport;
    // Created and deleted by the worker thread; the lock covers its lifetime and every use, as
    // callers write from any thread while the worker reads.
    QzelFifo* m_sendFifo = nullptr;
    QMutex m_sendFifoLock;
    QString m_deviceName;
    std::unique_ptr<QzelMessageQueue> m_responseQueue;
    std::atomic<bool> m_threadStarted{false};
    std::atomic<bool> m_workerDone{false};
    std::atomic<bool> m_initialized{false};
    std::atomic<int> m_responseTimeout{1000};
    std::atomic<bool> m_deviceRemoved{false};
    bool m_closingSerialPort = false;   // worker thread only
};

#endif // QZELPROTOCOLHANDLER_H
