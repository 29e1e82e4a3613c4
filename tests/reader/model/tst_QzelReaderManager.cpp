/*
 * Runs QzelReaderManager against simulated readers on in-process pipes, pseudo-terminals and
 * loopback TCP. A typical test shapes the simulator's answers, adds a reader through the manager,
 * and then checks the result code, the manager's signals and list, and the commands the simulator
 * received. Simulators live in threads of their own, so their signals arrive here only through the
 * event loop, which the QTRY macros keep running while they wait. Many tests follow a reader
 * through its stages: listed and online, then lost and held back, then deleted.
 */
#include "QzelHandOver.h"
#include "QzelReaderManager.h"
#include "QzelVirtualSerialPorts.h"
#include "QzelZelDovReader.h"
#include "QzelZelProtocol.h"
#include "SimReaderBench.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace QzelGlobal;
using namespace readertest;

class tst_QzelReaderManager : public QObject
{
    Q_OBJECT

private:
    // Holds the links of the virtual serial ports for the whole run, and also supplies paths of
    // ports that do not exist.
    QTemporaryDir runtimeDir;
    // Made anew by init() for each test and each data row, so readers, received frames and
    // injected failures do not carry over.
    std::unique_ptr<SimReaderBench> bench;

    // Port name of the simulator's pseudo-terminal as the virtual port list shows it.
    QString servePty(ZelReaderSimulator& sim, const QString& label)
    {
        // An empty result stands for both failures: the simulator could not serve, or the port
        // list does not show it. Callers therefore check it before use. The label and both USB ids
        // must match, so other ports in the list are passed over.
        QString error;
        if (!sim.servePty(label, &error))
            return QString();
        const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
        for (const QzelSerialPortInfo& port : ports) {
            if (port.friendName == label && port.vendorID == QzelZel::UsbVendorId && port.productID == QzelZel::UsbProductId)
                return port.portName;
        }
        return QString();
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void factoryChoosesClassByTypeWord_data();
    void factoryChoosesClassByTypeWord();
    void unknownFamilyCreatesNoReader();
    void readerWithoutTypeCreatesNoReader();
    void failedInitialisationCreatesNoReader();
    void duplicateIdIsRefused();
    void lostReaderStaysUntilCleanUp();
    void readerLostTwiceUnderOneId();
    void readerAddedAgainWhenLost();
    void readerDeletedElsewhereLeavesTheLists();
    void otherDeviceTypesHaveNoDevice();
    void destructionDeletesReaders();

    void serialReader();
    void serialReaderWithBaudCode();
    void readerReportingOfflineFreesItsPort();
    void serialPortMissing();
    void readerSetUpInAnotherThread_data();
    void readerSetUpInAnotherThread();
    void serialInitialisationRetriedOnReopenedPort();
    void tcpReader();
    void tcpAddressesMustBeLiteral_data();
    void tcpAddressesMustBeLiteral();
    void tcpNobodyListening();
};

// The variable has to be set before the first pseudo-terminal is served, since the simulator's
// link and the port list must meet in the same folder.
void tst_QzelReaderManager::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
}

void tst_QzelReaderManager::init()
{
    bench = std::make_unique<SimReaderBench>();
}

// QtTest calls this after a failed test as well. Resetting here, not in the next init(), ends the
// manager before its simulators and leaves nothing running between tests.
void tst_QzelReaderManager::cleanup()
{
    bench.reset();
}

// The top byte of the type word picks the family and with it the model in the reader id; the low
// byte picks the class within the family. The same low byte can mean different things: 0x82000004
// gives a QzelZelScanner, while 0x02000004 gives the plain QzelZelWexReader.
void tst_QzelReaderManager::factoryChoosesClassByTypeWord_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("readerId");
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("kind");
    // Tag type before parameter 0 is taken into account. The test sets that parameter to 3, so a
    // row with kind 1 and tag type 1 is compared with 2, while the 0 of variant 9 and the 5 and 6
    // of the kind 0 rows are compared as they stand.
    QTest::addColumn<int>("tagType");

    const QString dov1 = "DOV RM1 - 20-24-00-01 @ sim-pipe";
    QTest::newRow("0x80 plain") << 0x80000000u << "QzelZelDovReader" << dov1 << 0 << 1 << 1;
    QTest::newRow("0x81 variant 9") << 0x81000609u << "QzelZelDovReader" << dov1 << 0 << 1 << 0;
    QTest::newRow("0x82 scanner") << 0x82000004u << "QzelZelScanner"
                                  << "DOV RM2 - 20-24-00-01 @ sim-pipe" << 1 << 1 << 1;
    QTest::newRow("0x83 kesto diag") << 0x83000010u << "QzelZelDovKestoDiagReader"
                                     << "DOV RM3 - 20-24-00-01 @ sim-pipe" << 2 << 1 << 1;
    QTest::newRow("0x80 pelrin") << 0x80000011u << "QzelZelDovPelrinReader" << dov1 << 0 << 1 << 1;
    QTest::newRow("0x80 bridge") << 0x80000012u << "QzelZelDovI2CtoUARTbridgeReader" << dov1 << 0 << 1 << 1;
    // In family 0xFF the id carries the word Simulator where the others have the serial number;
    // the low byte still picks the class, as the next row shows.
    QTest::newRow("0xFF simulator") << 0xFF000000u << "QzelZelDovReader"
                                    << "DOV RM1 Simulator @ sim-pipe" << 0 << 1 << 1;
    QTest::newRow("0xFF scanner") << 0xFF000004u << "QzelZelScanner"
                                  << "DOV RM1 Simulator @ sim-pipe" << 0 << 1 << 1;
    QTest::newRow("0x01 wex") << 0x01000000u << "QzelZelWexReader"
                              << "WEX RM1 - 20-24-00-01 @ sim-pipe" << 3 << 0 << 5;
    QTest::newRow("0x01 variant 5 nolvo") << 0x01000005u << "QzelZelWexNolvoReader"
                                          << "WEX RM1 - 20-24-00-01 @ sim-pipe" << 3 << 0 << 5;
    QTest::newRow("0x02 variant 5 nolvo") << 0x02000005u << "QzelZelWexNolvoReader"
                                          << "WEX RM2 - 20-24-00-01 @ sim-pipe" << 4 << 0 << 6;
    QTest::newRow("0x02 direct mode") << 0x02000003u << "QzelZelWexDirectModeReader"
                                      << "WEX RM2 - 20-24-00-01 @ sim-pipe" << 4 << 0 << 5;
    QTest::newRow("0x02 other variant") << 0x02000004u << "QzelZelWexReader"
                                        << "WEX RM2 - 20-24-00-01 @ sim-pipe" << 4 << 0 << 5;
}

void tst_QzelReaderManager::factoryChoosesClassByTypeWord()
{
    QFETCH(quint32, type);
    QFETCH(QString, className);
    QFETCH(QString, readerId);
    QFETCH(int, module);
    QFETCH(int, kind);
    QFETCH(int, tagType);

    // Type and parameter must be in place before the reader is added, because the manager asks for
    // the type and initialises the reader within that call.
    bench->sim->setReaderType(type);
    bench->sim->setParam(0, QByteArray(1, '\x03'));
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    // The signal has come by the time the call returns; no event loop runs in between here. Its
    // first argument is the new reader.
    QCOMPARE(got.count(), 1);
    auto* reader = got.at(0).at(0).value<QzelReaderInterface*>();
    QVERIFY(reader);
    QCOMPARE(QString::fromLatin1(reader->metaObject()->className()), className);
    // The manager becomes the parent of the reader, and so its owner.
    QCOMPARE(reader->parent(), static_cast<QObject*>(bench->manager));
    QCOMPARE(reader->readerId(), readerId);
    QCOMPARE(reader->readerModule(), module);
    QCOMPARE(reader->readerKind(), kind);
    // Passive readers other than variant 9 read parameter 0 = 3 as tag type 2.
    QCOMPARE(reader->tagType(), kind == 1 && tagType == 1 ? 2 : tagType);
    QCOMPARE(bench->manager->readerList(), QStringList({ readerId }));
    QCOMPARE(bench->manager->readerInterface(readerId), reader);
    QCOMPARE(reader->state(), int(STATE_ONLINE));
}

void tst_QzelReaderManager::unknownFamilyCreatesNoReader()
{
    // The top byte 0x42 belongs to none of the families in the factory table.
    bench->sim->setReaderType(0x42000000);
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    // Counts through a queued connection, so the value grows only while this thread's event loop
    // runs. The check at the end has to be a QTRY one.
    SimSignalCount gone(bench->sim, &ZelReaderSimulator::hostDisconnected);
    QCOMPARE(bench->addPipeReader(), int(READER_NOT_CREATED));
    QCOMPARE(got.count(), 0);
    QVERIFY(bench->manager->readerList().isEmpty());
    // Only the type was asked, and the device is closed again.
    QCOMPARE(commandsOf(*bench->sim).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
}

void tst_QzelReaderManager::readerWithoutTypeCreatesNoReader()
{
    TraceCapture trace(1);
    bench->sim->setSilent(QzelZel::GetReaderType, true);
    QCOMPARE(bench->addPipeReader(), int(READER_NOT_CREATED));
    // An unanswered type request is sent five times in all before the manager gives up. The next
    // check finds the same total, so no other command went out.
    QCOMPARE(countCommands(*bench->sim, QzelZel::GetReaderType), 5);
    QCOMPARE(commandsOf(*bench->sim).size(), 5);
    QCOMPARE(trace.count("WARNING: Could not get reader type"), 1);
    QVERIFY(bench->manager->readerList().isEmpty());
}

void tst_QzelReaderManager::failedInitialisationCreatesNoReader()
{
    // The hardware revision answer has no revision in it.
    bench->sim->failCommand(QzelZel::GetHardwareRevision, 0x00);
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    SimSignalCount gone(bench->sim, &ZelReaderSimulator::hostDisconnected);
    QCOMPARE(bench->addPipeReader(), int(READER_NOT_CREATED));
    QCOMPARE(got.count(), 0);
    QVERIFY(bench->manager->readerList().isEmpty());
    // Initialisation stops at the failed hardware revision: the software revision is not asked for
    // any more.
    QCOMPARE(countCommands(*bench->sim, QzelZel::GetSoftwareRevision), 0);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
}

// Two simulators with the same type and serial number on pipes of the same name yield the same
// reader id. The manager must keep the first reader untouched and turn the second away.
void tst_QzelReaderManager::duplicateIdIsRefused()
{
    ZelReaderSimulator* twin = bench->newSimulator();
    QCOMPARE(bench->addPipeReader(QStringLiteral("shared")), int(READER_OK));
    QzelReaderInterface* first = bench->onlyReader();
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    SimSignalCount twinGone(twin, &ZelReaderSimulator::hostDisconnected);
    QCOMPARE(bench->addPipeReader(QStringLiteral("shared"), twin), int(READER_DUPLICATE));
    QCOMPARE(got.count(), 0);
    QCOMPARE(bench->onlyReader(), first);
    QCOMPARE(first->state(), int(STATE_ONLINE));
    // The refused reader's device is let go.
    QTRY_COMPARE_WITH_TIMEOUT(twinGone.count(), 1, 5000);

    // Another pipe name is another reader.
    QCOMPARE(bench->addPipeReader(QStringLiteral("other"), twin), int(READER_OK));
    // The list is in the order of the ids, not of arrival: "other" was added last but stands
    // before "shared".
    QCOMPARE(bench->manager->readerList(),
             QStringList({ "DOV RM1 - 20-24-00-01 @ other", "DOV RM1 - 20-24-00-01 @ shared" }));
}

void tst_QzelReaderManager::lostReaderStaysUntilCleanUp()
{
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    // A QPointer turns null when the object is deleted, which lets the test tell a reader that is
    // merely lost from one that is gone.
    QPointer<QzelReaderInterface> old = bench->onlyReader();
    const QString id = old->readerId();
    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);

    bench->sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(lost.at(0).at(0).value<QzelReaderInterface*>(), old.data());
    // By the time lostReader is seen, the id is out of the list and the lookup gives null,
    // although the object itself still exists.
    QVERIFY(bench->manager->readerList().isEmpty());
    QVERIFY(!bench->manager->readerInterface(id));
    QCOMPARE(old->state(), int(STATE_OFFLINE));

    // Plugged in again: a new object under the same id; the old one waits for cleanUp().
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QCOMPARE(got.count(), 1);
    QzelReaderInterface* fresh = bench->manager->readerInterface(id);
    QVERIFY(fresh);
    QVERIFY(fresh != old.data());
    // The wait lets the event loop carry out any deletion already queued. The old reader must
    // survive it, as clients may still hold its pointer until cleanUp().
    QTest::qWait(50);
    QVERIFY(!old.isNull());

    bench->manager->cleanUp();
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 5000);
    // Both readers had the same id, so this shows that cleanUp() removes only the lost one and
    // leaves the listed one alone.
    QCOMPARE(bench->manager->readerInterface(id), fresh);
    QCOMPARE(lost.count(), 1);

    // A reader that asks to be deleted is moved away too, and reported once.
    fresh->destroy();
    // destroy() reports the loss before it returns, so no wait is needed here.
    QCOMPARE(lost.count(), 2);
    QVERIFY(bench->manager->readerList().isEmpty());
    // The pointer is still valid for this second call, because a lost reader is kept and cleanUp()
    // has not run since. Asking again must not send lostReader a second time.
    fresh->destroy();
    QCOMPARE(lost.count(), 2);
}

void tst_QzelReaderManager::readerLostTwiceUnderOneId()
{
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QPointer<QzelReaderInterface> first = bench->onlyReader();
    first->destroy();
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QPointer<QzelReaderInterface> second = bench->onlyReader();
    QVERIFY(second != first);
    // The second loss takes the id's place among the lost readers; the first is not forgotten.
    second->destroy();
    // Nobody has called cleanUp() yet: being pushed out of its place is enough to get the first
    // reader deleted, and the event loop in this wait carries that out. The second stays until
    // cleanUp().
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
    QVERIFY(!second.isNull());
    bench->manager->cleanUp();
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 5000);
}

void tst_QzelReaderManager::readerAddedAgainWhenLost()
{
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QPointer<QzelReaderInterface> old = bench->onlyReader();
    const QString id = old->readerId();
    // A client that adds the reader again as soon as it hears of the loss.
    QPointer<QzelReaderInterface> fresh;
    // Stays at -1 if the slot below does not run, which the comparison with READER_OK then
    // catches.
    int addResult = -1;
    // Adds a reader from inside the manager's own signal. The id must already be free when
    // lostReader is emitted, or the new reader would be refused as READER_DUPLICATE, and the rest
    // of the loss handling must not remove the newcomer, which now has the same id.
    connect(bench->manager, &QzelReaderManager::lostReader, this, [&](QzelReaderInterface* lost) {
        QCOMPARE(lost, old.data());
        QVERIFY(!bench->manager->readerList().contains(id));
        addResult = bench->addPipeReader();
        fresh = bench->manager->readerInterface(id);
    });
    // The slot runs within this call, so addResult and fresh are set when it returns.
    old->destroy();
    QCOMPARE(addResult, int(READER_OK));
    QVERIFY(fresh);
    QVERIFY(fresh != old);
    QCOMPARE(bench->manager->readerList(), QStringList({ id }));
    QCOMPARE(bench->manager->readerInterface(id), fresh.data());
    QCOMPARE(fresh->state(), int(STATE_ONLINE));
}

void tst_QzelReaderManager::readerDeletedElsewhereLeavesTheLists()
{
    QCOMPARE(bench->addPipeReader(QStringLiteral("a")), int(READER_OK));
    ZelReaderSimulator* second = bench->newSimulator();
    QCOMPARE(bench->addPipeReader(QStringLiteral("b"), second), int(READER_OK));
    QzelReaderInterface* a = bench->manager->readerInterface("DOV RM1 - 20-24-00-01 @ a");
    QVERIFY(a);
    // The manager is not asked here; it has to notice the deletion itself and drop the entry,
    // since a listed pointer would otherwise dangle.
    delete a;
    QCOMPARE(bench->manager->readerList(), QStringList({ "DOV RM1 - 20-24-00-01 @ b" }));

    // A lost reader deleted by someone else leaves the lost list: cleanUp must not touch it.
    QzelReaderInterface* b = bench->onlyReader();
    // Moves the reader to the lost ones first, so the deletion below concerns that list and not
    // the one checked above.
    b->destroy();
    delete b;
    bench->manager->cleanUp();
    // Carries out at once any deferred deletion that cleanUp() may have queued, so that a stale
    // entry would show within this test and not later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(bench->manager->readerList().isEmpty());
}

void tst_QzelReaderManager::otherDeviceTypesHaveNoDevice()
{
    QzelReaderManager& manager = *bench->manager;
    // A device type and a name are not enough for a pipe: it needs a ready device, as
    // addPipeReader() passes one. The calls below cover further types, a null device, a host name
    // for TCP and a serial port that does not exist.
    QCOMPARE(int(manager.addReader(DEVICE_Pipe, QStringLiteral("sim-pipe"))), int(READER_NO_DEVICE));
    QCOMPARE(int(manager.addReader(DEVICE_HID, QStringLiteral("x"))), int(READER_NO_DEVICE));
    // The cast chooses the overload that takes a device; a bare nullptr would not say which
    // pointer type is meant.
    QCOMPARE(int(manager.addReader(static_cast<QIODevice*>(nullptr), DEVICE_Pipe)),
             int(READER_NO_DEVICE));
    QCOMPARE(int(manager.addReader(DEVICE_LocalSocket, QStringLiteral("x"))), int(READER_NO_DEVICE));
    QzelReaderDeviceInformation info;
    info.deviceType = DEVICE_TCP;
    info.deviceName = QStringLiteral("reader.example");
    QCOMPARE(int(manager.addReader(info)), int(READER_NO_DEVICE));
    info.deviceType = DEVICE_Serial;
    info.deviceName = runtimeDir.filePath(QStringLiteral("no-such-port"));
    QCOMPARE(int(manager.addReader(info)), int(READER_NO_DEVICE));
}

void tst_QzelReaderManager::destructionDeletesReaders()
{
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QPointer<QzelReaderInterface> reader = bench->onlyReader();
    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    SimSignalCount gone(bench->sim, &ZelReaderSimulator::hostDisconnected);
    delete bench->manager;
    // The bench deletes its manager again in its destructor; with null that does nothing, whereas
    // the old pointer would be deleted twice.
    bench->manager = nullptr;
    // Checked without a wait: the readers go together with the manager, not through a deferred
    // deletion. Only the simulator's notice of the closed pipe takes time.
    QVERIFY(reader.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 5000);
}

void tst_QzelReaderManager::serialReader()
{
    const QString port = servePty(*bench->sim, QStringLiteral("h5-serial"));
    QVERIFY(!port.isEmpty());
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_OK));
    QzelReaderInterface* reader = bench->onlyReader();
    QVERIFY(reader);
    // The serial port's own short name ("pts/3" for "/dev/pts/3") names the device.
    QSerialPort named;
    // QSerialPort shortens the path by its own rules, so the expected name is taken from it and
    // not built by hand.
    named.setPortName(port);
    QCOMPARE(reader->deviceName(), named.portName());
    QCOMPARE(reader->readerId(), QStringLiteral("DOV RM1 - 20-24-00-01 @ ") + named.portName());

    // Unplugged: the serial line hangs up and the reader is lost.
    bench->sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    QVERIFY(bench->manager->readerList().isEmpty());

    // Plugged again: found and added as a new reader.
    QVERIFY(bench->sim->plug());
    // The pseudo-terminal served after plugging in may have another name, so the port is looked up
    // again and the old name is not reused.
    const QString again = servePty(*bench->sim, QStringLiteral("h5-serial"));
    QVERIFY(!again.isEmpty());
    QCOMPARE(int(bench->manager->addSerialReader(again)), int(READER_OK));
    QCOMPARE(got.count(), 2);
    // The lost reader is still held, as cleanUp() has not been called. Its address cannot have
    // been given to the new object, so different pointers prove different readers.
    QVERIFY(got.at(1).at(0).value<QzelReaderInterface*>() != reader);
}

void tst_QzelReaderManager::serialReaderWithBaudCode()
{
    const QString port = servePty(*bench->sim, QStringLiteral("h5-baud"));
    QVERIFY(!port.isEmpty());
    // A pseudo-terminal carries bytes whatever the line speed, so this shows that the baud code is
    // accepted and the reader comes up, not that the speed is right.
    QCOMPARE(int(bench->manager->addSerialReader(port, QzelReaderManager::BAUD9600, false)),
             int(READER_OK));
    QCOMPARE(bench->manager->readerList().size(), 1);
}

void tst_QzelReaderManager::readerSetUpInAnotherThread_data()
{
    // True makes the reader go offline between being handed over and being adopted, a time in
    // which no manager looks after it.
    QTest::addColumn<bool>("offlineOnItsWay");

    QTest::newRow("online") << false;
    QTest::newRow("offline on its way") << true;
}

// A manager of another thread sets the reader up (its commands may wait there as long as they
// like) and lets it go; this thread's manager keeps it, supervises it and commands it.
void tst_QzelReaderManager::readerSetUpInAnotherThread()
{
    QFETCH(bool, offlineOnItsWay);

    const QString port = servePty(*bench->sim, QStringLiteral("h12-thread"));
    QVERIFY(!port.isEmpty());
    // Taken outside the lambda: inside it, currentThread() would be the other thread, and the
    // reader would be handed over to the wrong one.
    QThread* const here = QThread::currentThread();
    int added = -1;
    QzelReaderInterface* reader = nullptr;
    // The lambda writes added and reader by reference. This thread reads them only after the join,
    // so they need no lock.
    QThread* other = QThread::create([&] {
        QzelReaderManager there;
        added = there.addSerialReader(port);
        if (added != READER_OK)
            return;
        // Releasing must come before handOverTo(): a QObject with a parent cannot change threads,
        // and a reader still owned by this manager would be deleted with it at the end of the
        // lambda.
        reader = there.releaseReader(there.readerList().value(0));
        // Gone from the lists there: the manager's end does not take it along.
        if (reader && there.readerList().isEmpty())
            reader->handOverTo(here);
    });
    QzelHandOver::watch(other);
    other->start();
    QVERIFY(QzelHandOver::join(other, 30000));
    delete other;
    QCOMPARE(added, int(READER_OK));
    QVERIFY(reader);
    // From here on the reader's events are handled by this thread. It has no parent yet, so until
    // a manager adopts it nobody owns it.
    QCOMPARE(reader->thread(), here);
    QVERIFY(!reader->parent());

    QPointer<QzelReaderInterface> watched(reader);
    if (offlineOnItsWay) {
        // The reader leaves normal operation before anyone here listens.
        bench->sim->sendInterrupt(QzelZel::Interrupt::StateChanged, QByteArray(1, '\x01'));
        // The wait runs the event loop that now serves the reader, and so lets it take in the
        // interrupt. Adopting it earlier would find it still online.
        QTRY_COMPARE_WITH_TIMEOUT(reader->state(), int(STATE_OFFLINE), 10000);
        // A reader that is already offline is not taken over, and adoptReader() sees to its
        // deletion: watched turns null without any delete in this test.
        QCOMPARE(int(bench->manager->adoptReader(reader)), int(READER_NOT_CREATED));
        QVERIFY(bench->manager->readerList().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 10000);
        return;
    }

    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    QCOMPARE(int(bench->manager->adoptReader(reader)), int(READER_OK));
    QCOMPARE(bench->manager->readerList(), QStringList{reader->readerId()});
    QCOMPARE(reader->parent(), bench->manager);
    // Checks the whole way from this thread: the command is acknowledged, and the simulator holds
    // the new value.
    QCOMPARE(reader->setAttenuation(5), int(RES_OK));
    QCOMPARE(bench->sim->attenuation(), quint16(5));
    // Its heartbeat supervision runs here: without heartbeats the reader is lost.
    bench->sim->setHeartbeatsEnabled(false);
    // Nothing is unplugged here, so the loss can come only from the missing heartbeats. The long
    // limit leaves room for the supervision to run out.
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 20000);
    QVERIFY(bench->manager->readerList().isEmpty());
}

void tst_QzelReaderManager::readerReportingOfflineFreesItsPort()
{
    const QString port = servePty(*bench->sim, QStringLiteral("h11-offline"));
    QVERIFY(!port.isEmpty());
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_OK));
    QzelReaderInterface* reader = bench->onlyReader();
    QVERIFY(reader);
    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    // Collects only the state changes that come after the loss has been reported; those that lead
    // up to it are expected and left out.
    QStringList afterLoss;
    connect(reader, &QzelReaderInterface::changedState, this, [&](int state) {
        if (lost.count() > 0)
            afterLoss << QStringLiteral("changedState(%1)").arg(state);
    });

    // The reader says it leaves normal operation; it keeps its line and keeps sending heartbeats.
    bench->sim->sendInterrupt(QzelZel::Interrupt::StateChanged, QByteArray(1, '\x01'));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QCOMPARE(reader->state(), int(STATE_OFFLINE));

    // The lost reader has let the port go: the same port takes a new reader at once.
    QSignalSpy got(bench->manager, &QzelReaderManager::gotReader);
    // Succeeds only if the lost reader has closed the port, although its object still exists and
    // cleanUp() has not been called.
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_OK));
    QCOMPARE(got.count(), 1);
    QVERIFY(got.at(0).at(0).value<QzelReaderInterface*>() != reader);
    // Heartbeats of the next seconds go to the new reader only; the lost one stays offline.
    QTest::qWait(2500);
    QCOMPARE(afterLoss, QStringList());
    QCOMPARE(reader->state(), int(STATE_OFFLINE));
    // Still one loss: the old reader is not reported again, and the new one on the same port has
    // stayed.
    QCOMPARE(lost.count(), 1);
}

void tst_QzelReaderManager::serialPortMissing()
{
    TraceCapture trace(1 + 6);
    const QString port = runtimeDir.filePath(QStringLiteral("missing"));
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_NO_DEVICE));
    // The trace line names the full path that was asked for, and appears once.
    QCOMPARE(trace.count(QStringLiteral("Could not open ") + port + QStringLiteral(".")), 1);
}

void tst_QzelReaderManager::serialInitialisationRetriedOnReopenedPort()
{
    const QString port = servePty(*bench->sim, QStringLiteral("h5-retry"));
    QVERIFY(!port.isEmpty());
    // Both attempts fail in initialisation; the second must get the port again.
    bench->sim->failCommand(QzelZel::GetHardwareRevision, 0x00, 2);
    // The failure is set for two requests, and each attempt to set the reader up uses one. Asking
    // exactly twice shows that there is one retry and no third attempt.
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_NOT_CREATED));
    QCOMPARE(countCommands(*bench->sim, QzelZel::GetHardwareRevision), 2);
    // One failure only: the second attempt succeeds.
    bench->sim->clearReceived();
    bench->sim->failCommand(QzelZel::GetHardwareRevision, 0x00, 1);
    QCOMPARE(int(bench->manager->addSerialReader(port)), int(READER_OK));
    // The count starts from zero after clearReceived(): one request that failed and one that was
    // answered.
    QCOMPARE(countCommands(*bench->sim, QzelZel::GetHardwareRevision), 2);
}

void tst_QzelReaderManager::tcpReader()
{
    QString error;
    // Port 0 lets the system choose a free one, so the test does not collide with other programs;
    // the real number is asked for afterwards.
    QVERIFY2(bench->sim->serveTcp(0, &error), qPrintable(error));
    const quint16 port = bench->sim->tcpPort();
    QCOMPARE(int(bench->manager->addTcpReader(QStringLiteral("127.0.0.1:%1").arg(port))), int(READER_OK));
    QzelReaderInterface* reader = bench->onlyReader();
    QVERIFY(reader);
    // Over TCP the device part of the id is the address together with its port.
    QCOMPARE(reader->readerId(), QStringLiteral("DOV RM1 - 20-24-00-01 @ 127.0.0.1:%1").arg(port));

    QSignalSpy lost(bench->manager, &QzelReaderManager::lostReader);
    bench->sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
}

void tst_QzelReaderManager::tcpAddressesMustBeLiteral_data()
{
    // PORT stands for the port of a server that listens on loopback; a manager that resolved host
    // names or took a port number modulo 65536 would reach it.
    QTest::addColumn<QString>("address");
    QTest::newRow("host name") << "localhost";
    QTest::newRow("host name with port") << "localhost:PORT";
    QTest::newRow("bad port") << "127.0.0.1:http";
    // With a server on port 40000 this becomes 105536, which cut down to 16 bits is 40000 again. A
    // parser that does not check the range would connect to the server and be found out.
    QTest::newRow("port out of range") << "127.0.0.1:PORT+65536";
    QTest::newRow("empty") << "";
}

void tst_QzelReaderManager::tcpAddressesMustBeLiteral()
{
    QFETCH(QString, address);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The longer placeholder has to be replaced first. The other way round, "PORT+65536" would
    // turn into something like "40000+65536" and the row would no longer test a number out of
    // range. The sum is worked out as int, so it does not wrap.
    address.replace(QLatin1String("PORT+65536"), QString::number(server.serverPort() + 65536));
    address.replace(QLatin1String("PORT"), QString::number(server.serverPort()));
    TraceCapture trace(1 + 6);
    QCOMPARE(int(bench->manager->addTcpReader(address)), int(READER_NO_DEVICE));
    // No message about opening means that the address was refused before any connection was tried,
    // unlike in tcpNobodyListening().
    QCOMPARE(trace.count("Could not open"), 0);
    // Waits a moment for a connection that must not come; a check made at once could miss one
    // still on its way.
    QVERIFY(!server.waitForNewConnection(300));
    QVERIFY(!server.hasPendingConnections());
}

void tst_QzelReaderManager::tcpNobodyListening()
{
    quint16 port = 0;
    {
        // Borrows a free port from the system. The server closes at the end of the block, so the
        // port number is valid but nobody answers there.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    TraceCapture trace(1 + 6);
    QCOMPARE(int(bench->manager->addTcpReader(QStringLiteral("127.0.0.1:%1").arg(port))),
             int(READER_NO_DEVICE));
    // The message gives the address without its port: the full stop follows the address directly.
    QCOMPARE(trace.count("Could not open 127.0.0.1."), 1);
}

QTEST_GUILESS_MAIN(tst_QzelReaderManager)
#include "tst_QzelReaderManager.moc"
