// EPC bits as a tag's EPC bank holds them, decoded into GS1 identities.

#include "FuzzSupport.h"

#include "QzelEpcDecoder.h"

namespace {

bool digitsOnly(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A GS1 key of `length` digits whose last digit checks the others (weights 3 and 1 from the right).
bool isKey(const QString& key, int length)
{
    if (key.size() != length || !digitsOnly(key))
        return false;
    int sum = 0;
    for (int i = 0; i < length; ++i)
        sum += (key.at(i).unicode() - '0') * ((length - 1 - i) % 2 == 1 ? 3 : 1);
    return sum % 10 == 0;
}

// What the URIs may hold: no character that URIs reserve unless escaped as %XX.
bool isUriSafe(const QString& uri)
{
    for (int i = 0; i < uri.size(); ++i) {
        const ushort c = uri.at(i).unicode();
        if (c == '%') {
            if (i + 2 >= uri.size() || !isxdigit(uri.at(i + 1).unicode()) || !isxdigit(uri.at(i + 2).unicode()))
                return false;
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F || c == '"' || c == '&' || c == '/' || c == '<' || c == '>' || c == '?'
            || c == '#') {
            return false;
        }
    }
    return true;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray epc(reinterpret_cast<const char*>(data), qsizetype(size));
    const QzelGlobal::EpcIdentity id = QzelEpcDecoder::decode(epc);
    fuzz::reachedIf(0, id.ok);
    if (!id.ok) {
        fuzz::check(id.reason.startsWith(QLatin1String("not a valid ")), "refusal without its reason");
        fuzz::check(id.scheme.isEmpty() && id.pureIdentity.isEmpty() && id.tagUri.isEmpty()
                && id.elementString.isEmpty() && id.gtin.isEmpty() && id.sscc.isEmpty() && id.gln.isEmpty()
                && id.extension.isEmpty() && id.grai.isEmpty() && id.giai.isEmpty() && id.gdti.isEmpty()
                && id.serial.isEmpty() && id.filter == -1,
            "half a result beside the reason");
        return 0;
    }
    fuzz::reached(1 + (uchar(epc.at(0)) & 0x3F));
    fuzz::check(id.reason.isEmpty(), "reason for a decoded EPC");
    fuzz::check(!id.scheme.isEmpty(), "decoded without a scheme");
    const bool gid = id.scheme == QLatin1String("GID-96");
    fuzz::check(gid ? id.filter == -1 : id.filter >= 0 && id.filter <= 7, "filter out of range");
    fuzz::check(gid == id.elementString.isEmpty(), "element string where there is none, or none where there is");

    // The tag URI is the pure identity with the scheme's length and the filter put in.
    const QString pureBody = id.pureIdentity.section(QLatin1Char(':'), 4);
    const QString base = id.scheme.section(QLatin1Char('-'), 0, 0).toLower();
    fuzz::check(
        id.pureIdentity == QStringLiteral("urn:epc:id:%1:%2").arg(base, pureBody), "pure identity of another scheme");
    const QString tagPrefix = QStringLiteral("urn:epc:tag:%1:").arg(id.scheme.toLower());
    fuzz::check(id.tagUri
            == (gid ? tagPrefix + pureBody : tagPrefix + QString::number(id.filter) + QLatin1Char('.') + pureBody),
        "tag URI and pure identity disagree");
    fuzz::check(isUriSafe(id.tagUri), "URI with an unescaped character");

    fuzz::check(id.gtin.isEmpty() || isKey(id.gtin, 14), "GTIN that is no GTIN-14");
    fuzz::check(id.sscc.isEmpty() || isKey(id.sscc, 18), "SSCC that is no SSCC");
    fuzz::check(id.gln.isEmpty() || isKey(id.gln, 13), "GLN that is no GLN");
    fuzz::check(id.grai.isEmpty() || isKey(id.grai.left(14), 14), "GRAI without its check digit");
    fuzz::check(id.gdti.isEmpty() || isKey(id.gdti.left(13), 13), "GDTI without its check digit");
    fuzz::check(id.giai.isEmpty() || id.giai.size() <= 30, "GIAI longer than 30 characters");
    fuzz::check(id.serial.isEmpty() || id.serial.size() <= 20, "serial longer than 20 characters");
    fuzz::check(!gid || digitsOnly(id.serial), "GID serial that is no number");
    // A numeric serial never has leading zeros.
    const bool numericSerial = id.scheme.endsWith(QLatin1String("-96"));
    fuzz::check(!numericSerial || id.serial.isEmpty()
            || (digitsOnly(id.serial) && (id.serial.size() == 1 || id.serial.at(0) != QLatin1Char('0'))),
        "numeric serial with leading zeros");
    fuzz::check(QzelEpcDecoder::decode(epc).tagUri == id.tagUri, "two decodings differ");
    return 0;
}
