#ifndef SIMULATORPROCESS_H
#define SIMULATORPROCESS_H

#include <QProcess>
#include <QString>
#include <QStringList>

// The reader simulator program as a child process, steered through its line commands.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QProcessEnvironment& environment);
    ~SimulatorProcess();

    // Starts the program and reads its port line; false with the reason in error().
    bool start(const QStringList& arguments);
    // Slave path of the pseudo-terminal it serves, or "127.0.0.1:<port>" when serving TCP.
    QString portName() const { return m_portName; }

    // One command, or several, one a line; their output lines without the closing "ok" or "end"
    // ("plug"'s port line is its output).
    // Waits for every line's answer; false when the program refused any of them (error() tells
    // which) or did not answer.
    bool command(const QString& lines, QStringList* output = nullptr);
    // The frames it received as "gg cc payloadhex".
    QStringList receivedFrames();

    QString error() const { return m_error; }

private:
    bool readLine(QString* line);
    // The refusals among the standard error lines arrived so far; every line goes on to ours.
    QStringList takeRefusals();

    QProcess m_process;
    QString m_portName;
    QString m_error;
    QByteArray m_errorPending;
};

#endif // SIMULATORPROCESS_H
