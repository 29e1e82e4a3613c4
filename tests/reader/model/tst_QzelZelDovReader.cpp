#include "QzelGen2ManipulatorInterface.h"
#include "QzelZelDovReader.h"
#include "SimReaderBench.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace QzelGlobal;
using namespace readertest;


namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QString key(const ZelSimFrame& frame)
{
    return QStringLiteral("%1%2 %3")
        .arg(frame.group, 2, 16, QLatin1Char('0'))
        .arg(frame.code, 2, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(frame.payload.toHex()));
}

const QString TagText = QStringLiteral("30-08-33-B2");
const QByteArray TagEpc = QByteArray::fromHex("300833b2");
const QByteArray Password = QByteArray::fromHex("00000000");
} // namespace

class tst_QzelZelDovReader : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimReaderBench> bench;
    QzelZelDovReader* reader = nullptr;

    // Adds the simulated reader; the simulator may be configured before.
    void connectReader()
    {
        QCOMPARE(bench->addPipeReader(), int(READER_OK));
        reader = qobject_cast<QzelZelDovReader*>(bench->onlyReader());
        QVERIFY(reader);
        bench->sim->clearReceived();
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void initSendsCommandsInOrder();
    void initStoresIdentity();
    void initReadsInfoTexts();
    void bootloaderReaderHasNoHeartbeat();
    void rfSetterCodesFollowSoftwareRevision_data();
    void rfSetterCodesFollowSoftwareRevision();
    void settingsDecideTagTypeAndSwitches_data();
    void settingsDecideTagTypeAndSwitches();

    void rssiConversion_data();
    void rssiConversion();
    void notifications_data();
    void notifications();
    void namesAndTexts();

    void cyclicInventoryDeliversReadEvents();
    void exclusiveReceiverTakesAllReads();
    void inventorySignalsAndAction();
    void singleInventory();

    void tagOperationsRetryAndTranslate_data();
    void tagOperationsRetryAndTranslate();
    void tagOperationsRejectBadTagIds();
    void customCommandPayloads_data();
    void customCommandPayloads();
    void customCommandAnswers();
    void bitCommandChecksBitBytes();

    void antennaOperationsWithOneAntenna();
    void rebootTellsWhetherItWentOut_data();
    void rebootTellsWhetherItWentOut();
    void readerNameAndLocation();
    void tagManipulator();
};

void tst_QzelZelDovReader::init()
{
    bench = std::make_unique<SimReaderBench>();
    reader = nullptr;
}

void tst_QzelZelDovReader::cleanup()
{
    bench.reset();
}

void tst_QzelZelDovReader::initSendsCommandsInOrder()
{
    bench->sim->setSoftwareRevision(0x0109);
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QStringList sent;
    const QList<ZelSimFrame> frames = commandsOf(*bench->sim);
    for (const ZelSimFrame& frame : frames)
        sent.append(key(frame));
    const QStringList expected = {
        "0102 ",                  // factory: reader type
        "0302 0000fa",            // reader heartbeat off
        "0101 ", "0102 ", "0103 ", "0104 ", "0105 ", "0106 ", "0107 ", "0108 ",
        "0504 ", "0110 ", "0333 ", "0335 ",
        "0302 0203e8",            // heartbeat every 1000 ms
        "0331 fff0", "0331 fff1", "0331 fff2",
        "0331 0002", "0331 0000", "0331 0005", "0331 0012" // settings
    };
    QCOMPARE(sent, expected);
}

void tst_QzelZelDovReader::initStoresIdentity()
{
    ZelReaderSimulator& sim = *bench->sim;
    sim.setReaderId(0x0012abcd);
    sim.setReaderType(0x82000600);
    sim.setHardwareRevision(7);
    sim.setSoftwareRevision(0x01020103);
    sim.setBootloaderRevision(0x0104);
    sim.setStatusRegister(0x0000000000010010ULL);
    sim.setGpioValues(0x0000000A);
    sim.setAntennaCount(4);
    sim.setReaderName(QStringLiteral("Gate 1"));
    sim.setReaderLocation(QStringLiteral("Dock"));
    connectReader();

    QCOMPARE(reader->serialNumberValue(), ulong(0x0012abcd));
    QCOMPARE(reader->serialNumber(), QStringLiteral("00-12-ab-cd"));
    QCOMPARE(reader->moduleName().trimmed(), QStringLiteral("ReaderIf-0012abcd"));
    QCOMPARE(reader->readerType(), ulong(0x82000600));
    QCOMPARE(reader->readerTypeString(), QStringLiteral("82-00-06-00"));
    QCOMPARE(reader->readerModule(), 1);
    QCOMPARE(reader->readerKind(), 1);
    QCOMPARE(reader->readerId(), QStringLiteral("DOV RM2 - 00-12-ab-cd @ sim-pipe"));
    QCOMPARE(reader->hardwareRevisionString(), QStringLiteral("Rev. 7"));
    QCOMPARE(reader->softwareRevision(), ulong(0x01020103));
    QCOMPARE(reader->softwareRevisionString(), QStringLiteral("Appl - v01.02 Kernel - v01.03"));
    QCOMPARE(reader->bootloaderRevisionString(), QStringLiteral("v01.04"));
    QCOMPARE(reader->currentSystem(), 1);
    QCOMPARE(reader->currentSystemString(), QStringLiteral("Firmware"));
    QCOMPARE(reader->statusRegister(), 0x10010ULL);
    QCOMPARE(reader->gpioValues(), ulong(0x0A));
    QCOMPARE(reader->antennaCount(), 4);
    QCOMPARE(reader->readerName(), QStringLiteral("Gate 1"));
    QCOMPARE(reader->readerLocation(), QStringLiteral("Dock"));
    QCOMPARE(reader->state(), int(STATE_ONLINE));
    QCOMPARE(reader->action(), int(ACTION_IDLE));
    QCOMPARE(reader->heartBeatInterval(), ushort(1000));
    QCOMPARE(sim.heartbeatType(), quint8(2));
    QCOMPARE(sim.heartbeatInterval(), quint16(1000));
}

void tst_QzelZelDovReader::initReadsInfoTexts()
{
    bench->sim->setParam(0xFFF0, "Serial 77");
    bench->sim->removeParam(0xFFF1);
    bench->sim->setParam(0xFFF2, QByteArray("Gr\xfc\xdf", 4));
    connectReader();
    // The second parameter is missing: its text stays empty.
    QCOMPARE(reader->infoTexts(),
             QStringList({ "Serial 77", QString(), QString::fromLatin1("Gr\xfc\xdf") }));
}

void tst_QzelZelDovReader::bootloaderReaderHasNoHeartbeat()
{
    bench->sim->setCurrentSystem(false);
    connectReader();
    QCOMPARE(reader->currentSystem(), 0);
    QCOMPARE(reader->currentSystemString(), QStringLiteral("Bootloader"));
    QCOMPARE(reader->heartBeatInterval(), ushort(0));
    QCOMPARE(bench->sim->heartbeatType(), quint8(0));
    QCOMPARE(reader->state(), int(STATE_ONLINE));
}

void tst_QzelZelDovReader::rfSetterCodesFollowSoftwareRevision_data()
{
    QTest::addColumn<quint32>("revision");
    QTest::addColumn<QString>("frame");
    QTest::newRow("0x0107 older codes") << 0x0107u << "0304 000a";
    QTest::newRow("0x0108 current codes") << 0x0108u << "0281 000a";
    QTest::newRow("0x8107 test build, older") << 0x8107u << "0304 000a";
    QTest::newRow("0x8108 test build, current") << 0x8108u << "0281 000a";
}

void tst_QzelZelDovReader::rfSetterCodesFollowSoftwareRevision()
{
    QFETCH(quint32, revision);
    QFETCH(QString, frame);
    bench->sim->setSoftwareRevision(revision);
    connectReader();
    QCOMPARE(reader->setAttenuation(10), int(RES_OK));
    const QList<ZelSimFrame> frames = commandsOf(*bench->sim);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(key(frames.first()), frame);
    QCOMPARE(bench->sim->attenuation(), quint16(10));
}

void tst_QzelZelDovReader::settingsDecideTagTypeAndSwitches_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("revision");
    QTest::addColumn<QByteArray>("param0");
    QTest::addColumn<QByteArray>("param2");
    QTest::addColumn<QByteArray>("param5");
    QTest::addColumn<int>("tagType");
    QTest::addColumn<QList<bool>>("rssiSignals");
    QTest::addColumn<QList<bool>>("frequencySignals");
    QTest::addColumn<bool>("frequencyAsked");

    const QByteArray none;
    QTest::newRow("nothing set")
        << 0x80000000u << 0x0109u << none << none << none << 1 << QList<bool>{ false }
        << QList<bool>{ false } << true;
    QTest::newRow("parameter 0 is 3")
        << 0x80000000u << 0x0109u << hex("03") << hex("01") << hex("01") << 2
        << QList<bool>{ true, true } << QList<bool>{ true, true } << true;
    QTest::newRow("parameter 0 other")
        << 0x80000000u << 0x0109u << hex("01") << hex("00") << hex("00") << 1
        << QList<bool>{ false, false } << QList<bool>{ false, false } << true;
    QTest::newRow("variant 9 with parameter 0")
        << 0x80000009u << 0x0109u << hex("03") << hex("02") << none << 0
        << QList<bool>{ false, false } << QList<bool>{ false } << true;
    QTest::newRow("variant 9 without parameter 0")
        << 0x80000009u << 0x0109u << none << none << none << 1 << QList<bool>{ false }
        << QList<bool>{ false } << true;
    QTest::newRow("two bytes are no switch")
        << 0x80000000u << 0x0109u << hex("0303") << hex("0101") << none << 1
        << QList<bool>{ false } << QList<bool>{ false } << true;
    QTest::newRow("0x0108 does not ask for the read frequency")
        << 0x80000000u << 0x0108u << none << hex("01") << hex("01") << 1
        << QList<bool>{ true, true } << QList<bool>{ false } << false;
    QTest::newRow("test build 0x8109 asks")
        << 0x80000000u << 0x8109u << none << none << hex("01") << 1 << QList<bool>{ false }
        << QList<bool>{ true, true } << true;
}

void tst_QzelZelDovReader::settingsDecideTagTypeAndSwitches()
{
    QFETCH(quint32, type);
    QFETCH(quint32, revision);
    QFETCH(QByteArray, param0);
    QFETCH(QByteArray, param2);
    QFETCH(QByteArray, param5);
    QFETCH(int, tagType);
    QFETCH(QList<bool>, rssiSignals);
    QFETCH(QList<bool>, frequencySignals);
    QFETCH(bool, frequencyAsked);

    ZelReaderSimulator& sim = *bench->sim;
    sim.setReaderType(type);
    sim.setSoftwareRevision(revision);
    const QPair<quint16, QByteArray> params[] = { { 0, param0 }, { 2, param2 }, { 5, param5 } };
    for (const auto& p : params) {
        if (p.second.isNull())
            sim.removeParam(p.first);
        else
            sim.setParam(p.first, p.second);
    }
    connectReader();
    QCOMPARE(reader->tagType(), tagType);

    // Once more with the signals watched.
    QSignalSpy rssi(reader, &QzelReaderInterface::changedRssiEnable);
    QSignalSpy frequency(reader, &QzelReaderInterface::changedReadFrequencyEnable);
    reader->readSettings();
    QCOMPARE(reader->tagType(), tagType);
    QList<bool> rssiOn, frequencyOn;
    for (const QList<QVariant>& args : std::as_const(rssi)) {
        rssiOn.append(args.at(0).toBool());
        QCOMPARE(args.at(1).value<uchar>(), uchar(2));
        QCOMPARE(args.at(2).toStringList(), QStringList({ "Channel Q", "Channel I" }));
        QCOMPARE(args.at(3).toInt(), 0);
        QCOMPARE(args.at(4).toInt(), 32);
    }
    for (const QList<QVariant>& args : std::as_const(frequency))
        frequencyOn.append(args.at(0).toBool());
    QCOMPARE(rssiOn, rssiSignals);
    QCOMPARE(frequencyOn, frequencySignals);
    QCOMPARE(countCommands(sim, QzelZel::GetParam) == 4, frequencyAsked);
}

void tst_QzelZelDovReader::rssiConversion_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("converted");
    QTest::newRow("channel I strongest, full scale") << hex("1020") << hex("641020");
    QTest::newRow("channel Q strongest") << hex("1f02") << hex("601f02");
    QTest::newRow("half scale") << hex("1010") << hex("321010");
    QTest::newRow("nothing") << hex("0000") << hex("000000");
    QTest::newRow("beyond full scale stays 100") << hex("ff01") << hex("64ff01");
    QTest::newRow("one byte") << hex("10") << QByteArray();
    QTest::newRow("three bytes") << hex("101010") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_QzelZelDovReader::rssiConversion()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, converted);
    connectReader();
    QCOMPARE(reader->convertRssi(TagEpc, raw), converted);
}

void tst_QzelZelDovReader::notifications_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("id");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("antenna power on") << hex("0001") << 0 << QVariant(true);
    QTest::newRow("antenna power off") << hex("0000") << 0 << QVariant(false);
    QTest::newRow("antenna power, two bytes") << hex("000100") << -1 << QVariant();
    QTest::newRow("frequency") << hex("010d3b68") << 1 << QVariant(uint(867176));
    QTest::newRow("frequency, two bytes") << hex("010d3b") << -1 << QVariant();
    QTest::newRow("inventory end") << hex("02") << 2 << QVariant(true);
    QTest::newRow("inventory end with data") << hex("02abcd") << 2 << QVariant(true);
    QTest::newRow("lbt rssi") << hex("030102") << 3 << QVariant(258);
    QTest::newRow("lbt rssi, one byte") << hex("0301") << -1 << QVariant();
    QTest::newRow("unknown id") << hex("0701") << -1 << QVariant();
}

void tst_QzelZelDovReader::notifications()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, id);
    QFETCH(QVariant, value);
    connectReader();
    QSignalSpy spy(reader, &QzelReaderInterface::notification);
    bench->sim->sendInterrupt(QzelZel::Interrupt::Notification, payload);
    // A heartbeat sent afterwards marks when the notification must have been handled.
    QSignalSpy heartBeats(reader, &QzelReaderInterface::heartBeat);
    bench->sim->sendInterrupt(QzelZel::Interrupt::HeartBeat, hex("00"));
    QTRY_VERIFY_WITH_TIMEOUT(heartBeats.count() > 0, 5000);
    if (id < 0) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<uchar>(), uchar(id));
    const QVariant got = spy.at(0).at(1).value<QVariant>();
    QCOMPARE(got, value);
    QCOMPARE(got.metaType(), value.metaType());
}

void tst_QzelZelDovReader::namesAndTexts()
{
    connectReader();
    const QMap<uint, QString> bits = reader->statusBitNames();
    QCOMPARE(bits.keys(), QList<uint>({ 0, 4, 16, 17, 18, 19, 20, 21 }));
    QCOMPARE(bits.value(16), QStringLiteral("AS399X_STATUS_BIT"));
    QCOMPARE(bits.value(21), QStringLiteral("AS399X_ERROR_ON_INIT"));

    QCOMPARE(reader->notificationName(0), QStringLiteral("Antenna Power"));
    QCOMPARE(reader->notificationName(1), QStringLiteral("Frequency"));
    QCOMPARE(reader->notificationName(2), QStringLiteral("Inventory End"));
    QCOMPARE(reader->notificationName(3), QStringLiteral("LBT RSSI Value"));
    QCOMPARE(reader->notificationName(4), QString());

    QCOMPARE(reader->getTriggerName(TagEpc, 1), QStringLiteral("Unknown"));
    QCOMPARE(reader->getStateName(TagEpc, 0x8381), QStringLiteral("Unknown"));
    QCOMPARE(reader->getDiagnostics(), QStringList({ "0 resets of AS3993x" }));

    QStringList names, units;
    QList<int> minima, maxima;
    reader->getRssiChildren(names, minima, maxima, units);
    QCOMPARE(names, QStringList({ "Channel Q", "Channel I" }));
    QCOMPARE(minima, QList<int>({ 0, 0 }));
    QCOMPARE(maxima, QList<int>({ 32, 32 }));
    QCOMPARE(units, QStringList({ "dB", "dB" }));

    QMap<uint, QPair<QString, QString>> values;
    reader->decodeApplicationData(hex("00ABff"), values);
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.value(1), qMakePair(QStringLiteral("APPL-Data"), QStringLiteral("00abff")));
}

void tst_QzelZelDovReader::cyclicInventoryDeliversReadEvents()
{
    // Trigger 7, state 0x1234, frequency 867176, PC 3000, application info.
    bench->sim->addTag(ZelSimTag(TagEpc, 2, hex("0810"), hex("0407 081234 060d3b68 0a3000 7002beef")));
    connectReader();
    QSignalSpy reads(reader, &QzelReaderInterface::cyclicInventory);
    QCOMPARE(reader->startCyclicInventory(0), int(RES_OK));
    QTRY_VERIFY_WITH_TIMEOUT(reads.count() > 0, 5000);
    QCOMPARE(reader->stopCyclicInventory(), int(RES_OK));

    const auto tag = reads.at(0).at(0).value<QzelGlobal::TagReadEvent>();
    QCOMPARE(tag.tagType, 1);
    QCOMPARE(tag.tagId, TagText);
    QCOMPARE(tag.tagIdBytes, TagEpc);
    QCOMPARE(tag.antennaId, std::optional<uchar>(2));
    QCOMPARE(tag.rssi, std::optional<QByteArray>(hex("320810")));
    QCOMPARE(tag.trigger, std::optional<int>(7));
    QCOMPARE(tag.triggerName, QStringLiteral("Unknown"));
    QCOMPARE(tag.state, std::optional<ushort>(0x1234));
    QCOMPARE(tag.stateName, QStringLiteral("Unknown"));
    QCOMPARE(tag.readFrequency, std::optional<quint32>(867176));
    QCOMPARE(tag.pc, std::optional<QByteArray>(hex("3000")));
    QCOMPARE(tag.applicationInfo, std::optional<QByteArray>(hex("beef")));
    QVERIFY(!tag.memory);
    QVERIFY(!tag.handle);
    QVERIFY(!tag.battery);
    QVERIFY(!tag.messageId);
}

void tst_QzelZelDovReader::exclusiveReceiverTakesAllReads()
{
    bench->sim->addTag(ZelSimTag(TagEpc, 0, QByteArray()));
    connectReader();
    QSignalSpy shared(reader, &QzelReaderInterface::cyclicInventory);
    auto exclusive = std::make_unique<QSignalSpy>(reader, &QzelReaderInterface::exclusive_cyclicInventory);
    QCOMPARE(reader->startCyclicInventory(0), int(RES_OK));
    QTRY_VERIFY_WITH_TIMEOUT(exclusive->count() > 1, 5000);
    QCOMPARE(shared.count(), 0);
    const auto tag = exclusive->at(0).at(0).value<QzelGlobal::TagReadEvent>();
    QCOMPARE(tag.tagId, TagText);
    // A read without RSSI or antenna carries neither.
    QVERIFY(!tag.rssi);
    QVERIFY(!tag.antennaId);

    // Without the exclusive receiver the reads go to everyone again.
    exclusive.reset();
    QTRY_VERIFY_WITH_TIMEOUT(shared.count() > 0, 5000);
    reader->stopCyclicInventory();
}

void tst_QzelZelDovReader::inventorySignalsAndAction()
{
    connectReader();
    QSignalSpy started(reader, &QzelReaderInterface::inventoryStarted);
    QSignalSpy stopped(reader, &QzelReaderInterface::inventoryStoped);
    QSignalSpy action(reader, &QzelReaderInterface::changedAction);
    QCOMPARE(reader->startCyclicInventory(500), int(RES_OK));
    QCOMPARE(started.count(), 2);   // the operation's own and the action change's
    QCOMPARE(reader->action(), int(ACTION_SCANNING));
    QCOMPARE(key(commandsOf(*bench->sim).last()), QStringLiteral("5002 01000001f4"));
    QCOMPARE(reader->stopCyclicInventory(), int(RES_OK));
    QCOMPARE(stopped.count(), 2);
    QCOMPARE(reader->action(), int(ACTION_IDLE));
    QCOMPARE(key(commandsOf(*bench->sim).last()), QStringLiteral("5002 00"));
    QCOMPARE(action.count(), 2);

    // A refused start changes nothing.
    bench->sim->failCommand(QzelZel::CyclicInventory, 0xB0);
    QCOMPARE(reader->startCyclicInventory(0), int(RES_ERROR));
    QCOMPARE(started.count(), 2);
    QCOMPARE(reader->action(), int(ACTION_IDLE));
}

void tst_QzelZelDovReader::singleInventory()
{
    bench->sim->addTag(ZelSimTag(TagEpc, 1, hex("2020")));
    bench->sim->addTag(ZelSimTag(hex("e2000001"), 2, hex("0102")));
    connectReader();
    QList<QzelGlobal::TagReadEvent> tags;
    QCOMPARE(reader->doSingleInventory(tags), int(RES_OK));
    QCOMPARE(tags.size(), 2);
    QCOMPARE(tags.at(0).tagId, TagText);
    QCOMPARE(tags.at(0).rssi, std::optional<QByteArray>(hex("642020")));
    QCOMPARE(tags.at(1).tagId, QStringLiteral("E2-00-00-01"));
    QCOMPARE(tags.at(1).antennaId, std::optional<uchar>(2));

    // A failure leaves the list alone.
    bench->sim->failCommand(QzelZel::SingleInventory, 0xB1);
    QCOMPARE(reader->doSingleInventory(tags), int(RES_ERROR));
    QCOMPARE(tags.size(), 2);
}

void tst_QzelZelDovReader::tagOperationsRetryAndTranslate_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint8>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sends");

    const QStringList retried = { "read", "write", "lock", "readMultiple" };
    const quint8 codes[] = { QzelZel::ReadFromTag.code, QzelZel::WriteToTag.code, QzelZel::LockTag.code,
                             QzelZel::ReadMultipleFromTag.code };
    for (int i = 0; i < retried.size(); ++i) {
        const QByteArray op = retried.at(i).toLatin1();
        QTest::newRow(op + " ok") << retried.at(i) << codes[i] << 0 << 0 << int(RES_OK) << 1;
        QTest::newRow(op + " A0 retried twice") << retried.at(i) << codes[i] << 0xA0 << 3 << int(RES_TAG_A0) << 3;
        QTest::newRow(op + " A3 retried twice") << retried.at(i) << codes[i] << 0xA3 << 3 << int(RES_TAG_A3) << 3;
        QTest::newRow(op + " A1 not retried") << retried.at(i) << codes[i] << 0xA1 << 3 << int(RES_TAG_A1) << 1;
        QTest::newRow(op + " A2 not retried") << retried.at(i) << codes[i] << 0xA2 << 3 << int(RES_TAG_A2) << 1;
        QTest::newRow(op + " A4 not retried") << retried.at(i) << codes[i] << 0xA4 << 3 << int(RES_TAG_A4) << 1;
    }
    QTest::newRow("read A0 then success") << "read" << QzelZel::ReadFromTag.code << 0xA0 << 1 << int(RES_OK) << 2;
    QTest::newRow("read other status") << "read" << QzelZel::ReadFromTag.code << 0xB5 << 3 << int(RES_ERROR) << 3;
    QTest::newRow("kill A0 not retried") << "kill" << QzelZel::KillTag.code << 0xA0 << 3 << int(RES_TAG_A0) << 1;
    QTest::newRow("kill A3") << "kill" << QzelZel::KillTag.code << 0xA3 << 3 << int(RES_TAG_A3) << 1;
    QTest::newRow("kill ok") << "kill" << QzelZel::KillTag.code << 0 << 0 << int(RES_OK) << 1;
    QTest::newRow("custom A2") << "handle" << QzelZel::CustomTagCommand.code << 0xA2 << 3 << int(RES_TAG_A2) << 1;
    QTest::newRow("custom A0 not retried") << "handle" << QzelZel::CustomTagCommand.code << 0xA0 << 3 << int(RES_TAG_A0) << 1;
}

void tst_QzelZelDovReader::tagOperationsRetryAndTranslate()
{
    QFETCH(QString, operation);
    QFETCH(quint8, code);
    QFETCH(int, status);
    QFETCH(int, failures);
    QFETCH(int, result);
    QFETCH(int, sends);

    bench->sim->addTag(ZelSimTag(TagEpc));
    bench->sim->setTagMemory(TagEpc, 3, hex("0102030405060708"));
    connectReader();
    if (failures > 0)
        bench->sim->failCommand(QzelZel::Group::Tag, code, quint8(status), failures);

    QzelGen2ManipulatorInterface* tags = reader;
    QByteArray data;
    QList<QByteArray> multiple;
    int got = -1;
    if (operation == "read")
        got = tags->readFromTag(TagText, 3, 1, Password, 2, data);
    else if (operation == "write")
        got = tags->writeToTag(TagText, 3, 0, Password, hex("aabb"));
    else if (operation == "lock")
        got = tags->lockTag(TagText, 1, 2, Password);
    else if (operation == "kill")
        got = tags->killTag(TagText, 0, 1, Password);
    else if (operation == "handle")
        got = tags->getTagHandle(TagText, data);
    else
        got = reader->readMultipleFromTag(TagText, { 3 }, { 0 }, { Password }, { 1 }, multiple);
    QCOMPARE(got, result);
    QCOMPARE(countCommands(*bench->sim, QzelZel::Code{ QzelZel::Group::Tag, code }), sends);
    // The reader answered: it stays online whatever the tag said.
    QCOMPARE(reader->state(), int(STATE_ONLINE));
    if (operation == "read" && result == RES_OK)
        QCOMPARE(data, hex("03040506"));
}

void tst_QzelZelDovReader::tagOperationsRejectBadTagIds()
{
    connectReader();
    QByteArray data;
    QList<QByteArray> multiple;
    QCOMPARE(reader->readFromTag("30--08", 3, 0, Password, 1, data), int(RES_ERROR));
    QCOMPARE(reader->writeToTag("", 3, 0, Password, hex("aabb")), int(RES_ERROR));
    QCOMPARE(reader->lockTag("xy", 1, 2, Password), int(RES_ERROR));
    QCOMPARE(reader->killTag("30-", 0, 0, Password), int(RES_ERROR));
    QCOMPARE(reader->readMultipleFromTag("3G", { 3 }, { 0 }, { Password }, { 1 }, multiple),
             int(RES_ERROR));
    QCOMPARE(reader->getTagHandle("30-0x", data), int(RES_ERROR));
    QCOMPARE(reader->customEpcCommand("-", hex("01")), int(RES_ERROR));
    QCOMPARE(reader->userBlockCommand("?", 1, hex("01")), int(RES_ERROR));
    QCOMPARE(commandsOf(*bench->sim).size(), 0);
}

void tst_QzelZelDovReader::customCommandPayloads_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("raw") << "raw" << hex("03 04300833b2 03 0010 11223344 02 02 aabb");
    QTest::newRow("handle") << "handle" << hex("04 04300833b2");
    QTest::newRow("read with handle") << "readHandle" << hex("05 3008 01 0002 11223344 04");
    QTest::newRow("write with handle") << "writeHandle" << hex("06 3008 03 0004 11223344 02 cafe");
    QTest::newRow("write with handle ext")
        << "writeHandleExt" << hex("08 3008 03 0004 11223344 77 02 cafe");
    QTest::newRow("bit command") << "bits" << hex("07 e0e1 3008 11223344 09 ff80");
    QTest::newRow("epc") << "epc" << hex("01 04300833b2 0102");
    QTest::newRow("epc alt") << "epcAlt" << hex("02 04300833b2 0102");
    QTest::newRow("user block, even data padded")
        << "userBlockEven" << hex("03 04300833b2 03007f 03 09 aabb 00");
    QTest::newRow("user block, odd data") << "userBlockOdd" << hex("03 04300833b2 03007f 02 09 aa");
}

void tst_QzelZelDovReader::customCommandPayloads()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, payload);
    bench->sim->addTag(ZelSimTag(TagEpc));
    bench->sim->setCustomCommandResult(5, hex("00"));
    bench->sim->setCustomCommandResult(7, hex("0000"));
    connectReader();

    const QByteArray handle = hex("3008");
    const QByteArray passwd = hex("11223344");
    QByteArray out;
    bool flag = false;
    int result = -1;
    if (operation == "raw")
        result = reader->customCommandRaw(TagEpc, 3, 0x10, passwd, 2, hex("aabb"));
    else if (operation == "handle")
        result = reader->getTagHandle(TagText, out);
    else if (operation == "readHandle")
        result = reader->readWithHandle(handle, 1, 2, passwd, 4, out);
    else if (operation == "writeHandle")
        result = reader->writeWithHandle(handle, 3, 4, passwd, hex("cafe"));
    else if (operation == "writeHandleExt")
        result = reader->writeWithHandleExt(handle, 3, 4, passwd, 0x77, hex("cafe"));
    else if (operation == "bits")
        result = reader->bitCommandWithHandle(hex("e0e1"), handle, passwd, 9, hex("ff80"), flag, out);
    else if (operation == "epc")
        result = reader->customEpcCommand(TagText, hex("0102"));
    else if (operation == "epcAlt")
        result = reader->customEpcCommandAlt(TagText, hex("0102"));
    else if (operation == "userBlockEven")
        result = reader->userBlockCommand(TagText, 9, hex("aabb"));
    else if (operation == "userBlockOdd")
        result = reader->userBlockCommand(TagText, 9, hex("aa"));
    QCOMPARE(result, int(RES_OK));
    const QList<ZelSimFrame> frames = commandsOf(*bench->sim);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().group, QzelZel::Group::Tag);
    QCOMPARE(frames.first().code, QzelZel::CustomTagCommand.code);
    QCOMPARE(frames.first().payload.toHex(), payload.toHex());
}

void tst_QzelZelDovReader::customCommandAnswers()
{
    bench->sim->addTag(ZelSimTag(TagEpc));
    connectReader();
    const QByteArray passwd = hex("11223344");

    QByteArray handle;
    QCOMPARE(reader->getTagHandle(TagText, handle), int(RES_OK));
    QCOMPARE(handle, hex("3008"));

    QByteArray data;
    bench->sim->setCustomCommandResult(5, hex("03 aabbcc dd"));
    QCOMPARE(reader->readWithHandle(handle, 3, 0, passwd, 2, data), int(RES_OK));
    QCOMPARE(data, hex("aabbcc"));
    // An answer shorter than it announces is no data.
    bench->sim->setCustomCommandResult(5, hex("05 aabb"));
    data.clear();
    QCOMPARE(reader->readWithHandle(handle, 3, 0, passwd, 2, data), int(RES_ERROR));
    QVERIFY(data.isEmpty());

    bool flag = false;
    QByteArray answer;
    bench->sim->setCustomCommandResult(7, hex("01 02 1234 56"));
    QCOMPARE(reader->bitCommandWithHandle(QByteArray(), handle, passwd, 8, hex("ff"), flag, answer),
             int(RES_OK));
    QVERIFY(flag);
    QCOMPARE(answer, hex("1234"));
    bench->sim->setCustomCommandResult(7, hex("00 00"));
    QCOMPARE(reader->bitCommandWithHandle(QByteArray(), handle, passwd, 8, hex("ff"), flag, answer),
             int(RES_OK));
    QVERIFY(!flag);
    QVERIFY(answer.isEmpty());

    // A tag the reader cannot see.
    QCOMPARE(reader->getTagHandle("01-02", handle), int(RES_TAG_A0));
}

void tst_QzelZelDovReader::bitCommandChecksBitBytes()
{
    connectReader();
    TraceCapture trace(3 + 6);
    const QByteArray handle = hex("3008");
    const QByteArray passwd = hex("11223344");
    bool flag = false;
    QByteArray answer;
    // 9 bits need 2 bytes; 8 bits 1; 16 bits 2.
    QCOMPARE(reader->bitCommandWithHandle({}, handle, passwd, 9, hex("ff"), flag, answer), int(RES_ERROR));
    QCOMPARE(reader->bitCommandWithHandle({}, handle, passwd, 8, hex("ffff"), flag, answer), int(RES_ERROR));
    QCOMPARE(reader->bitCommandWithHandle({}, hex("30"), passwd, 8, hex("ff"), flag, answer), int(RES_ERROR));
    QCOMPARE(reader->bitCommandWithHandle({}, handle, hex("112233"), 8, hex("ff"), flag, answer), int(RES_ERROR));
    QCOMPARE(trace.count("Custom Tag Command Handle - NOK - Data"), 4);
    QCOMPARE(reader->readWithHandle(hex("30"), 3, 0, passwd, 2, answer), int(RES_ERROR));
    QCOMPARE(reader->writeWithHandle(handle, 3, 0, hex("11"), hex("00")), int(RES_ERROR));
    QCOMPARE(reader->writeWithHandleExt(handle, 3, 0, hex("11"), 1, hex("00")), int(RES_ERROR));
    QCOMPARE(reader->customCommandRaw(TagEpc, 3, 0, hex("11"), 1, hex("00")), int(RES_ERROR));
    QCOMPARE(commandsOf(*bench->sim).size(), 0);
    bench->sim->setCustomCommandResult(7, hex("0000"));
    QCOMPARE(reader->bitCommandWithHandle({}, handle, passwd, 16, hex("ffff"), flag, answer), int(RES_OK));
}

void tst_QzelZelDovReader::antennaOperationsWithOneAntenna()
{
    connectReader();
    QCOMPARE(reader->antennaCount(), 1);
    QList<QPair<uchar, ulong>> sequence;
    uchar antenna = 0;
    QCOMPARE(reader->setAntennaSequence({ { 1, 100 }, { 2, 200 } }), int(RES_OK));
    QCOMPARE(reader->getAntennaSequence(sequence), int(RES_OK));
    QCOMPARE(reader->setWorkingAntenna(2), int(RES_OK));
    QCOMPARE(reader->getWorkingAntenna(antenna), int(RES_OK));
    QCOMPARE(commandsOf(*bench->sim).size(), 0);
}

void tst_QzelZelDovReader::rebootTellsWhetherItWentOut_data()
{
    QTest::addColumn<bool>("deviceGone");
    QTest::addColumn<int>("result");
    QTest::newRow("sent") << false << int(RES_OK);
    QTest::newRow("device gone") << true << int(RES_COMMERROR);
}

void tst_QzelZelDovReader::rebootTellsWhetherItWentOut()
{
    QFETCH(bool, deviceGone);
    QFETCH(int, result);
    connectReader();
    if (deviceGone)
        reader->deviceWasRemoved();
    const int stateBefore = reader->state();
    QCOMPARE(reader->reboot(), result);
    QCOMPARE(reader->state(), stateBefore);
    if (!deviceGone)
        QTRY_COMPARE_WITH_TIMEOUT(countCommands(*bench->sim, QzelZel::Reboot), 1, 5000);
    else
        QCOMPARE(countCommands(*bench->sim, QzelZel::Reboot), 0);
}

void tst_QzelZelDovReader::readerNameAndLocation()
{
    connectReader();
    QSignalSpy names(reader, &QzelReaderInterface::changedReaderName);
    QSignalSpy locations(reader, &QzelReaderInterface::changedReaderLocation);
    QCOMPARE(reader->setReaderName("Door"), int(RES_OK));
    QCOMPARE(reader->setReaderLocation("Hall"), int(RES_OK));
    QCOMPARE(reader->readerName(), QStringLiteral("Door"));
    QCOMPARE(reader->readerLocation(), QStringLiteral("Hall"));
    QCOMPARE(bench->sim->readerName(), QStringLiteral("Door"));
    QCOMPARE(bench->sim->readerLocation(), QStringLiteral("Hall"));
    QCOMPARE(names.count(), 1);
    QCOMPARE(locations.count(), 1);

    bench->sim->failCommand(QzelZel::SetReaderName, 0xB2);
    QCOMPARE(reader->setReaderName("Gate"), int(RES_ERROR));
    QCOMPARE(reader->readerName(), QStringLiteral("Door"));
    QCOMPARE(names.count(), 1);
}

void tst_QzelZelDovReader::tagManipulator()
{
    connectReader();
    QzelTagManipulatorInterface* manipulator = reader->getTagManipulator();
    QVERIFY(manipulator);
    QCOMPARE(manipulator->reader(), static_cast<QzelReaderInterface*>(reader));
    QVERIFY(dynamic_cast<QzelGen2ManipulatorInterface*>(manipulator));
}

QTEST_GUILESS_MAIN(tst_QzelZelDovReader)
#include "tst_QzelZelDovReader.moc"
