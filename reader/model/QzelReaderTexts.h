#ifndef QZELREADERTEXTS_H
#define QZELREADERTEXTS_H

#include <QString>

// Text forms of the reader identity values.
namespace QzelGlobal {

// Reader module code 0..4 → "DOV RM1" .. "WEX RM2"; "Unknown" otherwise.
QString readerTypeName(int module);
// The four bytes of a 32-bit value, most significant first: "01-02-0a-ff".
QString revisionToString(ulong value);
QString hardwareRevisionToString(ulong value);
// Kernel revision in the low 16 bits (bit 15 marks a test build), application revision above.
QString softwareRevisionToString(ulong value);
QString bootloaderRevisionToString(ulong value);

} // namespace QzelGlobal

#endif // QZELREADERTEXTS_H
