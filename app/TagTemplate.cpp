#include "TagTemplate.h"

#include "QzelEpcDecoder.h"

#include <cctype>

namespace {

enum class Field { Epc, EpcHex, Uri, TagUri, Gtin, Serial, Sscc, Gln, Grai, Giai, Elements, Tid };

struct FieldInfo
{
    const char* name;
    Field field;
};

const FieldInfo Fields[] = {
    {"epc", Field::Epc},       {"epchex", Field::EpcHex}, {"uri", Field::Uri},       {"tagUri", Field::TagUri},
    {"gtin", Field::Gtin},     {"serial", Field::Serial}, {"sscc", Field::Sscc},     {"gln", Field::Gln},
    {"grai", Field::Grai},     {"giai", Field::Giai},     {"elements", Field::Elements}, {"tid", Field::Tid},
};

bool findField(const QString& name, Field* field)
{
    for (const FieldInfo& info : Fields) {
        if (name == QLatin1String(info.name)) {
            *field = info.field;
            return true;
        }
    }
    return false;
}

struct Piece
{
    bool field;
    QString text;
};

// Literal text and field names, in order; "{{" and "}}" are literal braces.
bool split(const QString& templ, QList<Piece>& pieces, QString& reason)
{
    QString literal;
    int i = 0;
    while (i < templ.size()) {
        const QChar c = templ.at(i);
        if (c == QLatin1Char('}')) {
            if (i + 1 < templ.size() && templ.at(i + 1) == QLatin1Char('}')) {
                literal += c;
                i += 2;
                continue;
            }
            reason = TagTemplate::tr("The output template has a '}' without its '{' (write '}}' for a brace).");
            return false;
        }
        if (c != QLatin1Char('{')) {
            literal += c;
            ++i;
            continue;
        }
        if (i + 1 < templ.size() && templ.at(i + 1) == QLatin1Char('{')) {
            literal += c;
            i += 2;
            continue;
        }
        const int close = templ.indexOf(QLatin1Char('}'), i + 1);
        if (close < 0) {
            reason = TagTemplate::tr("The output template has a '{' without its '}' (write '{{' for a brace).");
            return false;
        }
        if (!literal.isEmpty())
            pieces.append({false, literal});
        literal.clear();
        pieces.append({true, templ.mid(i + 1, close - i - 1)});
        i = close + 1;
    }
    if (!literal.isEmpty())
        pieces.append({false, literal});
    return true;
}

} // namespace

QStringList TagTemplate::fieldNames()
{
    QStringList names;
    for (const FieldInfo& info : Fields)
        names << QLatin1String(info.name);
    return names;
}

bool TagTemplate::usesTid(const QString& templ)
{
    QList<Piece> pieces;
    QString reason;
    if (!split(templ, pieces, reason))
        return false;
    for (const Piece& piece : pieces) {
        if (piece.field && piece.text == QLatin1String("tid"))
            return true;
    }
    return false;
}

TagTemplate::Result TagTemplate::expand(const QString& templ, const QString& tagId, bool splitWithMinus,
                                        const QString& tid)
{
    QString plainHex = tagId;
    plainHex.remove(QLatin1Char('-'));

    // Decoded once, and only when a field needs the identity: {epc} works for any tag.
    bool decoded = false;
    QzelGlobal::EpcIdentity identity;
    const auto decodedIdentity = [&]() -> const QzelGlobal::EpcIdentity& {
        if (!decoded) {
            decoded = true;
            const QByteArray bytes = QByteArray::fromHex(plainHex.toLatin1());
            bool hex = !plainHex.isEmpty() && plainHex.size() % 2 == 0;
            for (const QChar c : plainHex)
                hex = hex && c.unicode() < 128 && std::isxdigit(c.unicode());
            if (hex) {
                identity = QzelEpcDecoder::decode(bytes);
            } else {
                identity = QzelGlobal::EpcIdentity();
                identity.reason = tr("%1 is not hexadecimal").arg(tagId);
            }
        }
        return identity;
    };
    const auto header = [&] { return plainHex.left(2).toUpper(); };

    QList<Piece> pieces;
    QString reason;
    if (!split(templ, pieces, reason))
        return {false, {}, reason};

    QString out;
    for (const Piece& piece : pieces) {
        if (!piece.field) {
            out += piece.text;
            continue;
        }
        const QString& name = piece.text;
        Field field;
        if (!findField(name, &field))
            return {false, {}, tr("The output template has an unknown field {%1}.").arg(name)};

        if (field == Field::Epc) {
            out += splitWithMinus ? tagId : plainHex;
            continue;
        }
        if (field == Field::EpcHex) {
            out += plainHex;
            continue;
        }
        if (field == Field::Tid) {
            if (tid.isEmpty())
                return {false, {}, tr("The tag's TID was not read.")};
            out += tid;
            continue;
        }
        const QzelGlobal::EpcIdentity& id = decodedIdentity();
        if (!id.ok)
            return {false, {}, tr("The tag's EPC holds no GS1 identity for {%1}: %2").arg(name, id.reason)};

        QString value;
        QString missing;
        switch (field) {
        case Field::Uri:
            value = id.pureIdentity;
            break;
        case Field::TagUri:
            value = id.tagUri;
            break;
        case Field::Gtin:
            value = id.gtin;
            missing = tr("The tag holds no GTIN: it is not an SGTIN (header 0x%1, %2)");
            break;
        case Field::Serial:
            value = id.serial;
            missing = tr("The tag holds no serial: it is not an SGTIN, GRAI, GDTI or GID (header 0x%1, %2)");
            break;
        case Field::Sscc:
            value = id.sscc;
            missing = tr("The tag holds no SSCC: it is not an SSCC (header 0x%1, %2)");
            break;
        case Field::Gln:
            value = id.gln;
            missing = tr("The tag holds no GLN: it is not an SGLN (header 0x%1, %2)");
            break;
        case Field::Grai:
            value = id.grai;
            missing = tr("The tag holds no GRAI: it is not a GRAI (header 0x%1, %2)");
            break;
        case Field::Giai:
            value = id.giai;
            missing = tr("The tag holds no GIAI: it is not a GIAI (header 0x%1, %2)");
            break;
        case Field::Elements:
            value = id.elementString;
            missing = tr("The tag holds no GS1 element string: a %2 is no GS1 key (header 0x%1)");
            break;
        case Field::Epc:
        case Field::EpcHex:
        case Field::Tid:
            break;
        }
        if (value.isEmpty())
            return {false, {}, missing.arg(header(), id.scheme)};
        out += value;
    }
    return {true, out, {}};
}
