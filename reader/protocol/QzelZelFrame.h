#ifndef QZELZELFRAME_H
#define QZELZELFRAME_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Layout of one frame of the vendor protocol, and the lower-case hex form of bytes used in trace
// lines, with secret bytes (tag passwords) shown as "**".
class QzelZelFrame
{
public:
    // Receive parser states: which frame byte is expected next.
    enum State {
        START_BYTE_1 = 0,
        START_BYTE_2 = 1,
        START_BYTE_3 = 2,
        COMMAND_START_BYTE = 3,
        COMMAND_1 = 4,
        COMMAND_2 = 5,
        LENGTH_START_BYTE = 6,
        LENGTH = 7,
        PAYLOAD_START_BYTE = 8,
        PAYLOAD = 9,
        CHECKSUM_START_BYTE = 10,
        CHECKSUM = 11
    };

    enum : uchar {
        StartByte1 = 0x5A,
        StartByte2 = 0x45,
        StartByte3 = 0x4C,
        CommandStartByte = 0x01,
        LengthStartByte = 0x02,
        PayloadStartByte = 0x03,
        ChecksumStartByte = 0x04
    };

    static constexpr int MaxPayload = 255;
    // Index of the first payload byte in a frame that has a payload.
    static constexpr int PayloadOffset = 9;

    // Byte ranges (offset, length) that must not appear in trace lines.
    using Secrets = QList<QPair<int, int> >;

    // The complete frame, checksum included. Empty when the payload does not fit the length byte.
    static QByteArray build(uchar group, uchar code, const QByteArray& payload);
    static uchar checksum(const char* data, qsizetype size);
    static int messageKey(uchar group, uchar code) { return (int(group) << 8) | code; }
    // "UNKNOWN" for numbers outside 0..11.
    static QString stateName(int state);

    // Secret ranges of a payload moved to where the payload sits inside its frame.
    static Secrets payloadSecretsInFrame(const Secrets& payloadSecrets);
    // Lower-case hex without separators; secret bytes become "**".
    static QString hex(const QByteArray& bytes, const Secrets& secrets = Secrets());
    // Every byte as byteFormat with %1 replaced by two lower-case hex digits, or by "**" for a
    // secret byte.
    static QString formatBytes(const QByteArray& bytes, const QString& byteFormat,
                               const Secrets& secrets = Secrets());

private:
    QzelZelFrame() = delete;
};

#endif // QZELZELFRAME_H
