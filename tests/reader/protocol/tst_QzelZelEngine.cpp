// Command/response engine and interrupts of the vendor protocol handler: answers matched by key,
// late answers, the one resend, interrupts during a wait, operation results, device removal, and
// the same over a pseudo-terminal with a serial port and over TCP.

#include "ZelTestRig.h"

#include "QzelSleeper.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zeltest;

namespace {

// Every interrupt signal as text, with the thread it was emitted in.
class SignalLog : public QObject
{
public:
    explicit SignalLog(QzelProtocolHandlerZEL* h)
    {
        connect(h, &QzelProtocolHandlerZEL::heartBeat, this, [this] { add(QStringLiteral("heartBeat()")); });
        connect(h, &QzelProtocolHandlerZEL::cyclicInventory, this, [this](const QzelGlobal::TagEvent& e) {
            add(QStringLiteral("cyclicInventory(%1)").arg(e.toString()));
        });
        connect(h, &QzelProtocolHandlerZEL::stateChanged, this,
                [this](int s) { add(QStringLiteral("stateChanged(%1)").arg(s)); });
        connect(h, &QzelProtocolHandlerZEL::statusRegisterChanged, this,
                [this](qulonglong r) { add(QStringLiteral("statusRegisterChanged(%1)").arg(r, 0, 16)); });
        connect(h, &QzelProtocolHandlerZEL::bootUpFinished, this,
                [this](bool b) { add(QStringLiteral("bootUpFinished(%1)").arg(b ? "true" : "false")); });
        connect(h, &QzelProtocolHandlerZEL::notification, this, [this](uchar id, const QByteArray& d) {
            add(QStringLiteral("notification(%1,%2)").arg(id).arg(QString::fromLatin1(d.toHex())));
        });
        connect(h, &QzelProtocolHandlerZEL::applicationInterrupt, this, [this](const QByteArray& d) {
            add(QStringLiteral("applicationInterrupt(%1)").arg(QString::fromLatin1(d.toHex())));
        });
        connect(h, &QzelProtocolHandlerZEL::gpioValuesChanged, this,
                [this](ulong v) { add(QStringLiteral("gpioValuesChanged(%1)").arg(v, 0, 16)); });
        connect(h, &QzelProtocolHandlerZEL::operationResult, this, [this](uchar id, const QByteArray& r) {
            add(QStringLiteral("operationResult(%1,%2)").arg(id).arg(QString::fromLatin1(r.toHex())));
        });
    }

    // Entries stand in the order of delivery, which is what the tests compare, so a missing, extra
    // or swapped signal shows up as a different list.
    QStringList entries;
    bool allInThisThread = true;

private:
    void add(const QString& entry)
    {
        if (QThread::currentThread() != thread())
            allInThisThread = false;
        entries.append(entry);
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of a data-driven
// one, so no test sees commands, stored answers or trace lines of another. The usual pattern is to
// queue reactions in the scripted peer, issue a command through the handler, then check the return
// code, the frames the peer got and the trace.
class tst_QzelZelEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void answerMatchedByKey();
    void lateAnswerNotTakenByNextCommand();
    void resendOnce_data();
    void resendOnce();
    void noResendForFrameWithoutCommandBytes();
    void interruptDuringWait();
    void interrupts_data();
    void interrupts();
    void orderKeptThroughNestedEventLoop();
    void unknownInterruptStoredAsResponse();
    void messagesNobodyWaitsForAreDropped_data();
    void messagesNobodyWaitsForAreDropped();
    void storedAnswersAreBounded();
    void lateDamagedAnswerIsNotResent();
    void operationResult_data();
    void operationResult();
    void pendingResultKeptForLaterWaiter();
    void readFromTagPendingExample();
    void removedDevice();
    void heartBeatSent();
    void deprecatedRfFlagTraced();

    void transports_data();
    void transports();

private:
    // Both objects are owned by the fixture: init() creates them and cleanup() deletes them and
    // resets the pointers.
    TraceCapture* m_trace = nullptr;
    PipeRig* m_rig = nullptr;
};

// The capture exists before the rig, so it is there while the handler starts up. It is cleared
// afterwards because several tests count trace lines exactly, and lines from the start-up must not
// be among them.
void tst_QzelZelEngine::init()
{
    m_trace = new TraceCapture;
    m_rig = new PipeRig;
    m_trace->clear();
}

// Reverse order of init(): the rig with its handler goes first, while the capture still exists.
void tst_QzelZelEngine::cleanup()
{
    delete m_rig;
    m_rig = nullptr;
    delete m_trace;
    m_trace = nullptr;
}

// Values of a handler nobody has configured, on the rig's own device. The response timeout depends
// on the device type: transports() expects 2000 ms for TCP instead of the 1000 ms seen here.
void tst_QzelZelEngine::defaults()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    QCOMPARE(h->responseTimeout(), 1000);
    QCOMPARE(h->pendingResultTimeout(), 10000);
    QCOMPARE(h->lastReaderStatus(), 0);
    QVERIFY(h->useDeprecatedRfFunctions());
    QVERIFY(h->isInitialized());
    QVERIFY(!h->deviceRemoved());
}

void tst_QzelZelEngine::answerMatchedByKey()
{
    // An answer under another key first, then the one awaited.
    m_rig->peer->react({ frame(QzelZel::GetReaderType, hex("AA AA AA AA")) + frame(QzelZel::GetReaderID, hex("12 34 56 78")) });
    QByteArray response;
    // 5000 ms is only an upper limit for a slow machine, since the wait ends when the answer is
    // there. Tests that expect no answer use short timeouts instead, because they have to sit
    // through them.
    QCOMPARE(m_rig->handler->sendAndWait(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 5000, QStringLiteral("Get Reader ID"), response), 0);
    QCOMPARE(response, hex("12 34 56 78"));
    // Nobody waited for the other one: it was not kept.
    QVERIFY(m_trace->waitFor(QStringLiteral("Dropped a message of type 01-02 nobody waits for")));
    // Asks for the first answer under its own key. RES_NORESPONSE shows that it was discarded and
    // not merely passed over by the wait above.
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderType.group, QzelZel::GetReaderType.code, 200, QStringLiteral("x"), response),
             int(QzelGlobal::RES_NORESPONSE));
}

void tst_QzelZelEngine::lateAnswerNotTakenByNextCommand()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    QByteArray response;
    // The peer swallows the next command, so the 200 ms wait runs out and the command is given up
    // with its key no longer awaited.
    m_rig->peer->ignoreNext();
    QCOMPARE(h->sendAndWait(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 200, QStringLiteral("Get Reader ID"), response),
             int(QzelGlobal::RES_NORESPONSE));
    // The error line quotes the frame that was sent. Its last byte is the XOR of all the bytes
    // before it: 5A 45 4C 01 01 01 02 00 04 gives 54.
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: Get Reader ID - NOK - Resp | Sent: 5a454c01010102000454")));

    // The answer comes after the command gave up.
    m_rig->peer->send(frame(QzelZel::GetReaderID, hex("11 11 11 11")));
    // The late answer must have reached the handler before the next command goes out. Without this
    // wait it could arrive during that command, which uses the same key, and would rightly be
    // taken as its answer.
    QVERIFY(m_trace->waitFor(QStringLiteral("Received 5a454c0101010204031111111104")));

    // The 50 ms delay leaves a gap in which a wrongly kept 11 11 11 11 would be returned at once,
    // so the comparison below can tell the two answers apart.
    m_rig->peer->react({ frame(QzelZel::GetReaderID, hex("22 22 22 22")) }, 50);
    QCOMPARE(h->sendAndWait(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 5000, QStringLiteral("Get Reader ID"), response), 0);
    QCOMPARE(response, hex("22 22 22 22"));
}

void tst_QzelZelEngine::resendOnce_data()
{
    QTest::addColumn<bool>("secondDamaged");
    QTest::newRow("second answer good") << false;
    QTest::newRow("second answer damaged") << true;
}

// A damaged answer makes the handler send the last frame once more within the same wait. Reactions
// are used up one per received frame: the first is damaged, the second answers the resend, and the
// third would be used only if a second resend happened.
void tst_QzelZelEngine::resendOnce()
{
    QFETCH(bool, secondDamaged);
    QzelProtocolHandlerZEL* h = m_rig->handler;
    const QByteArray answer = frame(QzelZel::LockTag, hex("00"));
    m_rig->peer->react({ damaged(answer) });
    m_rig->peer->react({ secondDamaged ? damaged(answer) : answer });
    m_rig->peer->react({ answer });  // would answer a second resend

    QByteArray response;
    // The single 1500 ms wait has to cover the first answer, the resend and the second answer.
    // With two damaged answers it runs to its end and returns RES_NORESPONSE, not a checksum
    // error.
    const int r = h->sendAndWait(QzelZel::LockTag.group, QzelZel::LockTag.code, hex("01 AA 01 02 00 00 00 00"), 1500, QStringLiteral("Lock Tag"), response);
    const QByteArray sent = m_rig->peer->frames().first().raw;
    QCOMPARE(sent, frame(QzelZel::LockTag, hex("01 AA 01 02 00 00 00 00")));
    const QString warning =
        QStringLiteral("WARNING: Trying to resend the last message of type 50-05  ") + QString::fromLatin1(sent.toHex());

    if (secondDamaged) {
        QCOMPARE(r, int(QzelGlobal::RES_NORESPONSE));
    } else {
        QCOMPARE(r, int(QzelGlobal::RES_OK));
        QCOMPARE(response, hex("00"));
    }
    // Gives a forbidden third frame time to reach the peer before the frames are counted. Without
    // the pause the count of 2 could be right only because it was taken too early.
    QTest::qWait(100);
    const QList<Frame> frames = m_rig->peer->frames();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(1).raw, sent);
    QCOMPARE(m_trace->count(warning), 1);
    // One checksum error for each damaged answer: two when the second is damaged as well,
    // otherwise one. The resend warning stays at one in both cases.
    QCOMPARE(m_trace->count(QStringLiteral("ERROR: CHECKSUM NOK!!")), secondDamaged ? 2 : 1);
    // The resent frame is not announced again.
    QCOMPARE(m_trace->count(QStringLiteral("Sending: ") + QString::fromLatin1(sent.toHex())), 1);
}

void tst_QzelZelEngine::noResendForFrameWithoutCommandBytes()
{
    // Broken in state LENGTH_START_BYTE: the key of the frame is not trusted.
    m_rig->peer->react({ hex("5A 45 4C 01 50 05 09") });
    QByteArray response;
    QCOMPARE(m_rig->handler->sendAndWait(QzelZel::LockTag.group, QzelZel::LockTag.code, hex("00"), 300, QStringLiteral("Lock Tag"), response),
             int(QzelGlobal::RES_NORESPONSE));
    QVERIFY(m_trace->waitForStart(QStringLiteral("ERROR: Got a parser error in state LENGTH_START_BYTE")));
    QTest::qWait(50);
    QCOMPARE(m_rig->peer->frames().size(), 1);
}

void tst_QzelZelEngine::interruptDuringWait()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    SignalLog log(h);
    // The awaited answer comes last, so all three interrupts reach the handler while sendAndWait()
    // is still blocking. They must neither end the wait nor be lost.
    m_rig->peer->react({ frame(QzelZel::StateChangedInterrupt, hex("10")), frame(QzelZel::CyclicInventoryInterrupt, hex("01 02 AB CD")),
                         frame(QzelZel::StateChangedInterrupt, hex("00")), frame(QzelZel::GetCurrentState, hex("10")) },
                       40);
    QByteArray response;
    QCOMPARE(h->sendAndWait(QzelZel::GetCurrentState.group, QzelZel::GetCurrentState.code, 5000, QStringLiteral("Get Current State"), response), 0);
    QCOMPARE(response, hex("10"));
    // Not emitted while the caller was blocked.
    QVERIFY(log.entries.isEmpty());

    // The event loop runs only from here on, and with it the delivery of the three interrupts, in
    // the order in which the reader sent them.
    QTRY_COMPARE_WITH_TIMEOUT(log.entries.size(), 3, 5000);
    QCOMPARE(log.entries, (QStringList{ "stateChanged(1)", "cyclicInventory([abcd])", "stateChanged(0)" }));
    QVERIFY(log.allInThisThread);
}

void tst_QzelZelEngine::interrupts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("signals_");

    QTest::newRow("cyclic inventory example")
        << hex("5A 45 4C 01 90 02 02 0B 03 01 04 30 00 11 22 05 02 02 D5 C1 04 D9")
        << QStringList{ "cyclicInventory([30001122] (RSSI:d5c1) (ANTENNA: 2))" };
    QTest::newRow("state changed example") << hex("5A 45 4C 01 90 03 02 01 03 10 04 D5")
                                           << QStringList{ "stateChanged(1)" };
    QTest::newRow("heartbeat") << frame(QzelZel::HeartBeatInterrupt, hex("00")) << QStringList{ "heartBeat()" };
    QTest::newRow("heartbeat not 00") << frame(QzelZel::HeartBeatInterrupt, hex("01")) << QStringList();
    QTest::newRow("heartbeat empty") << frame(QzelZel::HeartBeatInterrupt, QByteArray()) << QStringList();
    QTest::newRow("cyclic inventory broken id") << frame(QzelZel::CyclicInventoryInterrupt, hex("01 05 AA")) << QStringList();
    QTest::newRow("state idle") << frame(QzelZel::StateChangedInterrupt, hex("00")) << QStringList{ "stateChanged(0)" };
    QTest::newRow("state leaving") << frame(QzelZel::StateChangedInterrupt, hex("01")) << QStringList{ "stateChanged(2)" };
    QTest::newRow("state unknown") << frame(QzelZel::StateChangedInterrupt, hex("02")) << QStringList();
    QTest::newRow("state two bytes") << frame(QzelZel::StateChangedInterrupt, hex("10 00")) << QStringList();
    QTest::newRow("status register") << frame(QzelZel::StatusRegisterChangedInterrupt, hex("01 02 03 04 05 06 07 08"))
                                     << QStringList{ "statusRegisterChanged(102030405060708)" };
    QTest::newRow("status register 7 bytes") << frame(QzelZel::StatusRegisterChangedInterrupt, hex("01 02 03 04 05 06 07")) << QStringList();
    QTest::newRow("boot up finished") << frame(QzelZel::BootUpFinishedInterrupt, hex("02")) << QStringList{ "bootUpFinished(true)" };
    QTest::newRow("boot up not finished") << frame(QzelZel::BootUpFinishedInterrupt, hex("00")) << QStringList{ "bootUpFinished(false)" };
    QTest::newRow("boot up empty") << frame(QzelZel::BootUpFinishedInterrupt, QByteArray()) << QStringList();
    QTest::newRow("notification") << frame(QzelZel::NotificationInterrupt, hex("02 AA BB")) << QStringList{ "notification(2,aabb)" };
    QTest::newRow("notification without data") << frame(QzelZel::NotificationInterrupt, hex("07")) << QStringList{ "notification(7,)" };
    QTest::newRow("notification without id") << frame(QzelZel::NotificationInterrupt, QByteArray()) << QStringList();
    QTest::newRow("application") << frame(QzelZel::ApplicationInterrupt, hex("01 02 03")) << QStringList{ "applicationInterrupt(010203)" };
    QTest::newRow("application empty") << frame(QzelZel::ApplicationInterrupt, QByteArray()) << QStringList{ "applicationInterrupt()" };
    QTest::newRow("gpio") << frame(QzelZel::GpioValuesChangedInterrupt, hex("80 00 00 01")) << QStringList{ "gpioValuesChanged(80000001)" };
    QTest::newRow("gpio 3 bytes") << frame(QzelZel::GpioValuesChangedInterrupt, hex("00 00 01")) << QStringList();
    // Told also when no command waits for it, for those who do not wait in one.
    QTest::newRow("operation result") << frame(QzelZel::OperationResultInterrupt, hex("55 00 02 AB CD"))
                                      << QStringList{ "operationResult(85,0002abcd)" };
    QTest::newRow("operation result, negative") << frame(QzelZel::OperationResultInterrupt, hex("07 A0"))
                                                << QStringList{ "operationResult(7,a0)" };
    QTest::newRow("operation result without result") << frame(QzelZel::OperationResultInterrupt, hex("07"))
                                                     << QStringList();
}

void tst_QzelZelEngine::interrupts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, signals_);
    SignalLog log(m_rig->handler);
    // A marker behind the frame shows when everything before it has been handled.
    m_rig->peer->send(bytes + frame(QzelZel::ApplicationInterrupt, hex("EE")));
    // Waiting for the marker also covers the rows that expect no signal, where there would be
    // nothing else to wait for. Its payload EE occurs in no row, so it can't be confused with the
    // application interrupts under test.
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.contains(QStringLiteral("applicationInterrupt(ee)")), 5000);
    // The marker was sent last and order is kept, so it is the last entry. What remains is the
    // effect of the row's own bytes.
    log.entries.removeLast();
    QCOMPARE(log.entries, signals_);
    QVERIFY(log.allInThisThread);
}

void tst_QzelZelEngine::orderKeptThroughNestedEventLoop()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    SignalLog log(h);
    // The first receiver of the first interrupt keeps the event loop running (as a modal dialog
    // would) until the interrupts that the reader sends meanwhile have been delivered.
    bool nested = false;
    QStringList duringNest;
    // The log was connected first, so stateChanged(1) is already recorded when this slot runs. The
    // later stateChanged(0) arrives here too, from inside the nested loop, and must return at
    // once.
    connect(h, &QzelProtocolHandlerZEL::stateChanged, this, [&](int s) {
        if (s != 1 || nested)
            return;
        nested = true;
        m_rig->peer->send(frame(QzelZel::GpioValuesChangedInterrupt, hex("00 00 00 01")) + frame(QzelZel::StateChangedInterrupt, hex("00")));
        QElapsedTimer clock;
        clock.start();
        // The 5 s limit lets the test fail with a readable list instead of hanging when the nested
        // loop delivers nothing.
        while (!log.entries.contains(QStringLiteral("stateChanged(0)")) && clock.elapsed() < 5000)
            QzelSleeper::MSleepAlive(20);
        duringNest = log.entries;
    });
    // Both frames go out in one write, so cyclicInventory is due right behind stateChanged(1). It
    // has to be delivered inside the nested loop and ahead of the two interrupts that the slot
    // sends later.
    m_rig->peer->send(frame(QzelZel::StateChangedInterrupt, hex("10")) + frame(QzelZel::CyclicInventoryInterrupt, hex("01 01 A1")));
    QTRY_COMPARE_WITH_TIMEOUT(log.entries.size(), 4, 10000);
    QVERIFY(nested);
    const QStringList expected{ "stateChanged(1)", "cyclicInventory([a1])", "gpioValuesChanged(1)",
                                "stateChanged(0)" };
    // The copy taken inside the slot already holds all four entries. This shows that the nested
    // loop delivered them and that they did not wait for the slot to return.
    QCOMPARE(duringNest, expected);
    QCOMPARE(log.entries, expected);
}

void tst_QzelZelEngine::unknownInterruptStoredAsResponse()
{
    // Kept for a command that waits under its key.
    m_rig->peer->react({ frame(QzelZel::interrupt(0x0A), hex("12 34")) });
    QByteArray response;
    // Code 0A of the interrupt group has no signal of its own, so the message goes the way of an
    // ordinary answer and is matched by group and code. With no command waiting it is dropped, as
    // the first row of the next test shows.
    QCOMPARE(m_rig->handler->sendAndWait(QzelZel::Group::Interrupt, 0x0A, 5000, QStringLiteral("x"), response), 0);
    QCOMPARE(response, hex("12 34"));
}

void tst_QzelZelEngine::messagesNobodyWaitsForAreDropped_data()
{
    // The key column holds two kinds of value: above FF it is group and code, so 0x900A means
    // group 90 and code 0A; up to FF it is the id of an operation result, so 0x55 is id 85.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("dropped");
    QTest::newRow("unknown interrupt") << frame(QzelZel::interrupt(0x0A), hex("12 34")) << 0x900A
                                       << "Dropped a message of type 90-0a nobody waits for";
    QTest::newRow("answer to no command") << frame(QzelZel::GetReaderID, hex("12 34 56 78")) << 0x0101
                                          << "Dropped a message of type 01-01 nobody waits for";
    QTest::newRow("operation result") << frame(QzelZel::OperationResultInterrupt, hex("55 00 AB")) << 0x55
                                      << "Dropped the operation result for id 85 nobody waits for";
}

void tst_QzelZelEngine::messagesNobodyWaitsForAreDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, key);
    QFETCH(QString, dropped);
    QzelProtocolHandlerZEL* h = m_rig->handler;
    m_rig->peer->send(bytes);
    // The trace line shows that the handler has dealt with the message before anything asks for
    // it. A wait started earlier would make the message an awaited one.
    QVERIFY(m_trace->waitFor(dropped));
    QByteArray response;
    if (key > 0xFF)
        QCOMPARE(h->waitForResponse(uchar(key >> 8), uchar(key), 200, QStringLiteral("x"), response),
                 int(QzelGlobal::RES_NORESPONSE));
    else
        QCOMPARE(h->waitForPendingResult(uchar(key), 200, QStringLiteral("x"), response),
                 int(QzelGlobal::RES_NORESPONSE));
}

void tst_QzelZelEngine::storedAnswersAreBounded()
{
    // A reader that keeps answering a command that is still in progress.
    QzelProtocolHandlerZEL* h = m_rig->handler;
    SignalLog log(h);
    // sendOnly() returns without waiting but leaves the command in progress. That is why the
    // answers below are kept at all; without a command they would be dropped one by one.
    QCOMPARE(h->sendOnly(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QStringLiteral("Get Reader ID")), 0);
    QByteArray flood;
    for (int i = 0; i < 1000; ++i)
        flood += frame(QzelZel::GetReaderID, hex("12 34 56 78"));
    m_rig->peer->send(flood + frame(QzelZel::ApplicationInterrupt, hex("EE")));
    // The marker closes the flood, so once it is logged all 1000 answers have been handled. That
    // it is the only entry shows that answers raise no interrupt signal.
    QTRY_COMPARE_WITH_TIMEOUT(log.entries, QStringList{ "applicationInterrupt(ee)" }, 10000);

    int kept = 0;
    QByteArray response;
    // A timeout of 0 takes only what is already stored. Each successful call removes one answer,
    // so the loop counts the stored ones and ends when none is left.
    while (h->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 0, QStringLiteral("x"), response) == 0)
        ++kept;
    QCOMPARE(kept, 256);
    // Whatever exceeds the limit of 256 is dropped with a trace line each, here 1000 - 256 = 744.
    QTRY_COMPARE(m_trace->count(QStringLiteral("Dropped a message of type 01-01 nobody waits for")), 1000 - 256);
}

void tst_QzelZelEngine::lateDamagedAnswerIsNotResent()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    m_rig->peer->ignoreNext();
    QByteArray response;
    QCOMPARE(h->sendAndWait(QzelZel::KillTag.group, QzelZel::KillTag.code, hex("01 AA 02 00 00 00 00"), 200, QStringLiteral("Kill Tag"), response),
             int(QzelGlobal::RES_NORESPONSE));
    // Makes sure the peer has read the original command, so the count of 1 further down means
    // exactly that frame and no resend.
    QVERIFY(m_rig->peer->waitForFrames(1));

    // The damaged answer comes after the command gave up: nobody would take an answer now.
    m_rig->peer->send(damaged(frame(QzelZel::KillTag, hex("00"))));
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: CHECKSUM NOK!!")));
    // Time for a wrong resend to arrive. A resend here would repeat a tag command whose caller has
    // already been told that it failed.
    QTest::qWait(200);
    QCOMPARE(m_rig->peer->frames().size(), 1);
    QCOMPARE(m_trace->count(QStringLiteral("WARNING: Trying to resend the last message of type 50-06")), 0);
}

void tst_QzelZelEngine::operationResult_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("stored");
    QTest::newRow("id and result") << hex("55 00 02 AB CD") << true;
    QTest::newRow("id and empty result") << hex("55 00") << true;
    QTest::newRow("id only") << hex("55") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// The first payload byte is the id and the rest is the result, which may be as short as one byte.
// A payload without anything behind the id is not stored, and the waiter then times out.
void tst_QzelZelEngine::operationResult()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, stored);
    // A command is in progress that may be promised a result.
    QCOMPARE(m_rig->handler->sendOnly(QzelZel::ReadFromTag.group, QzelZel::ReadFromTag.code, hex("01 AA 03 00 00 00 00 00 00 01"), QStringLiteral("x")), 0);
    m_rig->peer->send(frame(QzelZel::OperationResultInterrupt, payload));
    // This shorter text is expected in all four rows, refused payloads included. The line with the
    // id, counted below, appears only when the result was stored.
    QVERIFY(m_trace->waitFor(QStringLiteral("Operation Result")));

    QByteArray result;
    // Id 0x55 is the 85 of the trace text. Rows that store nothing use the short timeout because
    // the wait has to run out.
    const int r = m_rig->handler->waitForPendingResult(0x55, stored ? 5000 : 200, QStringLiteral("x"), result);
    QCOMPARE(r, stored ? 0 : int(QzelGlobal::RES_NORESPONSE));
    QCOMPARE(m_trace->count(QStringLiteral("Operation Result for id 85")), stored ? 1 : 0);
    if (stored)
        QCOMPARE(result, payload.mid(1));
    else
        QVERIFY(m_trace->waitForStart(QStringLiteral("ERROR: x - NOK - Pending Resp | Sent: ")));
}

void tst_QzelZelEngine::pendingResultKeptForLaterWaiter()
{
    // Results that come while a command is in progress stay until someone asks for their id, the
    // newest per id; the next command does away with those nobody took.
    QzelProtocolHandlerZEL* h = m_rig->handler;
    QCOMPARE(h->sendOnly(QzelZel::WriteToTag.group, QzelZel::WriteToTag.code, hex("01 AA 03 00 00 00 00 00 00 01 00"), QStringLiteral("x")), 0);
    m_rig->peer->send(frame(QzelZel::OperationResultInterrupt, hex("33 00 01")) + frame(QzelZel::OperationResultInterrupt, hex("34 A0"))
                      + frame(QzelZel::OperationResultInterrupt, hex("35 01")) + frame(QzelZel::OperationResultInterrupt, hex("35 02")));
    // 0x35 is 53. Its second result is the last frame sent, so when two lines for it are there,
    // all four results have been handled.
    QTRY_COMPARE(m_trace->count(QStringLiteral("Operation Result for id 53")), 2);
    QByteArray result;
    // Results are asked for in another order than they came, 34 before 33, because the lookup goes
    // by id and not by arrival.
    QCOMPARE(h->waitForPendingResult(0x34, 100, QStringLiteral("x"), result), 0);
    QCOMPARE(result, hex("A0"));
    QCOMPARE(h->waitForPendingResult(0x33, 100, QStringLiteral("x"), result), 0);
    QCOMPARE(result, hex("00 01"));
    // Id 35 came twice, with 01 and then 02. Only 02 is left, and taking it removes it, so the
    // same question below gets no response.
    QCOMPARE(h->waitForPendingResult(0x35, 100, QStringLiteral("x"), result), 0);
    QCOMPARE(result, hex("02"));
    QCOMPARE(h->waitForPendingResult(0x35, 100, QStringLiteral("x"), result), int(QzelGlobal::RES_NORESPONSE));

    m_rig->peer->send(frame(QzelZel::OperationResultInterrupt, hex("36 00")));
    QVERIFY(m_trace->waitFor(QStringLiteral("Operation Result for id 54")));
    // Any new command clears the results left over from earlier ones, here id 36, so a reused id
    // can't deliver an old result to a new command.
    QCOMPARE(h->sendOnly(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QStringLiteral("Get Reader ID")), 0);
    QCOMPARE(h->waitForPendingResult(0x36, 100, QStringLiteral("x"), result), int(QzelGlobal::RES_NORESPONSE));
}

void tst_QzelZelEngine::readFromTagPendingExample()
{
    // The first answer has the payload 01 55: the result is pending under id 55. The interrupt
    // then brings 55 00 02 AB CD, that is the id, 00, the length 2 and the data AB CD.
    // readFromTag() joins both steps, so its caller sees only the return code 0 and the data.
    m_rig->peer->react({ hex("5A 45 4C 01 50 03 02 02 03 01 55 04 52"),
                         hex("5A 45 4C 01 90 08 02 05 03 55 00 02 AB CD 04 FB") },
                       200);
    QByteArray data;
    QCOMPARE(m_rig->handler->readFromTag(hex("30 08 33 B2"), 3, 0, hex("00 00 00 00"), 1, data), 0);
    QCOMPARE(data, hex("AB CD"));
    QVERIFY(m_trace->waitFor(QStringLiteral("WARNING: Read From Tag - OK - Result Pending")));
    QVERIFY(m_trace->waitFor(QStringLiteral("Read From Tag - OK : Read the data from the tag: abcd")));
}

void tst_QzelZelEngine::removedDevice()
{
    QzelProtocolHandlerZEL* h = m_rig->handler;
    // Emitted in the worker thread, which noticed the removal.
    int closed = 0;
    // The queued connection moves the increment into the test's thread, so the counter needs no
    // lock. It counts only while the event loop runs, as it does in the QTRY below.
    connect(h, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; }, Qt::QueuedConnection);
    m_rig->peer->closeDevice();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
    QVERIFY(h->deviceRemoved());

    QByteArray response;
    // After the removal a command fails at once with RES_COMMERROR, a different code from the
    // RES_NORESPONSE of a silent reader. The same holds for sendOnly() and for the typed call
    // getReaderID().
    QCOMPARE(h->sendAndWait(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 1000, QStringLiteral("Get Reader ID"), response),
             int(QzelGlobal::RES_COMMERROR));
    QCOMPARE(h->sendOnly(QzelZel::HeartBeatInterrupt.group, QzelZel::HeartBeatInterrupt.code, QStringLiteral("Heartbeat")), int(QzelGlobal::RES_COMMERROR));
    ulong id = 0;
    QCOMPARE(h->getReaderID(id), int(QzelGlobal::RES_COMMERROR));
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: Get Reader ID - NOK - Send")));
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: Heartbeat - NOK - Send")));
    QCOMPARE(closed, 1);
    // The commands were refused before the point where a frame is announced, so no line of the
    // trace may start with "Sending: ".
    for (const QString& text : m_trace->texts())
        QVERIFY2(!text.startsWith(QLatin1String("Sending: ")), qPrintable(text));
}

void tst_QzelZelEngine::heartBeatSent()
{
    QCOMPARE(m_rig->handler->sendHeartBeat(), 0);
    QVERIFY(m_rig->peer->waitForFrames(1));
    // The heartbeat to the reader has the payload length 00 and therefore no 03 part. The closing
    // C5 is the XOR of the nine bytes before it.
    QCOMPARE(m_rig->peer->frames().first().raw, hex("5A 45 4C 01 90 01 02 00 04 C5"));
    QVERIFY(m_trace->waitFor(QStringLiteral("Sending Heartbeat")));
}

void tst_QzelZelEngine::deprecatedRfFlagTraced()
{
    m_rig->handler->setUseDeprecatedRfFunctions(false);
    QVERIFY(!m_rig->handler->useDeprecatedRfFunctions());
    m_rig->handler->setUseDeprecatedRfFunctions(true);
    QVERIFY(m_rig->handler->useDeprecatedRfFunctions());
    // Two lines are expected although the flag is switched on only once here.
    QTRY_COMPARE(m_trace->count(QStringLiteral("Using deprecated RF functions")), 2);
}

void tst_QzelZelEngine::transports_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("timeout");
    QTest::newRow("serial port on a pseudo-terminal") << int(QzelGlobal::DEVICE_Serial) << 1000;
    QTest::newRow("tcp") << int(QzelGlobal::DEVICE_TCP) << 2000;
}

// Runs one command with an interrupt over a real device, with a peer and handler of its own; the
// fixture supplies only the trace capture. The peer is declared before the handler is created and
// outlives it.
void tst_QzelZelEngine::transports()
{
    QFETCH(int, type);
    QFETCH(int, timeout);

    Peer peer;
    QIODevice* device = nullptr;
    if (type == QzelGlobal::DEVICE_Serial) {
        const QString path = peer.attachPty();
        QVERIFY(!path.isEmpty());
        auto* port = new QzelSerialPort;
        port->setPortName(path);
        QVERIFY2(port->open(QIODevice::ReadWrite), qPrintable(port->errorString()));
        device = port;
    } else {
        const quint16 port = peer.listenTcp();
        QVERIFY(port != 0);
        auto* socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
        // The client can be connected before the peer has accepted the connection. Until the peer
        // is attached it has nothing to answer on.
        QTRY_VERIFY_WITH_TIMEOUT(peer.isAttached(), 5000);
        device = socket;
    }

    auto* h = new QzelProtocolHandlerZEL(device, QzelGlobal::DeviceType(type));
    QCOMPARE(h->responseTimeout(), timeout);
    SignalLog log(h);

    // An answer split over two writes, with an interrupt in front of it.
    const QByteArray answer = frame(QzelZel::StateChangedInterrupt, hex("10")) + frame(QzelZel::GetReaderID, hex("12 34 56 78"));
    // The state frame is 12 bytes long, so the cut at 15 falls three bytes into the answer, just
    // behind its 5A 45 4C. The parser must keep its state between two reads.
    peer.react({ answer.left(15), answer.mid(15) }, 20);
    ulong id = 0;
    QCOMPARE(h->getReaderID(id), 0);
    QCOMPARE(id, ulong(0x12345678));
    QCOMPARE(peer.frames().first().raw, hex("5A 45 4C 01 01 01 02 00 04 54"));
    QTRY_COMPARE_WITH_TIMEOUT(log.entries, QStringList{ "stateChanged(1)" }, 5000);

    // The module carries the serial number from now on.
    m_trace->clear();
    h->sendHeartBeat();
    QVERIFY(m_trace->waitFor(QStringLiteral("Sending Heartbeat")));
    bool renamed = false;
    for (const QString& line : m_trace->lines()) {
        if (line.endsWith(QLatin1String("| - Sending Heartbeat")))
            renamed = line.contains(QzelTraceModule::padModuleName(QStringLiteral("ProtclHndl-12345678")) + '|');
    }
    QVERIFY(renamed);
    delete h;
}

QTEST_GUILESS_MAIN(tst_QzelZelEngine)
#include "tst_QzelZelEngine.moc"
