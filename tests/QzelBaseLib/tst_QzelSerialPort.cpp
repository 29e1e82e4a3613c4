/*
 * Checks the serial port class against pseudo terminals, so the transfers need no hardware: a test
 * opens a QzelPseudoTerminal, gives its slavePath() to a QzelSerialPort and compares the bytes
 * that arrive at each end. Other tests cover the port records and the port list. initTestCase()
 * has to come first, because it points the process at an empty runtime folder, on which the count
 * in getPortsListsSystemThenVirtual() depends. Both ends live in one thread, so readCount() runs
 * the event loop while it waits.
 */
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"
#include "QzelSerialPortInfo.h"
#include "QzelVirtualSerialPorts.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// What the reader library applies before it opens a port.
void applyReaderSettings(QzelSerialPort& port)
{
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setParity(QSerialPort::NoParity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setBaudRate(QSerialPort::Baud115200);
    port.setTimeout(1);
}

// Gives the 256 values in rising order. From 128 on, char(i) is negative where char is signed, but
// the bit pattern is kept, so 255 still becomes the byte 0xff.
QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Reads from device on readyRead until count bytes have come or the time is up.
QByteArray readCount(QIODevice& device, int count, int timeoutMs = 10000)
{
    // Data that came in before this call may raise no further readyRead, so it is taken before any
    // waiting starts.
    QByteArray got = device.readAll();
    QElapsedTimer stopwatch;
    stopwatch.start();
    while (got.size() < count && stopwatch.elapsed() < timeoutMs) {
        QSignalSpy spy(&device, &QIODevice::readyRead);
        // The wait is cut into slices of 200 ms so that the overall limit is looked at again. The
        // call can therefore overrun timeoutMs by about one slice.
        if (device.bytesAvailable() == 0)
            spy.wait(200);
        got += device.readAll();
    }
    // After a timeout this holds fewer bytes than count, and it can hold more if extra data came,
    // so callers compare the content and not just the size.
    return got;
}
} // namespace

class tst_QzelSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void castFromDevice();
    void openMissingPortFails();
    void roundTrip_data();
    void roundTrip();
    void deletingOpenPortClosesIt();
    void friendNameNeverEmpty_data();
    void friendNameNeverEmpty();
    void convertsSystemPorts();
    void getPortsListsSystemThenVirtual();
    void makerIdsCompareAsUnsigned16();

private:
    // Serves as the runtime folder and as a place where no-such-tty is certain not to exist. The
    // folder is deleted together with the test object.
    QTemporaryDir m_runtime;
};

void tst_QzelSerialPort::initTestCase()
{
    // Keep virtual ports of the user or of other tests out of the listing.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_QzelSerialPort::defaults()
{
    QzelSerialPort port;
    QCOMPARE(port.baudRate(), qint32(115200));
    QCOMPARE(port.dataBits(), QSerialPort::Data8);
    QCOMPARE(port.parity(), QSerialPort::NoParity);
    QCOMPARE(port.stopBits(), QSerialPort::OneStop);
    // The defaults differ from what applyReaderSettings() sets: hardware flow control against
    // none, and a timeout of 500 against 1.
    QCOMPARE(port.flowControl(), QSerialPort::HardwareControl);
    QCOMPARE(port.timeout(), 500L);
    port.setTimeout(1);
    QCOMPARE(port.timeout(), 1L);
    QVERIFY(!port.isOpen());
}

void tst_QzelSerialPort::castFromDevice()
{
    QzelSerialPort port;
    QIODevice* device = &port;
    QCOMPARE(qobject_cast<QzelSerialPort*>(device), &port);
    QCOMPARE(qobject_cast<QSerialPort*>(device), static_cast<QSerialPort*>(&port));
    // A QBuffer is a QIODevice as well but not a port, so the cast has to give null.
    QBuffer other;
    QVERIFY(!qobject_cast<QzelSerialPort*>(static_cast<QIODevice*>(&other)));
}

void tst_QzelSerialPort::openMissingPortFails()
{
    QzelSerialPort port;
    port.setPortName(m_runtime.filePath(QStringLiteral("no-such-tty")));
    applyReaderSettings(port);
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());
}

void tst_QzelSerialPort::roundTrip_data()
{
    QTest::addColumn<QByteArray>("toPort");
    QTest::addColumn<QByteArray>("fromPort");

    // A reader frame, then bytes a terminal would swallow or translate (CR, LF, ^C, XON, XOFF,
    // DEL), then more than one read's worth.
    QTest::newRow("frame") << QByteArray::fromHex("5a454c000150020100ab")
                           << QByteArray::fromHex("5a454c00015002010001cd");
    QTest::newRow("control bytes") << QByteArray::fromHex("0d0a030d11137f1a04")
                                   << QByteArray::fromHex("13110d0a0304");
    QTest::newRow("every byte value") << everyByteValue() << everyByteValue();
    // The second term changes every 256 bytes, so no two blocks are alike and a lost or repeated
    // block shows up. Byte 1 is 31, while byte 257 is 31 ^ 1 = 30.
    QByteArray bulk;
    for (int i = 0; i < 65536; ++i)
        bulk.append(char((i * 31) ^ (i >> 8)));
    QTest::newRow("64 KiB") << bulk << bulk;
}

void tst_QzelSerialPort::roundTrip()
{
    QFETCH(QByteArray, toPort);
    QFETCH(QByteArray, fromPort);

    QzelPseudoTerminal pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    QzelSerialPort port;
    port.setPortName(pty.slavePath());
    applyReaderSettings(port);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    QCOMPARE(pty.write(toPort), qint64(toPort.size()));
    QCOMPARE(readCount(port, toPort.size()), toPort);

    QCOMPARE(port.write(fromPort), qint64(fromPort.size()));
    // flush() returns false when it wrote nothing, which is fine if the buffer is already empty;
    // otherwise up to 5 seconds are allowed. A large row may be sent just in part here, and the
    // rest follows while readCount() runs the event loop.
    QVERIFY(port.flush() || port.bytesToWrite() == 0 || port.waitForBytesWritten(5000));
    QCOMPARE(readCount(pty, fromPort.size()), fromPort);
}

void tst_QzelSerialPort::deletingOpenPortClosesIt()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());

    QPointer<QzelSerialPort> first = new QzelSerialPort;
    first->setPortName(pty.slavePath());
    applyReaderSettings(*first);
    QVERIFY(first->open(QIODevice::ReadWrite));

    // An open port is held exclusively.
    QzelSerialPort second;
    second.setPortName(pty.slavePath());
    applyReaderSettings(second);
    QVERIFY(!second.open(QIODevice::ReadWrite));

    // The destructor has to close the port and give up the exclusive hold, or the second open()
    // below fails like the first one did. The pseudo terminal stays open throughout.
    delete first;
    QVERIFY2(second.open(QIODevice::ReadWrite), qPrintable(second.errorString()));
    pty.write("still works");
    QCOMPARE(readCount(second, 11), QByteArray("still works"));
}

void tst_QzelSerialPort::friendNameNeverEmpty_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("friendName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("given") << "/dev/ttyACM0" << "Zelmont UHF Reader" << "Zelmont UHF Reader";
    QTest::newRow("empty takes port name") << "/dev/ttyACM0" << "" << "/dev/ttyACM0";
    // With no port name to fall back on, the friendly name does stay empty.
    QTest::newRow("both empty") << "" << "" << "";
}

void tst_QzelSerialPort::friendNameNeverEmpty()
{
    QFETCH(QString, portName);
    QFETCH(QString, friendName);
    QFETCH(QString, expected);

    const QzelSerialPortInfo built(portName, QString(), friendName, QString(), 0, 0);
    QCOMPARE(built.friendName, expected);

    // Copying repairs a record whose friendly name was emptied afterwards.
    QzelSerialPortInfo emptied = built;
    // The field is public, so it can be emptied without passing through the constructor that
    // filled it.
    emptied.friendName.clear();
    const QzelSerialPortInfo copy(emptied);
    QCOMPARE(copy.friendName, portName);
    QzelSerialPortInfo assigned;
    // Assignment takes another path than copy construction and has to make the same repair.
    assigned = emptied;
    QCOMPARE(assigned.friendName, portName);
    QCOMPARE(assigned.portName, portName);
}

void tst_QzelSerialPort::convertsSystemPorts()
{
    const QList<QSerialPortInfo> present = QSerialPortInfo::availablePorts();
    if (present.isEmpty())
        QSKIP("No serial ports on this machine");
    for (const QSerialPortInfo& info : present) {
        const QzelSerialPortInfo port(info);
        QCOMPARE(port.portName, info.systemLocation());
        QCOMPARE(port.friendName, info.description().isEmpty() ? info.systemLocation() : info.description());
        // A port without an identifier, such as one that is not on USB, is recorded as 0.
        QCOMPARE(port.vendorID, info.hasVendorIdentifier() ? info.vendorIdentifier() : quint16(0));
        QCOMPARE(port.productID, info.hasProductIdentifier() ? info.productIdentifier() : quint16(0));
        // The name opens the port (or at least names something that exists).
        QVERIFY(QFileInfo::exists(port.portName));
    }
}

void tst_QzelSerialPort::getPortsListsSystemThenVirtual()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    const QString link = QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("Simulated reader"),
                                                              pty.slavePath());
    QVERIFY(!link.isEmpty());

    const QList<QSerialPortInfo> present = QSerialPortInfo::availablePorts();
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    // The extra entry is the port registered above. The sum holds because the runtime folder has
    // no other virtual ports and the system ports are listed just before.
    QCOMPARE(ports.size(), present.size() + 1);
    for (int i = 0; i < present.size(); ++i)
        QCOMPARE(ports.at(i).portName, present.at(i).systemLocation());
    const QzelSerialPortInfo& last = ports.last();
    // The record names the terminal itself and not the link that registerPort() returned; the link
    // serves as the handle for unregisterPort().
    QCOMPARE(last.portName, pty.slavePath());
    QCOMPARE(last.friendName, QStringLiteral("Simulated reader"));
    QCOMPARE(last.enumName, QStringLiteral("virtual"));

    QVERIFY(QzelVirtualSerialPorts::unregisterPort(link));
    QCOMPARE(QzelSerialPort::getPorts().size(), present.size());
}

void tst_QzelSerialPort::makerIdsCompareAsUnsigned16()
{
    const QzelSerialPortInfo info(QStringLiteral("/dev/ttyACM0"), QString(), QString(), QString(),
                                  0x1325, 0xC02A);
    // 0xC02A is 49194. Held in a signed 16-bit field it would turn into -16342 and no longer equal
    // the constant.
    QCOMPARE(info.productID, quint16(49194));
    QCOMPARE(int(info.productID), 49194); // no sign extension on the way to int
    QVERIFY(info.vendorID == 0x1325 && info.productID == 0xC02A);
}

QTEST_GUILESS_MAIN(tst_QzelSerialPort)
#include "tst_QzelSerialPort.moc"
