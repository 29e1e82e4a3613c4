#ifndef EPCTESTENCODER_H
#define EPCTESTENCODER_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The other direction, written apart from the decoder for the tests: an EPC tag URI
// (urn:epc:tag:sgtin-96:3.0614141.812345.6789) into its bits, padded with zero bits to whole
// 16-bit words as a tag's EPC bank holds them. The split between company prefix and reference
// comes from the prefix's digits, as the standard's encoding does. Empty when the URI cannot be
// encoded; numeric serials with leading zeros cannot.
class EpcTestEncoder
{
public:
    static QByteArray encode(const QString& tagUri)
    {
        const QString prefix = QStringLiteral("urn:epc:tag:");
        if (!tagUri.startsWith(prefix))
            return QByteArray();
        const QString rest = tagUri.mid(prefix.size());
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return QByteArray();
        const QString scheme = rest.left(colon);
        const QString body = rest.mid(colon + 1);

        EpcTestEncoder e;
        if (scheme == QLatin1String("gid-96")) {
            const QStringList parts = components(body, 3);
            if (parts.size() != 3)
                return QByteArray();
            e.put(0x35, 8);
            if (!e.number(parts[0], 28) || !e.number(parts[1], 24) || !e.number(parts[2], 36))
                return QByteArray();
            return e.finish(96);
        }

        struct Layout
        {
            const char* name;
            int header;
            int bits;
            int referenceTotal;    // company prefix + reference bits
            int referenceDigits;   // company prefix + reference digits; 0: a string reference
            int serialBits;        // 0: none
            bool serialIsString;
            int trailingZeros;
        };
        static const Layout layouts[] = {
            {"sgtin-96", 0x30, 96, 44, 13, 38, false, 0},
            {"sgtin-198", 0x36, 198, 44, 13, 140, true, 0},
            {"sscc-96", 0x31, 96, 58, 17, 0, false, 24},
            {"sgln-96", 0x32, 96, 41, 12, 41, false, 0},
            {"sgln-195", 0x39, 195, 41, 12, 140, true, 0},
            {"grai-96", 0x33, 96, 44, 12, 38, false, 0},
            {"grai-170", 0x37, 170, 44, 12, 112, true, 0},
            {"giai-96", 0x34, 96, 82, 0, 0, false, 0},
            {"giai-202", 0x38, 202, 188, 0, 0, true, 0},
            {"gdti-96", 0x2C, 96, 41, 12, 41, false, 0},
        };
        const Layout* layout = nullptr;
        for (const Layout& candidate : layouts) {
            if (scheme == QLatin1String(candidate.name))
                layout = &candidate;
        }
        if (!layout)
            return QByteArray();
        // The last component may hold dots of its own.
        const int expectedParts = layout->serialBits > 0 ? 4 : 3;
        const QStringList parts = components(body, expectedParts);
        if (parts.size() != expectedParts)
            return QByteArray();

        const QString& filter = parts[0];
        const QString& company = parts[1];
        const QString& reference = parts[2];
        const int partition = 12 - int(company.size());
        // Company prefix bits by its digits, 12 down to 6.
        static const int companyBits[] = {40, 37, 34, 30, 27, 24, 20};
        if (partition < 0 || partition > 6 || filter.size() != 1)
            return QByteArray();
        const int referenceBits = layout->referenceTotal - companyBits[partition];
        e.put(layout->header, 8);
        if (!e.number(filter, 3))
            return QByteArray();
        e.put(partition, 3);
        if (!e.digits(company, companyBits[partition]))
            return QByteArray();
        if (layout->referenceDigits > 0) {
            if (company.size() + reference.size() != layout->referenceDigits || !e.digits(reference, referenceBits))
                return QByteArray();
        } else if (layout->serialIsString) {
            if (!e.string(reference, referenceBits, 30 - int(company.size())))
                return QByteArray();
        } else if (!e.number(reference, referenceBits) || company.size() + reference.size() > 25) {
            return QByteArray();
        }
        if (layout->serialBits > 0) {
            const bool ok = layout->serialIsString ? e.string(parts[3], layout->serialBits, layout->serialBits / 7)
                                                   : e.number(parts[3], layout->serialBits);
            if (!ok)
                return QByteArray();
        }
        e.put(0, layout->trailingZeros);
        return e.finish(layout->bits);
    }

private:
    static QStringList components(const QString& body, int count)
    {
        QStringList parts;
        int from = 0;
        for (int i = 0; i < count - 1; ++i) {
            const int dot = int(body.indexOf(QLatin1Char('.'), from));
            if (dot < 0)
                return parts;
            parts << body.mid(from, dot - from);
            from = dot + 1;
        }
        parts << body.mid(from);
        return parts;
    }

    // Fields wider than 64 bits (padding) hold zeros above the value.
    void put(quint64 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            m_bits.append(i < 64 && (value >> i) & 1 ? '1' : '0');
    }

    // Digits kept as they are, leading zeros included, as an integer of `bits` bits.
    bool digits(const QString& text, int bits)
    {
        for (const QChar c : text) {
            if (!c.isDigit())
                return false;
        }
        const quint64 value = text.isEmpty() ? 0 : text.toULongLong();
        if (bits < 64 && value >> bits)
            return false;
        put(value, bits);
        return true;
    }

    // A number as the standard writes one: no leading zeros unless it is 0.
    bool number(const QString& text, int bits)
    {
        if (text.isEmpty() || (text.size() > 1 && text.at(0) == QLatin1Char('0')))
            return false;
        return digits(text, bits);
    }

    // Characters of the GS1 set, %xx escapes undone, 7 bits each, zero bits after them.
    bool string(const QString& text, int bits, int maxChars)
    {
        QByteArray chars;
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('%')) {
                bool ok = false;
                chars.append(char(text.mid(i + 1, 2).toInt(&ok, 16)));
                if (!ok || text.mid(i + 1, 2).size() != 2)
                    return false;
                i += 2;
            } else {
                chars.append(text.at(i).toLatin1());
            }
        }
        if (chars.isEmpty() || chars.size() > maxChars || chars.size() * 7 > bits)
            return false;
        for (const char c : std::as_const(chars))
            put(uchar(c), 7);
        put(0, bits - int(chars.size()) * 7);
        return true;
    }

    QByteArray finish(int totalBits)
    {
        if (m_bits.size() != totalBits)
            return QByteArray();
        while (m_bits.size() % 16)
            m_bits.append('0');
        QByteArray bytes;
        for (int i = 0; i < m_bits.size(); i += 8)
            bytes.append(char(m_bits.mid(i, 8).toUInt(nullptr, 2)));
        return bytes;
    }

    QByteArray m_bits;
};

#endif   // EPCTESTENCODER_H
