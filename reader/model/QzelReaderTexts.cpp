#include "QzelReaderTexts.h"

#include <QStringList>

namespace {
constexpr ulong NotInstalled = 0xFFFFFFFFUL;

// One revision digit. Nibbles above 9 continue after '9' (':' ';' ...), as the reader does.
QChar digit(ulong value, int shift, ulong mask = 0x0F)
{
    return QChar(ushort(0x30 + ((value >> shift) & mask)));
}

// "xy.zw" from the 16 bits starting at shift; the top bit of the first nibble may be masked.
QString versionPair(ulong value, int shift, ulong firstMask)
{
    QString text;
    text += digit(value, shift + 12, firstMask);
    text += digit(value, shift + 8);
    text += QLatin1Char('.');
    text += digit(value, shift + 4);
    text += digit(value, shift);
    return text;
}
} // namespace

namespace QzelGlobal {

QString readerTypeName(int module)
{
    static const QStringList names = { QStringLiteral("DOV RM1"), QStringLiteral("DOV RM2"),
                                       QStringLiteral("DOV RM3"), QStringLiteral("WEX RM1"),
                                       QStringLiteral("WEX RM2") };
    if (module < 0 || module >= names.size())
        return QStringLiteral("Unknown");
    return names.at(module);
}

QString revisionToString(ulong value)
{
    const auto byte = [value](int shift) {
        return QStringLiteral("%1").arg((value >> shift) & 0xFF, 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("%1-%2-%3-%4").arg(byte(24), byte(16), byte(8), byte(0));
}

QString hardwareRevisionToString(ulong value)
{
    return QStringLiteral("Rev. ") + QString::number(value);
}

QString softwareRevisionToString(ulong value)
{
    if (value == NotInstalled)
        return QStringLiteral("No software installed");
    QString text = QStringLiteral("Kernel - v") + versionPair(value, 0, 0x07);
    if (value > 0xFFFF)
        text.prepend(QStringLiteral("Appl - v") + versionPair(value, 16, 0x0F) + QLatin1Char(' '));
    if (value & 0x8000)
        text.prepend(QStringLiteral("Test - "));
    return text;
}

QString bootloaderRevisionToString(ulong value)
{
    if (value == NotInstalled)
        return QStringLiteral("No bootloader installed");
    return QLatin1Char('v') + versionPair(value, 0, 0x0F);
}

} // namespace QzelGlobal
