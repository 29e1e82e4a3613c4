#include "SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <cstdio>

namespace {
// Generous: the machine may be loaded.
constexpr int WaitMs = 15000;
// A refusal comes on standard error only, so both channels are watched; a slice only bounds how
// late a refusal is seen, the deadline decides.
constexpr int WaitSliceMs = 50;
}

SimulatorProcess::SimulatorProcess(const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

SimulatorProcess::~SimulatorProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(WaitMs)) {
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }
}

bool SimulatorProcess::readLine(QString* line)
{
    const QDeadlineTimer deadline(WaitMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.canReadLine())
                break;
            m_error = QStringLiteral("no line from the simulator");
            return false;
        }
    }
    *line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

bool SimulatorProcess::start(const QStringList& arguments)
{
    m_process.start(QStringLiteral(ZEL_READER_SIM_PATH), arguments);
    if (!m_process.waitForStarted(WaitMs)) {
        m_error = m_process.errorString();
        return false;
    }
    QString line;
    if (!readLine(&line))
        return false;
    const QStringList parts = line.split(QLatin1Char(' '));
    const bool pty = parts.size() == 4 && parts.at(0) == QLatin1String("pty");
    const bool tcp = parts.size() == 2 && parts.at(0) == QLatin1String("tcp");
    if (!pty && !tcp) {
        m_error = QStringLiteral("unexpected port line: ") + line;
        return false;
    }
    m_portName = parts.at(1);
    return true;
}

QStringList SimulatorProcess::takeRefusals()
{
    // Steps of a --script report theirs as "error: line N: …"; those answer no command.
    static const QRegularExpression scriptStep(QStringLiteral("^error: line \\d+: "));
    m_errorPending += m_process.readAllStandardError();
    QStringList refusals;
    qsizetype end;
    while ((end = m_errorPending.indexOf('\n')) >= 0) {
        const QByteArray line = m_errorPending.left(end + 1);
        m_errorPending.remove(0, end + 1);
        std::fputs(line.constData(), stderr);
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.startsWith(QLatin1String("error: ")) && !scriptStep.match(text).hasMatch())
            refusals.append(text);
    }
    std::fflush(stderr);
    return refusals;
}

bool SimulatorProcess::command(const QString& lines, QStringList* output)
{
    QStringList commands;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        // The simulator answers no empty line.
        if (!line.trimmed().isEmpty())
            commands.append(line.trimmed());
    }
    // What an earlier command left unsaid belongs to none of these.
    takeRefusals();
    m_process.write(commands.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
    // Each line is answered by "ok" or "end" on standard output or by a refusal on standard error;
    // "plug" by its new port line alone.
    const bool plugs = commands.contains(QLatin1String("plug"));
    int answered = 0;
    QStringList refusals;
    const QDeadlineTimer deadline(WaitMs);
    while (answered + refusals.size() < commands.size()) {
        if (m_process.canReadLine()) {
            const QString answer = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            if (answer == QLatin1String("ok") || answer == QLatin1String("end")) {
                ++answered;
                continue;
            }
            if (plugs && (answer.startsWith(QLatin1String("pty ")) || answer.startsWith(QLatin1String("tcp "))))
                ++answered;
            if (output)
                output->append(answer);
            continue;
        }
        const QStringList more = takeRefusals();
        if (!more.isEmpty()) {
            refusals += more;
            continue;
        }
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("no answer to \"%1\"").arg(commands.join(QStringLiteral("\\n")));
            return false;
        }
        m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(WaitSliceMs))));
    }
    if (!refusals.isEmpty()) {
        m_error = QStringLiteral("the simulator refused a line of \"%1\": %2")
                      .arg(commands.join(QStringLiteral("\\n")), refusals.join(QStringLiteral("; ")));
        return false;
    }
    return true;
}

QStringList SimulatorProcess::receivedFrames()
{
    QStringList frames;
    if (!command(QStringLiteral("received"), &frames))
        return QStringList{QStringLiteral("<no answer>")};
    return frames;
}
