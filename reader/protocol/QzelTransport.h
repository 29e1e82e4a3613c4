#ifndef QZELTRANSPORT_H
#define QZELTRANSPORT_H

#include "QzelReaderGlobal.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class QzelProtocolHandler;

// What differs between the kinds of device a protocol handler runs over, one entry per device
// type in a table: which signals tell that the device went away, its name, and how bytes are read
// and written. A type without an entry neither reads nor writes and is named "Unknown".
//
// Threads: the entries are constant; their functions run in the thread that owns the device.
struct QzelTransport
{
    // Connects the device's removal and error signals to the handler, directly.
    void (*watch)(QIODevice& device, QzelProtocolHandler& handler);
    QString (*name)(const QIODevice& device);
    // Everything available; *malformed set (and nothing returned) when the bytes cannot be
    // taken apart.
    QByteArray (*read)(QIODevice& device, bool* malformed);
    void (*write)(QIODevice& device, const QByteArray& bytes);

    static const QzelTransport& forType(QzelGlobal::DeviceType type);

private:
    // These reach the handler's private slots.
    static void watchSerial(QIODevice& device, QzelProtocolHandler& handler);
    static void watchTcp(QIODevice& device, QzelProtocolHandler& handler);
    static void watchLocal(QIODevice& device, QzelProtocolHandler& handler);
    static void watchPipe(QIODevice& device, QzelProtocolHandler& handler);
};

#endif // QZELTRANSPORT_H
