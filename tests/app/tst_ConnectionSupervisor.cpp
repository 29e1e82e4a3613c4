// The supervisor with the real scan controller and a simulated reader on a pseudo-terminal: what a
// connection attempt sends, and whether the program's event loop keeps running while a device that
// does not answer is tried.

#include "ConnectionSupervisor.h"
#include "ScanController.h"
#include "SimulatedReader.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
constexpr int WaitMs = 30000;

enum class Silence { None, All, ReaderId };

QStringList frameTexts(const QList<ZelSimFrame>& frames)
{
    QStringList texts;
    for (const ZelSimFrame& frame : frames)
        texts.append(frame.toString());
    return texts;
}

// The type query, then the reader's initialisation up to its ID query: heartbeat off, ID.
QStringList typeThenId()
{
    return {QStringLiteral("01 02"), QStringLiteral("03 02 0000fa"), QStringLiteral("01 01")};
}
} // namespace

Q_DECLARE_METATYPE(Silence)

class tst_ConnectionSupervisor : public QObject
{
    Q_OBJECT

private:
    PrivatePortFolder ports;
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<ScanController> controller;
    std::unique_ptr<ConnectionSupervisor> supervisor;

    void plugIn(Silence silence)
    {
        if (silence == Silence::All)
            reader->sim->setSilentAll(true);
        else if (silence == Silence::ReaderId)
            reader->sim->setSilent(QzelZel::GetReaderID, true);
        QString error;
        QVERIFY2(reader->plugIn(&error), qPrintable(error));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void framesOfOneAttempt_data();
    void framesOfOneAttempt();
    void eventLoopRunsDuringAttempt_data();
    void eventLoopRunsDuringAttempt();
};

void tst_ConnectionSupervisor::initTestCase()
{
    QVERIFY(ports.isValid());
}

void tst_ConnectionSupervisor::init()
{
    reader = std::make_unique<SimulatedReader>();
    controller = std::make_unique<ScanController>(10);
    supervisor = std::make_unique<ConnectionSupervisor>(controller.get(), [] { return quint16(8); });
}

void tst_ConnectionSupervisor::cleanup()
{
    supervisor.reset();
    controller.reset();
    reader.reset();
}

void tst_ConnectionSupervisor::framesOfOneAttempt_data()
{
    QTest::addColumn<Silence>("silence");
    QTest::addColumn<ConnectionSupervisor::State>("outcome");
    QTest::addColumn<QStringList>("frames");

    QTest::newRow("answering reader")
        << Silence::None << ConnectionSupervisor::Connected
        << QStringList{QStringLiteral("01 02"), QStringLiteral("03 02 0000fa"), QStringLiteral("01 01"), QStringLiteral("01 02"),
                       QStringLiteral("01 03"), QStringLiteral("01 04"), QStringLiteral("01 05"), QStringLiteral("01 06"),
                       QStringLiteral("01 07"), QStringLiteral("01 08"), QStringLiteral("05 04"), QStringLiteral("01 10"),
                       QStringLiteral("03 33"), QStringLiteral("03 35"), QStringLiteral("03 02 0203e8"), QStringLiteral("03 31 fff0"),
                       QStringLiteral("03 31 fff1"), QStringLiteral("03 31 fff2"), QStringLiteral("03 31 0002"), QStringLiteral("03 31 0000"),
                       QStringLiteral("03 31 0005"), QStringLiteral("03 31 0012"), QStringLiteral("02 81 0008")};
    // Five type queries on each of the two openings of the port.
    QTest::newRow("reader that never answers")
        << Silence::All << ConnectionSupervisor::Disconnected << QStringList(10, QStringLiteral("01 02"));
    QTest::newRow("reader that does not answer its ID query")
        << Silence::ReaderId << ConnectionSupervisor::Disconnected << typeThenId() + typeThenId();
}

// What goes over the wire from the start of an attempt to its outcome.
void tst_ConnectionSupervisor::framesOfOneAttempt()
{
    QFETCH(Silence, silence);
    QFETCH(ConnectionSupervisor::State, outcome);
    QFETCH(QStringList, frames);

    plugIn(silence);
    QStringList sent;
    bool ended = false;
    connect(supervisor.get(), &ConnectionSupervisor::stateChanged, this,
            [&](ConnectionSupervisor::State state) {
                if (ended || state == ConnectionSupervisor::Connecting)
                    return;
                ended = true;
                QCOMPARE(state, outcome);
                sent = frameTexts(reader->sim->receivedFrames());
            });
    QTimer::singleShot(0, supervisor.get(), &ConnectionSupervisor::start);
    QTRY_VERIFY_WITH_TIMEOUT(ended, WaitMs);
    QCOMPARE(sent, frames);
}

void tst_ConnectionSupervisor::eventLoopRunsDuringAttempt_data()
{
    QTest::addColumn<Silence>("silence");
    QTest::addColumn<int>("attemptFrames");

    QTest::newRow("reader that never answers") << Silence::All << 10;
    QTest::newRow("reader that does not answer its ID query") << Silence::ReaderId << 6;
}

// A call posted to the program's thread as the first command reaches the device is served while the
// attempt still runs: before the device has received the attempt's last command.
void tst_ConnectionSupervisor::eventLoopRunsDuringAttempt()
{
    QFETCH(Silence, silence);
    QFETCH(int, attemptFrames);

    plugIn(silence);
    int framesWhenServed = -1;
    ZelReaderSimulator* sim = reader->sim;
    connect(sim, &ZelReaderSimulator::frameReceived, this,
            [&, sim] {
                if (framesWhenServed < 0)
                    framesWhenServed = int(sim->receivedFrames().size());
            },
            Qt::QueuedConnection);
    QTimer::singleShot(0, supervisor.get(), &ConnectionSupervisor::start);
    QTRY_VERIFY_WITH_TIMEOUT(framesWhenServed >= 0, WaitMs);
    QVERIFY2(framesWhenServed < attemptFrames,
             qPrintable(QStringLiteral("served after %1 of the attempt's %2 commands")
                            .arg(framesWhenServed)
                            .arg(attemptFrames)));
    QCOMPARE(supervisor->state(), ConnectionSupervisor::Connecting);
}

QTEST_GUILESS_MAIN(tst_ConnectionSupervisor)

#include "tst_ConnectionSupervisor.moc"
