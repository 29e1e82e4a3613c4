/*
 * Checks what the specialised reader classes add to an ordinary reader: decoding of application
 * data and reports, signal strength conversion, state names and tag commands. A helper gives the
 * simulator a type word, adds the reader through the manager and casts it to the expected class.
 * Tests then either call a decoder or slot directly, or let the simulator send an interrupt and
 * watch the reader's signals. The commands of the add are cleared first, so command counts cover
 * only what the test itself causes.
 */
#include "QzelZelDovI2CtoUARTbridgeReader.h"
#include "QzelZelDovPelrinReader.h"
#include "QzelZelWexDirectModeReader.h"
#include "QzelZelWexReader.h"
#include "SimReaderBench.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace QzelGlobal;
using namespace readertest;

namespace {
QByteArray hex(const char* text)
{
    // fromHex() skips characters that are not hex digits, so the spaces in the literals below only
    // separate fields for the eye.
    return QByteArray::fromHex(QByteArray(text));
}

// The class is chosen from these words while the reader is being added. The top byte gives the
// family and the low byte the variant, so 0x02000000 and 0x02000003 lead to different classes of
// one family.
constexpr quint32 PelrinType = 0x80000011;
constexpr quint32 BridgeType = 0x80000012;
constexpr quint32 WexRm1Type = 0x01000000;
constexpr quint32 WexRm2Type = 0x02000000;
constexpr quint32 DirectModeType = 0x02000003;
} // namespace

class tst_QzelReaderVariants : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimReaderBench> bench;

    // Returns null if the add fails or if the created reader is not of the class asked for, so
    // each caller verifies the pointer before using it. The reader belongs to the manager and must
    // not be deleted by the test.
    template <typename Reader>
    Reader* readerOfType(quint32 type)
    {
        bench->sim->setReaderType(type);
        if (bench->addPipeReader() != READER_OK)
            return nullptr;
        // Drops the commands recorded during initialisation; without this, tests that expect
        // exactly one frame would count those too.
        bench->sim->clearReceived();
        return qobject_cast<Reader*>(bench->onlyReader());
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void pelrinTemperature_data();
    void pelrinTemperature();
    void bridgeReports_data();
    void bridgeReports();
    void bridgeReportsArriveAsInterrupts();
    void directModeMessages_data();
    void directModeMessages();
    void directModeDecoders();

    void wexRssi_data();
    void wexRssi();
    void wexStateNames_data();
    void wexStateNames();
    void wexNamesAndSettings();
    void wexAcknowledgesTags();
    void wexTagOperationsSendOnce();
};

void tst_QzelReaderVariants::init()
{
    bench = std::make_unique<SimReaderBench>();
}

void tst_QzelReaderVariants::cleanup()
{
    bench.reset();
}

void tst_QzelReaderVariants::pelrinTemperature_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // The expected texts fit raw * 0.18 - 89.3: 500 gives 90 - 89.3 = 0.7, and 1023 gives 184.14 -
    // 89.3 = 94.84.
    QTest::newRow("raw 500") << hex("000001f4") << "Temperature" << "0.7";
    // The last two bytes are 0xfdf4; keeping the low 10 bits leaves 0x1f4, which is 500 again.
    QTest::newRow("only 10 bits count") << hex("00fcfdf4") << "Temperature" << "0.7";
    QTest::newRow("raw 0") << hex("00000000") << "Temperature" << "-89.3";
    QTest::newRow("raw 1023") << hex("000003ff") << "Temperature" << "94.84";
    QTest::newRow("longer data") << hex("000001f4aa") << "Temperature" << "0.7";
    // With fewer than four bytes there is no temperature, and the data is shown as lower-case hex
    // under another name.
    QTest::newRow("three bytes") << hex("0001F4") << "PELRIN-Data" << "0001f4";
    QTest::newRow("empty") << QByteArray() << "PELRIN-Data" << "";
}

void tst_QzelReaderVariants::pelrinTemperature()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QFETCH(QString, value);
    auto* reader = readerOfType<QzelZelDovPelrinReader>(PelrinType);
    QVERIFY(reader);
    QMap<uint, QPair<QString, QString>> values;
    reader->decodeApplicationData(data, values);
    // There is one entry under key 1 in each case, even for empty data, so a caller can rely on
    // finding it.
    QCOMPARE(values.keys(), QList<uint>({ 1 }));
    QCOMPARE(values.value(1).first, name);
    QCOMPARE(values.value(1).second, value);
}

void tst_QzelReaderVariants::bridgeReports_data()
{
    // The first byte selects the report. 0x00 and 0x01 need nothing more and ignore what follows,
    // 0x02 needs a value byte, and 0x10 passes on the rest, which may be empty. An empty report
    // column means that no signal may be sent.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("link lost") << hex("00") << "lost" << QVariant();
    QTest::newRow("link established") << hex("01ff") << "established" << QVariant();
    QTest::newRow("quality") << hex("0242") << "quality" << QVariant(0x42);
    QTest::newRow("quality without value") << hex("02") << "" << QVariant();
    QTest::newRow("data") << hex("10abcd") << "data" << QVariant(hex("abcd"));
    QTest::newRow("data, empty") << hex("10") << "data" << QVariant(QByteArray());
    QTest::newRow("other report") << hex("11abcd") << "" << QVariant();
    QTest::newRow("nothing") << QByteArray() << "" << QVariant();
}

void tst_QzelReaderVariants::bridgeReports()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, report);
    QFETCH(QVariant, value);
    auto* reader = readerOfType<QzelZelDovI2CtoUARTbridgeReader>(BridgeType);
    QVERIFY(reader);
    QSignalSpy lost(reader, &QzelZelDovI2CtoUARTbridgeReader::linkLost);
    QSignalSpy established(reader, &QzelZelDovI2CtoUARTbridgeReader::linkEstablished);
    QSignalSpy quality(reader, &QzelZelDovI2CtoUARTbridgeReader::linkQuality);
    QSignalSpy received(reader, &QzelZelDovI2CtoUARTbridgeReader::dataReceived);
    // Calling the slot directly makes the signals arrive before it returns, so the rows that
    // expect none need no waiting time.
    reader->applicationInterruptSlot(data);
    // All four counts are checked in each row, so a report that sends a second, wrong signal fails
    // as well.
    QCOMPARE(lost.count(), report == "lost" ? 1 : 0);
    QCOMPARE(established.count(), report == "established" ? 1 : 0);
    QCOMPARE(quality.count(), report == "quality" ? 1 : 0);
    QCOMPARE(received.count(), report == "data" ? 1 : 0);
    if (report == "quality")
        QCOMPARE(int(quality.at(0).at(0).value<uchar>()), value.toInt());
    if (report == "data")
        QCOMPARE(received.at(0).at(0).toByteArray(), value.toByteArray());
}

void tst_QzelReaderVariants::bridgeReportsArriveAsInterrupts()
{
    auto* reader = readerOfType<QzelZelDovI2CtoUARTbridgeReader>(BridgeType);
    QVERIFY(reader);
    QSignalSpy received(reader, &QzelZelDovI2CtoUARTbridgeReader::dataReceived);
    // This time the report takes the whole way from the simulator to the signal: 0x10 marks data
    // and the other five bytes are the ASCII text hello.
    bench->sim->sendInterrupt(QzelZel::Interrupt::ApplicationInterrupt, hex("10 68656c6c6f"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("hello"));
}

void tst_QzelReaderVariants::directModeMessages_data()
{
    // The first byte gives the message type, and each type has a minimum length. The 14 bytes of a
    // mac message are type, length, a two-byte value, kind, two four-byte ids and the flag between
    // them; a shorter message is dropped without a signal.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("kind");
    QTest::newRow("radio, 7 bytes") << hex("00 11 22 33 0102 7f") << "radio";
    QTest::newRow("radio, 6 bytes too short") << hex("00 11 22 0102 7f") << "";
    QTest::newRow("mac, 14 bytes") << hex("01 00 0102 05 a1a2a3a4 01 b1b2b3b4") << "mac";
    QTest::newRow("mac, 13 bytes too short") << hex("01 00 0102 05 a1a2a3a4 01 b1b2b3") << "";
    QTest::newRow("other type") << hex("02 00 0102 05 a1a2a3a4 01 b1b2b3b4") << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void tst_QzelReaderVariants::directModeMessages()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, kind);
    auto* reader = readerOfType<QzelZelWexDirectModeReader>(DirectModeType);
    QVERIFY(reader);
    QSignalSpy radio(reader, &QzelZelWexDirectModeReader::newCC110XMessage);
    QSignalSpy mac(reader, &QzelZelWexDirectModeReader::newMacMessage);
    bench->sim->sendInterrupt(QzelZel::Interrupt::ApplicationInterrupt, data);
    // A heartbeat after it marks when the interrupt must have been handled.
    QSignalSpy heartBeats(reader, &QzelReaderInterface::heartBeat);
    bench->sim->sendInterrupt(QzelZel::Interrupt::HeartBeat, hex("00"));
    // Rows that expect no message have no signal of their own to wait for, so the heartbeat ends
    // the wait for them too.
    QTRY_VERIFY_WITH_TIMEOUT(heartBeats.count() > 0, 5000);
    QCOMPARE(radio.count(), kind == "radio" ? 1 : 0);
    QCOMPARE(mac.count(), kind == "mac" ? 1 : 0);
    if (kind == "radio")
        QCOMPARE(radio.at(0).at(0).value<WEX_DIRECT_CC110X_MESSAGE>().raw, data);
    if (kind == "mac")
        QCOMPARE(mac.at(0).at(0).value<WEX_DIRECT_MAC_MESSAGE>().raw, data);
}

void tst_QzelReaderVariants::directModeDecoders()
{
    const uchar m = QzelZelWexDirectModeReader::PayloadMask;
    WEX_DIRECT_CC110X_MESSAGE radio;
    const QByteArray radioData = hex("00 4a 07 10 20 30 fe 0c 55");
    QVERIFY(QzelZelWexDirectModeReader::decodeCC110XMessage(radioData, radio));
    QCOMPARE(radio.address, uchar(0x4a));
    QCOMPARE(radio.kind, uchar(0x07));
    // The two bytes before the status are read high byte first as a signed number: 0xfe0c is
    // 65036, and 65036 - 65536 is -500.
    QCOMPARE(radio.value, short(0xfe0c - 0x10000));
    QCOMPARE(radio.status, uchar(0x55));
    // n - 5 bytes from index 3, unmasked.
    QByteArray payload;
    // XOR with the same mask both hides and restores a byte, so the expected payload is worked out
    // from the mask constant. For these 9 bytes it is 4 bytes long, index 3 to 6.
    for (char c : hex("102030fe"))
        payload.append(char(uchar(c) ^ m));
    QCOMPARE(radio.payload, payload);
    QCOMPARE(radio.raw, radioData);

    WEX_DIRECT_MAC_MESSAGE mac;
    const QByteArray macData = hex("01 03 8001 09 a1a2a3a4 00 b1b2b3b4 c1c2c3c4");
    QVERIFY(QzelZelWexDirectModeReader::decodeMacMessage(macData, mac));
    QCOMPARE(mac.length, uchar(3));
    // Signed as in the radio message: 0x8001 is 32769, and 32769 - 65536 is -32767.
    QCOMPARE(mac.value, short(0x8001 - 0x10000));
    QCOMPARE(mac.kind, uchar(9));
    QCOMPARE(mac.idA, hex("a1a2a3a4"));
    QCOMPARE(mac.flag, false);
    QCOMPARE(mac.idB, hex("b1b2b3b4"));
    // Three bytes, as the length field says. The byte c1 at index 14, right after the second id,
    // is not part of the payload.
    QCOMPARE(mac.payload, hex("c2c3c4"));
    QCOMPARE(mac.raw, macData);

    QVERIFY(!QzelZelWexDirectModeReader::decodeMacMessage(radioData, mac));
    // The mac data is longer than the minimum for a radio message, so it is the type byte that
    // gets it refused.
    QVERIFY(!QzelZelWexDirectModeReader::decodeCC110XMessage(macData, radio));
    // The structs must be known to Qt by name as meta-types. A QSignalSpy keeps signal arguments
    // as QVariant, and directModeMessages() reads the structs back from there.
    QVERIFY(QMetaType::fromName("WEX_DIRECT_CC110X_MESSAGE").isValid());
    QVERIFY(QMetaType::fromName("WEX_DIRECT_MAC_MESSAGE").isValid());
}

void tst_QzelReaderVariants::wexRssi_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("converted");
    // The first result byte is the position between -120 and -30 dBm in percent, rounded down: -60
    // gives 60 * 100 / 90 = 66, which is 0x42. Between the limits the second byte is the low byte
    // of the raw value.
    QTest::newRow("-60 dBm") << hex("ffc4") << hex("42c4");
    QTest::newRow("-119 dBm") << hex("ff89") << hex("0189");
    QTest::newRow("-31 dBm") << hex("ffe1") << hex("62e1");
    // From -120 down the first byte stays at 0, and from -30 up it stays at 100 (0x64), so the
    // percentage can't leave its range.
    QTest::newRow("-120 dBm floor") << hex("ff88") << hex("0010");
    QTest::newRow("-128 dBm below") << hex("ff80") << hex("0008");
    QTest::newRow("-30 dBm ceiling") << hex("ffe2") << hex("646a");
    QTest::newRow("0 dBm above") << hex("0000") << hex("6488");
    // The raw value needs two bytes; with fewer the result is empty and not a guess from the byte
    // that is there.
    QTest::newRow("one byte") << hex("c4") << QByteArray();
}

void tst_QzelReaderVariants::wexRssi()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, converted);
    auto* reader = readerOfType<QzelZelWexReader>(WexRm1Type);
    QVERIFY(reader);
    // Compared as hex text, so a failure prints readable digits.
    QCOMPARE(reader->convertRssi(hex("01"), raw).toHex(), converted.toHex());
}

void tst_QzelReaderVariants::wexStateNames_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("tagId");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    // The low byte chooses the state's name and the upper bits add flags: 0x8100 has low byte 0
    // (Idle), bit 8 (GSM) and bit 15 (OUTDOOR).
    QTest::newRow("idle, gsm, outdoor") << WexRm2Type << hex("0102") << 0x8100 << "Idle - GSM,OUTDOOR";
    QTest::newRow("sos ok, gsm, gps") << WexRm2Type << hex("01") << 0x0381 << "SOS OK - GSM,GPS";
    // The separator stays even when no flag follows it, so the expected text ends in a space.
    QTest::newRow("no flags") << WexRm2Type << hex("01") << 0x0084 << "MISSING NOK - ";
    // 0xF703 sets bits 8 to 10 and 12 to 15, and the names appear in the order of their bits,
    // lowest first.
    QTest::newRow("all flags")
        << WexRm2Type << hex("01") << 0xF703 << "OS NOK - GSM,GPS,CHARGE,FIX,ERR,WDR,OUTDOOR";
    QTest::newRow("unknown low byte") << WexRm2Type << hex("01") << 0x0205 << "Unknown - GPS";
    QTest::newRow("bit 11 names nothing") << WexRm2Type << hex("01") << 0x0802 << "FALL NOK - ";
    // State names exist only for tag ids that begin with 0x01 on a module 4 reader. This row and
    // the next two break one of these conditions each and get no flags either.
    QTest::newRow("other tag") << WexRm2Type << hex("0201") << 0x8100 << "Unknown";
    QTest::newRow("no tag id") << WexRm2Type << QByteArray() << 0x8100 << "Unknown";
    QTest::newRow("module 3") << WexRm1Type << hex("01") << 0x8100 << "Unknown";
}

void tst_QzelReaderVariants::wexStateNames()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, tagId);
    QFETCH(int, state);
    QFETCH(QString, name);
    auto* reader = readerOfType<QzelZelWexReader>(type);
    QVERIFY(reader);
    QCOMPARE(reader->getStateName(tagId, ushort(state)), name);
}

void tst_QzelReaderVariants::wexNamesAndSettings()
{
    bench->sim->setParam(0, hex("01"));
    auto* reader = readerOfType<QzelZelWexReader>(WexRm1Type);
    QVERIFY(reader);
    QCOMPARE(reader->getTriggerName(hex("01"), 1), QStringLiteral("Button"));
    QCOMPARE(reader->getTriggerName(hex("01"), 2), QStringLiteral("Unknown"));
    QCOMPARE(reader->notificationName(0), QString());
    QCOMPARE(reader->getDiagnostics(), QStringList());
    QCOMPARE(reader->statusBitNames().value(16), QStringLiteral("CC110X_STATUS_BIT"));
    QCOMPARE(reader->statusBitNames().value(19), QStringLiteral("CC110X_ERROR_ON_INIT"));
    QCOMPARE(reader->statusBitNames().size(), 6);
    QMap<uint, QPair<QString, QString>> values;
    reader->decodeApplicationData(hex("0102"), values);
    // This class adds nothing for application data, so the map stays as the caller passed it.
    QVERIFY(values.isEmpty());

    QStringList names, units;
    QList<int> minima, maxima;
    reader->getRssiChildren(names, minima, maxima, units);
    QCOMPARE(names, QStringList({ "RSSI" }));
    // These are the same limits between which convertRssi() scales its percentage, so both have to
    // change together.
    QCOMPARE(minima, QList<int>({ -120 }));
    QCOMPARE(maxima, QList<int>({ -30 }));
    QCOMPARE(units, QStringList({ "dB" }));

    // Created after the reader was added, so signals from its initialisation are not counted.
    QSignalSpy rssi(reader, &QzelReaderInterface::changedRssiEnable);
    QCOMPARE(reader->readSettings(), int(RES_OK));
    QCOMPARE(rssi.count(), 2);
    QCOMPARE(rssi.at(0).at(0).toBool(), true);
    QCOMPARE(rssi.at(0).at(1).value<uchar>(), uchar(1));
    QCOMPARE(rssi.at(0).at(3).toInt(), -120);
    QCOMPARE(rssi.at(0).at(4).toInt(), -30);

    rssi.clear();
    // Without the parameter the read fails, and a single signal reports signal strength as
    // switched off, so no earlier enabled state is left standing.
    bench->sim->removeParam(0);
    QCOMPARE(reader->readSettings(), int(RES_ERROR));
    QCOMPARE(rssi.count(), 1);
    QCOMPARE(rssi.at(0).at(0).toBool(), false);
}

void tst_QzelReaderVariants::wexAcknowledgesTags()
{
    bench->sim->addTag(ZelSimTag(hex("01aabb")));
    auto* reader = readerOfType<QzelZelWexReader>(WexRm1Type);
    QVERIFY(reader);
    QCOMPARE(reader->acknowledgeTag(hex("01aabb")), int(RES_OK));
    const QList<ZelSimFrame> frames = commandsOf(*bench->sim);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().group, QzelZel::Group::Tag);
    QCOMPARE(frames.first().code, quint8(0x10));
    // The payload ends with the three bytes of the tag id, and the 03 in front of them equals
    // their number.
    QCOMPARE(frames.first().payload.toHex(), QByteArray("010301aabb"));

    bench->sim->failCommand(QzelZel::CustomTagCommand, 0xA4);
    // The tag's error code reaches the caller as its own result and is not folded into a general
    // error.
    QCOMPARE(reader->acknowledgeTag(hex("01aabb")), int(RES_TAG_A4));

    // With acknowledging switched on every inventory read is acknowledged.
    reader->setAcknowledgeTags(true);
    // Removes the two acknowledgements sent by hand above; otherwise the count after the inventory
    // would be reached without any automatic one.
    bench->sim->clearReceived();
    QSignalSpy reads(reader, &QzelReaderInterface::cyclicInventory);
    QCOMPARE(reader->startCyclicInventory(0), int(RES_OK));
    QTRY_VERIFY_WITH_TIMEOUT(reads.count() > 0, 5000);
    reader->stopCyclicInventory();
    // Only a lower bound can be checked, because the inventory may read the tag several times
    // before it is stopped.
    QVERIFY(countCommands(*bench->sim, QzelZel::CustomTagCommand) >= 1);
    QCOMPARE(reads.at(0).at(0).value<QzelGlobal::TagReadEvent>().tagType, 5);
}

void tst_QzelReaderVariants::wexTagOperationsSendOnce()
{
    bench->sim->addTag(ZelSimTag(hex("01aabb")));
    auto* reader = readerOfType<QzelZelWexReader>(WexRm2Type);
    QVERIFY(reader);
    QzelTagManipulatorInterface* tags = reader->getTagManipulator();
    QVERIFY(tags);
    QCOMPARE(tags->reader(), static_cast<QzelReaderInterface*>(reader));
    // More failures are prepared than one request uses up, so a repeated request would fail in the
    // same way and show only in the count of commands.
    bench->sim->failCommand(QzelZel::ReadFromTag, 0xA0, 3);
    QByteArray data;
    QCOMPARE(tags->readFromTag("01-AA-BB", 3, 0, hex("00000000"), 1, data), int(RES_TAG_A0));
    QCOMPARE(countCommands(*bench->sim, QzelZel::ReadFromTag), 1);
    bench->sim->failCommand(QzelZel::WriteToTag, 0xA3, 3);
    QCOMPARE(tags->writeToTag("01-AA-BB", 3, 0, hex("00000000"), hex("1234")), int(RES_TAG_A3));
    QCOMPARE(countCommands(*bench->sim, QzelZel::WriteToTag), 1);
    // A tag id text that breaks off after a separator is refused before anything is sent, so the
    // number of write commands stays at one.
    QCOMPARE(tags->writeToTag("01-AA-", 3, 0, hex("00000000"), hex("1234")), int(RES_ERROR));
    QCOMPARE(countCommands(*bench->sim, QzelZel::WriteToTag), 1);
}

QTEST_GUILESS_MAIN(tst_QzelReaderVariants)
#include "tst_QzelReaderVariants.moc"
