#include "SimulatorProcess.h"

#include <QDeadlineTimer>

namespace {
// Generous: the machine may be loaded.
constexpr int WaitMs = 15000;
}

SimulatorProcess::SimulatorProcess(const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

bool SimulatorProcess::command(const QString& line, QStringList* output)
{
    m_process.write(line.toLocal8Bit() + '\n');
    QString answer;
    while (readLine(&answer)) {
        if (answer == QLatin1String("ok") || answer == QLatin1String("end"))
            return true;
        if (output)
            output->append(answer);
    }
    m_error = QStringLiteral("no answer to \"%1\"").arg(line);
    return false;
}

QStringList SimulatorProcess::receivedFrames()
{
    QStringList frames;
    if (!command(QStringLiteral("received"), &frames))
        return QStringList{QStringLiteral("<no answer>")};
    return frames;
}
