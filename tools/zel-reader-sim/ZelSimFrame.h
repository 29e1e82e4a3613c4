#ifndef ZELSIMFRAME_H
#define ZELSIMFRAME_H

#include "QzelZelProtocol.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// One message of the reader's framed protocol, as the simulator sees it: command group, command
// code and payload. encode() gives the bytes on the wire.
class ZelSimFrame
{
public:
    ZelSimFrame() = default;
    ZelSimFrame(quint8 group, quint8 code, const QByteArray& payload = QByteArray());
    ZelSimFrame(QzelZel::Code code, const QByteArray& payload = QByteArray())
        : ZelSimFrame(code.group, code.code, payload)
    {
    }

    quint8 group = 0;
    quint8 code = 0;
    QByteArray payload;

    // (group << 8) | code
    quint16 key() const;
    // The complete frame; an empty array when the payload does not fit the length byte.
    QByteArray encode() const;
    static QByteArray encode(quint8 group, quint8 code, const QByteArray& payload = QByteArray());
    static QByteArray encode(QzelZel::Code code, const QByteArray& payload = QByteArray())
    {
        return encode(code.group, code.code, payload);
    }
    // XOR of all bytes, starting from 0.
    static quint8 checksum(const QByteArray& bytes);
    // "gg cc payloadhex", lower case, for logs and the program's "received" command.
    QString toString() const;

    bool operator==(const ZelSimFrame& other) const;
    bool operator!=(const ZelSimFrame& other) const { return !(*this == other); }

    static constexpr quint8 StartByte1 = 0x5A;
    static constexpr quint8 StartByte2 = 0x45;
    static constexpr quint8 StartByte3 = 0x4C;
    static constexpr quint8 CommandStart = 0x01;
    static constexpr quint8 LengthStart = 0x02;
    static constexpr quint8 PayloadStart = 0x03;
    static constexpr quint8 ChecksumStart = 0x04;
    static constexpr int MaxPayload = 255;
};

Q_DECLARE_METATYPE(ZelSimFrame)

#endif // ZELSIMFRAME_H
