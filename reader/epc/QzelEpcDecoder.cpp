#include "QzelEpcDecoder.h"

#include <QCoreApplication>
#include <QStringList>

using QzelGlobal::EpcIdentity;

namespace {

// Texts of the reasons, translated in the decoder's own context.
QString tr(const char* text)
{
    return QCoreApplication::translate("QzelEpcDecoder", text);
}

enum class Key { Sgtin, Sscc, Sgln, Grai, Giai, Gdti, Gid };

// How a field turns into text: a decimal integer, or characters of 7 bits each ended by a zero
// character or by the end of the field.
enum class Coding { None, Integer, String };

// One row of a partition table: the bits and decimal digits of the GS1 Company Prefix and of the
// field after it. For a string field the digits are its most characters.
struct PartitionRow
{
    quint8 companyBits;
    quint8 companyDigits;
    quint8 referenceBits;
    quint8 referenceDigits;
};

constexpr int PartitionRows = 7;
using PartitionTable = PartitionRow[PartitionRows];

// Item reference with the indicator digit in front: 13 digits with the company prefix.
const PartitionTable sgtinPartitions
    = {{40, 12, 4, 1}, {37, 11, 7, 2}, {34, 10, 10, 3}, {30, 9, 14, 4}, {27, 8, 17, 5}, {24, 7, 20, 6}, {20, 6, 24, 7}};
// Serial reference with the extension digit in front: 17 digits with the company prefix.
const PartitionTable ssccPartitions = {{40, 12, 18, 5}, {37, 11, 21, 6}, {34, 10, 24, 7}, {30, 9, 28, 8},
    {27, 8, 31, 9}, {24, 7, 34, 10}, {20, 6, 38, 11}};
// Location reference (SGLN) and document type (GDTI): 12 digits with the company prefix.
const PartitionTable glnPartitions
    = {{40, 12, 1, 0}, {37, 11, 4, 1}, {34, 10, 7, 2}, {30, 9, 11, 3}, {27, 8, 14, 4}, {24, 7, 17, 5}, {20, 6, 21, 6}};
// Asset type: 12 digits with the company prefix, in 44 bits.
const PartitionTable graiPartitions
    = {{40, 12, 4, 0}, {37, 11, 7, 1}, {34, 10, 10, 2}, {30, 9, 14, 3}, {27, 8, 17, 4}, {24, 7, 20, 5}, {20, 6, 24, 6}};
// Individual asset reference as an integer: at most 25 digits with the company prefix.
const PartitionTable giai96Partitions = {{40, 12, 42, 13}, {37, 11, 45, 14}, {34, 10, 48, 15}, {30, 9, 52, 16},
    {27, 8, 55, 17}, {24, 7, 58, 18}, {20, 6, 62, 19}};
// Individual asset reference as characters: at most 30 with the company prefix.
const PartitionTable giai202Partitions = {{40, 12, 148, 18}, {37, 11, 151, 19}, {34, 10, 154, 20}, {30, 9, 158, 21},
    {27, 8, 161, 22}, {24, 7, 164, 23}, {20, 6, 168, 24}};

// After the header: filter (3 bits), partition (3 bits), company prefix and reference as the
// partition row says, then the serial field and the bits that must be zero.
struct Scheme
{
    quint8 header;
    const char* name;
    const char* uriName;
    int bits;
    Key key;
    const PartitionRow* partitions;
    const char* referenceName;   // in the decoder's translation context, as serialName
    Coding referenceCoding;
    Coding serialCoding;
    int serialBits;
    int serialMaxChars;
    const char* serialName;
    int reservedBits;
};

// Field names in the reasons, translated where the reason is made.
const char* const ItemReference = QT_TRANSLATE_NOOP("QzelEpcDecoder", "item reference");
const char* const SerialReference = QT_TRANSLATE_NOOP("QzelEpcDecoder", "serial reference");
const char* const LocationReference = QT_TRANSLATE_NOOP("QzelEpcDecoder", "location reference");
const char* const AssetType = QT_TRANSLATE_NOOP("QzelEpcDecoder", "asset type");
const char* const AssetReference = QT_TRANSLATE_NOOP("QzelEpcDecoder", "individual asset reference");
const char* const DocumentType = QT_TRANSLATE_NOOP("QzelEpcDecoder", "document type");
const char* const Serial = QT_TRANSLATE_NOOP("QzelEpcDecoder", "serial");
const char* const Extension = QT_TRANSLATE_NOOP("QzelEpcDecoder", "extension");

const Scheme schemes[] = {
    {0x30, "SGTIN-96", "sgtin-96", 96, Key::Sgtin, sgtinPartitions, ItemReference, Coding::Integer, Coding::Integer, 38,
        0, Serial, 0},
    {0x36, "SGTIN-198", "sgtin-198", 198, Key::Sgtin, sgtinPartitions, ItemReference, Coding::Integer, Coding::String,
        140, 20, Serial, 0},
    {0x31, "SSCC-96", "sscc-96", 96, Key::Sscc, ssccPartitions, SerialReference, Coding::Integer, Coding::None, 0, 0,
        nullptr, 24},
    {0x32, "SGLN-96", "sgln-96", 96, Key::Sgln, glnPartitions, LocationReference, Coding::Integer, Coding::Integer, 41,
        0, Extension, 0},
    {0x39, "SGLN-195", "sgln-195", 195, Key::Sgln, glnPartitions, LocationReference, Coding::Integer, Coding::String,
        140, 20, Extension, 0},
    {0x33, "GRAI-96", "grai-96", 96, Key::Grai, graiPartitions, AssetType, Coding::Integer, Coding::Integer, 38, 0,
        Serial, 0},
    {0x37, "GRAI-170", "grai-170", 170, Key::Grai, graiPartitions, AssetType, Coding::Integer, Coding::String, 112, 16,
        Serial, 0},
    {0x34, "GIAI-96", "giai-96", 96, Key::Giai, giai96Partitions, AssetReference, Coding::Integer, Coding::None, 0, 0,
        nullptr, 0},
    {0x38, "GIAI-202", "giai-202", 202, Key::Giai, giai202Partitions, AssetReference, Coding::String, Coding::None, 0,
        0, nullptr, 0},
    {0x2C, "GDTI-96", "gdti-96", 96, Key::Gdti, glnPartitions, DocumentType, Coding::Integer, Coding::Integer, 41, 0,
        Serial, 0},
    // General manager number (28 bits), object class (24), serial (36); no filter, no partition.
    {0x35, "GID-96", "gid-96", 96, Key::Gid, nullptr, nullptr, Coding::None, Coding::Integer, 36, 0, Serial, 0},
};

constexpr int GidManagerBits = 28;
constexpr int GidClassBits = 24;

// Headers of the standard that this decoder does not decode, named in the reason.
struct OtherScheme
{
    quint8 header;
    const char* name;
};
const OtherScheme otherSchemes[] = {
    {0x2D, "GSRN-96"},
    {0x2E, "GSRNP-96"},
    {0x2F, "USDOD-96"},
    {0x3A, "GDTI-113"},
    {0x3B, "ADI-var"},
    {0x3C, "CPI-96"},
    {0x3D, "CPI-var"},
    {0x3E, "GDTI-174"},
    {0x3F, "SGCN-96"},
    {0x40, "ITIP-110"},
    {0x41, "ITIP-212"},
};

const quint64 powersOfTen[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
    1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull, 10000000000000000000ull};

// Reads big-endian bit fields one after the other.
class BitReader
{
public:
    BitReader(const uchar* data, int bits) : m_data(data), m_bits(bits) { }

    int position() const { return m_position; }

    // At most 64 bits; the caller keeps inside the data.
    quint64 take(int count)
    {
        quint64 value = 0;
        while (count > 0) {
            const int offset = m_position & 7;
            const int available = 8 - offset;
            const int now = count < available ? count : available;
            const uint byte = m_data[m_position >> 3];
            value = (value << now) | ((byte >> (available - now)) & ((1u << now) - 1));
            m_position += now;
            count -= now;
        }
        return value;
    }

    // True when every bit from here up to end is zero; moves to end.
    bool zeroUpTo(int end)
    {
        bool zero = true;
        while (m_position < end) {
            const int count = end - m_position < 64 ? end - m_position : 64;
            zero = take(count) == 0 && zero;
        }
        return zero;
    }

    int size() const { return m_bits; }

private:
    const uchar* m_data;
    int m_bits;
    int m_position = 0;
};

// The GS1 AI encodable character set 82: ! " % & ' ( ) * + , - . / 0-9 : ; < = > ? A-Z _ a-z.
bool isGs1Character(uint c)
{
    return c == 0x21 || c == 0x22 || (c >= 0x25 && c <= 0x3F) || (c >= 0x41 && c <= 0x5A) || c == 0x5F
        || (c >= 0x61 && c <= 0x7A);
}

// In the URIs the characters that URIs reserve are escaped.
QString uriEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
        case '%':
        case '&':
        case '/':
        case '<':
        case '>':
        case '?':
            escaped += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// A field with exactly `digits` decimal digits (leading zeros kept); no digits for 0 digits.
QString padded(quint64 value, int digits)
{
    if (digits == 0)
        return QString();
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

EpcIdentity invalid(const QString& reason)
{
    EpcIdentity identity;
    identity.reason = reason;
    return identity;
}

class Decoding
{
    // The decoder's texts, in the decoder's context.
    Q_DECLARE_TR_FUNCTIONS(QzelEpcDecoder)

public:
    Decoding(const Scheme& scheme, BitReader& bits) : m_scheme(scheme), m_bits(bits) { }

    EpcIdentity run();

private:
    bool fail(const QString& what)
    {
        m_error = tr("not a valid %1: %2").arg(QLatin1String(m_scheme.name), what);
        return false;
    }
    // Padded: exactly `digits` digits, leading zeros kept. Plain: a number of at most `digits` digits.
    enum class Width { Padded, Plain };
    bool integer(int bits, int digits, const QString& name, Width width, QString* text);
    bool string(int bits, int maxChars, const QString& name, QString* text);
    void gid(EpcIdentity* identity);

    const Scheme& m_scheme;
    BitReader& m_bits;
    int m_partition = 0;
    QString m_error;
};

bool Decoding::integer(int bits, int digits, const QString& name, Width width, QString* text)
{
    const quint64 value = m_bits.take(bits);
    if (value >= powersOfTen[digits]) {
        if (digits == 0)
            return fail(tr("the %1 must be 0 with partition %2, not %3").arg(name).arg(m_partition).arg(value));
        return fail(tr("the %1 %2 is larger than %3 (partition %4)")
                        .arg(name)
                        .arg(value)
                        .arg(powersOfTen[digits] - 1)
                        .arg(m_partition));
    }
    *text = width == Width::Padded ? padded(value, digits) : QString::number(value);
    return true;
}

bool Decoding::string(int bits, int maxChars, const QString& name, QString* text)
{
    const int end = m_bits.position() + bits;
    text->clear();
    while (m_bits.position() + 7 <= end) {
        const uint c = uint(m_bits.take(7));
        if (c == 0)
            break;
        if (text->size() == maxChars)
            return fail(tr("the %1 has more than %2 characters").arg(name).arg(maxChars));
        if (!isGs1Character(c))
            return fail(tr("the %1 holds the character 0x%2, which is not in the GS1 set of 82 characters")
                            .arg(name)
                            .arg(c, 2, 16, QLatin1Char('0')));
        *text += QChar(c);
    }
    if (!m_bits.zeroUpTo(end))
        return fail(tr("the %1 \"%2\" is followed by bits that are not zero").arg(name, *text));
    if (text->isEmpty())
        return fail(tr("the %1 is empty").arg(name));
    return true;
}

void Decoding::gid(EpcIdentity* identity)
{
    const quint64 manager = m_bits.take(GidManagerBits);
    const quint64 objectClass = m_bits.take(GidClassBits);
    identity->serial = QString::number(m_bits.take(m_scheme.serialBits));
    const QString body = QStringLiteral("%1.%2.%3").arg(manager).arg(objectClass).arg(identity->serial);
    identity->pureIdentity = QStringLiteral("urn:epc:id:gid:") + body;
    identity->tagUri = QStringLiteral("urn:epc:tag:gid-96:") + body;
}

EpcIdentity Decoding::run()
{
    EpcIdentity identity;
    identity.scheme = QLatin1String(m_scheme.name);
    if (m_scheme.key == Key::Gid) {
        gid(&identity);
        identity.ok = true;
        return identity;
    }

    const int filter = int(m_bits.take(3));
    m_partition = int(m_bits.take(3));
    if (m_partition >= PartitionRows) {
        fail(tr("partition %1 is out of range (0 to %2)").arg(m_partition).arg(PartitionRows - 1));
        return invalid(m_error);
    }
    const PartitionRow& row = m_scheme.partitions[m_partition];

    QString company;
    QString reference;
    QString serial;
    bool ok = integer(row.companyBits, row.companyDigits, tr("GS1 Company Prefix"), Width::Padded, &company);
    const QString referenceName = tr(m_scheme.referenceName);
    // GIAI-96 holds a plain number; the references of the other keys have a fixed number of digits.
    const Width referenceWidth = m_scheme.key == Key::Giai ? Width::Plain : Width::Padded;
    if (ok && m_scheme.referenceCoding == Coding::Integer)
        ok = integer(row.referenceBits, row.referenceDigits, referenceName, referenceWidth, &reference);
    else if (ok)
        ok = string(row.referenceBits, row.referenceDigits, referenceName, &reference);
    const QString serialName = m_scheme.serialName ? tr(m_scheme.serialName) : QString();
    if (ok && m_scheme.serialCoding == Coding::Integer)
        serial = QString::number(m_bits.take(m_scheme.serialBits));
    else if (ok && m_scheme.serialCoding == Coding::String)
        ok = string(m_scheme.serialBits, m_scheme.serialMaxChars, serialName, &serial);
    if (ok && m_scheme.reservedBits > 0 && !m_bits.zeroUpTo(m_bits.position() + m_scheme.reservedBits))
        ok = fail(tr("its last %1 bits, which are not allocated, are not zero").arg(m_scheme.reservedBits));
    if (!ok)
        return invalid(m_error);

    identity.filter = filter;
    QString uriScheme;
    QString body;
    switch (m_scheme.key) {
    case Key::Sgtin:
        uriScheme = QStringLiteral("sgtin");
        body = company + QLatin1Char('.') + reference + QLatin1Char('.') + uriEscaped(serial);
        identity.gtin = reference.left(1) + company + reference.mid(1);
        identity.gtin += QzelEpcDecoder::checkDigit(identity.gtin);
        identity.serial = serial;
        identity.elementString = QStringLiteral("(01) %1 (21) %2").arg(identity.gtin, serial);
        break;
    case Key::Sscc:
        uriScheme = QStringLiteral("sscc");
        body = company + QLatin1Char('.') + reference;
        identity.sscc = reference.left(1) + company + reference.mid(1);
        identity.sscc += QzelEpcDecoder::checkDigit(identity.sscc);
        identity.elementString = QStringLiteral("(00) %1").arg(identity.sscc);
        break;
    case Key::Sgln:
        uriScheme = QStringLiteral("sgln");
        body = company + QLatin1Char('.') + reference + QLatin1Char('.') + uriEscaped(serial);
        identity.gln = company + reference;
        identity.gln += QzelEpcDecoder::checkDigit(identity.gln);
        identity.elementString = QStringLiteral("(414) %1").arg(identity.gln);
        // Extension 0 stands for a GLN without extension.
        if (serial != QLatin1String("0")) {
            identity.extension = serial;
            identity.elementString += QStringLiteral(" (254) %1").arg(serial);
        }
        break;
    case Key::Grai:
        uriScheme = QStringLiteral("grai");
        body = company + QLatin1Char('.') + reference + QLatin1Char('.') + uriEscaped(serial);
        identity.grai = QLatin1Char('0') + company + reference;
        identity.grai += QzelEpcDecoder::checkDigit(identity.grai);
        identity.grai += serial;
        identity.serial = serial;
        identity.elementString = QStringLiteral("(8003) %1").arg(identity.grai);
        break;
    case Key::Giai:
        uriScheme = QStringLiteral("giai");
        body = company + QLatin1Char('.') + uriEscaped(reference);
        identity.giai = company + reference;
        identity.elementString = QStringLiteral("(8004) %1").arg(identity.giai);
        break;
    case Key::Gdti:
        uriScheme = QStringLiteral("gdti");
        body = company + QLatin1Char('.') + reference + QLatin1Char('.') + serial;
        identity.gdti = company + reference;
        identity.gdti += QzelEpcDecoder::checkDigit(identity.gdti);
        identity.gdti += serial;
        identity.serial = serial;
        identity.elementString = QStringLiteral("(253) %1").arg(identity.gdti);
        break;
    case Key::Gid:
        break;
    }
    identity.pureIdentity = QStringLiteral("urn:epc:id:%1:%2").arg(uriScheme, body);
    identity.tagUri = QStringLiteral("urn:epc:tag:%1:%2.%3").arg(QLatin1String(m_scheme.uriName)).arg(filter).arg(body);
    identity.ok = true;
    return identity;
}

}   // namespace

EpcIdentity QzelEpcDecoder::decode(const QByteArray& epc)
{
    return decode(reinterpret_cast<const uchar*>(epc.constData()), int(epc.size()));
}

EpcIdentity QzelEpcDecoder::decode(const uchar* epc, int size)
{
    if (size <= 0)
        return invalid(tr("not a valid EPC: it has no bits"));
    const uchar header = epc[0];
    const Scheme* scheme = nullptr;
    for (const Scheme& candidate : schemes) {
        if (candidate.header == header) {
            scheme = &candidate;
            break;
        }
    }
    if (!scheme) {
        const QString headerText
            = QStringLiteral("0x") + QString::number(header, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        for (const OtherScheme& other : otherSchemes) {
            if (other.header == header)
                return invalid(tr("not a valid EPC of the decoded schemes: header %1 is %2, which is not decoded")
                                   .arg(headerText, QLatin1String(other.name)));
        }
        QStringList names;
        for (const Scheme& known : schemes)
            names << QLatin1String(known.name);
        return invalid(
            tr("not a valid EPC: header %1 is none of %2").arg(headerText, names.join(QStringLiteral(", "))));
    }

    // The bits as they come from the EPC bank, padded to whole bytes or whole 16-bit words.
    const int bytes = (scheme->bits + 7) / 8;
    const int wordBytes = (scheme->bits + 15) / 16 * 2;
    if (size != bytes && size != wordBytes) {
        const QString expected = bytes == wordBytes ? QString::number(bytes) : tr("%1 or %2").arg(bytes).arg(wordBytes);
        return invalid(tr("not a valid %1: it has %2 bits (%3 bytes), not %4 bytes")
                           .arg(QLatin1String(scheme->name))
                           .arg(scheme->bits)
                           .arg(expected)
                           .arg(size));
    }

    BitReader bits(epc, size * 8);
    bits.take(8);
    Decoding decoding(*scheme, bits);
    EpcIdentity identity = decoding.run();
    if (identity.ok && !bits.zeroUpTo(bits.size()))
        return invalid(tr("not a valid %1: the padding after its %2 bits is not zero")
                           .arg(QLatin1String(scheme->name))
                           .arg(scheme->bits));
    return identity;
}

QChar QzelEpcDecoder::checkDigit(const QString& digits)
{
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - '0') * weight;
        weight = 4 - weight;
    }
    return QChar('0' + (10 - sum % 10) % 10);
}
