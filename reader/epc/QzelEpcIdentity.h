#ifndef QZELEPCIDENTITY_H
#define QZELEPCIDENTITY_H

#include <QString>

namespace QzelGlobal {

// What an EPC means as a GS1 key: the result of QzelEpcDecoder::decode. A plain value.
// With ok false only reason is set ("not a valid SGTIN-96: ..."); with ok true reason is empty
// and the fields of the scheme are filled, the others stay empty.
struct EpcIdentity
{
    bool ok = false;
    QString reason;

    QString scheme;          // "SGTIN-96", "GID-96", ...
    int filter = -1;         // 0..7; -1 for a scheme without filter (GID)
    QString pureIdentity;    // urn:epc:id:sgtin:0614141.812345.6789
    QString tagUri;          // urn:epc:tag:sgtin-96:3.0614141.812345.6789
    QString elementString;   // (01) 80614141123458 (21) 6789; empty for GID, which is no GS1 key

    // The GS1 keys with their check digits, as their application identifiers carry them.
    QString gtin;            // SGTIN: the GTIN-14
    QString sscc;            // SSCC: 18 digits
    QString gln;             // SGLN: 13 digits
    QString extension;       // SGLN: the GLN extension, empty when the EPC has none (extension 0)
    QString grai;            // GRAI: AI 8003 data, 0 + GRAI-13 + serial
    QString giai;            // GIAI: AI 8004 data
    QString gdti;            // GDTI: AI 253 data, GDTI-13 + serial
    QString serial;          // SGTIN, GRAI, GDTI, GID: the serial on its own, unescaped
};

} // namespace QzelGlobal

#endif // QZELEPCIDENTITY_H
