#include "QzelTidLayout.h"

#include <QCoreApplication>

namespace {

constexpr uchar ClassIso7816 = 0xE0;
constexpr uchar ClassGs1 = 0xE2;
constexpr uchar ClassIso7816Serialised = 0xE3;
// Bit 8 of the TID: an extended TID follows the 32-bit header.
constexpr uchar ExtendedBit = 0x80;

constexpr int HeaderWords = 2;
constexpr int ExtendedHeaderWords = 1;
constexpr int ShortSerialWords = 3;
constexpr int IsoWords = 4;

} // namespace

QzelTidLayout::Length QzelTidLayout::length(const QByteArray& known)
{
    if (known.size() < FirstWords * 2)
        return {0, QCoreApplication::translate("QzelTidLayout", "the TID's header was not read whole")};
    const uchar cls = uchar(known.at(0));
    if (cls == ClassIso7816 || cls == ClassIso7816Serialised)
        return {IsoWords, {}};
    if (cls != ClassGs1)
        return {0, QCoreApplication::translate("QzelTidLayout", "the TID has the unknown class 0x%1")
                       .arg(QString::number(cls, 16).toUpper().rightJustified(2, QLatin1Char('0')))};
    if (!(uchar(known.at(1)) & ExtendedBit))
        return {HeaderWords, {}};

    const int shortest = HeaderWords + ExtendedHeaderWords + ShortSerialWords;
    if (known.size() < (HeaderWords + ExtendedHeaderWords) * 2)
        return {shortest, {}};
    // The top three bits of the extended header: 0 no serial, n a serial of 48 + 16 (n - 1) bits.
    const int serialisation = uchar(known.at(HeaderWords * 2)) >> 5;
    const int serialWords = serialisation == 0 ? ShortSerialWords : ShortSerialWords + serialisation - 1;
    return {HeaderWords + ExtendedHeaderWords + serialWords, {}};
}
