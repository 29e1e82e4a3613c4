/*
 * Checks how a reader object changes state: which signals it sends and in which order when its
 * action or state is set, when a command is answered, when the device goes away and when
 * heartbeats stay out. Most tests build a bare reader on a pipe to a simulated device and call its
 * protected steps directly; the last two take their reader from the manager. Signals are logged as
 * text, so their order and number are compared in one step. Every test starts on a new bench, and
 * a reader built by hand has to be deleted before that bench.
 */
#include "QzelProtocolHandlerZEL.h"
#include "QzelZelDovReader.h"
#include "SimReaderBench.h"

#include "QzelTrace.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace QzelGlobal;
using namespace readertest;

namespace {

// The passive reader with the interface's protected state machinery opened up.
class ExposedReader : public QzelZelDovReader
{
public:
    using QzelZelDovReader::QzelZelDovReader;
    using QzelReaderInterface::handleCommandResult;
    using QzelReaderInterface::handleProtocolHandlerState;
    using QzelReaderInterface::setAction;
    using QzelReaderInterface::setState;

    // Asks the timer itself, so a test can tell running supervision from a reader that is merely
    // online.
    bool supervisionRunning() const { return m_heartBeatTimer->isActive(); }
    int supervisionInterval() const { return m_heartBeatTimer->interval(); }
    // Goes straight to the protocol handler, past setState() and destroy(), so a test can take the
    // reader offline with its device already let go.
    void releaseDevice() { m_protocolHandler->releaseDeviceImmediatly(); }
};

// Every state signal of a reader as text, in order.
class SignalLog
{
public:
    // The connections have m_context as their receiver and end with the log. A log on the stack of
    // a test can therefore go before its reader without leaving a lambda that holds a dead
    // pointer.
    explicit SignalLog(QzelReaderInterface* reader)
    {
        QObject::connect(reader, &QzelReaderInterface::changedState, &m_context,
                         [this](int s) { m_log << QStringLiteral("changedState(%1)").arg(s); });
        QObject::connect(reader, &QzelReaderInterface::changedAction, &m_context,
                         [this](int a) { m_log << QStringLiteral("changedAction(%1)").arg(a); });
        QObject::connect(reader, &QzelReaderInterface::inventoryStarted, &m_context,
                         [this] { m_log << QStringLiteral("inventoryStarted"); });
        QObject::connect(reader, &QzelReaderInterface::inventoryStoped, &m_context,
                         [this] { m_log << QStringLiteral("inventoryStoped"); });
        QObject::connect(reader, &QzelReaderInterface::lostConnection, &m_context,
                         [this] { m_log << QStringLiteral("lostConnection"); });
        QObject::connect(reader, &QzelReaderInterface::requestForDelete, &m_context,
                         [this] { m_log << QStringLiteral("requestForDelete"); });
    }

    // Hands over the entries and empties the log, so the next comparison sees only what came
    // later. Tests also call it without comparing, to drop the signals of their own set-up.
    QStringList take()
    {
        const QStringList log = m_log;
        m_log.clear();
        return log;
    }

    int count(const QString& entry) const { return m_log.count(entry); }

private:
    QObject m_context;
    QStringList m_log;
};

} // namespace

// A slot ending in _data fills the rows for the test it is named after. Qt Test runs init() and
// cleanup() around every single row, so no row sees the reader or the simulator of another.
class tst_QzelReaderInterface : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimReaderBench> bench;
    // Owned by the test and deleted in cleanup(). It stays null in the tests that use a reader of
    // the manager, where the delete does nothing.
    ExposedReader* reader = nullptr;

    // A reader built by hand on a pipe to the simulator; not initialised.
    void buildReader()
    {
        // The pipe is connected, yet the new reader counts as offline. It comes online through a
        // command that succeeds, such as setHeartBeat(), or through a direct setState().
        auto* handler = new QzelProtocolHandlerZEL(bench->connectPipe(), DEVICE_Pipe);
        reader = new ExposedReader(handler);
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void freshReader();
    void actionChanges_data();
    void actionChanges();
    void stateChanges_data();
    void stateChanges();
    void handlerStateReports_data();
    void handlerStateReports();
    void commandResults_data();
    void commandResults();
    void destroyReleasesAndAsksForDeletion_data();
    void destroyReleasesAndAsksForDeletion();
    void destroyIgnoresQueuedInterrupts();
    void removalIsHandledOnce();
    void transportLossIsReportedOnce();
    void supervisionWaitsForInitialisation();
    void supervisionCheck();
    void heartbeatSetUp();

    void heartbeatLossGoesOffline();
    void answeredCommandsKeepReaderOnline();
};

void tst_QzelReaderInterface::init()
{
    bench = std::make_unique<SimReaderBench>();
    reader = nullptr;
}

void tst_QzelReaderInterface::cleanup()
{
    // The reader has to go first: its handler works on a pipe to the simulator, which belongs to
    // the bench.
    delete reader;
    reader = nullptr;
    bench.reset();
}

// Pins what a reader reports before anything was fetched from the device. Most of the texts are
// placeholders at this point, but the device name is already that of the pipe.
void tst_QzelReaderInterface::freshReader()
{
    buildReader();
    QCOMPARE(reader->state(), int(STATE_OFFLINE));
    QCOMPARE(reader->action(), int(ACTION_IDLE));
    QCOMPARE(reader->readerId(), QStringLiteral("Unknown"));
    QCOMPARE(reader->serialNumber(), QStringLiteral("00-00-00-00"));
    QCOMPARE(reader->readerTypeString(), QStringLiteral("00-00-00-00"));
    QCOMPARE(reader->readerKind(), 2);
    QCOMPARE(reader->tagType(), 7);
    QCOMPARE(reader->softwareRevisionString(), QStringLiteral("v0.00"));
    QCOMPARE(reader->currentSystem(), 1);
    QCOMPARE(reader->currentSystemString(), QStringLiteral("Unknown"));
    QCOMPARE(reader->moduleName().trimmed(), QStringLiteral("QzelReaderInterface"));
    QCOMPARE(reader->levelOffset(), 6);
    QVERIFY(!reader->supervisionRunning());
    QCOMPARE(reader->deviceName(), QStringLiteral("sim-pipe"));
}

// The numbers are 0 for offline, 1 for idle and 2 for scanning. Going from idle to offline sends
// inventoryStoped although no inventory ran, while leaving offline sends changedAction alone, even
// towards scanning. Setting the present action again sends nothing.
void tst_QzelReaderInterface::actionChanges_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("idle to scanning") << 1 << 2 << QStringList{ "inventoryStarted", "changedAction(2)" };
    QTest::newRow("scanning to idle") << 2 << 1 << QStringList{ "inventoryStoped", "changedAction(1)" };
    QTest::newRow("idle to offline") << 1 << 0 << QStringList{ "inventoryStoped", "changedAction(0)" };
    QTest::newRow("scanning to offline") << 2 << 0 << QStringList{ "inventoryStoped", "changedAction(0)" };
    QTest::newRow("offline to idle") << 0 << 1 << QStringList{ "changedAction(1)" };
    QTest::newRow("offline to scanning") << 0 << 2 << QStringList{ "changedAction(2)" };
    QTest::newRow("idle to idle") << 1 << 1 << QStringList{};
    QTest::newRow("scanning to scanning") << 2 << 2 << QStringList{};
}

void tst_QzelReaderInterface::actionChanges()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, expected);
    buildReader();
    SignalLog log(reader);
    reader->setAction(from);
    // Drops what the way to the start action sent. A fresh reader is idle, so a start at 2 or 0
    // has already logged signals, a start at 1 has not.
    log.take();
    reader->setAction(to);
    QCOMPARE(log.take(), expected);
    QCOMPARE(reader->action(), to);
}

// The states are 0 for online, 1 for offline and 3 for not responding. On the way offline the
// order is fixed: the state first, then the end of the inventory, then the action, and
// lostConnection last. With the action already offline the two in the middle drop out.
void tst_QzelReaderInterface::stateChanges_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("released");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("actionAfter");
    // A reader that went offline is finished: supervision stops and its device is let go.
    QTest::addColumn<bool>("finished");
    QTest::newRow("scanning reader goes offline")
        << 2 << 0 << 1 << false
        << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" } << 0 << true;
    QTest::newRow("idle reader goes offline")
        << 1 << 0 << 1 << false
        << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" } << 0 << true;
    QTest::newRow("offline action, reader goes offline")
        << 0 << 0 << 1 << false << QStringList{ "changedState(1)", "lostConnection" } << 0 << true;
    // Letting the device go beforehand takes away only lostConnection; state and action change as
    // in the first row.
    QTest::newRow("released device: no lostConnection")
        << 2 << 0 << 1 << true
        << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)" } << 0 << true;
    QTest::newRow("not responding goes offline")
        << 1 << 3 << 1 << false
        << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" } << 0 << true;
    // Only going offline pulls the action to 0. Here idle stays idle, and in the next row a reader
    // that stops responding still counts as scanning.
    QTest::newRow("offline to online") << 1 << 1 << 0 << false << QStringList{ "changedState(0)" } << 1 << false;
    QTest::newRow("online to not responding")
        << 2 << 0 << 3 << false << QStringList{ "changedState(3)" } << 2 << false;
    QTest::newRow("no change") << 2 << 0 << 0 << false << QStringList{} << 2 << false;
}

void tst_QzelReaderInterface::stateChanges()
{
    QFETCH(int, action);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, released);
    QFETCH(QStringList, expected);
    QFETCH(int, actionAfter);
    QFETCH(bool, finished);
    buildReader();
    // A reader that was online has its supervision running. One that went offline is finished,
    // so a row that starts offline starts with a fresh reader.
    const bool supervised = from != STATE_OFFLINE;
    if (supervised)
        QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    SignalLog log(reader);
    reader->setState(from);
    reader->setAction(action);
    QCOMPARE(reader->state(), from);
    QCOMPARE(reader->action(), action);
    log.take();
    if (released)
        reader->releaseDevice();
    reader->setState(to);
    QCOMPARE(log.take(), expected);
    QCOMPARE(reader->state(), to);
    QCOMPARE(reader->action(), actionAfter);
    // Online to not responding expects a running timer, as it was started and the reader is not
    // finished. Offline to online expects none, because that row never started it.
    if (!released)
        QCOMPARE(reader->supervisionRunning(), supervised && !finished);
    if (finished) {
        // The simulator may notice the released pipe a little later than setState() returns, so
        // this polls instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(!bench->sim->isAttached(), 5000);
        // Nothing the reader sends reaches the object any more.
        QByteArray value;
        // The command fails with RES_COMMERROR, and the empty log after it shows that this failure
        // does not report the loss a second time.
        QCOMPARE(reader->getParam(2, value), int(RES_COMMERROR));
        QCOMPARE(log.take(), QStringList());
    } else {
        QVERIFY(bench->sim->isAttached());
    }
}

// Report 0 makes the reader idle, 1 makes it scanning, and 2 takes it offline together with its
// action. The unknown report 5 must change neither state nor action.
void tst_QzelReaderInterface::handlerStateReports_data()
{
    QTest::addColumn<int>("startAction");
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("action");
    // Each row starts where the report has something to change.
    QTest::newRow("idle") << 2 << 0 << 0 << 1;
    QTest::newRow("scanning") << 1 << 1 << 0 << 2;
    QTest::newRow("leaving normal operation") << 2 << 2 << 1 << 0;
    QTest::newRow("leaving while idle") << 1 << 2 << 1 << 0;
    QTest::newRow("unknown while scanning") << 2 << 5 << 0 << 2;
    QTest::newRow("unknown while idle") << 1 << 5 << 0 << 1;
}

void tst_QzelReaderInterface::handlerStateReports()
{
    QFETCH(int, startAction);
    QFETCH(int, report);
    QFETCH(int, state);
    QFETCH(int, action);
    buildReader();
    // A fresh reader is offline. Without this step the rows for unknown reports, which expect the
    // state to stay online, would have nothing to keep.
    reader->setState(STATE_ONLINE);
    reader->setAction(startAction);
    QCOMPARE(reader->state(), int(STATE_ONLINE));
    QCOMPARE(reader->action(), startAction);
    reader->handleProtocolHandlerState(report);
    QCOMPARE(reader->state(), state);
    QCOMPARE(reader->action(), action);
}

// Of these results only RES_COMMERROR and RES_NORESPONSE move the state. Supervision restarts on
// RES_OK and RES_NA alone: an error answer or a tag status keeps the reader online but does not
// give it a new period.
void tst_QzelReaderInterface::commandResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("supervisionRestarted");
    QTest::newRow("ok") << int(RES_OK) << int(STATE_ONLINE) << true;
    QTest::newRow("not available") << int(RES_NA) << int(STATE_ONLINE) << true;
    QTest::newRow("error answer") << int(RES_ERROR) << int(STATE_ONLINE) << false;
    QTest::newRow("device gone") << int(RES_COMMERROR) << int(STATE_OFFLINE) << false;
    QTest::newRow("no answer") << int(RES_NORESPONSE) << int(STATE_NOT_RESPONDING) << false;
    QTest::newRow("tag status") << int(RES_TAG_A3) << int(STATE_ONLINE) << false;
}

void tst_QzelReaderInterface::commandResults()
{
    QFETCH(int, result);
    QFETCH(int, state);
    QFETCH(bool, supervisionRestarted);
    buildReader();
    // This one call gives both things the rows start from, the online state and the running timer.
    QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    QVERIFY(reader->supervisionRunning());
    // Created after setHeartBeat(), so that signals from the set-up are not counted.
    QSignalSpy resets(reader, &QzelReaderInterface::resetHeartBeat);
    reader->handleCommandResult(result);
    QCOMPARE(reader->state(), state);
    QCOMPARE(resets.count(), supervisionRestarted ? 1 : 0);
    if (state == STATE_OFFLINE) {
        // The reader is finished: supervision ends with it.
        QVERIFY(!reader->supervisionRunning());
        // The part below needs a reader that still takes commands; on a finished one
        // setHeartBeat() could not return RES_OK.
        return;
    }

    // Without supervision a success restarts nothing.
    QCOMPARE(reader->setHeartBeat(false, 1000), int(RES_OK));
    QVERIFY(!reader->supervisionRunning());
    // Drops whatever the switching off may have sent, so that only the result handed in next is
    // counted.
    resets.clear();
    reader->handleCommandResult(RES_OK);
    QCOMPARE(resets.count(), 0);
}

// destroy() sends requestForDelete in the place where a loss would send lostConnection. A reader
// that is already offline has no state to change and sends the request alone; its action stays
// unreported even when it is idle.
void tst_QzelReaderInterface::destroyReleasesAndAsksForDeletion_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("online and idle")
        << true << 1 << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)", "requestForDelete" };
    QTest::newRow("online and scanning")
        << true << 2 << QStringList{ "changedState(1)", "inventoryStoped", "changedAction(0)", "requestForDelete" };
    QTest::newRow("offline") << false << 1 << QStringList{ "requestForDelete" };
}

void tst_QzelReaderInterface::destroyReleasesAndAsksForDeletion()
{
    QFETCH(bool, online);
    QFETCH(int, action);
    QFETCH(QStringList, expected);
    buildReader();
    if (online)
        QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    reader->setAction(action);
    SignalLog log(reader);
    // The object outlives this call: destroy() only asks for the deletion, which is why the test
    // can go on using the reader and cleanup() still deletes it.
    reader->destroy();
    QCOMPARE(log.take(), expected);
    QCOMPARE(reader->state(), int(STATE_OFFLINE));
    QVERIFY(!reader->supervisionRunning());
    // The device is released: nothing reaches the reader any more.
    QByteArray value;
    QCOMPARE(reader->getParam(2, value), int(RES_COMMERROR));
    QCOMPARE(log.take(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(!bench->sim->isAttached(), 5000);
}

// Holds a heartbeat in the event queue of this thread, destroys the reader and only then runs the
// event loop. The late heartbeat must come to nothing: no heartBeat signal and no way back to
// online.
void tst_QzelReaderInterface::destroyIgnoresQueuedInterrupts()
{
    buildReader();
    QCOMPARE(reader->initDevice(), int(RES_OK));
    QCOMPARE(reader->state(), int(STATE_ONLINE));

    // Noticed in the worker thread as it reads the heartbeat, while this thread does not run its
    // event loop: the heartbeat's signal is then on its way here when the reader is destroyed.
    std::atomic<bool> received{false};
    // The trace shows the arrival without an event loop in this thread. Waiting for the heartBeat
    // signal instead would deliver the very event that has to stay queued.
    QzelTrace::setTraceLevel(6 + 6, QzelTrace::TraceToSignal);
    // The direct connection runs the lambda in the thread that writes the trace, hence the atomic
    // flag. A queued one would wait for the event loop of this thread, which stands still here.
    const QMetaObject::Connection watch = QObject::connect(
        QzelTrace::instance(), &QzelTrace::traceSignal, QzelTrace::instance(),
        [&received](const QString& line) {
            if (line.contains(QLatin1String("Received")) && line.contains(QLatin1String("0x90 0x01")))
                received = true;
        },
        Qt::DirectConnection);
    bench->sim->sendInterrupt(QzelZel::Interrupt::HeartBeat, QByteArray(1, '\0'));
    QElapsedTimer clock;
    clock.start();
    while (!received && clock.elapsed() < 5000)
        QThread::msleep(5);
    // Has to come before QVERIFY, which leaves the test on failure: the lambda refers to the local
    // flag, and the trace object lives on after it.
    QObject::disconnect(watch);
    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToSignal);
    QVERIFY(received);
    // The trace line may be written before the worker has passed the heartbeat on, so it gets a
    // little more time. msleep() keeps the event loop still, where qWait() would deliver the
    // heartbeat before destroy().
    QThread::msleep(100);

    SignalLog log(reader);
    QSignalSpy heartBeats(reader, &QzelReaderInterface::heartBeat);
    reader->destroy();
    // Now the event loop runs and the queued heartbeat is delivered to a reader that is already
    // destroyed.
    QTest::qWait(200);
    QCOMPARE(log.take(), QStringList({ "changedState(1)", "inventoryStoped", "changedAction(0)", "requestForDelete" }));
    QCOMPARE(heartBeats.count(), 0);
    QCOMPARE(reader->state(), int(STATE_OFFLINE));
}

void tst_QzelReaderInterface::removalIsHandledOnce()
{
    buildReader();
    QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    SignalLog log(reader);
    reader->deviceWasRemoved();
    reader->deviceWasRemoved();
    // Gives a second report that was merely queued the chance to show up before the log is
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(log.take(),
             QStringList({ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" }));
    QVERIFY(!reader->supervisionRunning());
    QCOMPARE(reader->setAttenuation(1), int(RES_COMMERROR));
    QCOMPARE(log.take(), QStringList());
}

void tst_QzelReaderInterface::transportLossIsReportedOnce()
{
    buildReader();
    QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    SignalLog log(reader);
    QSignalSpy lost(reader, &QzelReaderInterface::lostConnection);
    // This reader was never initialised, so its supervision check does nothing, and no command is
    // sent. The loss can only be noticed through the transport.
    bench->cutPipe();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    // The supervision timer would be the second reporter.
    reader->deviceWasRemoved();
    reader->heartBeatTimeOut();
    // Runs the event loop once more, so that a queued second report would land in the log.
    QTest::qWait(50);
    QCOMPARE(log.take(),
             QStringList({ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" }));
}

// setHeartBeat() starts the timer even before initDevice() was called, so a check can come due in
// between. It must not count missing heartbeats then; supervisionCheck() makes the same call on an
// initialised reader.
void tst_QzelReaderInterface::supervisionWaitsForInitialisation()
{
    buildReader();
    QCOMPARE(reader->setHeartBeat(true, 1000), int(RES_OK));
    SignalLog log(reader);
    // Not initialised: the check does nothing, even without any heartbeat.
    reader->heartBeatTimeOut();
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(reader->state(), int(STATE_ONLINE));
    QVERIFY(reader->supervisionRunning());
}

// Calls the check by hand instead of waiting for the timer. One heartbeat pays for one check: the
// first passes and uses it up, the second finds none and takes the reader offline, and the third,
// on a finished reader, reports nothing.
void tst_QzelReaderInterface::supervisionCheck()
{
    buildReader();
    QCOMPARE(reader->initDevice(), int(RES_OK));
    QVERIFY(reader->supervisionRunning());
    TraceCapture trace(4 + 6);

    // A heartbeat since the last check: it passes and the timer runs again.
    QSignalSpy heartBeats(reader, &QzelReaderInterface::heartBeat);
    bench->sim->sendInterrupt(QzelZel::Interrupt::HeartBeat, QByteArray(1, '\0'));
    // The heartbeat comes from the worker thread and needs this event loop to be delivered. A
    // check before that would find none and declare the reader lost.
    QTRY_VERIFY_WITH_TIMEOUT(heartBeats.count() > 0, 5000);
    SignalLog log(reader);
    reader->heartBeatTimeOut();
    QCOMPARE(log.take(), QStringList());
    QVERIFY(reader->supervisionRunning());
    QCOMPARE(trace.count("HeartBeat Check OK"), 1);

    // None since: the reader is declared lost.
    reader->heartBeatTimeOut();
    QCOMPARE(log.take(),
             QStringList({ "changedState(1)", "inventoryStoped", "changedAction(0)", "lostConnection" }));
    QCOMPARE(trace.count("WARNING: HeartBeat Check ERROR"), 1);
    QCOMPARE(trace.count("WARNING: DOV RM1 - 20-24-00-01 @ sim-pipe - Did not receive heartbeat for "), 1);
    QVERIFY(!reader->supervisionRunning());
    reader->heartBeatTimeOut();
    QCOMPARE(log.take(), QStringList());
}

void tst_QzelReaderInterface::heartbeatSetUp()
{
    buildReader();
    QCOMPARE(reader->setHeartBeat(true, 250), int(RES_OK));
    // The supervision period is four times the heartbeat interval: 250 ms give 1000 ms here, and
    // 500 ms give the 2000 ms that answeredCommandsKeepReaderOnline() relies on. A single late
    // heartbeat therefore does not end the reader.
    QCOMPARE(reader->supervisionInterval(), 1000);
    QCOMPARE(reader->heartBeatInterval(), ushort(250));
    QCOMPARE(bench->sim->heartbeatType(), quint8(2));
    QCOMPARE(bench->sim->heartbeatInterval(), quint16(250));

    // Switching off still sets the reader's heartbeat type 2; only supervision stops.
    QCOMPARE(reader->setHeartBeat(false, 500), int(RES_OK));
    QVERIFY(!reader->supervisionRunning());
    QCOMPARE(bench->sim->heartbeatType(), quint8(2));
    QCOMPARE(reader->heartBeatInterval(), ushort(500));

    // A refused set-up leaves supervision as it was.
    QCOMPARE(reader->setHeartBeat(true, 100), int(RES_OK));
    // Set only after the set-up with 100 ms was accepted, so that it is the next one that gets
    // refused. The interval must then still read 100 and not 800.
    bench->sim->failCommand(QzelZel::SetHeartBeat, 0xB3);
    QCOMPARE(reader->setHeartBeat(false, 800), int(RES_ERROR));
    QVERIFY(reader->supervisionRunning());
    QCOMPARE(reader->heartBeatInterval(), ushort(100));
}

void tst_QzelReaderInterface::heartbeatLossGoesOffline()
{
    TraceCapture trace(1);
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QzelReaderInterface* r = bench->onlyReader();
    QSignalSpy lost(r, &QzelReaderInterface::lostConnection);
    QSignalSpy lostReader(bench->manager, &QzelReaderManager::lostReader);
    QCOMPARE(r->setHeartBeat(true, 250), int(RES_OK));

    // Heartbeats every 250 ms keep the reader through several 1000 ms checks; each is answered.
    QTest::qWait(2500);
    QCOMPARE(lost.count(), 0);
    QCOMPARE(r->state(), int(STATE_ONLINE));
    QVERIFY(countCommands(*bench->sim, QzelZel::HeartBeatInterrupt) > 0);

    // Only the heartbeats stop while the pipe stays connected, so it is left to supervision to
    // notice. The 10 seconds leave room for several periods of 1000 ms.
    bench->sim->setHeartbeatsEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    QCOMPARE(r->state(), int(STATE_OFFLINE));
    QCOMPARE(lostReader.count(), 1);
    QVERIFY(bench->manager->readerList().isEmpty());
    QCOMPARE(trace.count("HeartBeat Check ERROR"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!bench->sim->isAttached(), 5000);
    // Longer than one period of 1000 ms, so a timer that still ran would have reported a second
    // loss by now. The spy keeps its own count, and the reader itself is not touched any more.
    QTest::qWait(1500);
    QCOMPARE(lost.count(), 1);
}

void tst_QzelReaderInterface::answeredCommandsKeepReaderOnline()
{
    // Switched off before the reader is added, so that no early heartbeat can carry it through a
    // check.
    bench->sim->setHeartbeatsEnabled(false);
    QCOMPARE(bench->addPipeReader(), int(READER_OK));
    QzelReaderInterface* r = bench->onlyReader();
    auto* dov = qobject_cast<QzelZelDovReader*>(r);
    QVERIFY(dov);
    QSignalSpy lost(r, &QzelReaderInterface::lostConnection);
    QCOMPARE(r->setHeartBeat(true, 500), int(RES_OK));

    // Three seconds of commands, with a 2000 ms supervision period and no heartbeat at all.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        ulong values = 0;
        // Each RES_OK restarts supervision, as commandResults() shows. With one about every 50 ms
        // the period of 2000 ms does not run out, although the loop lasts longer than that.
        QCOMPARE(dov->getGPIO(values), int(RES_OK));
        // Has to be a wait that runs the event loop: with a plain sleep the supervision timer
        // might not get to fire, and the test could pass without proving anything.
        QTest::qWait(50);
    }
    QCOMPARE(lost.count(), 0);
    QCOMPARE(r->state(), int(STATE_ONLINE));

    // Once the commands stop, supervision ends the reader.
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    QCOMPARE(r->state(), int(STATE_OFFLINE));
}

// Supplies main() with a QCoreApplication, which gives timers and queued signals their event loop
// without needing a display. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_QzelReaderInterface)
#include "tst_QzelReaderInterface.moc"
