/*
 * Drives the protocol handler, through a recording subclass, over a pipe, TCP, a local socket, a
 * serial port on a pseudo-terminal and HID reports. open() makes a connected pair: the handler
 * takes the device end into its worker thread, the test works at the peer end. Results come back
 * through the recording subclass, the deviceClosed signal and the trace lines in m_traces. To
 * prove that nothing more happens, tests first wait for the expected result, then let the worker
 * catch up with syncWithWorker, then run their own events, and only then count.
 */
#include "QzelHidReportDevice.h"
#include "QzelPipeDevice.h"
#include "QzelProtocolHandler.h"
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"
#include "QzelTrace.h"
#include "RecordingProtocolHandler.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/ioctl.h>

using QzelGlobal::DeviceType;

namespace {

// Test rows carry these values as int. A new one needs a case in open() and in peerSeesClose() and
// a row in addTransportRows().
enum Transport { Pipe, Tcp, Local, Serial, Hid };

// Every trace line of the process, from whichever thread wrote it.
class TraceLines : public QObject
{
public:
    void add(const QString& line)
    {
        QMutexLocker locker(&m_lock);
        m_lines.append(line);
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    int count(const QString& text) const
    {
        QMutexLocker locker(&m_lock);
        int n = 0;
        for (const QString& line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // Gives the oldest matching line, or a null string when there is none, so callers poll with
    // isEmpty().
    QString find(const QString& text) const
    {
        QMutexLocker locker(&m_lock);
        for (const QString& line : m_lines)
            if (line.contains(text))
                return line;
        return QString();
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_lines.clear();
    }

private:
    // Mutable because the const readers lock it too.
    mutable QMutex m_lock;
    QStringList m_lines;
};

// The handler's side of a transport and the test's side (the "reader").
struct Endpoints
{
    // Has no parent after open(): the handler takes it over and deletes it in its worker.
    QIODevice* device = nullptr;
    // Belongs to m_scope, directly or through the server that accepted it.
    QIODevice* peer = nullptr;
    DeviceType type = QzelGlobal::DEVICE_Pipe;
    // What deviceName() of the handler must return for this device.
    QString name;
};

QByteArray hidReport(const QByteArray& data)
{
    // Layout of the 65 bytes: byte 0 stays zero, byte 1 holds the data length, the data starts at
    // byte 2 and zeros fill the rest. "abc" gives 0, 3, the three letters and 60 zeros. Data must
    // not exceed 63 bytes, or replace() would make the report longer than 65.
    QByteArray report(QzelHidReportDevice::ReportSize, '\0');
    report[1] = char(data.size());
    report.replace(2, data.size(), data);
    return report;
}

// Consecutive values from start on, so a shifted or lost byte shows up in a comparison: pattern(5,
// 100) gives 100 to 104. Values wrap after 255.
QByteArray pattern(int size, int start)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char(start + i));
    return bytes;
}

// Bytes the kernel holds for the device and Qt has not read yet; -1 for in-process devices.
int kernelBytes(QIODevice* device)
{
    // QLocalSocket is not a QAbstractSocket, so each family needs its own way to the descriptor. A
    // device of none of these kinds leaves fd at -1.
    qintptr fd = -1;
    if (auto* socket = qobject_cast<QAbstractSocket*>(device))
        fd = socket->socketDescriptor();
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        fd = local->socketDescriptor();
    else if (auto* port = qobject_cast<QSerialPort*>(device))
        fd = port->handle();
    // FIONREAD only asks for the number of readable bytes and takes none of them out.
    int count = -1;
    if (fd < 0 || ::ioctl(int(fd), FIONREAD, &count) != 0)
        return -1;
    return count;
}

// Runs an empty call in the worker thread and waits for it: everything the worker had queued
// before has run when this returns.
void syncWithWorker(QObject* objectInWorker)
{
    // The caller must be in another thread than the object, and that thread must be running its
    // event loop; otherwise the blocking call never returns.
    QMetaObject::invokeMethod(objectInWorker, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

class tst_QzelProtocolHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceNames_data();
    void deviceNames();
    void unassignedTypeIsUnknown();
    void bytesWaitingBeforeConstructionAreDiscarded_data();
    void bytesWaitingBeforeConstructionAreDiscarded();
    void bytesStillInTheKernelAreDiscarded_data();
    void bytesStillInTheKernelAreDiscarded();
    void deviceWithParentIsTakenOver();
    void chunksReachSubclassInOrderInWorker_data();
    void chunksReachSubclassInOrderInWorker();
    void writesFromAnotherThreadGoOutThroughWorker_data();
    void writesFromAnotherThreadGoOutThroughWorker();
    void dataBeforeInitializationIsDropped();
    void byteTracesHideMaskedBytes();

    void tcpPeerDisconnectClosesOnce();
    void localSocketPeerDisconnectCloses();
    void pipePeerGoneCloses();
    void serialOtherSideClosedIsOneRemoval();

    void hidReadJoinsReportData();
    void hidReadOfPartialReportIsDropped();
    void hidWriteSplitsIntoReports();
    void hidReportDeviceTransfersWholeReportsOnly();

    void releaseDeviceImmediatlyStopsWithoutSignal_data();
    void releaseDeviceImmediatlyStopsWithoutSignal();
    void deleteLaterDeletesHandlerAndDevice();

private:
    bool open(int transport, Endpoints* endpoints);
    QByteArray readFromPeer(QIODevice* peer, int size);
    bool waitUntilBuffered(QIODevice* device, int size);
    static bool peerSeesClose(int transport, QIODevice* peer);

    // Filled from several threads through the connection made in initTestCase(); init() empties it
    // for each test.
    TraceLines m_traces;
    // Parent of the servers and peer ends of the running test.
    QObject* m_scope = nullptr;
    // Holds the socket file of the local transport; a new directory per test keeps the path free.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_QzelProtocolHandler::initTestCase()
{
    // The direct connection runs add() in the thread that wrote the trace, so a line is countable
    // as soon as it is written. A queued one would wait for this thread's event loop, and checks
    // made right after a blocking call into the worker would miss it.
    connect(QzelTrace::instance(), &QzelTrace::traceSignal, &m_traces,
            [this](const QString& line) { m_traces.add(line); }, Qt::DirectConnection);
    QzelTrace::setTraceLevel(20, QzelTrace::TraceToSignal);
}

void tst_QzelProtocolHandler::init()
{
    // Several tests expect an exact number of lines, so those of the previous test must go.
    m_traces.clear();
    m_scope = new QObject;
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_QzelProtocolHandler::cleanup()
{
    // Handlers on a test's stack are already destroyed here, so the peers go after the devices
    // they talked to.
    delete m_scope;
    m_scope = nullptr;
    m_dir.reset();
}

// Fills *e and returns true. On failure it deletes the device it had created, leaves *e as it was
// and returns false.
bool tst_QzelProtocolHandler::open(int transport, Endpoints* e)
{
    switch (transport) {
    case Pipe: {
        const auto pair = QzelPipeDevice::createPair(QStringLiteral("reader-pipe"), QStringLiteral("host-pipe"));
        // Only the peer gets a parent; the device end is left free for the handler.
        pair.second->setParent(m_scope);
        *e = {pair.first, pair.second, QzelGlobal::DEVICE_Pipe, QStringLiteral("reader-pipe")};
        return true;
    }
    case Tcp: {
        auto* server = new QTcpServer(m_scope);
        // Port 0 lets the system choose a free port, which serverPort() then tells.
        if (!server->listen(QHostAddress::LocalHost, 0))
            return false;
        auto* socket = new QTcpSocket;
        socket->connectToHost(QStringLiteral("127.0.0.1"), server->serverPort());
        // Both waits are needed: the client can be connected before the server object has
        // accepted, and with no event loop running here nextPendingConnection() would then return
        // null.
        if (!socket->waitForConnected(5000) || !server->waitForNewConnection(5000)) {
            delete socket;
            return false;
        }
        *e = {socket, server->nextPendingConnection(), QzelGlobal::DEVICE_TCP,
              QStringLiteral("127.0.0.1:%1").arg(server->serverPort())};
        return true;
    }
    case Local: {
        auto* server = new QLocalServer(m_scope);
        const QString path = m_dir->filePath(QStringLiteral("reader.sock"));
        if (!server->listen(path))
            return false;
        auto* socket = new QLocalSocket;
        socket->connectToServer(path);
        // As for TCP, the server side must have accepted before its socket can be fetched.
        if (!socket->waitForConnected(5000) || !server->waitForNewConnection(5000)) {
            delete socket;
            return false;
        }
        *e = {socket, server->nextPendingConnection(), QzelGlobal::DEVICE_LocalSocket, path};
        return true;
    }
    case Serial: {
        auto* pty = new QzelPseudoTerminal(m_scope);
        if (!pty->open())
            return false;
        auto* port = new QzelSerialPort;
        // The port opens the slave side like a real line, while the test keeps the master side as
        // peer.
        port->setPortName(pty->slavePath());
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite)) {
            delete port;
            return false;
        }
        *e = {port, pty, QzelGlobal::DEVICE_Serial, port->portName()};
        return true;
    }
    case Hid: {
        // The report device sits on top of one pipe end, so the peer sees the raw 65-byte reports,
        // with length byte and padding.
        const auto pair = QzelPipeDevice::createPair(QStringLiteral("hid-stream"), QStringLiteral("hid-host"));
        pair.second->setParent(m_scope);
        auto* device = new QzelHidReportDevice(pair.first);
        if (!device->open(QIODevice::ReadWrite)) {
            delete device;
            return false;
        }
        *e = {device, pair.second, QzelGlobal::DEVICE_HID, QStringLiteral("Unknown")};
        return true;
    }
    }
    return false;
}

QByteArray tst_QzelProtocolHandler::readFromPeer(QIODevice* peer, int size)
{
    // Returns what has arrived after at most 5 seconds. That can be less than size, or more if the
    // last read brought extra bytes, so callers compare the result themselves.
    QByteArray got;
    QDeadlineTimer deadline(5000);
    while (got.size() < size && !deadline.hasExpired()) {
        got += peer->readAll();
        if (got.size() < size)
            QTest::qWait(5);
    }
    return got;
}

bool tst_QzelProtocolHandler::waitUntilBuffered(QIODevice* device, int size)
{
    QDeadlineTimer deadline(5000);
    while (device->bytesAvailable() < size && !deadline.hasExpired()) {
        // Two ways are served: the wait pulls data in for devices that can block for it, and
        // processEvents() lets the peer flush its own write buffer and delivers queued
        // notifications.
        device->waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
    return device->bytesAvailable() >= size;
}

bool tst_QzelProtocolHandler::peerSeesClose(int transport, QIODevice* peer)
{
    // The casts rely on the peer types that open() hands out; for HID the peer is a plain pipe end
    // too.
    switch (transport) {
    case Pipe:
    case Hid:
        return !static_cast<QzelPipeDevice*>(peer)->isPeerConnected();
    case Tcp:
        return static_cast<QTcpSocket*>(peer)->state() == QAbstractSocket::UnconnectedState;
    case Local:
        return static_cast<QLocalSocket*>(peer)->state() == QLocalSocket::UnconnectedState;
    case Serial:
        // The pseudo-terminal keeps a slave side of its own open; its master notices nothing.
        return true;
    }
    return false;
}

static void addTransportRows(bool withHid)
{
    QTest::addColumn<int>("transport");
    QTest::newRow("pipe") << int(Pipe);
    QTest::newRow("tcp") << int(Tcp);
    QTest::newRow("local socket") << int(Local);
    QTest::newRow("serial") << int(Serial);
    // Left out for tests that compare the bare byte stream, since a HID peer deals in padded
    // reports.
    if (withHid)
        QTest::newRow("hid") << int(Hid);
}

void tst_QzelProtocolHandler::deviceNames_data()
{
    addTransportRows(true);
}

void tst_QzelProtocolHandler::deviceNames()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));
    RecordingProtocolHandler handler(e.device, e.type);
    QCOMPARE(handler.deviceName(), e.name);
    QCOMPARE(handler.deviceType(), e.type);
    QVERIFY(!handler.deviceName().isEmpty());
}

void tst_QzelProtocolHandler::unassignedTypeIsUnknown()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    // A type value the handler has no name for, on a device that would work as a pipe.
    RecordingProtocolHandler handler(e.device, DeviceType(3));
    QCOMPARE(handler.deviceName(), QStringLiteral("Unknown"));

    // Neither read nor parsed.
    e.peer->write("ignored");
    // The write is accepted all the same; only nothing reaches the peer.
    QVERIFY(handler.writeToDevice("not written"));
    QTest::qWait(100);
    // After the pause, makes sure the worker has run whatever was queued, so the empty results
    // below are final.
    syncWithWorker(e.device);
    QVERIFY(handler.chunks().isEmpty());
    QVERIFY(e.peer->readAll().isEmpty());
}

void tst_QzelProtocolHandler::bytesWaitingBeforeConstructionAreDiscarded_data()
{
    addTransportRows(true);
}

void tst_QzelProtocolHandler::bytesWaitingBeforeConstructionAreDiscarded()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));

    const bool hid = transport == Hid;
    // The HID device shows whole reports only: a bare "stale" would never count as available, and
    // the wait below would fail.
    const QByteArray stale = hid ? hidReport("stale") : QByteArray("stale");
    const QByteArray fresh = hid ? hidReport("fresh") : QByteArray("fresh");
    e.peer->write(stale);
    QVERIFY(waitUntilBuffered(e.device, stale.size()));

    // The old bytes sit in the device's buffer now. They must be gone when the constructor
    // returns, and what is sent from then on must be kept.
    RecordingProtocolHandler handler(e.device, e.type);
    e.peer->write(fresh);
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("fresh"), 5000);
    // Looks again once the worker is idle, so that a late extra chunk is noticed.
    syncWithWorker(e.device);
    QCOMPARE(handler.received(), QByteArray("fresh"));
}

void tst_QzelProtocolHandler::bytesStillInTheKernelAreDiscarded_data()
{
    // Pipe and HID are missing because they run inside the process, where kernelBytes() gives -1.
    QTest::addColumn<int>("transport");
    QTest::newRow("tcp") << int(Tcp);
    QTest::newRow("local socket") << int(Local);
    QTest::newRow("serial") << int(Serial);
}

void tst_QzelProtocolHandler::bytesStillInTheKernelAreDiscarded()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));

    // Sent, but not run through an event loop of this thread: nothing has read them into Qt's
    // buffer of the device.
    e.peer->write("stale");
    // Pushes the bytes out of the peer without running the event loop.
    e.peer->waitForBytesWritten(1000);
    QDeadlineTimer deadline(5000);
    // Sleeps instead of calling qWait(), which would run the event loop and let Qt read the bytes
    // into the device's buffer.
    while (kernelBytes(e.device) < 5 && !deadline.hasExpired())
        QThread::msleep(5);
    // Pins the starting point: all 5 bytes in the kernel, none in Qt's buffer.
    QCOMPARE(kernelBytes(e.device), 5);
    QCOMPARE(e.device->bytesAvailable(), qint64(0));

    RecordingProtocolHandler handler(e.device, e.type);
    e.peer->write("fresh");
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("fresh"), 5000);
    syncWithWorker(e.device);
    QCOMPARE(handler.received(), QByteArray("fresh"));
}

void tst_QzelProtocolHandler::deviceWithParentIsTakenOver()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    // Qt refuses to move an object with a parent to another thread, so the handler has to detach
    // the device first.
    e.device->setParent(m_scope);
    QPointer<QIODevice> device(e.device);
    {
        RecordingProtocolHandler handler(e.device, e.type);
        QCOMPARE(e.device->parent(), static_cast<QObject*>(nullptr));
        // The handler is itself the QThread its worker runs in, so its address is the device's
        // expected thread.
        QCOMPARE(e.device->thread(), static_cast<QThread*>(&handler));
        e.peer->write("data");
        QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("data"), 5000);
        QVERIFY(handler.onlyWorkerThread());
    }
    // Deleted once, by the handler's worker; the former parent no longer holds it.
    QVERIFY(device.isNull());
    // Compares only the address; the object behind it is already deleted.
    QVERIFY(!m_scope->children().contains(e.device));
}

void tst_QzelProtocolHandler::chunksReachSubclassInOrderInWorker_data()
{
    addTransportRows(false);
}

void tst_QzelProtocolHandler::chunksReachSubclassInOrderInWorker()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));
    RecordingProtocolHandler handler(e.device, e.type);

    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        const QByteArray chunk = "chunk-" + QByteArray::number(i) + ';';
        expected += chunk;
        e.peer->write(chunk);
        // Pauses after chunks 0, 4, 8, 12 and 16, so that some data arrives apart and some may
        // arrive joined. Chunk borders are therefore not fixed, and the test compares the joined
        // stream.
        if (i % 4 == 0)
            QTest::qWait(10);
    }
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), expected, 5000);
    QVERIFY(handler.onlyWorkerThread());
    // A wake-up without data must not reach the subclass as an empty chunk.
    for (const QByteArray& chunk : handler.chunks())
        QVERIFY(!chunk.isEmpty());
}

void tst_QzelProtocolHandler::writesFromAnotherThreadGoOutThroughWorker_data()
{
    addTransportRows(false);
}

void tst_QzelProtocolHandler::writesFromAnotherThreadGoOutThroughWorker()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));
    RecordingProtocolHandler handler(e.device, e.type);

    std::atomic<bool> accepted{false};
    // This thread is neither the test's nor the worker's. The result only says that both writes
    // were accepted, not that they have been sent.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        accepted = handler.writeToDevice("hello") && handler.writeToDevice(" world");
    }));
    writer->start();
    // Blocks without running events, so writeToDevice() must get by without the thread the handler
    // was created in.
    QVERIFY(writer->wait(5000));
    QVERIFY(accepted);

    QCOMPARE(readFromPeer(e.peer, 11), QByteArray("hello world"));
    // The bytes can reach the peer before the trace line is written, hence the wait. Whether the
    // two writes go out as one or as two is left open.
    QTRY_VERIFY_WITH_TIMEOUT(m_traces.count(QStringLiteral("Sent ")) >= 1, 5000);
    const QList<QThread*> senders = handler.sendThreads();
    QVERIFY(!senders.isEmpty());
    for (QThread* sender : senders)
        QCOMPARE(sender, static_cast<QThread*>(&handler));
}

void tst_QzelProtocolHandler::dataBeforeInitializationIsDropped()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    // The last argument leaves the handler uninitialized until setInitialized() below.
    RecordingProtocolHandler handler(e.device, e.type, false);

    e.peer->write("early");
    QTRY_COMPARE_WITH_TIMEOUT(m_traces.count(QStringLiteral("WARNING: Read from device but class is not initialized")),
                              1, 5000);
    // Traced all the same.
    QVERIFY(m_traces.count(QStringLiteral("Received 5 Bytes: 0x65 0x61 0x72 0x6c 0x79 ")) == 1);

    // Dropped means lost, not postponed: the result must be "late", not "earlylate".
    handler.setInitialized(true);
    e.peer->write("late");
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("late"), 5000);
}

void tst_QzelProtocolHandler::byteTracesHideMaskedBytes()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    RecordingProtocolHandler handler(e.device, e.type);
    // Masks the two middle bytes of the four sent below, ab and cd.
    handler.hideOutgoing(1, 2);

    QVERIFY(handler.writeToDevice(QByteArray::fromHex("01abcd04")));
    // The mask touches the trace only; the line still carries the real bytes.
    QCOMPARE(readFromPeer(e.peer, 4), QByteArray::fromHex("01abcd04"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_traces.find(QStringLiteral("Sent ")).isEmpty(), 5000);
    const QString sent = m_traces.find(QStringLiteral("Sent "));
    QVERIFY2(sent.endsWith(QStringLiteral("| - Sent 4 Bytes: 0x01 0x** 0x** 0x04 ")), qPrintable(sent));
    // Only the bytes: the thread id in the line's head is hexadecimal too and may hold "ab".
    const QString bytes = sent.mid(sent.lastIndexOf(QStringLiteral("- Sent ")));
    QVERIFY(!bytes.contains(QStringLiteral("ab")) && !bytes.contains(QStringLiteral("cd")));

    // Received bytes are shown as they are unless the subclass hides them.
    e.peer->write("abc");
    QTRY_VERIFY_WITH_TIMEOUT(!m_traces.find(QStringLiteral("Received ")).isEmpty(), 5000);
    QVERIFY(m_traces.find(QStringLiteral("Received ")).endsWith(QStringLiteral("Received 3 Bytes: 0x61 0x62 0x63 ")));
    // The line names the base class, which writes the trace; the name of the recording subclass
    // does not contain this text.
    QVERIFY(m_traces.find(QStringLiteral("Received ")).contains(QStringLiteral("QzelProtocolHandler")));
}

void tst_QzelProtocolHandler::tcpPeerDisconnectClosesOnce()
{
    Endpoints e;
    QVERIFY(open(Tcp, &e));
    auto* socket = qobject_cast<QTcpSocket*>(e.device);
    RecordingProtocolHandler handler(e.device, e.type);
    // A plain int will do, because the lambda runs in the test thread, whichever thread emits the
    // signal.
    int closed = 0;
    connect(&handler, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; });

    // The peer going away is reported as an error and as a disconnect; the handler closes once.
    static_cast<QTcpSocket*>(e.peer)->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
    QVERIFY(handler.deviceRemoved());
    // Error 1 is RemoteHostClosedError, Qt's value for a peer that closed the connection.
    QTRY_COMPARE_WITH_TIMEOUT(m_traces.count(QStringLiteral("ERROR: TCP: Got error: 1")), 1, 5000);

    // A later error adds its line and nothing else.
    QVERIFY(QMetaObject::invokeMethod(socket, "errorOccurred", Qt::BlockingQueuedConnection,
                                      Q_ARG(QAbstractSocket::SocketError, QAbstractSocket::NetworkError)));
    // Needs no waiting: the signal was emitted in the worker during the blocking call, and traces
    // are recorded directly. NetworkError has the value 7.
    QCOMPARE(m_traces.count(QStringLiteral("ERROR: TCP: Got error: 7")), 1);
    // The order matters. First the worker runs what it has queued and may emit a second
    // deviceClosed, then this thread delivers it; the other way round it would go unseen.
    syncWithWorker(socket);
    QCoreApplication::processEvents();
    QCOMPARE(closed, 1);
    QVERIFY(!handler.writeToDevice("after removal"));
}

void tst_QzelProtocolHandler::localSocketPeerDisconnectCloses()
{
    Endpoints e;
    QVERIFY(open(Local, &e));
    RecordingProtocolHandler handler(e.device, e.type);
    int closed = 0;
    connect(&handler, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; });

    // An orderly disconnect by the peer must close the handler just as it does for TCP.
    static_cast<QLocalSocket*>(e.peer)->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
    QVERIFY(handler.deviceRemoved());
    // Same order as in the TCP test, so that a second deviceClosed would be counted.
    syncWithWorker(e.device);
    QCoreApplication::processEvents();
    QCOMPARE(closed, 1);
}

void tst_QzelProtocolHandler::pipePeerGoneCloses()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    RecordingProtocolHandler handler(e.device, e.type);
    int closedInOwnerThread = 0;
    connect(&handler, &QzelProtocolHandler::deviceClosed, this, [&] { ++closedInOwnerThread; });

    // Deleting the peer also takes it out of m_scope, so cleanup() does not delete it again.
    delete e.peer;
    QTRY_COMPARE_WITH_TIMEOUT(closedInOwnerThread, 1, 5000);
    QVERIFY(handler.deviceRemoved());
    syncWithWorker(e.device);
    QCoreApplication::processEvents();
    QCOMPARE(closedInOwnerThread, 1);
    // Signals stop once the device is gone.
    QTRY_VERIFY_WITH_TIMEOUT(handler.signalsBlocked(), 5000);
}

void tst_QzelProtocolHandler::serialOtherSideClosedIsOneRemoval()
{
    Endpoints e;
    QVERIFY(open(Serial, &e));
    auto* port = qobject_cast<QSerialPort*>(e.device);
    // Atomic because the direct connection below counts in the worker while the test thread reads.
    std::atomic<int> portErrors{0};
    connect(port, &QSerialPort::errorOccurred, this, [&portErrors](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError)
            ++portErrors;
    }, Qt::DirectConnection);
    RecordingProtocolHandler handler(e.device, e.type);
    int closed = 0;
    connect(&handler, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; });

    // Still alive before the other side goes.
    e.peer->write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("ping"), 5000);

    // Closing the master hangs up the line, which the port reports as an error.
    static_cast<QzelPseudoTerminal*>(e.peer)->close();
    QTRY_VERIFY_WITH_TIMEOUT(handler.deviceRemoved(), 5000);

    // A port left open would report the same error again and again; give it room to.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds give the port at least 200 ms of worker time in which to repeat its error.
        QTest::qWait(20);
        syncWithWorker(port);
    }
    QCoreApplication::processEvents();
    QCOMPARE(closed, 1);
    // However often the port reports, the handler traces and closes once.
    QCOMPARE(m_traces.count(QStringLiteral("ERROR: SERIAL: Got error: ")), 1);
    // One extra report from the port is tolerated; an endless series is not.
    QVERIFY2(portErrors.load() <= 2, qPrintable(QString::number(portErrors.load())));
}

void tst_QzelProtocolHandler::hidReadJoinsReportData()
{
    Endpoints e;
    QVERIFY(open(Hid, &e));
    RecordingProtocolHandler handler(e.device, e.type);

    // A full report and one with 5 data bytes: 130 bytes on the line, of which 63 + 5 = 68 may
    // reach the subclass. The 58 padding zeros of the second must not.
    const QByteArray first = pattern(63, 1);
    const QByteArray second = pattern(5, 100);
    const QByteArray reports = hidReport(first) + hidReport(second);
    QCOMPARE(reports.size(), 130);
    // The stream may cut a report; only whole ones reach the handler.
    e.peer->write(reports.left(30));
    // Lets the first 30 bytes arrive alone; the other 100 complete the first report and bring the
    // second.
    QTest::qWait(50);
    e.peer->write(reports.mid(30));

    QTRY_COMPARE_WITH_TIMEOUT(handler.received().size(), 68, 5000);
    QCOMPARE(handler.received(), first + second);
    QCOMPARE(m_traces.count(QStringLiteral("Received unwknown HID packet size!")), 0);
}

void tst_QzelProtocolHandler::hidReadOfPartialReportIsDropped()
{
    // A device that hands over a cut report: the handler's own check must catch it.
    const auto pair = QzelPipeDevice::createPair(QStringLiteral("raw-hid"), QStringLiteral("raw-host"));
    pair.second->setParent(m_scope);
    // The bare pipe end is passed as HID device, with no report device in between to hold back a
    // cut report.
    RecordingProtocolHandler handler(pair.first, QzelGlobal::DEVICE_HID);

    // 64 of 65 bytes, one short of a report.
    pair.second->write(hidReport(pattern(63, 1)).left(64));
    QTRY_COMPARE_WITH_TIMEOUT(m_traces.count(QStringLiteral("ERROR: Received unwknown HID packet size!")), 1, 5000);
    syncWithWorker(pair.first);
    QVERIFY(handler.chunks().isEmpty());

    // The device stays usable.
    pair.second->write(hidReport("abc"));
    // An exact match: nothing of the cut report may be joined to the next one.
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("abc"), 5000);
}

void tst_QzelProtocolHandler::hidWriteSplitsIntoReports()
{
    Endpoints e;
    QVERIFY(open(Hid, &e));
    RecordingProtocolHandler handler(e.device, e.type);

    // 130 data bytes need three reports of 63, 63 and 4 bytes, which makes 195 bytes on the line.
    const QByteArray data = pattern(130, 7);
    QVERIFY(handler.writeToDevice(data));
    const QByteArray reports = readFromPeer(e.peer, 3 * 65);
    QCOMPARE(reports.size(), 3 * 65);

    const int counts[] = {63, 63, 4};
    int offset = 0;
    for (int i = 0; i < 3; ++i) {
        const QByteArray report = reports.mid(i * 65, 65);
        QCOMPARE(int(report[0]), 0);
        QCOMPARE(int(uchar(report[1])), counts[i]);
        QCOMPARE(report.mid(2, counts[i]), data.mid(offset, counts[i]));
        // The rest must be zeros, 59 of them in the last report, so that no data of an earlier
        // report is sent again.
        QCOMPARE(report.mid(2 + counts[i]), QByteArray(63 - counts[i], '\0'));
        offset += counts[i];
    }
    // Gives a surplus fourth report time to show up.
    QTest::qWait(20);
    QVERIFY(e.peer->readAll().isEmpty());
    // The trace shows the data, not the reports.
    QTRY_COMPARE_WITH_TIMEOUT(m_traces.count(QStringLiteral("Sent 130 Bytes: 0x07 ")), 1, 5000);
}

void tst_QzelProtocolHandler::hidReportDeviceTransfersWholeReportsOnly()
{
    const auto pair = QzelPipeDevice::createPair(QStringLiteral("hid-stream"), QStringLiteral("hid-host"));
    pair.second->setParent(m_scope);
    QzelHidReportDevice device(pair.first);
    QVERIFY(device.open(QIODevice::ReadWrite));

    // 64 is no multiple of 65, so the write is refused with -1 and an error text.
    QCOMPARE(device.write(QByteArray(64, 'x')), qint64(-1));
    QVERIFY(!device.errorString().isEmpty());
    QCOMPARE(device.write(hidReport("ab") + hidReport("cd")), qint64(130));
    QCOMPARE(readFromPeer(pair.second, 130), hidReport("ab") + hidReport("cd"));

    // A report cut by the stream is held back until its last byte is there.
    const QByteArray report = hidReport("ef");
    pair.second->write(report.left(10));
    QTest::qWait(20);
    QCOMPARE(device.bytesAvailable(), qint64(0));
    // Sends the missing 55 bytes and the first byte of a further report. Of the 66 bytes that have
    // arrived only 65 may be offered.
    pair.second->write(report.mid(10) + report.left(1));
    QTRY_COMPARE_WITH_TIMEOUT(device.bytesAvailable(), qint64(65), 5000);
    QCOMPARE(device.readAll(), report);

    // Closing the report device must close the pipe end below it too.
    device.close();
    QVERIFY(!pair.first->isOpen());
}

void tst_QzelProtocolHandler::releaseDeviceImmediatlyStopsWithoutSignal_data()
{
    addTransportRows(true);
}

void tst_QzelProtocolHandler::releaseDeviceImmediatlyStopsWithoutSignal()
{
    QFETCH(int, transport);
    Endpoints e;
    QVERIFY(open(transport, &e));
    RecordingProtocolHandler handler(e.device, e.type);
    int closed = 0;
    connect(&handler, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; });
    // The constructor has already started the worker; start() is not called here.
    QVERIFY(handler.isRunning());

    // Must return only when the worker has ended, as isFinished() is checked next without waiting.
    handler.releaseDeviceImmediatly();
    QVERIFY(handler.isFinished());
    QVERIFY(handler.deviceRemoved());
    QVERIFY(!handler.writeToDevice("gone"));
    // The worker closed the device on its way out, and the other side notices.
    QTRY_VERIFY_WITH_TIMEOUT(peerSeesClose(transport, e.peer), 5000);
    // A deviceClosed queued by the worker would be delivered here and counted.
    QCoreApplication::processEvents();
    QCOMPARE(closed, 0);
    // A close the handler makes itself must not be traced as a device error.
    QCOMPARE(m_traces.count(QStringLiteral("Got error")), 0);
}

void tst_QzelProtocolHandler::deleteLaterDeletesHandlerAndDevice()
{
    Endpoints e;
    QVERIFY(open(Pipe, &e));
    auto* peer = static_cast<QzelPipeDevice*>(e.peer);
    QzelProtocolHandler* handler = new RecordingProtocolHandler(e.device, e.type);
    // Turns null when the handler is destroyed, which makes the deletion visible without touching
    // the object.
    QPointer<QzelProtocolHandler> watch(handler);
    int closed = 0;
    connect(handler, &QzelProtocolHandler::deviceClosed, this, [&closed] { ++closed; });

    handler->deleteLater();
    // Signals must be off at once, although the deletion itself comes later; QObject's own
    // deleteLater() would not block them.
    QVERIFY(handler->signalsBlocked());
    // The wait runs the event loop, which a deferred deletion needs.
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 5000);
    // The peer losing its connection shows that the device went with the handler.
    QTRY_VERIFY_WITH_TIMEOUT(!peer->isPeerConnected(), 5000);
    QCOMPARE(closed, 0);
}

QTEST_GUILESS_MAIN(tst_QzelProtocolHandler)
#include "tst_QzelProtocolHandler.moc"
