/*
 * Exercises a ScanController against a SimulatedReader plugged into a private port folder, with a
 * fresh pair for each test. A typical test connects, puts a QSignalSpy on the controller's
 * signals, starts a scan and then sends reads as the simulated reader; the controller counts them
 * and answers with a signal. Single scans answer through `scanResult`, batches through
 * `batchResult` and presence through `presenceTag`, while `scanLost`, `presenceEnded` and
 * `lostReader` tell of a reader that went away. After a result the controller stays busy until
 * `resultHandedOut()` is called, and a new scan is refused until then.
 */
#include "ScanController.h"
#include "SimulatedReader.h"
#include "test_support/LockedTerminal.h"

#include "QzelReaderGlobal.h"
#include "QzelVirtualSerialPorts.h"
#include "QzelZelDovReader.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
// Long enough that a result seen before it cannot have come from the time-out.
constexpr uint LongTimeOut = 60000;
// Leaves time for the few reads of a row to be counted before it expires, yet keeps the tests that
// must run into the time-out short.
constexpr uint ShortTimeOut = 800;
// Upper bound for waiting on a signal; a wait returns as soon as the signal comes. It stays below
// LongTimeOut, so a scan started with that one cannot end by time-out within a single wait.
constexpr int WaitMs = 15000;

// One step of a test row: the same tag read `times` times running. Steps are sent in list order,
// so {{TagA, 9}, {TagB, 1}} makes B the tenth read.
struct Read
{
    QByteArray epc;
    int times;
};

// Its text form differs from TagB's in the last byte only (3D against 3C), so these two are told
// apart only if the whole EPC is compared.
const QByteArray TagC = QByteArray::fromHex("E2801160600002054C1A2B3D");
const QString TagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
const QString TagCText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3D");

// Reads with the reader's raw RSSI (two bytes, 32 full scale: 1C is 87 %, 14 is 62 %, 10 is 50 %,
// 08 is 25 %); an empty one leaves the RSSI out.
struct RssiRead
{
    QByteArray epc;
    QByteArray rssi;
    int times;
};

// Sets only the mode and the handling of two tags; the other rules keep the defaults of ScanRules,
// and a test that needs another value changes it in the returned copy.
ScanRules rulesOf(ScanRules::Mode mode, ScanRules::TwoTags twoTags = ScanRules::TwoTags::Refuse)
{
    ScanRules rules;
    rules.mode = mode;
    rules.twoTags = twoTags;
    return rules;
}
} // namespace

// QVariant carries the rows from the _data functions to QFETCH, so both list types must be known
// to the meta-type system. The macro has to stand at global scope, before the first use.
Q_DECLARE_METATYPE(QList<Read>)
Q_DECLARE_METATYPE(QList<RssiRead>)

class tst_ScanController : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the controller goes before the reader and the
    // port folder goes last, the same order as in cleanup().
    PrivatePortFolder ports;
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<ScanController> controller;

    // Plugs the simulator in and connects with attenuation 8. A failed check returns from this
    // helper only, so the calling test may still run on after the failure is recorded. Tags,
    // reader type and rules that matter to a test are set before this call.
    void connectReader()
    {
        QString error;
        QVERIFY2(reader->plugIn(&error), qPrintable(error));
        QVERIFY2(controller->connectReader(8), qPrintable(controller->lastError()));
        // Forgets the commands exchanged while connecting, so that counts and command lists in a
        // test begin after the connection.
        reader->sim->clearReceived();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findsReaderAmongPorts();
    void connectFailures_data();
    void connectFailures();
    void onlyFirstMatchingPortIsTried();
    void refusedAttenuationKeepsLastError();

    void outcome_data();
    void outcome();
    void tenReadsOfTagInField();
    void threeFailedStartsEndTheScan();
    void stopAndTimeOutTogetherGiveOneResult();
    void readerLostMidScanAndBack();
    void readerLostEndsScanOnce_data();
    void readerLostEndsScanOnce();
    void statusOutputs_data();
    void statusOutputs();
    void inventoryStoppedAtDestruction_data();
    void inventoryStoppedAtDestruction();

    void nearestTag_data();
    void nearestTag();
    void batch_data();
    void batch();
    void presenceHandsOutEachArrivalOnce();
    void presenceEndsWithTheReader();
    void presenceLostAtItsStopIsNoScan();
};

void tst_ScanController::initTestCase()
{
    QVERIFY(ports.isValid());
}

void tst_ScanController::init()
{
    reader = std::make_unique<SimulatedReader>();
    // Ten is the number of reads a tag needs to be clearly identified; the rows with nine and ten
    // reads below depend on it.
    controller = std::make_unique<ScanController>(10);
}

void tst_ScanController::cleanup()
{
    // The controller goes first because it may still have to stop an inventory on the simulated
    // reader while it is being destroyed.
    controller.reset();
    reader.reset();
}

void tst_ScanController::findsReaderAmongPorts()
{
    // Presence follows the ports alone: it turns true on plugging in and false on unplugging,
    // without any connection being made.
    QVERIFY(!controller->isReaderPresent());
    QVERIFY(reader->plugIn());
    QVERIFY(controller->isReaderPresent());
    reader->sim->unplug();
    QVERIFY(!controller->isReaderPresent());
}

void tst_ScanController::connectFailures_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<quint32>("readerType");
    QTest::addColumn<bool>("refuseType");
    QTest::addColumn<QString>("error");

    QTest::newRow("no port") << false << QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1) << false
                             << "Could not find a Zelmont UHF RFID reader.";
    // Here the port is found and opened but the type query is refused, whereas the next row gets a
    // proper answer that names the wrong family. The two must give different messages.
    QTest::newRow("no answer to the type query") << true << QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1) << true
                                                 << "Could not communication with the reader.";
    QTest::newRow("active reader family") << true << QzelZel::ReaderType::word(QzelZel::ReaderType::Family::ActiveRm2) << false
                                          << "Reader is of wrong type.";
}

void tst_ScanController::connectFailures()
{
    QFETCH(bool, plugged);
    QFETCH(quint32, readerType);
    QFETCH(bool, refuseType);
    QFETCH(QString, error);

    reader->sim->setReaderType(readerType);
    // The number of refusals is far above what the two attempts below need, so the second one
    // meets the same refusal as the first.
    if (refuseType)
        reader->sim->failCommand(QzelZel::GetReaderType, ZelReaderSimulator::StatusUnknown, 1000);
    if (plugged)
        QVERIFY(reader->plugIn());

    // Every attempt tells the same reason: a failed one leaves no port open behind it.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY(!controller->connectReader(8));
        QCOMPARE(controller->lastError(), error);
    }
    // Without a connected reader a scan is refused at once and leaves the controller idle, with no
    // result to be handed out.
    QVERIFY(!controller->start_scan(LongTimeOut));
    QVERIFY(!controller->isScanning());
}

void tst_ScanController::onlyFirstMatchingPortIsTried()
{
    // A matching port that does not open, listed before the simulator's.
    const LockedTerminal dead;
    QVERIFY(dead.isValid());
    // The simulator's vendor and product ids make this port match like the real one, so only its
    // place in the list and its failure to open set it apart.
    const QString link = QzelVirtualSerialPorts::registerPort(QzelZel::UsbVendorId, QzelZel::UsbProductId, QStringLiteral("0-dead"),
                                                              dead.path());
    QVERIFY(!link.isEmpty());
    QVERIFY(reader->plugIn());

    QVERIFY(!controller->connectReader(8));
    QCOMPARE(controller->lastError(), QStringLiteral("Could not establish the communication to the reader."));
    // No ID query reached the simulator, which shows that the controller gave up at the first
    // match and did not go on to the second port.
    QCOMPARE(reader->commandCount(QzelZel::GetReaderID), 0);

    // With the dead port gone the simulator is the first match, and the same controller connects
    // without being made anew.
    QVERIFY(QzelVirtualSerialPorts::unregisterPort(link));
    QVERIFY2(controller->connectReader(8), qPrintable(controller->lastError()));
}

void tst_ScanController::refusedAttenuationKeepsLastError()
{
    QVERIFY(reader->plugIn());
    // The reader does not take 4464, so connecting fails although the port and the type are fine.
    QVERIFY(!controller->connectReader(4464));
    // The error text is left as it was, here still empty, so a caller must go by the return value
    // and cannot take an empty text for success.
    QCOMPARE(controller->lastError(), QString());
    QCOMPARE(reader->sim->attenuation(), quint16(0));
    // The next attempt with a value the reader takes succeeds.
    QVERIFY2(controller->connectReader(8), qPrintable(controller->lastError()));
    QCOMPARE(reader->sim->attenuation(), quint16(8));
}

void tst_ScanController::outcome_data()
{
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<uint>("timeOut");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("epc");
    QTest::addColumn<QString>("error");

    const QString notClear = QStringLiteral("One tag was not clearly identified.");
    const QString twoTags = QStringLiteral("Detected at least two tags. No clear search possible.");

    // The rows circle the threshold of ten: the tenth read ends the scan at once, while nine reads
    // or one leave it to the time-out. Some reads and no read at all give different messages.
    QTest::newRow("ten reads") << QList<Read>{{TagA, 10}} << LongTimeOut << true << TagAText
                               << QString();
    QTest::newRow("nine reads, then the time-out") << QList<Read>{{TagA, 9}} << ShortTimeOut << false
                                                   << QString() << notClear;
    QTest::newRow("one read") << QList<Read>{{TagA, 1}} << ShortTimeOut << false << QString() << notClear;
    QTest::newRow("no read") << QList<Read>{} << ShortTimeOut << false << QString()
                             << QStringLiteral("Timeout while scanning for tag.");
    // Nine reads of A do not outweigh a single read of B: with the default rules the second tag
    // ends the scan at once, hence the long time-out.
    QTest::newRow("second tag after nine reads") << QList<Read>{{TagA, 9}, {TagB, 1}} << LongTimeOut
                                                 << false << QString() << twoTags;
    QTest::newRow("second tag first") << QList<Read>{{TagB, 1}, {TagA, 1}} << LongTimeOut << false
                                      << QString() << twoTags;
    // The tenth read of A has already decided the scan, so the three reads of B that follow can no
    // longer turn it into a two-tag failure.
    QTest::newRow("reads after the tenth not counted") << QList<Read>{{TagA, 10}, {TagB, 3}}
                                                       << LongTimeOut << true << TagAText << QString();
}

void tst_ScanController::outcome()
{
    QFETCH(QList<Read>, reads);
    QFETCH(uint, timeOut);
    QFETCH(bool, success);
    QFETCH(QString, epc);
    QFETCH(QString, error);

    connectReader();
    // The spy has to exist before the scan starts; a result sent before it was attached would be
    // missed and the wait below would run out.
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(timeOut));
    QVERIFY(controller->isScanning());
    for (const Read& read : reads)
        reader->read(read.epc, read.times);

    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    // The first three arguments of scanResult are success, EPC text and error text. The EPC is
    // empty on failure and the error is empty on success.
    QCOMPARE(results.at(0).at(0).toBool(), success);
    QCOMPARE(results.at(0).at(1).toString(), epc);
    QCOMPARE(results.at(0).at(2).toString(), error);
    if (!success)
        QCOMPARE(controller->lastError(), error);
    // Busy until the result has been handed out.
    QCOMPARE(controller->state(), ScanState::ResultPending);
    QVERIFY(controller->isScanning());
    // A result that nobody has taken yet blocks a new scan; only resultHandedOut() brings the
    // controller back to idle.
    QVERIFY(!controller->start_scan(LongTimeOut));
    controller->resultHandedOut();
    QVERIFY(!controller->isScanning());
    // The inventory was stopped again.
    QTRY_VERIFY(!reader->sim->isInventoryRunning());
    // Gives a late time-out or a leftover read the chance to send a second result, which must not
    // happen.
    QVERIFY(!results.wait(300));
}

void tst_ScanController::tenReadsOfTagInField()
{
    // Here the simulator produces the reads itself from the tag in its field once the inventory
    // runs; the other tests send them by hand.
    reader->sim->setTags({ZelSimTag(TagA)});
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toBool(), true);
    QCOMPARE(results.at(0).at(1).toString(), TagAText);
    QTRY_VERIFY(!reader->sim->isInventoryRunning());

    // Counts are per scan: the next one needs ten reads of its own.
    controller->resultHandedOut();
    // With the tag still in the field the second scan would reach ten by itself. Cleared, it gets
    // one read only: if the ten of the first scan were carried over, this read would make it a
    // success.
    reader->sim->clearTags();
    QVERIFY(controller->start_scan(ShortTimeOut));
    reader->read(TagA, 1);
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(1).at(0).toBool(), false);
    QCOMPARE(controller->lastError(), QStringLiteral("One tag was not clearly identified."));
}

void tst_ScanController::threeFailedStartsEndTheScan()
{
    connectReader();
    // Exactly three refusals: one for each attempt the controller makes before it gives up.
    reader->sim->failCommand(QzelZel::CyclicInventory, ZelReaderSimulator::StatusUnknown, 3);
    QSignalSpy results(controller.get(), &ScanController::scanResult);

    // A time-out that would outlast the test: the refusal alone ends the scan, with its reason.
    QVERIFY(!controller->start_scan(LongTimeOut));
    QCOMPARE(reader->commandCount(QzelZel::CyclicInventory), 3);
    // The result is already there when start_scan() returns, without the event loop having run. A
    // caller must therefore be ready for scanResult before it calls start_scan().
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), (QVariantList{false, QString(), QStringLiteral("Could not start scanning."), QString()}));
    QCOMPARE(controller->lastError(), QStringLiteral("Could not start scanning."));
    QCOMPARE(controller->state(), ScanState::ResultPending);
    // Its time-out is not left to end it a second time.
    const QList<QTimer*> timers = controller->findChildren<QTimer*>();
    int timeOuts = 0;
    for (const QTimer* timer : timers) {
        // The time-out is recognised by its interval alone, so the value must differ from the
        // interval of every other timer below the controller. The count of one checked afterwards
        // makes sure that a timer was found at all.
        if (timer->interval() == int(LongTimeOut)) {
            ++timeOuts;
            QVERIFY(!timer->isActive());
        }
    }
    QCOMPARE(timeOuts, 1);
    controller->resultHandedOut();
    QVERIFY(!controller->isScanning());

    // Two failures leave the third attempt to start it.
    reader->sim->clearReceived();
    // One refusal fewer than before: attempts one and two fail, the third starts the inventory.
    // The spy still holds the one result of the first scan.
    reader->sim->failCommand(QzelZel::CyclicInventory, ZelReaderSimulator::StatusUnknown, 2);
    QVERIFY(controller->start_scan(LongTimeOut));
    QVERIFY(controller->isScanning());
    QCOMPARE(results.count(), 1);
}

void tst_ScanController::stopAndTimeOutTogetherGiveOneResult()
{
    connectReader();
    // The time-out expires right after the tenth read, while the stop it queued is pending.
    connect(controller.get(), &ScanController::stateChanged, this, [&](ScanState state) {
        // The direct call runs stop_scan inside the emission of stateChanged, before the
        // controller has finished its own stop. The slot is looked up by name at run time, so
        // renaming it breaks this call without a compiler error.
        if (state == ScanState::Stopping)
            QMetaObject::invokeMethod(controller.get(), "stop_scan", Qt::DirectConnection);
    });
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    reader->read(TagA, 10);

    QVERIFY(results.wait(WaitMs));
    // The first wait took the success; a second result from the time-out would arrive here.
    QVERIFY(!results.wait(500));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toBool(), true);
    controller->resultHandedOut();
    // The handler would otherwise stay attached and call stop_scan from within the second scan
    // too.
    disconnect(controller.get(), &ScanController::stateChanged, this, nullptr);

    // The next scan is not ended by anything left of the first.
    QVERIFY(controller->start_scan(LongTimeOut));
    QVERIFY(!results.wait(500));
    QVERIFY(controller->isScanning());
    // Two stops in direct succession stand for a time-out arriving twice. The scan before gave one
    // result and this one may add only one, which makes two.
    QMetaObject::invokeMethod(controller.get(), "stop_scan", Qt::DirectConnection);
    QMetaObject::invokeMethod(controller.get(), "stop_scan", Qt::DirectConnection);
    QCOMPARE(results.count(), 2);
}

void tst_ScanController::readerLostMidScanAndBack()
{
    connectReader();
    QSignalSpy lost(controller.get(), &ScanController::lostReader);
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    // The short time-out is deliberate: the check below waits 800 + 700 ms, well past the moment
    // it would have expired.
    QVERIFY(controller->start_scan(ShortTimeOut));
    reader->read(TagA, 3);

    reader->sim->unplug();
    QVERIFY(lost.wait(WaitMs));
    QCOMPARE(lost.count(), 1);
    // No resultHandedOut() is needed here, since a scan lost with its reader leaves no result
    // pending.
    QVERIFY(!controller->isScanning());
    // Nothing is reported for the scan, not even when its time-out would have passed.
    QVERIFY(!results.wait(int(ShortTimeOut) + 700));
    QVERIFY(!controller->start_scan(ShortTimeOut));
    QVERIFY(!controller->isScanning());

    // Plugged in again: connected at the first attempt, since the lost reader let go of its port.
    QVERIFY(reader->plugIn());
    QVERIFY2(controller->connectReader(8), qPrintable(controller->lastError()));
    QVERIFY(controller->start_scan(LongTimeOut));
    reader->read(TagA, 10);
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toBool(), true);
    QCOMPARE(results.at(0).at(1).toString(), TagAText);
}

void tst_ScanController::readerLostEndsScanOnce_data()
{
    QTest::addColumn<int>("reads");
    // Pulled out while the reads are counted, or once they decided the scan and its stop waits
    // for an answer that never comes.
    QTest::addColumn<bool>("atTheStop");
    QTest::addColumn<int>("lostScans");
    QTest::addColumn<int>("resultCount");

    // Each row expects one ending and not the other. Three reads are below the ten needed, so the
    // scan counts as lost; ten have decided it, so its result is told although the reader
    // vanishes.
    QTest::newRow("while collecting") << 3 << false << 1 << 0;
    QTest::newRow("at the stop") << 10 << true << 0 << 1;
}

void tst_ScanController::readerLostEndsScanOnce()
{
    QFETCH(int, reads);
    QFETCH(bool, atTheStop);
    QFETCH(int, lostScans);
    QFETCH(int, resultCount);

    connectReader();
    ZelReaderSimulator* sim = reader->sim;
    QSignalSpy lost(controller.get(), &ScanController::lostReader);
    QSignalSpy ended(controller.get(), &ScanController::scanLost);
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    // What each signal found: the scan lost must be told before the reader is.
    QStringList order;
    connect(controller.get(), &ScanController::scanLost, this, [&] { order << "scan lost"; });
    connect(controller.get(), &ScanController::lostReader, this, [&] { order << "reader lost"; });
    QVERIFY(controller->start_scan(LongTimeOut));
    // This must be arranged before the reads are sent, because the tenth read is what makes the
    // controller send the stop.
    if (atTheStop)
        reader->unplugAtTheStop();
    reader->read(TagA, reads);
    if (!atTheStop)
        sim->unplug();

    // Only the loss of the reader is waited for; the end of the scan must have been told by then,
    // since the counts are checked without another wait.
    QVERIFY(lost.wait(WaitMs));
    QCOMPARE(ended.count(), lostScans);
    QCOMPARE(results.count(), resultCount);
    QCOMPARE(order.first(), lostScans ? QStringLiteral("scan lost") : QStringLiteral("reader lost"));
    if (resultCount) {
        QCOMPARE(results.first().at(0).toBool(), true);
        QCOMPARE(results.first().at(1).toString(), TagAText);
        // Busy until the result told has been handed out.
        QVERIFY(controller->isScanning());
        controller->resultHandedOut();
    }
    QVERIFY(!controller->isScanning());
    QCOMPARE(lost.count(), 1);
}

void tst_ScanController::statusOutputs_data()
{
    QTest::addColumn<quint32>("readerType");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QStringList>("commands");

    // The outputs are cleared before each set: 2 is set for the running scan, then 4 for a clear
    // result or 1 for none. The list closes with the clear expected once resetIndicators() has
    // run.
    const QStringList success{"clear 7", "set 2", "clear 7", "set 4", "clear 7"};
    const QStringList failure{"clear 7", "set 2", "clear 7", "set 1", "clear 7"};
    QTest::newRow("variant 06, clear result") << 0x80000600u << 10 << success;
    QTest::newRow("variant 06, no clear result") << 0x80000600u << 0 << failure;
    // Only bits 8 to 15 decide: (0x83000601 >> 8) & 0xFF is 06, as for 0x80000600, whatever the
    // other bits hold. In the last row 06 stands in the low byte, the same expression gives 00,
    // and no command is expected.
    QTest::newRow("variant 06, other bits set") << 0x83000601u << 10 << success;
    QTest::newRow("variant 00") << 0x80000000u << 10 << QStringList();
    QTest::newRow("variant 07") << 0x80000700u << 10 << QStringList();
    QTest::newRow("variant 06 only in the low byte") << 0x80000006u << 10 << QStringList();
}

void tst_ScanController::statusOutputs()
{
    QFETCH(quint32, readerType);
    QFETCH(int, reads);
    QFETCH(QStringList, commands);

    // Must precede the connection, in which the controller asks for the type.
    reader->sim->setReaderType(readerType);
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    // A row without reads can end only by time-out and gets the short one; ten reads end the scan
    // themselves.
    QVERIFY(controller->start_scan(reads ? LongTimeOut : ShortTimeOut));
    reader->read(TagA, reads);
    QVERIFY(results.wait(WaitMs));
    controller->resetIndicators();
    QCOMPARE(reader->gpioCommands(), commands);
}

void tst_ScanController::inventoryStoppedAtDestruction_data()
{
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("handedOut");
    QTest::addColumn<int>("stopsAtDestruction");

    // A stop is due only while reads are still being collected. Once ten reads have decided the
    // scan it has been stopped already, whether or not the result was handed out.
    QTest::newRow("collecting") << 3 << false << 1;
    QTest::newRow("result pending") << 10 << false << 0;
    QTest::newRow("idle") << 10 << true << 0;
}

void tst_ScanController::inventoryStoppedAtDestruction()
{
    QFETCH(int, reads);
    QFETCH(bool, handedOut);
    QFETCH(int, stopsAtDestruction);

    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    // Waits until the inventory really runs in the simulator, so that the destruction below has
    // something to stop.
    QTRY_VERIFY(reader->sim->isInventoryRunning());
    reader->read(TagA, reads);
    if (reads >= 10)
        QVERIFY(results.wait(WaitMs));
    else
        QTRY_COMPARE(controller->state(), ScanState::Collecting);
    if (handedOut)
        controller->resultHandedOut();
    // Starting and stopping use the same command, so the count taken here is subtracted and only
    // what the destructor sends remains.
    const int before = reader->commandCount(QzelZel::CyclicInventory);

    // As at the end of the program: the reader goes with the controller.
    controller.reset();
    QCOMPARE(reader->commandCount(QzelZel::CyclicInventory) - before, stopsAtDestruction);
    QVERIFY(!reader->sim->isInventoryRunning());
}

void tst_ScanController::nearestTag_data()
{
    QTest::addColumn<int>("twoTags");
    QTest::addColumn<QList<RssiRead>>("reads");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("epc");
    QTest::addColumn<QString>("error");

    const QString twoTags = QStringLiteral("Detected at least two tags. No clear search possible.");
    // The enum travels through the table as an int and is cast back in nearestTag(), so it needs
    // no meta-type of its own.
    const int nearest = int(ScanRules::TwoTags::Nearest);
    const int refuse = int(ScanRules::TwoTags::Refuse);
    const QByteArray strong = QByteArray::fromHex("1C1C");
    const QByteArray good = QByteArray::fromHex("1414");
    const QByteArray middle = QByteArray::fromHex("1010");
    const QByteArray weak = QByteArray::fromHex("0808");

    // A at 87 % leads B at 25 % by 62 points, which is enough. In the next row 62 % against 50 %
    // is a lead of only 12 points, and the scan fails although A has its ten reads.
    QTest::newRow("clear lead wins") << nearest << QList<RssiRead>{{TagB, weak, 3}, {TagA, strong, 10}} << true
                                     << TagAText << QString();
    QTest::newRow("lead below the threshold")
        << nearest << QList<RssiRead>{{TagB, middle, 3}, {TagA, good, 10}} << false << QString()
        << QStringLiteral("Detected 2 tags, none clearly the nearest. No clear search possible.");
    // A and B are equally strong, so neither leads. The weak third tag changes nothing in that but
    // is counted in the message.
    QTest::newRow("three tags, no lead")
        << nearest << QList<RssiRead>{{TagB, good, 2}, {TagC, weak, 2}, {TagA, good, 10}} << false << QString()
        << QStringLiteral("Detected 3 tags, none clearly the nearest. No clear search possible.");
    // The tenth read of B ends the scan, but B is the weaker tag. A is clearly nearer with only
    // four reads, so neither can be reported.
    QTest::newRow("the nearest one read too rarely")
        << nearest << QList<RssiRead>{{TagA, strong, 4}, {TagB, weak, 10}} << false << QString()
        << QStringLiteral("One tag was not clearly identified.");
    // Without signal strength there is nothing to compare, so Nearest falls back to the refusal at
    // the second tag, with the same message as Refuse.
    QTest::newRow("no RSSI: refused at the second tag")
        << nearest << QList<RssiRead>{{TagB, QByteArray(), 1}, {TagA, QByteArray(), 10}} << false << QString()
        << twoTags;
    QTest::newRow("Refuse, whatever the RSSI") << refuse << QList<RssiRead>{{TagB, weak, 3}, {TagA, strong, 10}}
                                               << false << QString() << twoTags;
}

void tst_ScanController::nearestTag()
{
    QFETCH(int, twoTags);
    QFETCH(QList<RssiRead>, reads);
    QFETCH(bool, success);
    QFETCH(QString, epc);
    QFETCH(QString, error);

    controller->setRules(rulesOf(ScanRules::Mode::Single, ScanRules::TwoTags(twoTags)));
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    // The interrupts are sent directly because each has to carry the RSSI of its row.
    for (const RssiRead& read : reads) {
        for (int i = 0; i < read.times; ++i)
            reader->sim->sendInterrupt(QzelZel::Interrupt::CyclicInventory,
                                       ZelSimTag(read.epc, 1, read.rssi).elementList());
    }
    // The long time-out cannot have ended it: the reads did.
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    // Compares the complete argument list, including the fourth string, which stays empty for
    // these scans.
    QCOMPARE(results.at(0), (QVariantList{success, epc, error, QString()}));
    controller->resultHandedOut();
}

void tst_ScanController::batch_data()
{
    QTest::addColumn<quint32>("batchReads");
    QTest::addColumn<QList<Read>>("reads");
    QTest::addColumn<QStringList>("epcs");
    QTest::addColumn<QString>("reason");

    // A has the most reads but stands second: the list follows the first sighting of each tag, not
    // the number of reads.
    QTest::newRow("order first seen") << 2u << QList<Read>{{TagC, 2}, {TagA, 3}, {TagB, 2}}
                                      << QStringList{TagCText, TagAText, TagBText} << QString();
    QTest::newRow("read once is below the threshold") << 2u << QList<Read>{{TagB, 1}, {TagA, 2}}
                                                      << QStringList{TagAText} << QString();
    QTest::newRow("threshold of the settings") << 3u << QList<Read>{{TagB, 2}, {TagA, 3}} << QStringList{TagAText}
                                               << QString();
    // A batch in which no tag reaches the threshold still sends its signal, with an empty list and
    // a reason in place of an error.
    QTest::newRow("none often enough") << 2u << QList<Read>{{TagB, 1}, {TagA, 1}} << QStringList{}
                                       << QStringLiteral("No tag was read often enough.");
}

void tst_ScanController::batch()
{
    QFETCH(quint32, batchReads);
    QFETCH(QList<Read>, reads);
    QFETCH(QStringList, epcs);
    QFETCH(QString, reason);

    ScanRules rules = rulesOf(ScanRules::Mode::Batch);
    rules.batchReads = batchReads;
    // Neither the batch time nor the time-out can end it within the wait below: only the quiet
    // time after the last new tag.
    rules.batchMs = LongTimeOut;
    controller->setRules(rules);
    connectReader();
    QSignalSpy batches(controller.get(), &ScanController::batchResult);
    QSignalSpy singles(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    for (const Read& read : reads)
        reader->read(read.epc, read.times);

    QVERIFY(batches.wait(WaitMs));
    QCOMPARE(batches.count(), 1);
    QCOMPARE(batches.at(0).at(0).toStringList(), epcs);
    QCOMPARE(batches.at(0).at(1).toString(), reason);
    // A batch must not also be reported as a single scan, or its listener would handle the same
    // scan twice.
    QCOMPARE(singles.count(), 0);
    QCOMPARE(controller->state(), ScanState::ResultPending);
    controller->resultHandedOut();
    QTRY_VERIFY(!reader->sim->isInventoryRunning());
}

void tst_ScanController::presenceHandsOutEachArrivalOnce()
{
    controller->setRules(rulesOf(ScanRules::Mode::Presence));
    connectReader();
    QSignalSpy tags(controller.get(), &ScanController::presenceTag);
    QVERIFY(controller->start_presence());
    QCOMPARE(controller->state(), ScanState::Presence);
    QVERIFY(controller->isScanning());
    QVERIFY(!controller->start_scan(LongTimeOut));
    QTRY_VERIFY(reader->sim->isInventoryRunning());

    // B reaches the threshold first, though A came first; A stays in the field.
    reader->read(TagA, 5);
    // Five reads of A are too few, so the ten of B put B out first. The thirty that follow take A
    // over the threshold, and the rest of them must send nothing more.
    reader->read(TagB, 10);
    reader->read(TagA, 30);
    QTRY_COMPARE_WITH_TIMEOUT(tags.count(), 2, WaitMs);
    QCOMPARE(tags.at(0).at(0).toString(), TagBText);
    QCOMPARE(tags.at(1).at(0).toString(), TagAText);
    // Nothing more for either while they stay; C, new, goes out.
    reader->read(TagB, 20);
    reader->read(TagC, 10);
    // The reads of B were sent before those of C. Had B been handed out again, it would stand at
    // index 2 instead of C.
    QTRY_COMPARE_WITH_TIMEOUT(tags.count(), 3, WaitMs);
    QCOMPARE(tags.at(2).at(0).toString(), TagCText);

    QSignalSpy ended(controller.get(), &ScanController::presenceEnded);
    // A stop asked for by the caller is not announced through presenceEnded, needs no
    // resultHandedOut(), and has stopped the inventory by the time it returns.
    controller->stop_presence();
    QVERIFY(!controller->isScanning());
    QVERIFY(!reader->sim->isInventoryRunning());
    QCOMPARE(ended.count(), 0);
    // A single scan works as before.
    QVERIFY(controller->start_scan(LongTimeOut));
}

void tst_ScanController::presenceEndsWithTheReader()
{
    controller->setRules(rulesOf(ScanRules::Mode::Presence));
    connectReader();
    QSignalSpy ended(controller.get(), &ScanController::presenceEnded);
    QSignalSpy lostScans(controller.get(), &ScanController::scanLost);
    QVERIFY(controller->start_presence());
    reader->sim->unplug();
    QVERIFY(ended.wait(WaitMs));
    QCOMPARE(ended.count(), 1);
    // The loss of the reader ends presence with an empty text; the loss itself is the business of
    // lostReader.
    QCOMPARE(ended.at(0).at(0).toString(), QString());
    QCOMPARE(lostScans.count(), 0);
    QVERIFY(!controller->isScanning());
}

void tst_ScanController::presenceLostAtItsStopIsNoScan()
{
    controller->setRules(rulesOf(ScanRules::Mode::Presence));
    connectReader();
    QSignalSpy lost(controller.get(), &ScanController::lostReader);
    QSignalSpy lostScans(controller.get(), &ScanController::scanLost);
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_presence());
    // The reader goes when it is told to stop: no single scan ran, none is lost.
    reader->unplugAtTheStop();
    // The loss comes while the controller is stopping and no longer in its presence state; it must
    // still not be taken for a lost single scan.
    controller->stop_presence();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, WaitMs);
    QCOMPARE(lostScans.count(), 0);
    QCOMPARE(results.count(), 0);
    QVERIFY(!controller->isScanning());
}

// Supplies main() with an application object, whose event loop the spies and timers need. The moc
// include after it belongs here because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ScanController)
#include "tst_ScanController.moc"
