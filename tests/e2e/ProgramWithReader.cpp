#include "ProgramWithReader.h"

#include "DesktopSession.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace {
constexpr int WaitMs = 30000;
} // namespace

ProgramWithReader::ProgramWithReader(const QProcessEnvironment& environment)
    : m_environment(environment)
{
    m_program.setProcessEnvironment(environment);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramWithReader::~ProgramWithReader()
{
    stop();
}

void ProgramWithReader::stop()
{
    if (m_program.state() == QProcess::NotRunning)
        return;
    m_program.terminate();
    if (!m_program.waitForFinished(WaitMs))
        m_program.kill();
    m_program.waitForFinished(WaitMs);
    output();
}

bool ProgramWithReader::fail(const QString& reason)
{
    m_error = reason;
    return false;
}

QString ProgramWithReader::framed(const QString& tagIdText)
{
    return QStringLiteral("ID:") + tagIdText + QStringLiteral(";\n");
}

bool ProgramWithReader::start(const QString& tag, const QString& outputMode)
{
    // Where the program looks for its settings in this environment.
    QString config = m_environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = QDir(m_environment.value(QStringLiteral("HOME"))).filePath(QStringLiteral(".config"));
    QSettings settings(QDir(config).filePath(QStringLiteral("Zelmont/TalvixApp.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Output/PrependText"), QStringLiteral("ID:"));
    settings.setValue(QStringLiteral("Output/AppendText"), QStringLiteral(";"));
    settings.setValue(QStringLiteral("Output/AppendNewLine"), true);
    settings.setValue(QStringLiteral("Output/OutputMode"), outputMode);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return fail(QStringLiteral("settings not written to ") + settings.fileName());

    m_simulator = std::make_unique<SimulatorProcess>(m_environment);
    if (!m_simulator->start({QStringLiteral("--pty"), QStringLiteral("--interval"), QStringLiteral("20"),
                             QStringLiteral("--tag"), tag}))
        return fail(QStringLiteral("simulator: ") + m_simulator->error());

    m_program.start(QStringLiteral(TALVIX_PROGRAM), QStringList());
    if (!m_program.waitForStarted(WaitMs))
        return fail(m_program.errorString());
    return waitForSetUp() || fail(QStringLiteral("the program did not connect to the simulated reader"));
}

bool ProgramWithReader::waitForSetUp()
{
    // Setting the attenuation is the last step of connecting to the reader.
    return DesktopSession::waitUntil(
        [this] {
            const QStringList frames = m_simulator->receivedFrames();
            return std::any_of(frames.cbegin(), frames.cend(), [](const QString& frame) {
                return frame.startsWith(QLatin1String("02 81 ")) || frame.startsWith(QLatin1String("03 04 "));
            });
        },
        WaitMs);
}

bool ProgramWithReader::replug()
{
    // "plug" answers with the new port line; the "clear" after it ends the answer, and the frames
    // listed from then on are the ones the program sends to the new port.
    if (!m_simulator->command(QStringLiteral("unplug")) || !m_simulator->command(QStringLiteral("plug\nclear")))
        return fail(QStringLiteral("simulator: ") + m_simulator->error());
    return waitForSetUp() || fail(QStringLiteral("the program did not connect to the reader plugged in again"));
}

QString ProgramWithReader::output()
{
    m_output += QString::fromLocal8Bit(m_program.readAll());
    return m_output;
}

int ProgramWithReader::overlayCount(const QString& title, bool shown)
{
    return int(output().count(QStringLiteral("Overlay %1: %2").arg(QLatin1String(shown ? "shown" : "hidden"), title)));
}

ProgramWithReader::Run ProgramWithReader::run(const QStringList& arguments, int timeoutMs)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(TALVIX_PROGRAM), arguments);
    if (!process.waitForStarted(WaitMs)) {
        run.error = process.errorString();
        return run;
    }
    if (!DesktopSession::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(WaitMs);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.error += QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}
