#include "QzelZelFrame.h"

QByteArray QzelZelFrame::build(uchar group, uchar code, const QByteArray& payload)
{
    const qsizetype n = payload.size();
    if (n > MaxPayload)
        return QByteArray();

    QByteArray frame;
    frame.reserve(n > 0 ? 11 + n : 10);
    const char head[8] = { char(StartByte1), char(StartByte2), char(StartByte3), char(CommandStartByte),
                           char(group), char(code), char(LengthStartByte), char(uchar(n)) };
    frame.append(head, 8);
    if (n > 0) {
        frame.append(char(PayloadStartByte));
        frame.append(payload);
    }
    frame.append(char(ChecksumStartByte));
    frame.append(char(checksum(frame.constData(), frame.size())));
    return frame;
}

uchar QzelZelFrame::checksum(const char* data, qsizetype size)
{
    uchar sum = 0;
    for (qsizetype i = 0; i < size; ++i)
        sum ^= uchar(data[i]);
    return sum;
}

QString QzelZelFrame::stateName(int state)
{
    static const char* const names[] = {
        "START_BYTE_1", "START_BYTE_2", "START_BYTE_3", "COMMAND_START_BYTE", "COMMAND_1", "COMMAND_2",
        "LENGTH_START_BYTE", "LENGTH", "PAYLOAD_START_BYTE", "PAYLOAD", "CHECKSUM_START_BYTE", "CHECKSUM"
    };
    if (state < START_BYTE_1 || state > CHECKSUM)
        return QStringLiteral("UNKNOWN");
    return QString::fromLatin1(names[state]);
}

QzelZelFrame::Secrets QzelZelFrame::payloadSecretsInFrame(const Secrets& payloadSecrets)
{
    Secrets inFrame;
    inFrame.reserve(payloadSecrets.size());
    for (const auto& s : payloadSecrets)
        inFrame.append(qMakePair(s.first + PayloadOffset, s.second));
    return inFrame;
}

static bool isSecret(qsizetype index, const QzelZelFrame::Secrets& secrets)
{
    for (const auto& s : secrets) {
        if (index >= s.first && index < s.first + s.second)
            return true;
    }
    return false;
}

QString QzelZelFrame::hex(const QByteArray& bytes, const Secrets& secrets)
{
    if (secrets.isEmpty())
        return QString::fromLatin1(bytes.toHex());
    return formatBytes(bytes, QStringLiteral("%1"), secrets);
}

QString QzelZelFrame::formatBytes(const QByteArray& bytes, const QString& byteFormat, const Secrets& secrets)
{
    static const char digits[] = "0123456789abcdef";
    const qsizetype mark = byteFormat.indexOf(QLatin1String("%1"));
    const QStringView before = mark < 0 ? QStringView(byteFormat) : QStringView(byteFormat).left(mark);
    const QStringView after = mark < 0 ? QStringView() : QStringView(byteFormat).mid(mark + 2);

    QString out;
    out.reserve(bytes.size() * (byteFormat.size() + 2));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out.append(before);
        if (mark >= 0) {
            if (isSecret(i, secrets)) {
                out.append(QLatin1String("**"));
            } else {
                const uchar b = uchar(bytes.at(i));
                out.append(QLatin1Char(digits[b >> 4]));
                out.append(QLatin1Char(digits[b & 0x0F]));
            }
        }
        out.append(after);
    }
    return out;
}
