/*
 * Opens pseudo terminal pairs and checks that bytes pass unchanged between the master, a
 * QIODevice, and a client on the slave path. The client is either a bare file descriptor in
 * SlaveFd or a QzelSerialPort. Writes to the master may stay queued, so something has to drive
 * them out while the client reads: the event loop in some tests, the waitFor functions in others.
 * Where the main thread blocks in such a wait, the client reads on its own thread.
 */
#include "QzelHandOver.h"
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// A client end opened directly on the slave path, as a plain program would.
class SlaveFd
{
public:
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test process.
    // O_NONBLOCK lets read() below return at once when nothing is there, so its own time limit
    // holds.
    explicit SlaveFd(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~SlaveFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Reads until count bytes came or the time is up.
    QByteArray read(int count, int timeoutMs = 10000) const
    {
        // On a time-out the bytes received so far are returned, so the caller's comparison fails
        // on a short result. The result can also exceed count, since each pass takes whatever is
        // ready, up to 4096 bytes.
        QByteArray got;
        QElapsedTimer stopwatch;
        stopwatch.start();
        char buffer[4096];
        while (got.size() < count && stopwatch.elapsed() < timeoutMs) {
            // An error and "nothing there yet" are treated alike: both retry until the time is up.
            // Only the main thread runs events between tries; a reader thread just sleeps, because
            // the master does not live there.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else if (QThread::currentThread() == qApp->thread())
                QTest::qWait(5); // lets the master's queued writes go out
            else
                QThread::msleep(5);
        }
        return got;
    }
    int fd;
};

// The period of 251 does not divide the 4096-byte read size, so a lost block is visible: 4096 %
// 251 is 80, and the values after the gap would be off by 80. The bytes also include control
// characters, which a line that is not raw would change.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}
} // namespace

class tst_QzelPseudoTerminal : public QObject
{
    Q_OBJECT

private slots:
    void openAndClose();
    void slaveIsRaw();
    void writtenBeforeClientOpens();
    void largeWriteIsQueued();
    void waitForReadyReadWithoutEventLoop();
    void waitForBytesWrittenWithoutEventLoop();
    void clientMayCloseAndReopen();
};

void tst_QzelPseudoTerminal::openAndClose()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.slavePath().isEmpty());
    QCOMPARE(pty.masterFd(), -1);
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    QVERIFY(pty.isSequential());
    QVERIFY(pty.isReadable() && pty.isWritable());
    QVERIFY(pty.masterFd() >= 0);
    QVERIFY(QFileInfo(pty.slavePath()).exists());
    QVERIFY(!pty.open()); // already open
    pty.close();
    QVERIFY(pty.slavePath().isEmpty());
    QCOMPARE(pty.masterFd(), -1);
    // Must be announced before the write. The test also fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QzelPseudoTerminal): device not open");
    QCOMPARE(pty.write("x"), qint64(-1));

    // A second pair is a different line.
    QzelPseudoTerminal a, b;
    // Both are open at the same time, so the system cannot give the second one the path of the
    // first.
    QVERIFY(a.open() && b.open());
    QVERIFY(a.slavePath() != b.slavePath());
}

void tst_QzelPseudoTerminal::slaveIsRaw()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    SlaveFd client(pty.slavePath());
    QVERIFY(client.fd >= 0);
    termios settings;
    QCOMPARE(::tcgetattr(client.fd, &settings), 0);
    // ICANON would hold input back until a line end, ISIG would turn 0x03 into a signal, IXON
    // would swallow 0x11 and ICRNL would turn "\r" into "\n". The four bytes written below would
    // meet each of these.
    QVERIFY(!(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)));
    QVERIFY(!(settings.c_iflag & (ICRNL | IXON | ISTRIP)));
    QVERIFY(!(settings.c_oflag & OPOST));

    // Nothing comes back: no echo of what the master writes.
    QSignalSpy spy(&pty, &QIODevice::readyRead);
    pty.write("\r\n\x03\x11");
    QCOMPARE(client.read(4), QByteArray("\r\n\x03\x11"));
    // Runs the event loop for a while, so that an echo would have the chance to be reported before
    // the count is checked.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pty.bytesAvailable(), qint64(0));
}

void tst_QzelPseudoTerminal::writtenBeforeClientOpens()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    QCOMPARE(pty.write("early"), qint64(5));
    SlaveFd client(pty.slavePath());
    QCOMPARE(client.read(5), QByteArray("early"));
}

void tst_QzelPseudoTerminal::largeWriteIsQueued()
{
    // More than the kernel holds: the rest goes out as the client reads.
    const QByteArray big = pattern(1 << 20);
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    SlaveFd client(pty.slavePath());
    QCOMPARE(pty.write(big), qint64(big.size()));
    // Must be checked before any events run, since client.read() below lets the queue drain
    // through QTest::qWait().
    QVERIFY(pty.bytesToWrite() > 0);
    QCOMPARE(client.read(big.size(), 60000), big);
    QTRY_COMPARE_WITH_TIMEOUT(pty.bytesToWrite(), qint64(0), 5000);
}

void tst_QzelPseudoTerminal::waitForReadyReadWithoutEventLoop()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    SlaveFd client(pty.slavePath());
    QVERIFY(!pty.waitForReadyRead(10));
    QCOMPARE(::write(client.fd, "answer", 6), ssize_t(6));
    QVERIFY(pty.waitForReadyRead(10000));
    QByteArray got = pty.readAll();
    // The six bytes may arrive in pieces, so one successful wait need not mean that all are there.
    while (got.size() < 6 && pty.waitForReadyRead(10000))
        got += pty.readAll();
    QCOMPARE(got, QByteArray("answer"));
}

void tst_QzelPseudoTerminal::waitForBytesWrittenWithoutEventLoop()
{
    const QByteArray big = pattern(1 << 20);
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    QVERIFY(!pty.waitForBytesWritten(10)); // nothing queued
    SlaveFd client(pty.slavePath());
    QByteArray received;
    // The lambda uses received, client and big by reference, so received may be read only after
    // the join.
    QThread* reader = QThread::create([&] { received = client.read(big.size(), 60000); });
    QzelHandOver::watch(reader);
    QCOMPARE(pty.write(big), qint64(big.size()));
    // Started after the write, when nobody has emptied the line yet, so the loop below begins with
    // bytes still queued.
    reader->start();
    while (pty.bytesToWrite() > 0)
        QVERIFY(pty.waitForBytesWritten(30000));
    QVERIFY(QzelHandOver::join(reader, 60000));
    delete reader;
    QCOMPARE(received, big);
}

void tst_QzelPseudoTerminal::clientMayCloseAndReopen()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    QSignalSpy spy(&pty, &QIODevice::readyRead);
    for (int round = 0; round < 3; ++round) {
        QzelSerialPort port;
        port.setPortName(pty.slavePath());
        port.setFlowControl(QSerialPort::NoFlowControl);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        const QByteArray hello = "hello " + QByteArray::number(round);
        port.write(hello);
        // The wait returns false when nothing is pending any more, so an already empty queue
        // counts as success too.
        QVERIFY(port.waitForBytesWritten(5000) || port.bytesToWrite() == 0);
        QTRY_COMPARE_WITH_TIMEOUT(pty.bytesAvailable(), qint64(hello.size()), 5000);
        QCOMPARE(pty.readAll(), hello);
        port.close();
        // With no client the master sees no hang-up: the event loop stays quiet.
        const int before = spy.count();
        QTest::qWait(20);
        QCOMPARE(spy.count(), before);
    }
}

QTEST_GUILESS_MAIN(tst_QzelPseudoTerminal)
#include "tst_QzelPseudoTerminal.moc"
