#ifndef QZELEPCDECODER_H
#define QZELEPCDECODER_H

#include "QzelEpcIdentity.h"

#include <QByteArray>

// Decodes the binary EPC schemes of the EPC Tag Data Standard that carry GS1 keys: SGTIN-96 and
// -198, SSCC-96, SGLN-96 and -195, GRAI-96 and -170, GIAI-96 and -202, GDTI-96, and GID-96.
// The layouts are tables (header, field widths, partition tables); anything outside them (an
// unknown header, a length that does not fit the header, a partition out of range, a number too
// long for its digits, a character outside the GS1 set of 82, non-zero padding) gives ok false
// with the reason, never a number read from bits that do not hold one.
// Threading: no state; callable from any thread at once.
class QzelEpcDecoder
{
public:
    // The EPC as it comes from the tag's EPC bank: the bits of the scheme, padded with zero bits
    // to whole bytes or whole 16-bit words.
    static QzelGlobal::EpcIdentity decode(const QByteArray& epc);
    static QzelGlobal::EpcIdentity decode(const uchar* epc, int size);

    // The GS1 check digit (modulo 10, weights 3 and 1 from the right) of a string of digits.
    static QChar checkDigit(const QString& digits);
};

#endif // QZELEPCDECODER_H
