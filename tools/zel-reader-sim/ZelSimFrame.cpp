/*
 * Builds the wire form of a message and its text form for listings. The layout written by encode
 * is the one ZelSimFrameParser walks through byte by byte, so the two must change together.
 */
#include "ZelSimFrame.h"

ZelSimFrame::ZelSimFrame(quint8 group, quint8 code, const QByteArray& payload)
    : group(group)
    , code(code)
    , payload(payload)
{
}

quint16 ZelSimFrame::key() const
{
    return quint16((group << 8) | code);
}

QByteArray ZelSimFrame::encode() const
{
    return encode(group, code, payload);
}

QByteArray ZelSimFrame::encode(quint8 group, quint8 code, const QByteArray& payload)
{
    if (payload.size() > MaxPayload)
        return QByteArray();
    QByteArray frame;
    // Eleven bytes surround a payload; an empty one also drops its start byte, leaving ten.
    frame.reserve(11 + payload.size());
    frame.append(char(StartByte1)).append(char(StartByte2)).append(char(StartByte3));
    frame.append(char(CommandStart)).append(char(group)).append(char(code));
    frame.append(char(LengthStart)).append(char(payload.size()));
    if (!payload.isEmpty())
        frame.append(char(PayloadStart)).append(payload);
    frame.append(char(ChecksumStart));
    // Covers all bytes so far, start bytes and checksum marker included: group 0x90, code 0x01
    // without payload gives 5A 45 4C 01 90 01 02 00 04 and the checksum C5.
    frame.append(char(checksum(frame)));
    return frame;
}

quint8 ZelSimFrame::checksum(const QByteArray& bytes)
{
    quint8 sum = 0;
    for (char b : bytes)
        sum ^= quint8(b);
    return sum;
}

QString ZelSimFrame::toString() const
{
    QString text = QStringLiteral("%1 %2").arg(group, 2, 16, QLatin1Char('0')).arg(code, 2, 16, QLatin1Char('0'));
    if (!payload.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(payload.toHex());
    return text;
}

bool ZelSimFrame::operator==(const ZelSimFrame& other) const
{
    return group == other.group && code == other.code && payload == other.payload;
}
