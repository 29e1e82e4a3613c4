/*
 * Converts tag ID bytes to dashed hex text and back, with a reserved word for the empty ID so that
 * it also survives the round trip.
 */
#include "QzelReaderGlobal.h"

#include <QStringList>

namespace {
const QString zeroText = QStringLiteral("<zero>");
}

namespace QzelGlobal {

QString bytesToString(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return zeroText;
    return QString::fromLatin1(bytes.toHex('-').toUpper());
}

QByteArray stringToBytes(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    if (text == zeroText) {
        if (ok)
            *ok = true;
        return QByteArray();
    }
    QByteArray result;
    const QStringList parts = text.split(QLatin1Char('-'));
    result.reserve(parts.size());
    for (const QString& part : parts) {
        bool partOk = false;
        // Base 16 accepts up to FFFF here, so 1A2 parses and the mask below keeps A2.
        const ushort value = part.toUShort(&partOk, 16);
        if (!partOk)
            return QByteArray();
        result.append(static_cast<char>(value & 0xFF));
    }
    if (ok)
        *ok = true;
    return result;
}

} // namespace QzelGlobal
