// The program binary as a user meets it: started on a desktop with a (simulated) reader plugged in,
// the hot-key pressed over another program's window, ended by the session.

#include "DesktopTargets.h"
#include "PrivateSessionBus.h"
#include "QzelPseudoTerminal.h"
#include "runOnPrivateXServer.h"
#include "SimulatedReader.h"
#include "common/FileMode.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace {
constexpr int WaitMs = 30000;

using testsupport::modeOf;
} // namespace

class tst_talvixapp : public QObject
{
    Q_OBJECT

private:
    // HOME and the XDG folders of the program's user.
    QTemporaryDir userDir;
    // The program's session bus: never the bus of whoever runs the tests, where a TalvixApp may run.
    PrivateSessionBus bus;
    QProcessEnvironment programEnvironment() const { return programEnvironment(userDir.path()); }
    static QProcessEnvironment programEnvironment(const QString& root);
    QString iniPath() const { return userDir.filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")); }

private slots:
    void initTestCase();
    void withoutDisplay_data();
    void withoutDisplay();
    void scanAndEnd_data();
    void scanAndEnd();
    void consoleOnTerminal();
    void endsWhileSilentReaderTried_data();
    void endsWhileSilentReaderTried();
    void privateFiles_data();
    void privateFiles();
};

QProcessEnvironment tst_talvixapp::programEnvironment(const QString& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    return environment;
}

void tst_talvixapp::initTestCase()
{
    QVERIFY(userDir.isValid());
    QVERIFY2(bus.start(), "no private session bus");
    for (const char* sub : {"home", "config", "data", "cache"})
        QVERIFY(QDir().mkpath(userDir.filePath(QString::fromLatin1(sub))));
}

void tst_talvixapp::withoutDisplay_data()
{
    QTest::addColumn<QString>("display");

    QTest::newRow("not set") << QString();
    // A display number no X server of this machine takes.
    QTest::newRow("no server there") << QStringLiteral(":4711");
}

void tst_talvixapp::withoutDisplay()
{
    QFETCH(QString, display);

    QProcessEnvironment environment = programEnvironment();
    if (display.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TALVIXAPP_PATH), {});
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(program.exitCode() != 0);
    const QList<QByteArray> lines = program.readAllStandardError().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("needs an X11 desktop session"), lines.first().constData());
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

void tst_talvixapp::scanAndEnd_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("scanEnded");

    // The session ends after a pasted scan, or while a scan still runs its inventory.
    QTest::newRow("SIGTERM after a scan") << int(SIGTERM) << true;
    QTest::newRow("SIGTERM during a scan") << int(SIGTERM) << false;
    QTest::newRow("SIGINT during a scan") << int(SIGINT) << false;
}

void tst_talvixapp::scanAndEnd()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, scanEnded);

    QFile::remove(iniPath());
    SimulatedReader reader;
    // Without a tag in the field the scan runs until its time-out, far beyond this test.
    if (scanEnded)
        reader.sim->setTags({ZelSimTag(TagA)});
    QString error;
    QVERIFY2(reader.plugIn(&error), qPrintable(error));
    if (!scanEnded) {
        QDir().mkpath(QFileInfo(iniPath()).absolutePath());
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Scan/TimeOut"), 600000);
    }

    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("talvix target")));

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(TALVIXAPP_PATH), {});
    QVERIFY(program.waitForStarted(WaitMs));
    // Connected once the attenuation from the settings has reached the reader.
    QTRY_COMPARE_WITH_TIMEOUT(reader.sim->attenuation(), quint16(8), WaitMs);

    QVERIFY(editor.focus());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+i")}));
    if (scanEnded)
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(reader.sim->isInventoryRunning(), WaitMs);

    QVERIFY(::kill(pid_t(program.processId()), signalNumber) == 0);
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The reader was stopped before it was let go: its inventory is not left running.
    QVERIFY(!reader.sim->isInventoryRunning());

    const QByteArray out = program.readAllStandardOutput();
    QCOMPARE(out.count("No system tray found"), 1);
    QVERIFY(QFile::exists(iniPath()));
    QSettings ini(iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.allKeys().size(), 23);
    QCOMPARE(ini.value(QStringLiteral("Trigger/KeySequence")).toString(), QStringLiteral("Meta+I"));
    // The end of the run wrote the settings once more.
    QCOMPARE(out.count("Save settings"), 2);
}

// Started from a terminal window: standard output and standard error are that one terminal. Each
// line shows once, the simulated reader answers everything the program asks at its start, and a
// prefix with control characters in it reaches neither the terminal nor the trace file raw.
void tst_talvixapp::consoleOnTerminal()
{
    QFile::remove(iniPath());
    QDir().mkpath(QFileInfo(iniPath()).absolutePath());
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Output/PrependText"), QStringLiteral("\x1b[2J\x1b[31mX\a"));
    }
    SimulatedReader reader;
    QString error;
    QVERIFY2(reader.plugIn(&error), qPrintable(error));

    QzelPseudoTerminal terminal;
    QVERIFY(terminal.open());
    QByteArray shown;
    connect(&terminal, &QIODevice::readyRead, this, [&] { shown += terminal.readAll(); });
    const QByteArray slave = QFile::encodeName(terminal.slavePath());
    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.setChildProcessModifier([slave] {
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(127);
        ::close(fd);
    });
    program.start(QStringLiteral(TALVIXAPP_PATH), {});
    QVERIFY(program.waitForStarted(WaitMs));
    // Connected once the attenuation from the settings has reached the reader: the parameters
    // of the connection have been asked for by then.
    QTRY_COMPARE_WITH_TIMEOUT(reader.sim->attenuation(), quint16(8), WaitMs);
    QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 0);
    // Its last line, the settings saved at the end, has come through.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count("Save settings"), 2, WaitMs);

    QCOMPARE(shown.count("WARNING: No system tray found"), 1);
    QVERIFY2(!shown.contains("NOK"), shown.constData());
    QVERIFY2(!shown.contains("WARNING:  Sent:"), shown.constData());
    const QByteArray escaped = "PrependPrefix\t     \t= \\x1b[2J\\x1b[31mX\\x07\n";
    QCOMPARE(shown.count(escaped), 2);
    QVERIFY(!shown.contains('\x1b'));
    QVERIFY(!shown.contains('\a'));

    QString traceFile;
    QDirIterator files(userDir.filePath(QStringLiteral("data")), {QStringLiteral("TalvixApp1.txt")}, QDir::Files,
                       QDirIterator::Subdirectories);
    if (files.hasNext())
        traceFile = files.next();
    QFile trace(traceFile);
    QVERIFY2(trace.open(QIODevice::ReadOnly), qPrintable(traceFile));
    const QByteArray traced = trace.readAll();
    QCOMPARE(traced.count(escaped), 2);
    QVERIFY(!traced.contains('\x1b'));
}

void tst_talvixapp::endsWhileSilentReaderTried_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
    QTest::newRow("talvixapp --quit") << QStringLiteral("--quit");
}

// A device with the reader's ids that never answers (a reader in its boot loader) is tried: five type
// queries on each of two openings of its port, each waiting for its time-out. Ending the session or
// `talvixapp --quit` end the program while that attempt still runs, not once it has given up.
void tst_talvixapp::endsWhileSilentReaderTried()
{
    QFETCH(QString, how);

    constexpr int AttemptCommands = 10;
    QFile::remove(iniPath());
    SimulatedReader reader;
    reader.sim->setSilentAll(true);
    QString error;
    QVERIFY2(reader.plugIn(&error), qPrintable(error));

    QProcess program;
    program.setProcessEnvironment(programEnvironment());
    program.start(QStringLiteral(TALVIXAPP_PATH), {});
    QVERIFY(program.waitForStarted(WaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(reader.commandCount(QzelZel::GetReaderType) >= 1, WaitMs);

    if (how == QLatin1String("SIGTERM")) {
        QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    } else {
        QProcess quit;
        quit.setProcessEnvironment(programEnvironment());
        quit.start(QStringLiteral(TALVIXAPP_PATH), {how});
        QVERIFY(quit.waitForFinished(WaitMs));
        QCOMPARE(quit.exitCode(), 0);
    }
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const int asked = reader.commandCount(QzelZel::GetReaderType);
    QVERIFY2(asked < AttemptCommands,
             qPrintable(QStringLiteral("ended after %1 of the attempt's %2 type queries").arg(asked).arg(AttemptCommands)));
    // The settings were saved on the way out.
    QCOMPARE(program.readAllStandardOutput().count("Save settings"), 2);
}

void tst_talvixapp::privateFiles_data()
{
    QTest::addColumn<bool>("earlierRun");

    QTest::newRow("first start") << false;
    QTest::newRow("earlier run readable by all") << true;
}

// A new Debian account (umask 022, home 0755): the trace, which holds every tag ID of the day, and
// the settings are the user's alone; the folders above them stay as they were.
void tst_talvixapp::privateFiles()
{
    QFETCH(bool, earlierRun);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    const QString data = root.filePath(QStringLiteral("data"));
    const QString trace = data + QStringLiteral("/Zelmont GmbH/TalvixApp/Zelmont/Trace");
    const QString ini = root.filePath(QStringLiteral("config/Zelmont/TalvixApp.ini"));
    const QStringList earlierFiles{trace + QStringLiteral("/TalvixApp1.txt"), trace + QStringLiteral("/TalvixApp3.txt"),
                                   ini};
    for (const char* sub : {"home", "config", "data", "cache"}) {
        const QString folder = root.filePath(QString::fromLatin1(sub));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }
    if (earlierRun) {
        QVERIFY(QDir().mkpath(trace));
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QVERIFY(::chmod(QFile::encodeName(trace).constData(), 0755) == 0);
        for (const QString& path : earlierFiles) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Scan]\nTimeOut=6000\n");
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
    }

    QProcess program;
    program.setProcessEnvironment(programEnvironment(root.path()));
    program.setChildProcessModifier([] { ::umask(022); });
    program.start(QStringLiteral(TALVIXAPP_PATH), {});
    QVERIFY(program.waitForStarted(WaitMs));
    QByteArray out;
    // The settings are written back at once, after the trace has been opened.
    QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("Save settings"), WaitMs);
    QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitCode(), 0);

    QCOMPARE(modeOf(trace), QStringLiteral("0700"));
    QCOMPARE(modeOf(trace + QStringLiteral("/TalvixApp1.txt")), QStringLiteral("0600"));
    QCOMPARE(modeOf(ini), QStringLiteral("0600"));
    if (earlierRun)
        QCOMPARE(modeOf(trace + QStringLiteral("/TalvixApp3.txt")), QStringLiteral("0600"));
    for (const QString& folder : {root.path(), data, data + QStringLiteral("/Zelmont GmbH"), root.filePath(QStringLiteral("config"))})
        QCOMPARE(folder + QLatin1Char(' ') + modeOf(folder), folder + QStringLiteral(" 0755"));
}

int main(int argc, char* argv[])
{
    // The program and this test see the same simulated reader, and no other test's.
    PrivatePortFolder ports;
    if (!ports.isValid())
        return 1;
    return runOnPrivateXServer<tst_talvixapp>(argc, argv);
}

#include "tst_talvixapp.moc"
