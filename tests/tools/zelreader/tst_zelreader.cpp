#include "SimulatorProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// The program end to end: each case runs zelreader as a child process against the reader
// simulator on a pseudo-terminal, found the way a user's reader is found, through the virtual
// serial port folder of a private runtime directory.
class tst_zelreader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void simulatorCommandLines_data();
    void simulatorCommandLines();
    void portsMarksTheReader();
    void infoPrintsIdentity();
    void infoAsJson();
    void infoOverTcp_data();
    void infoOverTcp();
    void inventoryListsTagsInTheField();
    void settingsCommands_data();
    void settingsCommands();
    void traceGoesToStandardError();
    void watchStopsAfterReads();
    void watchStopsOnSignal_data();
    void watchStopsOnSignal();
    void watchReportsLostReader();
    void watchEndsWhenOutputPipeCloses();
    void readTagFailure();
    void readAndWriteTag();
    void noReaderPort_data();
    void noReaderPort();
    void badArgumentSendsNothing_data();
    void badArgumentSendsNothing();
    void decodeAsJson_data();
    void decodeAsJson();
    void decodeAsText();
    void decodeFails_data();
    void decodeFails();

private:
    struct Run
    {
        int exitCode = -1;
        QStringList out;
        QString err;
    };

    Run run(const QStringList& arguments);
    // A simulator with the two test tags in its field, serving a registered pseudo-terminal.
    bool startSimulator(const QStringList& extra = QStringList());

    QTemporaryDir* m_runtimeDir = nullptr;
    QProcessEnvironment m_environment;
    SimulatorProcess* m_simulator = nullptr;
};

namespace {
constexpr int ProcessWaitMs = 60000;
const QString TagA = QStringLiteral("30-08-33-B2");
const QString TagB = QStringLiteral("E2-00-12-34");
} // namespace

void tst_zelreader::init()
{
    m_runtimeDir = new QTemporaryDir();
    QVERIFY(m_runtimeDir->isValid());
    QFile::setPermissions(m_runtimeDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ExeOwner);
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir->path());
}

void tst_zelreader::cleanup()
{
    delete m_simulator;
    m_simulator = nullptr;
    delete m_runtimeDir;
    m_runtimeDir = nullptr;
}

bool tst_zelreader::startSimulator(const QStringList& extra)
{
    m_simulator = new SimulatorProcess(m_environment);
    QStringList arguments{QStringLiteral("--tag"), QStringLiteral("300833B2"),
                          QStringLiteral("--tag"), QStringLiteral("E2001234:2")};
    arguments << extra;
    if (!m_simulator->start(arguments)) {
        qWarning("%s", qPrintable(m_simulator->error()));
        return false;
    }
    return true;
}

tst_zelreader::Run tst_zelreader::run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(ZELREADER_PATH), arguments);
    Run result;
    if (!process.waitForFinished(ProcessWaitMs)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("zelreader did not finish");
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

static QStringList tagIds(const QStringList& lines)
{
    QStringList ids;
    for (const QString& line : lines)
        ids << line.section(QLatin1Char(' '), 0, 0);
    return ids;
}

// The steering of the simulator the end-to-end tests rely on: several lines in one command are
// all answered before it returns, and one refused line fails the command.
void tst_zelreader::simulatorCommandLines_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("field");

    QTest::newRow("one line") << "tag clear" << true << QStringList();
    QTest::newRow("three lines") << "tag clear\ntag add 11\ntag add 22" << true << QStringList{"11", "22"};
    QTest::newRow("an empty line between") << "tag clear\n\ntag add 11" << true << QStringList{"11"};
    QTest::newRow("one refused line") << "tag bogus" << false << QStringList{"300833b2", "e2001234"};
    QTest::newRow("first of two refused") << "tag add 11 rssi=300\ntag remove 300833B2" << false
                                          << QStringList{"e2001234"};
    QTest::newRow("middle of three refused") << "tag clear\ntag add ZZ\ntag add 22" << false << QStringList{"22"};
    QTest::newRow("unplugged and plugged in again") << "unplug\nplug\ntag remove 300833B2" << true
                                                    << QStringList{"e2001234"};
    QTest::newRow("last of two refused") << "tag add 11\nfail 5002" << false
                                         << QStringList{"300833b2", "e2001234", "11"};
}

void tst_zelreader::simulatorCommandLines()
{
    QFETCH(QString, lines);
    QFETCH(bool, accepted);
    QFETCH(QStringList, field);

    QVERIFY(startSimulator());
    QCOMPARE(m_simulator->command(lines), accepted);
    if (!accepted)
        QVERIFY2(m_simulator->error().contains(QStringLiteral("refused")), qPrintable(m_simulator->error()));
    // The next command gets its own answer: every line before it has been carried out.
    QStringList listed;
    QVERIFY2(m_simulator->command(QStringLiteral("tags"), &listed), qPrintable(m_simulator->error()));
    QCOMPARE(tagIds(listed), field);
}

void tst_zelreader::portsMarksTheReader()
{
    QVERIFY(startSimulator());

    const Run text = run({QStringLiteral("ports")});
    QCOMPARE(text.exitCode, 0);
    const QString expected = m_simulator->portName() + QStringLiteral("  1325:c02a  zel-reader-sim  [Zelmont reader]");
    QVERIFY2(text.out.contains(expected), qPrintable(text.out.join(QLatin1Char('\n'))));

    const Run json = run({QStringLiteral("--json"), QStringLiteral("ports")});
    QCOMPARE(json.exitCode, 0);
    int readers = 0;
    for (const QString& line : json.out) {
        const QJsonObject port = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(port.contains(QStringLiteral("portName")), qPrintable(line));
        if (port.value(QStringLiteral("portName")).toString() == m_simulator->portName()) {
            QCOMPARE(port.value(QStringLiteral("isReader")).toBool(), true);
            QCOMPARE(port.value(QStringLiteral("vendorID")).toInt(), 0x1325);
            QCOMPARE(port.value(QStringLiteral("productID")).toInt(), 0xC02A);
            ++readers;
        }
    }
    QCOMPARE(readers, 1);
}

void tst_zelreader::infoPrintsIdentity()
{
    QVERIFY(startSimulator({QStringLiteral("--reader-id"), QStringLiteral("0A0B0C0D"), QStringLiteral("--name"),
                            QStringLiteral("Bench reader")}));

    const Run result = run({QStringLiteral("info")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    QVERIFY(result.out.contains(QStringLiteral("Serial number:       0a-0b-0c-0d")));
    QVERIFY(result.out.contains(QStringLiteral("Reader type:         80-00-00-00 (DOV RM1)")));
    QVERIFY(result.out.contains(QStringLiteral("Current system:      Firmware")));
    QVERIFY(result.out.contains(QStringLiteral("Name:                Bench reader")));
    QVERIFY(result.out.first().startsWith(QStringLiteral("Reader id:           DOV RM1 - 0a-0b-0c-0d @ ")));
}

void tst_zelreader::infoAsJson()
{
    QVERIFY(startSimulator({QStringLiteral("--reader-id"), QStringLiteral("0A0B0C0D")}));

    const Run result = run({QStringLiteral("--json"), QStringLiteral("--port"), m_simulator->portName(),
                            QStringLiteral("info")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.first().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject info = document.object();
    QCOMPARE(info.value(QStringLiteral("serialNumber")).toString(), QStringLiteral("0a-0b-0c-0d"));
    QVERIFY(info.value(QStringLiteral("readerId")).toString().startsWith(QStringLiteral("DOV RM1 - 0a-0b-0c-0d @ ")));
    QCOMPARE(info.value(QStringLiteral("readerType")).toDouble(), double(0x80000000u));
    QCOMPARE(info.value(QStringLiteral("readerTypeText")).toString(), QStringLiteral("DOV RM1"));
    QCOMPARE(info.value(QStringLiteral("currentSystemString")).toString(), QStringLiteral("Firmware"));
    QCOMPARE(info.value(QStringLiteral("antennaCount")).toInt(), 1);
}

void tst_zelreader::infoOverTcp_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << QStringLiteral("127.0.0.1");
    // Host names are resolved by the program; the reader manager takes addresses only.
    QTest::newRow("host name") << QStringLiteral("localhost");
}

void tst_zelreader::infoOverTcp()
{
    QFETCH(QString, host);
    QVERIFY(startSimulator({QStringLiteral("--tcp"), QStringLiteral("0")}));
    const QString port = m_simulator->portName().section(QLatin1Char(':'), 1);

    const Run result = run({QStringLiteral("--tcp"), host + QLatin1Char(':') + port, QStringLiteral("--json"),
                            QStringLiteral("info")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 1);
    const QJsonObject info = QJsonDocument::fromJson(result.out.first().toUtf8()).object();
    QVERIFY2(info.value(QStringLiteral("readerId")).toString().startsWith(QStringLiteral("DOV RM1 - ")),
             qPrintable(result.out.first()));
}

void tst_zelreader::settingsCommands_data()
{
    // Command lines to run in turn (words split at blanks); the output of the last is checked,
    // the others must succeed silently.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("attenuation") << QStringList{QStringLiteral("attenuation 7"), QStringLiteral("--json attenuation")}
                                 << QStringList{QStringLiteral("{\"currentAttenuation\":7,\"maxAttenuation\":19}")};
    QTest::newRow("gpio") << QStringList{QStringLiteral("gpio set 0x7"), QStringLiteral("gpio clear 2"),
                                         QStringLiteral("gpio")}
                          << QStringList{QStringLiteral("0x00000005")};
    QTest::newRow("param") << QStringList{QStringLiteral("param set 0x1234 AA-BB"), QStringLiteral("param get 4660")}
                           << QStringList{QStringLiteral("AABB")};
}

void tst_zelreader::settingsCommands()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QVERIFY(startSimulator());

    for (int i = 0; i < lines.size(); ++i) {
        const Run result = run(lines.at(i).split(QLatin1Char(' ')));
        QVERIFY2(result.exitCode == 0 && result.err.isEmpty(), qPrintable(lines.at(i) + QLatin1Char(' ') + result.err));
        QCOMPARE(result.out, i + 1 < lines.size() ? QStringList() : expected);
    }
}

void tst_zelreader::inventoryListsTagsInTheField()
{
    QVERIFY(startSimulator());

    const Run result = run({QStringLiteral("inventory")});
    QCOMPARE(result.exitCode, 0);
    QStringList ids = tagIds(result.out);
    ids.sort();
    QCOMPARE(ids, (QStringList{TagA, TagB}));
    for (const QString& line : result.out) {
        QVERIFY2(line.contains(QStringLiteral("rssi ")), qPrintable(line));
        QVERIFY2(line.endsWith(line.startsWith(TagB) ? QStringLiteral("antenna 2") : QStringLiteral("antenna 1")),
                 qPrintable(line));
    }

    // An empty field is an empty list, not a failure.
    QVERIFY(m_simulator->command(QStringLiteral("tag clear")));
    const Run empty = run({QStringLiteral("inventory")});
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.out, QStringList());
}

void tst_zelreader::traceGoesToStandardError()
{
    QVERIFY(startSimulator());

    const Run result = run({QStringLiteral("--trace"), QStringLiteral("9"), QStringLiteral("inventory")});
    QCOMPARE(result.exitCode, 0);
    QStringList ids = tagIds(result.out);
    ids.sort();
    QCOMPARE(ids, (QStringList{TagA, TagB}));
    // The reader library's ordinary lines, lifted by its offset of 6, appear at level 9.
    QVERIFY2(result.err.contains(QStringLiteral("Single Inventory - OK")), qPrintable(result.err));

    const Run quiet = run({QStringLiteral("inventory")});
    QCOMPARE(quiet.exitCode, 0);
    QVERIFY2(quiet.err.isEmpty(), qPrintable(quiet.err));
}

void tst_zelreader::watchStopsAfterReads()
{
    QVERIFY(startSimulator());

    const Run result = run({QStringLiteral("watch"), QStringLiteral("--reads"), QStringLiteral("3")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.size(), 3);
    for (const QString& id : tagIds(result.out))
        QVERIFY2(id == TagA || id == TagB, qPrintable(id));

    // The stop reached the reader before the program ended.
    const QStringList frames = m_simulator->receivedFrames();
    QVERIFY2(frames.contains(QStringLiteral("50 02 01")), qPrintable(frames.join(QLatin1Char('|'))));
    QStringList inventorySwitches = frames.filter(QRegularExpression(QStringLiteral("^50 02 ")));
    QCOMPARE(inventorySwitches.last(), QStringLiteral("50 02 00"));
}

void tst_zelreader::watchStopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
}

void tst_zelreader::watchStopsOnSignal()
{
    QFETCH(int, signalNumber);
    QVERIFY(startSimulator());

    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(ZELREADER_PATH), {QStringLiteral("watch"), QStringLiteral("--seconds"),
                                                     QStringLiteral("0")});
    // Reads arrive only once the inventory runs and the signal watcher is in place.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.waitForReadyRead(100), 30000);
    ::kill(pid_t(process.processId()), signalNumber);
    QVERIFY(process.waitForFinished(ProcessWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList frames = m_simulator->receivedFrames().filter(QRegularExpression(QStringLiteral("^50 02 ")));
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last(), QStringLiteral("50 02 00"));
}

void tst_zelreader::watchReportsLostReader()
{
    QVERIFY(startSimulator());

    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(ZELREADER_PATH), {QStringLiteral("watch"), QStringLiteral("--seconds"),
                                                     QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.waitForReadyRead(100), 30000);
    QVERIFY(m_simulator->command(QStringLiteral("unplug")));

    // A watch that loses its reader is a failure, not an ordinary end.
    QVERIFY(process.waitForFinished(ProcessWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("zelreader: watch failed: RES_COMMERROR ")), qPrintable(err));
}

void tst_zelreader::watchEndsWhenOutputPipeCloses()
{
    QVERIFY(startSimulator());

    QProcess shell;
    shell.setProcessEnvironment(m_environment);
    // zelreader's own exit status goes to standard error; the pipeline's is head's.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("{ \"$0\" watch --seconds 0; echo \"zelreader exit $?\" >&2; } | head -n 1"),
                 QStringLiteral(ZELREADER_PATH)});
    // Without a limit, the watch can only end through the closed pipe.
    QVERIFY(shell.waitForFinished(ProcessWaitMs));
    QCOMPARE(shell.exitCode(), 0);
    const QStringList status = QString::fromUtf8(shell.readAllStandardError())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .filter(QStringLiteral("zelreader exit "));
    QCOMPARE(status, QStringList{QStringLiteral("zelreader exit 0")});
    const QStringList out = QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 1);

    const QStringList frames = m_simulator->receivedFrames().filter(QRegularExpression(QStringLiteral("^50 02 ")));
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last(), QStringLiteral("50 02 00"));
}

void tst_zelreader::readTagFailure()
{
    QVERIFY(startSimulator());
    // Every send of the retried read fails with the same status.
    QVERIFY(m_simulator->command(QStringLiteral("fail 5003 A3 3")));

    const Run result = run({QStringLiteral("read-tag"), TagA, QStringLiteral("1"), QStringLiteral("2"),
                            QStringLiteral("4")});
    QCOMPARE(result.exitCode, 8);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(result.err.startsWith(QStringLiteral("zelreader: read-tag failed: RES_TAG_A3 ")), qPrintable(result.err));
}

void tst_zelreader::readAndWriteTag()
{
    QVERIFY(startSimulator());

    const Run write = run({QStringLiteral("write-tag"), QStringLiteral("300833b2"), QStringLiteral("3"),
                           QStringLiteral("1"), QStringLiteral("CA-FE-F0-0D"), QStringLiteral("--password"),
                           QStringLiteral("01020304")});
    QCOMPARE(write.exitCode, 0);
    QVERIFY2(write.err.isEmpty(), qPrintable(write.err));
    // The password is sent, never printed.
    QVERIFY(m_simulator->receivedFrames().contains(QStringLiteral("50 04 04300833b203000101020304") + QStringLiteral("04cafef00d")));

    const Run read = run({QStringLiteral("--json"), QStringLiteral("read-tag"), TagA, QStringLiteral("3"),
                          QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("--password"),
                          QStringLiteral("01020304")});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.out.size(), 1);
    const QJsonObject memory = QJsonDocument::fromJson(read.out.first().toUtf8()).object();
    QCOMPARE(memory.value(QStringLiteral("tagId")).toString(), TagA);
    QCOMPARE(memory.value(QStringLiteral("memBank")).toInt(), 3);
    QCOMPARE(memory.value(QStringLiteral("memAddr")).toInt(), 1);
    QCOMPARE(memory.value(QStringLiteral("memData")).toString(), QStringLiteral("CAFEF00D"));
    QVERIFY(!read.out.first().contains(QStringLiteral("01020304")));
}

void tst_zelreader::noReaderPort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("nothing registered") << QStringList{QStringLiteral("info")}
                                        << QStringLiteral("no Zelmont reader found");
    QTest::newRow("missing port") << QStringList{QStringLiteral("--port"), QStringLiteral("/dev/zelreader-none"),
                                                 QStringLiteral("info")}
                                  << QStringLiteral("cannot open /dev/zelreader-none (READER_NO_DEVICE)");
    QTest::newRow("nobody listening") << QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"),
                                                     QStringLiteral("info")}
                                      << QStringLiteral("cannot open 127.0.0.1:1 (READER_NO_DEVICE)");
}

void tst_zelreader::noReaderPort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, messagePart);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 69);
    QCOMPARE(result.out, QStringList());
    QVERIFY2(result.err.contains(messagePart), qPrintable(result.err));
}

void tst_zelreader::badArgumentSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("bank") << QStringList{QStringLiteral("read-tag"), TagA, QStringLiteral("4"), QStringLiteral("0"),
                                         QStringLiteral("2")}
                          << QStringLiteral("the memory bank must be a number from 0 to 3");
    QTest::newRow("password") << QStringList{QStringLiteral("write-tag"), TagA, QStringLiteral("1"),
                                             QStringLiteral("0"), QStringLiteral("AABB"), QStringLiteral("--password"),
                                             QStringLiteral("0102")}
                              << QStringLiteral("exactly 4 bytes");
    QTest::newRow("half a word") << QStringList{QStringLiteral("write-tag"), TagA, QStringLiteral("1"),
                                                QStringLiteral("0"), QStringLiteral("AABBCC")}
                                 << QStringLiteral("whole 16-bit words");
    QTest::newRow("command") << QStringList{QStringLiteral("inventroy")} << QStringLiteral("unknown command");
}

void tst_zelreader::badArgumentSendsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, messagePart);
    QVERIFY(startSimulator());

    const Run result = run(QStringList{QStringLiteral("--port"), m_simulator->portName()} + arguments);
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QStringList());
    QVERIFY2(result.err.startsWith(QStringLiteral("zelreader: ")) && result.err.contains(messagePart),
             qPrintable(result.err));
    QCOMPARE(m_simulator->receivedFrames(), QStringList());
}

void tst_zelreader::decodeAsJson_data()
{
    QTest::addColumn<QString>("epc");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("pureIdentity");

    const QStringList common{QStringLiteral("scheme"), QStringLiteral("filter"), QStringLiteral("pureIdentity"),
                             QStringLiteral("tagUri"), QStringLiteral("elementString")};
    QTest::newRow("SGTIN-96, as the reader gives it") << "30-74-25-7B-F7-19-4E-40-00-00-1A-85"
                                                      << common + QStringList{"gtin", "serial"}
                                                      << "urn:epc:id:sgtin:0614141.812345.6789";
    QTest::newRow("SSCC-96, plain hex") << "3174257BF4499602D2000000" << common + QStringList{"sscc"}
                                        << "urn:epc:id:sscc:0614141.1234567890";
    QTest::newRow("SGLN-96") << "3274257bf460720000000190" << common + QStringList{"gln", "extension"}
                             << "urn:epc:id:sgln:0614141.12345.400";
    QTest::newRow("GRAI-96") << "3374257BF40C0E4000000190" << common + QStringList{"grai", "serial"}
                             << "urn:epc:id:grai:0614141.12345.400";
    QTest::newRow("GIAI-202") << "3874257BF58B266D1AB460C00000000000000000000000000000" << common + QStringList{"giai"}
                              << "urn:epc:id:giai:0614141.12345400";
    QTest::newRow("GDTI-96") << "2C74257BF460720000000190" << common + QStringList{"gdti", "serial"}
                             << "urn:epc:id:gdti:0614141.12345.400";
    QTest::newRow("GID-96: no filter, no element string")
        << "355AB1C60003039000000190"
        << QStringList{"scheme", "pureIdentity", "tagUri", "serial"} << "urn:epc:id:gid:95100000.12345.400";
}

// The command needs no reader: no simulator runs, and none is found.
void tst_zelreader::decodeAsJson()
{
    QFETCH(QString, epc);
    QFETCH(QStringList, keys);
    QFETCH(QString, pureIdentity);

    const Run result = run({QStringLiteral("decode"), epc, QStringLiteral("--json")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out.size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(result.out.first().toUtf8()).object();
    QStringList expected = keys;
    expected.sort();
    QCOMPARE(object.keys(), expected);
    QCOMPARE(object.value(QStringLiteral("pureIdentity")).toString(), pureIdentity);
    if (keys.contains(QStringLiteral("filter")))
        QCOMPARE(object.value(QStringLiteral("filter")).toInt(-1), 3);
}

void tst_zelreader::decodeAsText()
{
    const Run result = run({QStringLiteral("decode"), QStringLiteral("3074257BF7194E4000001A85")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, (QStringList{
                             "Scheme:              SGTIN-96",
                             "Filter:              3",
                             "Pure identity:       urn:epc:id:sgtin:0614141.812345.6789",
                             "Tag URI:             urn:epc:tag:sgtin-96:3.0614141.812345.6789",
                             "Element string:      (01) 80614141123458 (21) 6789",
                             "GTIN:                80614141123458",
                             "Serial:              6789",
                         }));
}

void tst_zelreader::decodeFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown header") << QStringList{"decode", "E2003412DC03011912345678"} << 1
                                    << "zelreader: not a valid EPC: header 0xE2 is none of SGTIN-96, SGTIN-198, SSCC-96,";
    QTest::newRow("length") << QStringList{"decode", "30-74-25-7B-F7-19-4E-40-00-00-1A"} << 1
                            << "zelreader: not a valid SGTIN-96: it has 96 bits (12 bytes), not 11 bytes";
    QTest::newRow("partition") << QStringList{"--json", "decode", "307C257BF7194E4000001A85"} << 1
                               << "zelreader: not a valid SGTIN-96: partition 7 is out of range";
    QTest::newRow("not hexadecimal") << QStringList{"decode", "30-74-25-7X"} << 64
                                     << "zelreader: the EPC must be hex bytes";
    QTest::newRow("no argument") << QStringList{"decode"} << 64 << "zelreader: decode needs more arguments";
}

void tst_zelreader::decodeFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QStringList());
    QVERIFY2(result.err.startsWith(message), qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
}

QTEST_GUILESS_MAIN(tst_zelreader)
#include "tst_zelreader.moc"
