#include "EpcTestEncoder.h"
#include "QzelEpcDecoder.h"

#include <QRandomGenerator>
#include <QtTest>

using QzelGlobal::EpcIdentity;

// The decoder against the standard's worked examples, against an encoder of its own in both
// directions over random identities of every scheme, and against bits that are no valid EPC.
class tst_QzelEpcDecoder : public QObject
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void byteAlignedLength_data();
    void byteAlignedLength();
    void roundTrips_data();
    void roundTrips();
    void invalid_data();
    void invalid();
    void checkDigit_data();
    void checkDigit();
};

namespace {

// The key fields that are set, as "gtin=...;serial=...", in a fixed order.
QString keys(const EpcIdentity& id)
{
    const QList<QPair<const char*, QString>> fields = {
        {"gtin", id.gtin},
        {"sscc", id.sscc},
        {"gln", id.gln},
        {"extension", id.extension},
        {"grai", id.grai},
        {"giai", id.giai},
        {"gdti", id.gdti},
        {"serial", id.serial},
    };
    QStringList set;
    for (const auto& field : fields) {
        if (!field.second.isEmpty())
            set << QStringLiteral("%1=%2").arg(QLatin1String(field.first), field.second);
    }
    return set.join(QLatin1Char(';'));
}

// Bits put together field by field, for EPCs an encoder would refuse to make.
class Bits
{
public:
    // A field wider than 64 bits holds zeros above the value.
    Bits& add(quint64 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            m_bits.append(i < 64 && (value >> i) & 1 ? '1' : '0');
        return *this;
    }
    Bits& chars(const QByteArray& text)
    {
        for (const char c : text)
            add(uchar(c), 7);
        return *this;
    }
    QByteArray bytes(int count)
    {
        QByteArray result(count, '\0');
        for (int i = 0; i < m_bits.size() && i < count * 8; ++i) {
            if (m_bits.at(i) == '1')
                result[i / 8] = char(uchar(result.at(i / 8)) | (0x80 >> (i % 8)));
        }
        return result;
    }
    int size() const { return int(m_bits.size()); }

private:
    QByteArray m_bits;
};

// GS1 check digit, computed the long way round: weights 3 and 1 from the right.
bool hasValidCheckDigit(const QString& key)
{
    int sum = 0;
    for (int i = 0; i < key.size(); ++i) {
        const int fromRight = int(key.size()) - 1 - i;
        const int digit = key.at(i).digitValue();
        if (digit < 0)
            return false;
        sum += fromRight == 0 ? 0 : digit * (fromRight % 2 == 1 ? 3 : 1);
    }
    return (sum + key.back().digitValue()) % 10 == 0;
}

const char gs1Characters[] = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

QString randomDigits(QRandomGenerator& random, int count)
{
    QString digits;
    for (int i = 0; i < count; ++i)
        digits += QChar('0' + random.bounded(10));
    return digits;
}

// A number below 2^bits, written without leading zeros.
QString randomNumber(QRandomGenerator& random, int bits)
{
    const quint64 value = random.generate64() >> random.bounded(64);
    return QString::number(bits >= 64 ? value : value & ((quint64(1) << bits) - 1));
}

// 1 to maxChars characters of the GS1 set, escaped as in a URI.
QString randomText(QRandomGenerator& random, int maxChars)
{
    QString text;
    const int count = 1 + random.bounded(maxChars);
    for (int i = 0; i < count; ++i) {
        const char c = gs1Characters[random.bounded(int(sizeof(gs1Characters) - 1))];
        if (QByteArray("\"%&/<>?").contains(c))
            text += QStringLiteral("%%1").arg(int(c), 2, 16).toUpper();
        else
            text += QLatin1Char(c);
    }
    return text;
}

}   // namespace

void tst_QzelEpcDecoder::workedExamples_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("tagUri");
    QTest::addColumn<QString>("pureIdentity");
    QTest::addColumn<QString>("elementString");
    QTest::addColumn<QString>("keys");

    // The standard's own: the SGTIN-96 and SGTIN-198 of its annex, and the identities of its
    // chapter on the GS1 keys with their element strings; the binary of the others worked out by
    // hand and checked with a second, separately written encoder.
    QTest::newRow("SGTIN-96") << "3074257BF7194E4000001A85"
                              << "SGTIN-96" << 3 << "urn:epc:tag:sgtin-96:3.0614141.812345.6789"
                              << "urn:epc:id:sgtin:0614141.812345.6789"
                              << "(01) 80614141123458 (21) 6789"
                              << "gtin=80614141123458;serial=6789";
    QTest::newRow("SGTIN-198") << "3674257BF6B7A659B2C2BF100000000000000000000000000000"
                               << "SGTIN-198" << 3 << "urn:epc:tag:sgtin-198:3.0614141.712345.32a%2Fb"
                               << "urn:epc:id:sgtin:0614141.712345.32a%2Fb"
                               << "(01) 70614141123451 (21) 32a/b"
                               << "gtin=70614141123451;serial=32a/b";
    QTest::newRow("SSCC-96") << "3174257BF4499602D2000000"
                             << "SSCC-96" << 3 << "urn:epc:tag:sscc-96:3.0614141.1234567890"
                             << "urn:epc:id:sscc:0614141.1234567890"
                             << "(00) 106141412345678908"
                             << "sscc=106141412345678908";
    QTest::newRow("SGLN-96") << "3274257BF460720000000190"
                             << "SGLN-96" << 3 << "urn:epc:tag:sgln-96:3.0614141.12345.400"
                             << "urn:epc:id:sgln:0614141.12345.400"
                             << "(414) 0614141123452 (254) 400"
                             << "gln=0614141123452;extension=400";
    QTest::newRow("SGLN-96 without extension") << "3234257BF460720000000000"
                                               << "SGLN-96" << 1 << "urn:epc:tag:sgln-96:1.0614141.12345.0"
                                               << "urn:epc:id:sgln:0614141.12345.0"
                                               << "(414) 0614141123452"
                                               << "gln=0614141123452";
    QTest::newRow("SGLN-195") << "3974257BF46072CD9615F8800000000000000000000000000000"
                              << "SGLN-195" << 3 << "urn:epc:tag:sgln-195:3.0614141.12345.32a%2Fb"
                              << "urn:epc:id:sgln:0614141.12345.32a%2Fb"
                              << "(414) 0614141123452 (254) 32a/b"
                              << "gln=0614141123452;extension=32a/b";
    QTest::newRow("GRAI-96") << "3374257BF40C0E4000000190"
                             << "GRAI-96" << 3 << "urn:epc:tag:grai-96:3.0614141.12345.400"
                             << "urn:epc:id:grai:0614141.12345.400"
                             << "(8003) 00614141123452400"
                             << "grai=00614141123452400;serial=400";
    QTest::newRow("GRAI-170") << "3774257BF40C0E59B2C2BF1000000000000000000000"
                              << "GRAI-170" << 3 << "urn:epc:tag:grai-170:3.0614141.12345.32a%2Fb"
                              << "urn:epc:id:grai:0614141.12345.32a%2Fb"
                              << "(8003) 0061414112345232a/b"
                              << "grai=0061414112345232a/b;serial=32a/b";
    QTest::newRow("GIAI-96") << "3474257BF400000000BC6038"
                             << "GIAI-96" << 3 << "urn:epc:tag:giai-96:3.0614141.12345400"
                             << "urn:epc:id:giai:0614141.12345400"
                             << "(8004) 061414112345400"
                             << "giai=061414112345400";
    QTest::newRow("GIAI-202") << "3874257BF58B266D1AB460C00000000000000000000000000000"
                              << "GIAI-202" << 3 << "urn:epc:tag:giai-202:3.0614141.12345400"
                              << "urn:epc:id:giai:0614141.12345400"
                              << "(8004) 061414112345400"
                              << "giai=061414112345400";
    QTest::newRow("GDTI-96") << "2C74257BF460720000000190"
                             << "GDTI-96" << 3 << "urn:epc:tag:gdti-96:3.0614141.12345.400"
                             << "urn:epc:id:gdti:0614141.12345.400"
                             << "(253) 0614141123452400"
                             << "gdti=0614141123452400;serial=400";
    QTest::newRow("GID-96") << "355AB1C60003039000000190"
                            << "GID-96" << -1 << "urn:epc:tag:gid-96:95100000.12345.400"
                            << "urn:epc:id:gid:95100000.12345.400"
                            << ""
                            << "serial=400";
    // Worked out by hand: every character the URI escapes, and a serial that fills its field.
    QTest::newRow("SGTIN-198 escaped characters")
        << "3634257BF6B7A651254CBDE3E7E0000000000000000000000000"
        << "SGTIN-198" << 1 << "urn:epc:tag:sgtin-198:1.0614141.712345.%22%25%26%2F%3C%3E%3F"
        << "urn:epc:id:sgtin:0614141.712345.%22%25%26%2F%3C%3E%3F"
        << "(01) 70614141123451 (21) \"%&/<>?"
        << "gtin=70614141123451;serial=\"%&/<>?";
    QTest::newRow("SGTIN-198 serial of 20 characters")
        << "3615D09EE478903D7AF5EBD7AF5EBD7AF5EBD7AF5EBD7AF5E800"
        << "SGTIN-198" << 0 << "urn:epc:tag:sgtin-198:0.7612345.123456.zzzzzzzzzzzzzzzzzzzz"
        << "urn:epc:id:sgtin:7612345.123456.zzzzzzzzzzzzzzzzzzzz"
        << "(01) 17612345234561 (21) zzzzzzzzzzzzzzzzzzzz"
        << "gtin=17612345234561;serial=zzzzzzzzzzzzzzzzzzzz";
    QTest::newRow("SGTIN-96 partition 0, serial 0") << "30000000000005C000000000"
                                                    << "SGTIN-96" << 0 << "urn:epc:tag:sgtin-96:0.000000000001.7.0"
                                                    << "urn:epc:id:sgtin:000000000001.7.0"
                                                    << "(01) 70000000000016 (21) 0"
                                                    << "gtin=70000000000016;serial=0";
    QTest::newRow("GRAI-96 twelve-digit prefix: empty asset type")
        << "33E0393243F1640000000001"
        << "GRAI-96" << 7 << "urn:epc:tag:grai-96:7.061414112345..1"
        << "urn:epc:id:grai:061414112345..1"
        << "(8003) 006141411234521"
        << "grai=006141411234521;serial=1";
}

void tst_QzelEpcDecoder::workedExamples()
{
    QFETCH(QString, hex);
    QFETCH(QString, scheme);
    QFETCH(int, filter);
    QFETCH(QString, tagUri);
    QFETCH(QString, pureIdentity);
    QFETCH(QString, elementString);
    QFETCH(QString, keys);

    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // The test's encoder agrees with the example, so that the round trips below stand on it.
    QCOMPARE(EpcTestEncoder::encode(tagUri).toHex().toUpper(), bytes.toHex().toUpper());

    const EpcIdentity id = QzelEpcDecoder::decode(bytes);
    QVERIFY2(id.ok, qPrintable(id.reason));
    QCOMPARE(id.reason, QString());
    QCOMPARE(id.scheme, scheme);
    QCOMPARE(id.filter, filter);
    QCOMPARE(id.tagUri, tagUri);
    QCOMPARE(id.pureIdentity, pureIdentity);
    QCOMPARE(id.elementString, elementString);
    QCOMPARE(::keys(id), keys);
}

void tst_QzelEpcDecoder::byteAlignedLength_data()
{
    QTest::addColumn<QString>("tagUri");
    QTest::newRow("SGTIN-198") << "urn:epc:tag:sgtin-198:3.0614141.712345.32a%2Fb";
    QTest::newRow("SGLN-195") << "urn:epc:tag:sgln-195:3.0614141.12345.32a%2Fb";
}

// The long schemes whose bits end in the first byte of a word, given without that word's
// second byte, decode the same.
void tst_QzelEpcDecoder::byteAlignedLength()
{
    QFETCH(QString, tagUri);
    QByteArray bytes = EpcTestEncoder::encode(tagUri);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(bytes.back(), '\0');
    bytes.chop(1);
    const EpcIdentity id = QzelEpcDecoder::decode(bytes);
    QVERIFY2(id.ok, qPrintable(id.reason));
    QCOMPARE(id.tagUri, tagUri);
}

void tst_QzelEpcDecoder::roundTrips_data()
{
    QTest::addColumn<QString>("scheme");
    for (const char* scheme : {"sgtin-96", "sgtin-198", "sscc-96", "sgln-96", "sgln-195", "grai-96", "grai-170",
             "giai-96", "giai-202", "gdti-96", "gid-96"})
        QTest::newRow(scheme) << QString::fromLatin1(scheme);
}

// Random identities of the scheme, every company prefix length: encoded by the test's encoder,
// decoded back to the same URIs, with key fields of valid check digits.
void tst_QzelEpcDecoder::roundTrips()
{
    QFETCH(QString, scheme);
    QRandomGenerator random(0x5eed + qHash(scheme));
    const QString base = scheme.section(QLatin1Char('-'), 0, 0);
    for (int i = 0; i < 3000; ++i) {
        const int companyDigits = 6 + i % 7;
        const QString company = randomDigits(random, companyDigits);
        QString body;
        if (base == QLatin1String("gid")) {
            body = QStringLiteral("%1.%2.%3")
                       .arg(randomNumber(random, 28), randomNumber(random, 24), randomNumber(random, 36));
        } else if (base == QLatin1String("sgtin")) {
            body = company + '.' + randomDigits(random, 13 - companyDigits) + '.'
                + (scheme == QLatin1String("sgtin-96") ? randomNumber(random, 38) : randomText(random, 20));
        } else if (base == QLatin1String("sscc")) {
            body = company + '.' + randomDigits(random, 17 - companyDigits);
        } else if (base == QLatin1String("sgln")) {
            body = company + '.' + randomDigits(random, 12 - companyDigits) + '.'
                + (scheme == QLatin1String("sgln-96") ? randomNumber(random, 41) : randomText(random, 20));
        } else if (base == QLatin1String("grai")) {
            body = company + '.' + randomDigits(random, 12 - companyDigits) + '.'
                + (scheme == QLatin1String("grai-96") ? randomNumber(random, 38) : randomText(random, 16));
        } else if (base == QLatin1String("giai")) {
            static const int referenceBits[] = {42, 45, 48, 52, 55, 58, 62};
            body = company + '.'
                + (scheme == QLatin1String("giai-96") ? randomNumber(random, referenceBits[12 - companyDigits])
                                                      : randomText(random, 30 - companyDigits));
        } else {
            body = company + '.' + randomDigits(random, 12 - companyDigits) + '.' + randomNumber(random, 41);
        }
        const int filter = random.bounded(8);
        const QString tagUri = base == QLatin1String("gid")
            ? QStringLiteral("urn:epc:tag:gid-96:") + body
            : QStringLiteral("urn:epc:tag:%1:%2.%3").arg(scheme).arg(filter).arg(body);
        const QByteArray bytes = EpcTestEncoder::encode(tagUri);
        QVERIFY2(!bytes.isEmpty(), qPrintable(tagUri));

        const EpcIdentity id = QzelEpcDecoder::decode(bytes);
        QVERIFY2(id.ok, qPrintable(tagUri + QStringLiteral(": ") + id.reason));
        QCOMPARE(id.tagUri, tagUri);
        QCOMPARE(id.pureIdentity, QStringLiteral("urn:epc:id:%1:%2").arg(base, body));
        QCOMPARE(id.scheme, scheme.toUpper());
        QCOMPARE(id.filter, base == QLatin1String("gid") ? -1 : filter);
        for (const QString& key : {id.gtin, id.sscc, id.gln}) {
            if (!key.isEmpty())
                QVERIFY2(hasValidCheckDigit(key), qPrintable(key));
        }
        if (!id.gtin.isEmpty())
            QCOMPARE(id.gtin.size(), 14);
        if (!id.sscc.isEmpty())
            QCOMPARE(id.sscc.size(), 18);
        if (!id.grai.isEmpty())
            QVERIFY(hasValidCheckDigit(id.grai.left(14)) && id.grai.mid(14) == id.serial);
        if (!id.gdti.isEmpty())
            QVERIFY(hasValidCheckDigit(id.gdti.left(13)) && id.gdti.mid(13) == id.serial);
        // The element string holds the characters themselves, the URI their escapes.
        if (!id.serial.isEmpty() && base != QLatin1String("gid"))
            QVERIFY2(id.elementString.endsWith(id.serial), qPrintable(id.elementString));
    }
}

void tst_QzelEpcDecoder::invalid_data()
{
    QTest::addColumn<QByteArray>("epc");
    QTest::addColumn<QString>("reason");

    const QByteArray example = QByteArray::fromHex("3074257BF7194E4000001A85");
    QTest::newRow("nothing") << QByteArray() << "not a valid EPC: it has no bits";
    QTest::newRow("unprogrammed") << QByteArray(12, '\0')
                                  << "not a valid EPC: header 0x00 is none of SGTIN-96, SGTIN-198, SSCC-96, SGLN-96, "
                                     "SGLN-195, GRAI-96, GRAI-170, GIAI-96, GIAI-202, GDTI-96, GID-96";
    QTest::newRow("header FF") << QByteArray(12, '\xFF') << "not a valid EPC: header 0xFF is none of SGTIN-96,";
    QTest::newRow("GSRN-96") << QByteArray("\x2D").append(QByteArray(11, '\0'))
                             << "not a valid EPC of the decoded schemes: header 0x2D is GSRN-96, which is not decoded";
    QTest::newRow("96 bits short") << example.left(11)
                                   << "not a valid SGTIN-96: it has 96 bits (12 bytes), not 11 bytes";
    QTest::newRow("96 bits long") << example + QByteArray(2, '\0')
                                  << "not a valid SGTIN-96: it has 96 bits (12 bytes), not 14 bytes";
    QTest::newRow("198 bits short") << QByteArray("\x36").append(QByteArray(23, '\0'))
                                    << "not a valid SGTIN-198: it has 198 bits (25 or 26 bytes), not 24 bytes";
    QTest::newRow("partition 7") << Bits().add(0x30, 8).add(3, 3).add(7, 3).add(1, 82).bytes(12)
                                 << "not a valid SGTIN-96: partition 7 is out of range (0 to 6)";
    QTest::newRow("company prefix of 13 digits")
        << Bits().add(0x30, 8).add(3, 3).add(0, 3).add(1000000000000ull, 40).add(1, 4).add(1, 38).bytes(12)
        << "not a valid SGTIN-96: the GS1 Company Prefix 1000000000000 is larger than 999999999999 (partition 0)";
    QTest::newRow("item reference of 2 digits")
        << Bits().add(0x30, 8).add(3, 3).add(0, 3).add(614141, 40).add(10, 4).add(1, 38).bytes(12)
        << "not a valid SGTIN-96: the item reference 10 is larger than 9 (partition 0)";
    QTest::newRow("SSCC serial reference of 12 digits")
        << Bits().add(0x31, 8).add(0, 3).add(6, 3).add(614141, 20).add(100000000000ull, 38).bytes(12)
        << "not a valid SSCC-96: the serial reference 100000000000 is larger than 99999999999 (partition 6)";
    QTest::newRow("location reference without digits")
        << Bits().add(0x32, 8).add(3, 3).add(0, 3).add(614141, 40).add(1, 1).add(400, 41).bytes(12)
        << "not a valid SGLN-96: the location reference must be 0 with partition 0, not 1";
    QTest::newRow("asset type without digits")
        << Bits().add(0x33, 8).add(3, 3).add(0, 3).add(614141, 40).add(3, 4).add(400, 38).bytes(12)
        << "not a valid GRAI-96: the asset type must be 0 with partition 0, not 3";
    QTest::newRow("SSCC unallocated bits") << QByteArray::fromHex(
        "3174257BF4499602D2000001") << "not a valid SSCC-96: its last 24 bits, which are not allocated, are not zero";
    const auto sgtin198 = [] { return Bits().add(0x36, 8).add(3, 3).add(5, 3).add(614141, 24).add(712345, 20); };
    QTest::newRow("serial with #")
        << sgtin198().chars("32#b").bytes(26)
        << "not a valid SGTIN-198: the serial holds the character 0x23, which is not in the GS1 set of 82 characters";
    QTest::newRow("serial with a space") << sgtin198().chars("32 b").bytes(26)
                                         << "the serial holds the character 0x20, which is not in the GS1 set";
    QTest::newRow("serial with @") << sgtin198().chars("@").bytes(26) << "the serial holds the character 0x40";
    QTest::newRow("serial with DEL") << sgtin198().chars("a\x7F").bytes(26) << "the serial holds the character 0x7f";
    QTest::newRow("serial empty") << sgtin198().bytes(26) << "not a valid SGTIN-198: the serial is empty";
    QTest::newRow("bits after the serial's end") << sgtin198().chars("A").add(0, 7).chars("B").bytes(
        26) << "not a valid SGTIN-198: the serial \"A\" is followed by bits that are not zero";
    QTest::newRow("last serial bit after a zero character") << sgtin198().chars("A").add(0, 132).add(1, 1).bytes(
        26) << "not a valid SGTIN-198: the serial \"A\" is followed by bits that are not zero";
    QTest::newRow("SGLN-195 extension with ~")
        << Bits().add(0x39, 8).add(3, 3).add(5, 3).add(614141, 24).add(12345, 17).chars("~").bytes(26)
        << "not a valid SGLN-195: the extension holds the character 0x7e";
    QTest::newRow("GRAI-170 serial with \\")
        << Bits().add(0x37, 8).add(3, 3).add(5, 3).add(614141, 24).add(12345, 20).chars("a\\").bytes(22)
        << "not a valid GRAI-170: the serial holds the character 0x5c";
    const auto giai202 = [] { return Bits().add(0x38, 8).add(3, 3).add(0, 3).add(614141, 40); };
    QTest::newRow("GIAI-202 asset reference of 19 characters")
        << giai202().chars("ABCDEFGHIJKLMNOPQRS").bytes(26)
        << "not a valid GIAI-202: the individual asset reference has more than 18 characters";
    QTest::newRow("GIAI-202 bit after 18 characters")
        << giai202().chars("ABCDEFGHIJKLMNOPQR").add(0, 21).add(1, 1).bytes(26)
        << "not a valid GIAI-202: the individual asset reference \"ABCDEFGHIJKLMNOPQR\" is followed by bits that are "
           "not zero";
    QByteArray padded = QByteArray::fromHex("3674257BF6B7A659B2C2BF100000000000000000000000000001");
    QTest::newRow("padding after 198 bits")
        << padded << "not a valid SGTIN-198: the padding after its 198 bits is not zero";
}

void tst_QzelEpcDecoder::invalid()
{
    QFETCH(QByteArray, epc);
    QFETCH(QString, reason);

    const EpcIdentity id = QzelEpcDecoder::decode(epc);
    QVERIFY(!id.ok);
    QVERIFY2(id.reason.contains(reason), qPrintable(id.reason));
    // No half result beside the reason.
    QCOMPARE(id.scheme, QString());
    QCOMPARE(id.pureIdentity, QString());
    QCOMPARE(id.tagUri, QString());
    QCOMPARE(id.elementString, QString());
    QCOMPARE(keys(id), QString());
    QCOMPARE(id.filter, -1);
}

void tst_QzelEpcDecoder::checkDigit_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QChar>("check");
    QTest::newRow("GTIN-14 of the SGTIN example") << "8061414112345" << QChar('8');
    QTest::newRow("GLN") << "061414112345" << QChar('2');
    QTest::newRow("SSCC") << "10614141234567890" << QChar('8');
    QTest::newRow("GTIN-13 of the General Specifications") << "629104150021" << QChar('3');
    QTest::newRow("sum a multiple of 10") << "0000000000000" << QChar('0');
}

void tst_QzelEpcDecoder::checkDigit()
{
    QFETCH(QString, digits);
    QFETCH(QChar, check);
    QCOMPARE(QzelEpcDecoder::checkDigit(digits), check);
}

QTEST_GUILESS_MAIN(tst_QzelEpcDecoder)
#include "tst_QzelEpcDecoder.moc"
