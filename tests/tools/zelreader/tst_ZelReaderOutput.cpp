#include "QzelReaderGlobal.h"
#include "QzelSerialPortInfo.h"
#include "QzelTagReadEvent.h"
#include "QzelZelProtocol.h"
#include "ZelReaderOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QtTest>

Q_DECLARE_METATYPE(QzelGlobal::EpcIdentity)

class tst_ZelReaderOutput : public QObject
{
    Q_OBJECT

private slots:
    void tagLines_data();
    void tagLines();
    void portLines();
    void identityJson();
    void identityText();
    void valueLines();
    void epcIdentityLines_data();
    void epcIdentityLines();
    void failureMessages_data();
    void failureMessages();

private:
    static QJsonObject parseOneLine(const QString& output);
};

QJsonObject tst_ZelReaderOutput::parseOneLine(const QString& output)
{
    // One object, compact, one line.
    if (!output.endsWith(QLatin1Char('\n')) || output.count(QLatin1Char('\n')) != 1)
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

void tst_ZelReaderOutput::tagLines_data()
{
    QTest::addColumn<bool>("hasRssi");
    QTest::addColumn<QByteArray>("rssi");
    QTest::addColumn<bool>("hasAntenna");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    QTest::newRow("id only") << false << QByteArray() << false << "30-08-33-B2"
                             << R"({"tagId":"30-08-33-B2"})";
    QTest::newRow("rssi and antenna") << true << QByteArray::fromHex("640a20") << true
                                      << "30-08-33-B2  rssi 100%  antenna 2"
                                      << R"({"antennaId":2,"rssi":100,"tagId":"30-08-33-B2"})";
    // A reader that flags RSSI but delivers no bytes has no percentage to show.
    QTest::newRow("empty rssi") << true << QByteArray() << false << "30-08-33-B2"
                                << R"({"tagId":"30-08-33-B2"})";
    QTest::newRow("rssi above 127 stays unsigned") << true << QByteArray::fromHex("c8") << false
                                                   << "30-08-33-B2  rssi 200%"
                                                   << R"({"rssi":200,"tagId":"30-08-33-B2"})";
}

void tst_ZelReaderOutput::tagLines()
{
    QFETCH(bool, hasRssi);
    QFETCH(QByteArray, rssi);
    QFETCH(bool, hasAntenna);
    QFETCH(QString, text);
    QFETCH(QString, json);

    QzelGlobal::TagReadEvent tag;
    tag.tagIdBytes = QByteArray::fromHex("300833b2");
    tag.tagId = QzelGlobal::bytesToString(tag.tagIdBytes);
    if (hasRssi)
        tag.rssi = rssi;
    if (hasAntenna)
        tag.antennaId = 2;

    QString textOut;
    QTextStream textStream(&textOut);
    ZelReaderOutput(&textStream, false).tag(tag);
    QCOMPARE(textOut, text + QLatin1Char('\n'));

    QString jsonOut;
    QTextStream jsonStream(&jsonOut);
    ZelReaderOutput(&jsonStream, true).tag(tag);
    QCOMPARE(jsonOut, json + QLatin1Char('\n'));
}

void tst_ZelReaderOutput::portLines()
{
    const QzelSerialPortInfo reader(QStringLiteral("/dev/pts/7"), QString(), QStringLiteral("zel-reader-sim"),
                                    QStringLiteral("virtual"), QzelZel::UsbVendorId, QzelZel::UsbProductId);
    const QzelSerialPortInfo other(QStringLiteral("/dev/ttyS0"), QString(), QString(), QString(), 0, 0);

    QString text;
    QTextStream stream(&text);
    ZelReaderOutput output(&stream, false);
    output.port(reader, true);
    output.port(other, false);
    QCOMPARE(text, QStringLiteral("/dev/pts/7  1325:c02a  zel-reader-sim  [Zelmont reader]\n"
                                  "/dev/ttyS0  0000:0000  /dev/ttyS0\n"));

    QString json;
    QTextStream jsonStream(&json);
    ZelReaderOutput(&jsonStream, true).port(reader, true);
    const QJsonObject object = parseOneLine(json);
    QCOMPARE(object.value(QStringLiteral("portName")).toString(), QStringLiteral("/dev/pts/7"));
    QCOMPARE(object.value(QStringLiteral("vendorID")).toInt(), QzelZel::UsbVendorId);
    QCOMPARE(object.value(QStringLiteral("productID")).toInt(), QzelZel::UsbProductId);
    QCOMPARE(object.value(QStringLiteral("friendName")).toString(), QStringLiteral("zel-reader-sim"));
    QCOMPARE(object.value(QStringLiteral("isReader")).toBool(), true);
}

static ZelReaderIdentity sampleIdentity()
{
    ZelReaderIdentity identity;
    identity.readerId = QStringLiteral("DOV RM1 - 00-00-00-2a @ /dev/pts/7");
    identity.serialNumber = QStringLiteral("00-00-00-2a");
    identity.readerType = 0x80000001u;
    identity.readerTypeString = QStringLiteral("80-00-00-01");
    identity.readerTypeText = QStringLiteral("DOV RM1");
    identity.hardwareRevisionString = QStringLiteral("Rev. 3");
    identity.softwareRevisionString = QStringLiteral("Appl - v01.02 Kernel - v01.03");
    identity.bootloaderRevisionString = QStringLiteral("v01.00");
    identity.currentSystem = 1;
    identity.currentSystemString = QStringLiteral("Firmware");
    identity.antennaCount = 1;
    identity.readerName = QStringLiteral("Desk \"A\"");
    identity.readerLocation = QString();
    identity.tagType = 1;
    return identity;
}

void tst_ZelReaderOutput::identityJson()
{
    QString json;
    QTextStream stream(&json);
    ZelReaderOutput(&stream, true).identity(sampleIdentity());
    const QJsonObject object = parseOneLine(json);
    QVERIFY2(!object.isEmpty(), qPrintable(json));
    QCOMPARE(object.value(QStringLiteral("readerId")).toString(), QStringLiteral("DOV RM1 - 00-00-00-2a @ /dev/pts/7"));
    QCOMPARE(object.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("00-00-00-2a"));
    // The type word needs all 32 bits.
    QCOMPARE(object.value(QStringLiteral("readerType")).toDouble(), double(0x80000001u));
    QCOMPARE(object.value(QStringLiteral("readerTypeText")).toString(), QStringLiteral("DOV RM1"));
    QCOMPARE(object.value(QStringLiteral("softwareRevisionString")).toString(),
             QStringLiteral("Appl - v01.02 Kernel - v01.03"));
    QCOMPARE(object.value(QStringLiteral("readerName")).toString(), QStringLiteral("Desk \"A\""));
    QCOMPARE(object.value(QStringLiteral("readerLocation")).toString(), QString());
    QCOMPARE(object.value(QStringLiteral("antennaCount")).toInt(), 1);
    QCOMPARE(object.value(QStringLiteral("currentSystem")).toInt(), 1);
    QCOMPARE(object.value(QStringLiteral("tagType")).toInt(), 1);
}

void tst_ZelReaderOutput::identityText()
{
    QString text;
    QTextStream stream(&text);
    ZelReaderOutput(&stream, false).identity(sampleIdentity());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.at(0), QStringLiteral("Reader id:           DOV RM1 - 00-00-00-2a @ /dev/pts/7"));
    QCOMPARE(lines.at(2), QStringLiteral("Reader type:         80-00-00-01 (DOV RM1)"));
    QCOMPARE(lines.at(6), QStringLiteral("Current system:      Firmware"));
    QCOMPARE(lines.at(7), QStringLiteral("Antennas:            1"));
}

void tst_ZelReaderOutput::valueLines()
{
    QString text;
    QTextStream stream(&text);
    ZelReaderOutput output(&stream, false);
    output.attenuation(300, 20);
    output.tagMemory(QStringLiteral("30-08"), 1, 2, QByteArray::fromHex("e2003412"));
    output.gpio(0x0F);
    output.param(18, QByteArray::fromHex("0a"));
    QCOMPARE(text, QStringLiteral("Maximum attenuation: 300\n"
                                  "Current attenuation: 20\n"
                                  "E2003412\n"
                                  "0x0000000f\n"
                                  "0A\n"));

    QString json;
    QTextStream jsonStream(&json);
    ZelReaderOutput jsonOutput(&jsonStream, true);
    jsonOutput.attenuation(300, 20);
    jsonOutput.tagMemory(QStringLiteral("30-08"), 1, 2, QByteArray::fromHex("e2003412"));
    jsonOutput.gpio(0xFFFFFFFFu);
    jsonOutput.param(18, QByteArray::fromHex("0a"));
    QCOMPARE(json, QStringLiteral("{\"currentAttenuation\":20,\"maxAttenuation\":300}\n"
                                  "{\"memAddr\":2,\"memBank\":1,\"memData\":\"E2003412\",\"tagId\":\"30-08\"}\n"
                                  "{\"gpioValues\":4294967295}\n"
                                  "{\"address\":18,\"value\":\"0A\"}\n"));
}

void tst_ZelReaderOutput::epcIdentityLines_data()
{
    QTest::addColumn<QzelGlobal::EpcIdentity>("identity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    QzelGlobal::EpcIdentity sgtin;
    sgtin.ok = true;
    sgtin.scheme = QStringLiteral("SGTIN-198");
    sgtin.filter = 0;
    sgtin.pureIdentity = QStringLiteral("urn:epc:id:sgtin:0614141.712345.32a%2Fb");
    sgtin.tagUri = QStringLiteral("urn:epc:tag:sgtin-198:0.0614141.712345.32a%2Fb");
    sgtin.elementString = QStringLiteral("(01) 70614141123451 (21) 32a/b");
    sgtin.gtin = QStringLiteral("70614141123451");
    sgtin.serial = QStringLiteral("32a/b");
    QTest::newRow("SGTIN: filter 0 is shown") << sgtin
        << "Scheme:              SGTIN-198\n"
           "Filter:              0\n"
           "Pure identity:       urn:epc:id:sgtin:0614141.712345.32a%2Fb\n"
           "Tag URI:             urn:epc:tag:sgtin-198:0.0614141.712345.32a%2Fb\n"
           "Element string:      (01) 70614141123451 (21) 32a/b\n"
           "GTIN:                70614141123451\n"
           "Serial:              32a/b\n"
        << R"({"elementString":"(01) 70614141123451 (21) 32a/b","filter":0,"gtin":"70614141123451",)"
           R"("pureIdentity":"urn:epc:id:sgtin:0614141.712345.32a%2Fb","scheme":"SGTIN-198","serial":"32a/b",)"
           R"("tagUri":"urn:epc:tag:sgtin-198:0.0614141.712345.32a%2Fb"})" "\n";

    QzelGlobal::EpcIdentity gid;
    gid.ok = true;
    gid.scheme = QStringLiteral("GID-96");
    gid.pureIdentity = QStringLiteral("urn:epc:id:gid:95100000.12345.400");
    gid.tagUri = QStringLiteral("urn:epc:tag:gid-96:95100000.12345.400");
    gid.serial = QStringLiteral("400");
    QTest::newRow("GID: no filter, no element string") << gid
        << "Scheme:              GID-96\n"
           "Pure identity:       urn:epc:id:gid:95100000.12345.400\n"
           "Tag URI:             urn:epc:tag:gid-96:95100000.12345.400\n"
           "Serial:              400\n"
        << R"({"pureIdentity":"urn:epc:id:gid:95100000.12345.400","scheme":"GID-96","serial":"400",)"
           R"("tagUri":"urn:epc:tag:gid-96:95100000.12345.400"})" "\n";

    QzelGlobal::EpcIdentity sgln;
    sgln.ok = true;
    sgln.scheme = QStringLiteral("SGLN-96");
    sgln.filter = 3;
    sgln.pureIdentity = QStringLiteral("urn:epc:id:sgln:0614141.12345.400");
    sgln.tagUri = QStringLiteral("urn:epc:tag:sgln-96:3.0614141.12345.400");
    sgln.elementString = QStringLiteral("(414) 0614141123452 (254) 400");
    sgln.gln = QStringLiteral("0614141123452");
    sgln.extension = QStringLiteral("400");
    QTest::newRow("SGLN") << sgln
        << "Scheme:              SGLN-96\n"
           "Filter:              3\n"
           "Pure identity:       urn:epc:id:sgln:0614141.12345.400\n"
           "Tag URI:             urn:epc:tag:sgln-96:3.0614141.12345.400\n"
           "Element string:      (414) 0614141123452 (254) 400\n"
           "GLN:                 0614141123452\n"
           "Extension:           400\n"
        << R"({"elementString":"(414) 0614141123452 (254) 400","extension":"400","filter":3,"gln":"0614141123452",)"
           R"("pureIdentity":"urn:epc:id:sgln:0614141.12345.400","scheme":"SGLN-96",)"
           R"("tagUri":"urn:epc:tag:sgln-96:3.0614141.12345.400"})" "\n";
}

void tst_ZelReaderOutput::epcIdentityLines()
{
    QFETCH(QzelGlobal::EpcIdentity, identity);
    QFETCH(QString, text);
    QFETCH(QString, json);

    QString out;
    QTextStream stream(&out);
    ZelReaderOutput(&stream, false).epcIdentity(identity);
    QCOMPARE(out, text);

    QString jsonOut;
    QTextStream jsonStream(&jsonOut);
    ZelReaderOutput(&jsonStream, true).epcIdentity(identity);
    QCOMPARE(jsonOut, json);
}

void tst_ZelReaderOutput::failureMessages_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("error") << int(QzelGlobal::RES_ERROR)
                           << "param get failed: RES_ERROR (the reader answered with an error, or the "
                              "request could not be sent)";
    QTest::newRow("comm") << int(QzelGlobal::RES_COMMERROR)
                          << "param get failed: RES_COMMERROR (the connection to the reader is gone)";
    QTest::newRow("no response") << int(QzelGlobal::RES_NORESPONSE)
                                 << "param get failed: RES_NORESPONSE (the reader did not answer in time)";
    QTest::newRow("n/a") << int(QzelGlobal::RES_NA) << "param get failed: RES_NA (not available on this reader)";
    QTest::newRow("A0") << int(QzelGlobal::RES_TAG_A0)
                        << "param get failed: RES_TAG_A0 (the tag operation failed with reader status 0xA0)";
    QTest::newRow("A3") << int(QzelGlobal::RES_TAG_A3)
                        << "param get failed: RES_TAG_A3 (the tag operation failed with reader status 0xA3)";
    QTest::newRow("A4") << int(QzelGlobal::RES_TAG_A4)
                        << "param get failed: RES_TAG_A4 (the tag operation failed with reader status 0xA4)";
    QTest::newRow("unknown") << 42 << "param get failed: 42 (unexpected result)";
}

void tst_ZelReaderOutput::failureMessages()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    QCOMPARE(ZelReaderOutput::failureMessage(QStringLiteral("param get"), result), message);
}

QTEST_APPLESS_MAIN(tst_ZelReaderOutput)
#include "tst_ZelReaderOutput.moc"
