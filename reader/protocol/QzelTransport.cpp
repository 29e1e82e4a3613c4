/*
 * Supplies, by device type, the four functions through which a protocol handler watches, names,
 * reads and writes its QIODevice. forType searches a constant table and hands out one entry, whose
 * functions the caller then runs on its device. The serial, TCP and local-socket functions check
 * the device's class with qobject_cast, so a device of another class gets no signal connections,
 * the name "Unknown" and no flush, while its bytes still pass through plain QIODevice calls.
 */
#include "QzelTransport.h"

#include "QzelHidReportDevice.h"
#include "QzelProtocolHandler.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QLocalSocket>
#include <QSerialPort>

namespace {

void watchNothing(QIODevice&, QzelProtocolHandler&)
{
}

QString unknownName(const QIODevice&)
{
    return QStringLiteral("Unknown");
}

// Leaves the malformed flag untouched, so to the caller this looks like an ordinary read with no
// data.
QByteArray readNothing(QIODevice&, bool*)
{
    return QByteArray();
}

void writeNothing(QIODevice&, const QByteArray&)
{
}

QByteArray readAll(QIODevice& device, bool*)
{
    return device.readAll();
}

// --- serial port ---

QString serialName(const QIODevice& device)
{
    if (auto* port = qobject_cast<const QSerialPort*>(&device))
        return port->portName();
    return unknownName(device);
}

// QSerialPort buffers what is written; the flush passes on what it can at once instead of leaving
// it to the next turn of the event loop.
void writeSerial(QIODevice& device, const QByteArray& bytes)
{
    device.write(bytes);
    if (auto* port = qobject_cast<QSerialPort*>(&device))
        port->flush();
}

// --- TCP socket ---

QString tcpName(const QIODevice& device)
{
    if (auto* socket = qobject_cast<const QAbstractSocket*>(&device))
        return socket->peerName() + QLatin1Char(':') + QString::number(socket->peerPort());
    return unknownName(device);
}

void writeTcp(QIODevice& device, const QByteArray& bytes)
{
    device.write(bytes);
    if (auto* socket = qobject_cast<QAbstractSocket*>(&device))
        socket->flush();
}

// --- local socket ---

QString localName(const QIODevice& device)
{
    if (auto* socket = qobject_cast<const QLocalSocket*>(&device))
        return socket->fullServerName();
    return unknownName(device);
}

void writeLocal(QIODevice& device, const QByteArray& bytes)
{
    device.write(bytes);
    if (auto* socket = qobject_cast<QLocalSocket*>(&device))
        socket->flush();
}

// --- in-process pipe ---

QString pipeName(const QIODevice& device)
{
    // A device without this property yields an invalid QVariant and so an empty name, not
    // "Unknown".
    return device.property("name").toString();
}

void writePlain(QIODevice& device, const QByteArray& bytes)
{
    device.write(bytes);
}

// --- HID reports ---

QByteArray readHid(QIODevice& device, bool* malformed)
{
    const QByteArray reports = device.readAll();
    // readAll has already taken the bytes from the device, so a block that is not a whole number
    // of reports is lost as a whole. The flag is only raised, not cleared, so the caller must
    // start with false and may not pass null. An empty read leaves remainder 0 and counts as well
    // formed.
    if (reports.size() % QzelHidReportDevice::ReportSize != 0) {
        *malformed = true;
        return QByteArray();
    }
    return QzelHidReportDevice::dataOf(reports);
}

void writeHid(QIODevice& device, const QByteArray& bytes)
{
    device.write(QzelHidReportDevice::reportsFor(bytes));
}

} // namespace

const QzelTransport& QzelTransport::forType(QzelGlobal::DeviceType type)
{
    struct Entry
    {
        QzelGlobal::DeviceType type;
        QzelTransport transport;
    };
    // Rows are found by their type, not by index, because the enum has a gap at 3. Static storage
    // keeps the returned reference valid after the call.
    static const Entry table[] = {
        { QzelGlobal::DEVICE_Serial, { watchSerial, serialName, readAll, writeSerial } },
        { QzelGlobal::DEVICE_TCP, { watchTcp, tcpName, readAll, writeTcp } },
        { QzelGlobal::DEVICE_LocalSocket, { watchLocal, localName, readAll, writeLocal } },
        { QzelGlobal::DEVICE_Pipe, { watchPipe, pipeName, readAll, writePlain } },
        { QzelGlobal::DEVICE_HID, { watchNothing, unknownName, readHid, writeHid } },
    };
    static const QzelTransport none{ watchNothing, unknownName, readNothing, writeNothing };

    for (const Entry& entry : table) {
        if (entry.type == type)
            return entry.transport;
    }
    return none;
}

void QzelTransport::watchSerial(QIODevice& device, QzelProtocolHandler& handler)
{
    // A serial port has no removal signal; a vanished port shows up as a stream of errors.
    if (auto* port = qobject_cast<QSerialPort*>(&device))
        QObject::connect(port, &QSerialPort::errorOccurred, &handler, &QzelProtocolHandler::serialPortError,
                         Qt::DirectConnection);
}

void QzelTransport::watchTcp(QIODevice& device, QzelProtocolHandler& handler)
{
    // A direct connection runs the slot in the thread that emits the signal, even when the handler
    // object belongs to another thread. When the peer closes, the socket reports an error as well
    // as the disconnection, so both slots can run for one loss.
    if (auto* socket = qobject_cast<QAbstractSocket*>(&device)) {
        QObject::connect(socket, &QAbstractSocket::disconnected, &handler, &QzelProtocolHandler::deviceDisconnected,
                         Qt::DirectConnection);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &handler, &QzelProtocolHandler::tcpSocketError,
                         Qt::DirectConnection);
    }
}

void QzelTransport::watchLocal(QIODevice& device, QzelProtocolHandler& handler)
{
    if (auto* socket = qobject_cast<QLocalSocket*>(&device)) {
        QObject::connect(socket, &QLocalSocket::disconnected, &handler, &QzelProtocolHandler::deviceDisconnected,
                         Qt::DirectConnection);
        QObject::connect(socket, &QLocalSocket::errorOccurred, &handler, &QzelProtocolHandler::localSocketError,
                         Qt::DirectConnection);
    }
}

// The signal is looked up by its text because the concrete class is unknown here; a device without
// it is left unwatched.
void QzelTransport::watchPipe(QIODevice& device, QzelProtocolHandler& handler)
{
    // Any pipe-like device will do as long as it announces the other end's going away.
    if (device.metaObject()->indexOfSignal("disconnected()") >= 0)
        QObject::connect(&device, SIGNAL(disconnected()), &handler, SLOT(deviceDisconnected()), Qt::DirectConnection);
}
