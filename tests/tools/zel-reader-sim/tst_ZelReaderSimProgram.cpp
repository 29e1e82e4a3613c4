#include "ZelSimFrame.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

QByteArray frame(const char* text)
{
    const QByteArray bytes = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return ZelSimFrame::encode(quint8(bytes.at(0)), quint8(bytes.at(1)), bytes.mid(2));
}

QByteArray readAtLeast(QIODevice& device, int size)
{
    QByteArray in = device.readAll();
    QDeadlineTimer deadline(5000);
    while (in.size() < size && !deadline.hasExpired()) {
        if (device.waitForReadyRead(100))
            in += device.readAll();
    }
    return in;
}

} // namespace

// The zel-reader-sim program end to end: its first line, its line commands, and how it ends.
class tst_ZelReaderSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ptySession();
    void endings_data();
    void endings();
    void tcpSession();
    void help();
    void badOptions_data();
    void badOptions();
    void script();
    void badScripts_data();
    void badScripts();

private:
    bool start(const QStringList& arguments);
    QString readLine(QProcess& process);
    // Sends a command and returns its answer lines (up to "ok"/"end" or one line).
    QStringList command(const QString& line, bool listing = false);

    QTemporaryDir* m_runtime = nullptr;
    QProcess* m_process = nullptr;
    QString m_firstLine;
};

void tst_ZelReaderSimProgram::init()
{
    m_runtime = new QTemporaryDir;
    QVERIFY(m_runtime->isValid());
    m_process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    m_process->setProcessEnvironment(env);
}

void tst_ZelReaderSimProgram::cleanup()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    delete m_process;
    delete m_runtime;
}

bool tst_ZelReaderSimProgram::start(const QStringList& arguments)
{
    m_process->start(QStringLiteral(ZEL_READER_SIM_PROGRAM), arguments);
    if (!m_process->waitForStarted(5000))
        return false;
    m_firstLine = readLine(*m_process);
    return !m_firstLine.isEmpty();
}

QString tst_ZelReaderSimProgram::readLine(QProcess& process)
{
    QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

QStringList tst_ZelReaderSimProgram::command(const QString& line, bool listing)
{
    m_process->write((line + QLatin1Char('\n')).toLocal8Bit());
    QStringList lines;
    do {
        const QString answer = readLine(*m_process);
        if (answer.isEmpty())
            break;
        lines << answer;
        if (!listing || answer == QLatin1String("end"))
            break;
    } while (true);
    return lines;
}

void tst_ZelReaderSimProgram::ptySession()
{
    QVERIFY(start({ "--pty", "--label", "session", "--reader-id", "CAFE0001", "--interval", "20", "--tag",
        "30001122:2" }));
    const QRegularExpression pattern(QStringLiteral("^pty (/dev/pts/\\d+) link (\\S+)$"));
    QRegularExpressionMatch match = pattern.match(m_firstLine);
    QVERIFY2(match.hasMatch(), qPrintable(m_firstLine));
    const QString link = match.captured(2);
    QCOMPARE(QFileInfo(link).fileName(), QStringLiteral("1325-C02A-session"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), match.captured(1));

    QSerialPort port(link);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(frame("01 01"));
    const QByteArray id = frame("01 01 cafe0001");
    QCOMPARE(readAtLeast(port, id.size()).toHex(' '), id.toHex(' '));
    QCOMPARE(command("received", true), QStringList({ "01 01", "end" }));

    // Tags given on the command line and added later show up in the inventory.
    QCOMPARE(command("tag add abcd 3 c0c1"), QStringList({ "ok" }));
    QCOMPARE(command("tags", true), QStringList({ "30001122 2 1010", "abcd 3 c0c1", "end" }));
    port.write(frame("50 01"));
    const QByteArray inventory = frame("50 01 00 02 02 0b 010430001122 0502 021010 09 0102abcd 0503 02c0c1");
    QCOMPARE(readAtLeast(port, inventory.size()).toHex(' '), inventory.toHex(' '));

    // An unknown command is an error line on stderr; the program carries on.
    m_process->write("frobnicate\n");
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += m_process->readAllStandardError()).contains("error: unknown command: frobnicate"),
        5000);
    QCOMPARE(command("fail 0101 33"), QStringList({ "ok" }));
    port.write(frame("01 01"));
    QCOMPARE(readAtLeast(port, frame("01 01 33").size()), frame("01 01 33"));

    QCOMPARE(command("unplug"), QStringList({ "ok" }));
    QVERIFY(!QFileInfo(link).isSymLink());
    port.close();
    const QStringList plugged = command("plug");
    QCOMPARE(plugged.size(), 1);
    match = pattern.match(plugged.first());
    QVERIFY2(match.hasMatch(), qPrintable(plugged.first()));
    QSerialPort again(match.captured(2));
    QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
    again.write(frame("01 02"));
    QCOMPARE(readAtLeast(again, frame("01 02 80000000").size()), frame("01 02 80000000"));

    QCOMPARE(command("quit"), QStringList({ "ok" }));
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    QVERIFY(!QFileInfo(match.captured(2)).isSymLink());
}

void tst_ZelReaderSimProgram::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "term";
    QTest::newRow("SIGINT") << "int";
    QTest::newRow("end of input") << "eof";
}

void tst_ZelReaderSimProgram::endings()
{
    QFETCH(QString, how);
    QVERIFY(start({ "--label", "ending" }));
    const QString link = m_firstLine.section(QLatin1Char(' '), 3);
    QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(m_firstLine));
    if (how == QLatin1String("term"))
        m_process->terminate();
    else if (how == QLatin1String("int"))
        ::kill(pid_t(m_process->processId()), SIGINT);
    else
        m_process->closeWriteChannel();
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_ZelReaderSimProgram::tcpSession()
{
    QVERIFY(start({ "--tcp", "0", "--name", "Bench" }));
    const QRegularExpression pattern(QStringLiteral("^tcp 127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(m_firstLine);
    QVERIFY2(match.hasMatch(), qPrintable(m_firstLine));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(match.captured(1).toUInt()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(frame("03 33"));
    QCOMPARE(readAtLeast(socket, frame("03 33 00 42656e6368").size()), frame("03 33 00 42656e6368"));
    QCOMPARE(command("quit"), QStringList({ "ok" }));
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitCode(), 0);
}

void tst_ZelReaderSimProgram::help()
{
    QProcess process;
    process.start(QStringLiteral(ZEL_READER_SIM_PROGRAM), { "--help" });
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray text = process.readAllStandardOutput();
    for (const char* piece : { "pty <slave path> link <link path>", "tcp 127.0.0.1:<port>", "tag add EPCHEX", "unplug",
             "received", "quit", "--script FILE", "rssi=PERCENT", "tid=HEX" })
        QVERIFY2(text.contains(piece), piece);
}

void tst_ZelReaderSimProgram::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList({ "--frob" });
    QTest::newRow("both transports") << QStringList({ "--pty", "--tcp" });
    QTest::newRow("bad tag") << QStringList({ "--tag", "xyz" });
    QTest::newRow("bad reader id") << QStringList({ "--reader-id", "nothex" });
    QTest::newRow("missing value") << QStringList({ "--interval" });
}

void tst_ZelReaderSimProgram::badOptions()
{
    QFETCH(QStringList, arguments);
    m_process->start(QStringLiteral(ZEL_READER_SIM_PROGRAM), arguments);
    QVERIFY(m_process->waitForFinished(10000));
    QVERIFY(m_process->exitCode() != 0);
    QVERIFY(m_process->readAllStandardOutput().isEmpty());
    QVERIFY(m_process->readAllStandardError().startsWith("zel-reader-sim: "));
}

void tst_ZelReaderSimProgram::script()
{
    // Tags enter and leave on the script's time while the console goes on answering.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("field.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# two tags pass\n"
               "at 0 tag add 3000aa01 rssi=50\n"
               "at 150 tag add 3000aa02 2\n"
               "at 300 tag remove 3000aa01\n"
               "at 300 tag remove 30001122\n");
    file.close();
    QVERIFY(start({ "--tag", "30001122", "--script", file.fileName() }));
    QStringList field;
    QDeadlineTimer deadline(20000);
    do {
        field = command(QStringLiteral("tags"), true);
    } while (field != QStringList({ "3000aa02 2 1010", "end" }) && !deadline.hasExpired());
    QCOMPARE(field, QStringList({ "3000aa02 2 1010", "end" }));
    QCOMPARE(m_process->readAllStandardError(), QByteArray());
    QCOMPARE(command("quit"), QStringList({ "ok" }));
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitCode(), 0);
}

void tst_ZelReaderSimProgram::badScripts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad line") << QByteArray("at 0 tag add 3000aa01\n\nat soon tag clear\n")
                              << "field.txt:3: MS is a number of milliseconds";
    QTest::newRow("bad command") << QByteArray("at 0 tag add 3000aa01 9 zz\n") << "field.txt:1: usage: tag add";
    QTest::newRow("tag not in the field") << QByteArray("at 0 tag remove 3000aa09\n")
                                          << "field.txt:1: no tag 3000aa09 in the field";
    QTest::newRow("no such file") << QByteArray() << "missing.txt: ";
}

void tst_ZelReaderSimProgram::badScripts()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("missing.txt"));
    if (!text.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("field.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        path = file.fileName();
    }
    m_process->start(QStringLiteral(ZEL_READER_SIM_PROGRAM), { "--script", path });
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitCode(), 2);
    // Refused before any port is served.
    QCOMPARE(m_process->readAllStandardOutput(), QByteArray());
    const QString stderrText = QString::fromLocal8Bit(m_process->readAllStandardError());
    QVERIFY2(stderrText.startsWith(QStringLiteral("zel-reader-sim: ")) && stderrText.contains(error),
             qPrintable(stderrText));
}

QTEST_GUILESS_MAIN(tst_ZelReaderSimProgram)
#include "tst_ZelReaderSimProgram.moc"
