#include "ScanController.h"
#include "SimulatedReader.h"

#include "QzelZelProtocol.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
constexpr uint LongTimeOut = 60000;
constexpr int WaitMs = 30000;
constexpr quint8 TidBank = 2;
// Longer than any test runs: a result held back this long comes only when the test sends it.
constexpr int HeldBackMs = 3600000;

// Read From Tag's payload: ID length, ID, bank, word address (2), password (4), word count.
int wordCountOf(const QByteArray& payload)
{
    return payload.isEmpty() ? -1 : quint8(payload.back());
}
} // namespace

// A scan whose output template uses {tid} reads the clear tag's TID from memory bank 2, over a
// pseudo-terminal from the reader simulator, and its result carries it or the reason why not.
class tst_TidReader : public QObject
{
    Q_OBJECT

private:
    PrivatePortFolder ports;
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<ScanController> controller;

    void connectReader()
    {
        QString error;
        QVERIFY2(reader->plugIn(&error), qPrintable(error));
        QVERIFY2(controller->connectReader(8), qPrintable(controller->lastError()));
        reader->sim->clearReceived();
    }

    // The tag in the field with memory bank 2 holding `bank`.
    void tagWithBank(const QByteArray& bank)
    {
        reader->sim->setTags({ZelSimTag(TagA)});
        reader->sim->setTagMemory(TagA, TidBank, bank);
    }

    QList<int> wordCountsRead() const
    {
        QList<int> counts;
        const QList<ZelSimFrame> frames = reader->sim->receivedFrames();
        for (const ZelSimFrame& frame : frames) {
            if (frame.group == QzelZel::ReadFromTag.group && frame.code == QzelZel::ReadFromTag.code)
                counts.append(wordCountOf(frame.payload));
        }
        return counts;
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tidOfTheClearTag_data();
    void tidOfTheClearTag();
    void readFailures_data();
    void readFailures();
    void heldBackResultIsAwaitedInTheEventLoop();
    void noTidReadWithoutAsking();
    void readerLostWhileTheTidIsRead();
};

void tst_TidReader::initTestCase()
{
    QVERIFY(ports.isValid());
}

void tst_TidReader::init()
{
    reader = std::make_unique<SimulatedReader>();
    controller = std::make_unique<ScanController>(10);
}

void tst_TidReader::cleanup()
{
    controller.reset();
    reader.reset();
}

void tst_TidReader::tidOfTheClearTag_data()
{
    QTest::addColumn<QByteArray>("bank");
    QTest::addColumn<bool>("pending"); // the reader tells its results later
    QTest::addColumn<QString>("tid");
    QTest::addColumn<QList<int>>("wordCounts"); // the reads, in words from word 0

    const QByteArray serialised = QByteArray::fromHex("E2801160200012345678ABCD");
    QTest::newRow("E2 with extended header: 96 bits")
        << serialised << false << "E2801160200012345678ABCD" << QList<int>{2, 6};
    QTest::newRow("the same, results told later")
        << serialised << true << "E2801160200012345678ABCD" << QList<int>{2, 6};
    QTest::newRow("bank longer than the TID")
        << QByteArray::fromHex("E2801160200012345678ABCD11223344") << false << "E2801160200012345678ABCD"
        << QList<int>{2, 6};
    QTest::newRow("extended header without serialisation: still 96 bits")
        << QByteArray::fromHex("E28068940000000000000001") << false << "E28068940000000000000001"
        << QList<int>{2, 6};
    QTest::newRow("64-bit serial announced: 112 bits")
        << QByteArray::fromHex("E280116040000102030405060708AAAA") << false << "E280116040000102030405060708"
        << QList<int>{2, 6, 7};
    QTest::newRow("144-bit serial announced, results later: 192 bits")
        << QByteArray::fromHex("E2801160E000" "0102030405060708090A0B0C0D0E0F101112" "FFFF") << true
        << "E2801160E0000102030405060708090A0B0C0D0E0F101112" << QList<int>{2, 6, 12};
    QTest::newRow("E2 without extended header: the 32-bit header")
        << QByteArray::fromHex("E2003412013AFE00") << false << "E2003412" << QList<int>{2};
    QTest::newRow("E0: 64 bits") << QByteArray::fromHex("E004010012345678AABB") << false << "E004010012345678"
                                 << QList<int>{2, 4};
    QTest::newRow("E3: 64 bits") << QByteArray::fromHex("E3123456789ABCDE") << true << "E3123456789ABCDE"
                                 << QList<int>{2, 4};
}

void tst_TidReader::tidOfTheClearTag()
{
    QFETCH(QByteArray, bank);
    QFETCH(bool, pending);
    QFETCH(QString, tid);
    QFETCH(QList<int>, wordCounts);

    tagWithBank(bank);
    reader->sim->setPendingResults(pending);
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut, true));
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(2).toString(), QString());
    QCOMPARE(results.at(0).at(0).toBool(), true);
    QCOMPARE(results.at(0).at(1).toString(), TagAText);
    QCOMPARE(results.at(0).at(3).toString(), tid);
    QCOMPARE(wordCountsRead(), wordCounts);
    // The TID is read with the inventory stopped, and it stays so.
    QVERIFY(!reader->sim->isInventoryRunning());
}

void tst_TidReader::readFailures_data()
{
    QTest::addColumn<QByteArray>("bank");
    QTest::addColumn<int>("fault");
    QTest::addColumn<uint>("timeOut");
    QTest::addColumn<QString>("reason");

    enum Fault { None, TagNotSeen, Silent, HeldBack };
    const QByteArray serialised = QByteArray::fromHex("E2801160200012345678ABCD");
    QTest::newRow("class the program does not know")
        << QByteArray::fromHex("AB12345600000000") << int(None) << LongTimeOut
        << "The tag's TID is of no use: the TID has the unknown class 0xAB.";
    QTest::newRow("bank shorter than the header says")
        << QByteArray::fromHex("E28011602000ABCD") << int(None) << LongTimeOut
        << "The tag's TID could not be read: the reader reported the tag status 0xA3.";
    QTest::newRow("reader does not see the tag for the read")
        << serialised << int(TagNotSeen) << LongTimeOut
        << "The tag's TID could not be read: the reader reported the tag status 0xA0.";
    QTest::newRow("reader does not answer Read From Tag")
        << serialised << int(Silent) << 5000u << "The tag's TID could not be read: the reader did not answer in time.";
    QTest::newRow("result held back beyond the scan's time-out")
        << serialised << int(HeldBack) << 5000u
        << "The tag's TID could not be read: the reader gave no result within the scan's time-out.";
}

// A read that fails fails the scan with the reader's reason; no half output.
void tst_TidReader::readFailures()
{
    QFETCH(QByteArray, bank);
    QFETCH(int, fault);
    QFETCH(uint, timeOut);
    QFETCH(QString, reason);

    tagWithBank(bank);
    switch (fault) {
    case 1:
        reader->sim->failCommand(QzelZel::ReadFromTag, ZelReaderSimulator::StatusTagNotFound, 1000);
        break;
    case 2:
        reader->sim->setSilent(QzelZel::ReadFromTag, true);
        break;
    case 3:
        reader->sim->setPendingResults(true);
        reader->sim->setPendingDelay(HeldBackMs);
        break;
    default:
        break;
    }
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(timeOut, true));
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(2).toString(), reason);
    QCOMPARE(results.at(0).at(0).toBool(), false);
    QCOMPARE(results.at(0).at(1).toString(), QString());
    QCOMPARE(results.at(0).at(3).toString(), QString());
    QCOMPARE(controller->lastError(), reason);
    controller->resultHandedOut();
    QVERIFY(!controller->isScanning());
}

// While the reader holds its result back the program's thread goes on: here it is that thread
// that makes the reader tell the result. Waiting in the command instead, the read would give up
// first.
void tst_TidReader::heldBackResultIsAwaitedInTheEventLoop()
{
    const QByteArray bank = QByteArray::fromHex("E2801160200012345678ABCD");
    tagWithBank(bank);
    reader->sim->setPendingResults(true);
    reader->sim->setPendingDelay(HeldBackMs);
    reader->sim->setNextOperationId(40);
    connectReader();

    ZelReaderSimulator* sim = reader->sim;
    int told = 0;
    // Read in the simulator's thread, answered from the test's.
    connect(sim, &ZelReaderSimulator::frameReceived, this,
            [&](quint8 group, quint8 code, const QByteArray& payload) {
                if (group != QzelZel::ReadFromTag.group || code != QzelZel::ReadFromTag.code)
                    return;
                const QByteArray data = bank.left(wordCountOf(payload) * 2);
                QByteArray result;
                result.append(char(40 + told++)).append('\0').append(char(data.size())).append(data);
                sim->sendInterrupt(QzelZel::Interrupt::OperationResult, result);
            },
            Qt::QueuedConnection);

    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut, true));
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.at(0).at(2).toString(), QString());
    QCOMPARE(results.at(0).at(3).toString(), QStringLiteral("E2801160200012345678ABCD"));
    QCOMPARE(told, 2);
}

void tst_TidReader::noTidReadWithoutAsking()
{
    tagWithBank(QByteArray::fromHex("E2801160200012345678ABCD"));
    connectReader();
    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QVERIFY(controller->start_scan(LongTimeOut));
    QVERIFY(results.wait(WaitMs));
    QCOMPARE(results.at(0).at(0).toBool(), true);
    QCOMPARE(results.at(0).at(3).toString(), QString());
    QCOMPARE(wordCountsRead(), QList<int>());
}

// The reader goes while the TID is read: the scan ends once, without a TID and without success.
// Whether the program sees the loss before the read gives up on the reader or after it decides
// whether that end is a lost scan or a failed result.
void tst_TidReader::readerLostWhileTheTidIsRead()
{
    tagWithBank(QByteArray::fromHex("E2801160200012345678ABCD"));
    reader->sim->setPendingResults(true);
    reader->sim->setPendingDelay(HeldBackMs);
    connectReader();
    ZelReaderSimulator* sim = reader->sim;
    connect(sim, &ZelReaderSimulator::frameReceived, sim,
            [sim](quint8 group, quint8 code, const QByteArray&) {
                if (group == QzelZel::ReadFromTag.group && code == QzelZel::ReadFromTag.code)
                    sim->unplug();
            },
            Qt::DirectConnection);

    QSignalSpy results(controller.get(), &ScanController::scanResult);
    QSignalSpy ended(controller.get(), &ScanController::scanLost);
    QSignalSpy lost(controller.get(), &ScanController::lostReader);
    QVERIFY(controller->start_scan(LongTimeOut, true));
    QVERIFY(lost.wait(WaitMs));
    QCOMPARE(ended.count() + results.count(), 1);
    if (results.count()) {
        QCOMPARE(results.at(0).at(0).toBool(), false);
        QCOMPARE(results.at(0).at(3).toString(), QString());
        QVERIFY2(results.at(0).at(2).toString().startsWith(QStringLiteral("The tag's TID could not be read: ")),
                 qPrintable(results.at(0).at(2).toString()));
        controller->resultHandedOut();
    }
    QVERIFY(!controller->isScanning());
    // Nothing more comes for it, not even when the reader is back.
    QVERIFY(reader->sim->plug());
    QVERIFY(!results.wait(500));
    QCOMPARE(ended.count() + results.count(), 1);
}

QTEST_MAIN(tst_TidReader)
#include "tst_TidReader.moc"
