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

    // One command; its output lines without the closing "ok" or "end". False when the program
    // reported an error or did not answer.
    bool command(const QString& line, QStringList* output = nullptr);
    // The frames it received as "gg cc payloadhex".
    QStringList receivedFrames();

    QString error() const { return m_error; }

private:
    bool readLine(QString* line);

    QProcess m_process;
    QString m_portName;
    QString m_error;
};

#endif // SIMULATORPROCESS_H
