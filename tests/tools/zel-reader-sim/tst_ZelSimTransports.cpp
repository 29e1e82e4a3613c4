#include "ZelReaderSimulator.h"

#include "QzelVirtualSerialPorts.h"
#include "QzelZelProtocol.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray frame(QzelZel::Code code, const QByteArray& payload = QByteArray())
{
    return ZelSimFrame::encode(code, payload);
}

// Reads from the device until `size` bytes came or the wait gives up; the event loop keeps
// running, since the simulator shares this thread.
QByteArray readAtLeast(QIODevice& device, int size)
{
    QByteArray in;
    QDeadlineTimer deadline(5000);
    while (in.size() < size && !deadline.hasExpired()) {
        QTest::qWait(10);
        in += device.readAll();
    }
    return in;
}

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

// The simulator behind a real pseudo-terminal opened as a serial port, and behind a loopback
// TCP port: the places where a reader library meets it.
class tst_ZelSimTransports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ptyIsAnnouncedAsReaderPort();
    void ptyUnplugAndPlug();
    void ptyLinkGoesWithTheSimulator();
    void ptyInOwnThread();
    void ptyRoundsWaitForTheLine();
    void tcpOneClientAtATime();
    void tcpUnplugAndPlug();

private:
    QTemporaryDir m_runtime;
    const QByteArray m_idRequest = frame(QzelZel::GetReaderID);
    const QByteArray m_idAnswer = frame(QzelZel::GetReaderID, QByteArray::fromHex("20240001"));
};

void tst_ZelSimTransports::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_ZelSimTransports::ptyIsAnnouncedAsReaderPort()
{
    ZelReaderSimulator sim;
    QString error;
    QVERIFY2(sim.servePty(QStringLiteral("announce"), &error), qPrintable(error));
    const QString slave = sim.ptySlavePath();
    const QString link = sim.ptyLinkPath();
    QVERIFY(slave.startsWith(QStringLiteral("/dev/pts/")));
    QCOMPARE(QFileInfo(link).absolutePath(), QzelVirtualSerialPorts::folder());
    QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
    QCOMPARE(sim.portDescription(), QStringLiteral("pty %1 link %2").arg(slave, link));

    bool listed = false;
    for (const QzelSerialPortInfo& info : QzelVirtualSerialPorts::ports()) {
        if (info.portName == slave) {
            listed = true;
            QCOMPARE(info.vendorID, QzelZel::UsbVendorId);
            QCOMPARE(info.productID, QzelZel::UsbProductId);
            QCOMPARE(info.friendName, QStringLiteral("announce"));
        }
    }
    QVERIFY(listed);

    QSerialPort port(slave);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.setBaudRate(115200);
    port.write(m_idRequest);
    QCOMPARE(readAtLeast(port, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));
    QTRY_COMPARE_WITH_TIMEOUT(sim.receivedFrames().size(), 1, 5000);
}

void tst_ZelSimTransports::ptyUnplugAndPlug()
{
    ZelReaderSimulator sim;
    QSignalSpy unplugged(&sim, &ZelReaderSimulator::unplugged);
    QSignalSpy pluggedIn(&sim, &ZelReaderSimulator::pluggedIn);
    QVERIFY(sim.servePty(QStringLiteral("replug")));
    const QString link = sim.ptyLinkPath();
    QSerialPort port(sim.ptySlavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    QSignalSpy errors(&port, &QSerialPort::errorOccurred);

    sim.unplug();
    QCOMPARE(unplugged.size(), 1);
    QVERIFY(!sim.isPlugged());
    QVERIFY(!isLink(link));
    QCOMPARE(sim.portDescription(), QStringLiteral("unplugged"));
    // The open port sees the hang-up as an error of the device (Qt reports EIO as a read error).
    auto hungUp = [&] {
        for (const QList<QVariant>& e : errors) {
            const auto code = e.first().value<QSerialPort::SerialPortError>();
            if (code == QSerialPort::ReadError || code == QSerialPort::ResourceError)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hungUp(), 5000);
    port.close();

    QString error;
    QVERIFY2(sim.plug(&error), qPrintable(error));
    QCOMPARE(pluggedIn.size(), 2);
    QCOMPARE(pluggedIn.last().first().toString(), sim.portDescription());
    QVERIFY(isLink(sim.ptyLinkPath()));
    QCOMPARE(QFileInfo(sim.ptyLinkPath()).symLinkTarget(), sim.ptySlavePath());
    QSerialPort again(sim.ptySlavePath());
    QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
    again.write(m_idRequest);
    QCOMPARE(readAtLeast(again, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));
}

void tst_ZelSimTransports::ptyLinkGoesWithTheSimulator()
{
    QString link;
    {
        ZelReaderSimulator sim;
        QVERIFY(sim.servePty(QStringLiteral("short-lived")));
        link = sim.ptyLinkPath();
        QVERIFY(isLink(link));
    }
    QVERIFY(!isLink(link));
}

void tst_ZelSimTransports::ptyInOwnThread()
{
    // A host that blocks its thread while waiting still gets its answer.
    auto* sim = new ZelReaderSimulator;
    sim->runInOwnThread();
    QVERIFY(sim->servePty(QStringLiteral("threaded")));
    const QString link = sim->ptyLinkPath();
    QSerialPort port(sim->ptySlavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write(m_idRequest);
    QVERIFY(port.waitForBytesWritten(5000));
    QByteArray in;
    QDeadlineTimer deadline(5000);
    while (in.size() < m_idAnswer.size() && !deadline.hasExpired()) {
        if (port.waitForReadyRead(100))
            in += port.readAll();
    }
    QCOMPARE(in.toHex(' '), m_idAnswer.toHex(' '));
    delete sim;
    QVERIFY(!isLink(link));
}

void tst_ZelSimTransports::ptyRoundsWaitForTheLine()
{
    // A host that starts the inventory of a full field and then reads nothing: the line fills up,
    // and the reader sends no more rounds than it holds, however long it runs.
    constexpr int Tags = 500;
    ZelReaderSimulator sim;
    QList<ZelSimTag> field;
    for (int i = 0; i < Tags; ++i)
        field << ZelSimTag(QByteArray::fromHex("30395DFA83000000000000") + QByteArray(1, char(i)) + QByteArray(1, char(i >> 8)));
    sim.setTags(field);
    sim.setInventoryInterval(1);
    sim.setHeartbeat(1, 20);
    QString error;
    QVERIFY2(sim.servePty(QStringLiteral("full-line"), &error), qPrintable(error));
    const int fd = ::open(QFile::encodeName(sim.ptySlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios raw{};
    QCOMPARE(::tcgetattr(fd, &raw), 0);
    ::cfmakeraw(&raw);
    QCOMPARE(::tcsetattr(fd, TCSANOW, &raw), 0);
    int reads = 0;
    int heartbeats = 0;
    connect(&sim, &ZelReaderSimulator::frameSent, this, [&](quint8 group, quint8 code, const QByteArray&) {
        if (group == QzelZel::Group::Interrupt && code == QzelZel::Interrupt::CyclicInventory)
            ++reads;
        else if (group == QzelZel::Group::Interrupt && code == QzelZel::Interrupt::HeartBeat)
            ++heartbeats;
    });
    const QByteArray start = frame(QzelZel::CyclicInventory, QByteArray(1, '\x01'));
    QCOMPARE(::write(fd, start.constData(), size_t(start.size())), ssize_t(start.size()));
    QTRY_VERIFY_WITH_TIMEOUT(reads > 0, 10000);
    // A hundred heartbeats: two seconds of the reader's own time, about 2000 round intervals.
    QTRY_VERIFY_WITH_TIMEOUT(heartbeats >= 100, 60000);
    const int roundBytes = frame(QzelZel::CyclicInventoryInterrupt, field.first().elementList()).size() * Tags;
    // What a pseudo-terminal holds is far below a megabyte on Linux.
    const int bound = (1 << 20) / roundBytes + 1;
    QVERIFY2(reads / Tags <= bound, qPrintable(QStringLiteral("%1 rounds sent, at most %2 fit").arg(reads / Tags).arg(bound)));
    ::close(fd);
}

void tst_ZelSimTransports::tcpOneClientAtATime()
{
    ZelReaderSimulator sim;
    QString error;
    QVERIFY2(sim.serveTcp(0, &error), qPrintable(error));
    const quint16 port = sim.tcpPort();
    QVERIFY(port != 0);
    QCOMPARE(sim.portDescription(), QStringLiteral("tcp 127.0.0.1:%1").arg(port));

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(first.waitForConnected(5000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.isAttached(), 5000);
    first.write(m_idRequest);
    QCOMPARE(readAtLeast(first, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));

    // A second host is turned away; the first one keeps its reader.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 5000);
    first.write(m_idRequest);
    QCOMPARE(readAtLeast(first, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));

    // When the first leaves, the next one is served.
    QSignalSpy left(&sim, &ZelReaderSimulator::hostDisconnected);
    first.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, 5000);
    QVERIFY(!sim.isAttached());
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(third.waitForConnected(5000));
    third.write(m_idRequest);
    QCOMPARE(readAtLeast(third, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));
}

void tst_ZelSimTransports::tcpUnplugAndPlug()
{
    ZelReaderSimulator sim;
    QVERIFY(sim.serveTcp(0));
    const quint16 port = sim.tcpPort();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY_WITH_TIMEOUT(sim.isAttached(), 5000);

    sim.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 5000);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!refused.waitForConnected(5000));

    QString error;
    QVERIFY2(sim.plug(&error), qPrintable(error));
    QCOMPARE(sim.tcpPort(), port);
    QTcpSocket back;
    back.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(back.waitForConnected(5000));
    back.write(m_idRequest);
    QCOMPARE(readAtLeast(back, m_idAnswer.size()).toHex(' '), m_idAnswer.toHex(' '));
}

QTEST_GUILESS_MAIN(tst_ZelSimTransports)
#include "tst_ZelSimTransports.moc"
