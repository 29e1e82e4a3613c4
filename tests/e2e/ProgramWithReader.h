#ifndef PROGRAMWITHREADER_H
#define PROGRAMWITHREADER_H

#include "SimulatorProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// The real talvixapp as a user runs it on a desktop whose client environment is given (display,
// session bus, runtime and settings folders), with the reader simulator plugged in as a virtual
// USB serial port in the same runtime folder. The output settings put "ID:" before the tag ID and
// ";" and a line break after it. The program and the simulator end with this object.
class ProgramWithReader
{
public:
    explicit ProgramWithReader(const QProcessEnvironment& environment);
    ~ProgramWithReader();
    ProgramWithReader(const ProgramWithReader&) = delete;
    ProgramWithReader& operator=(const ProgramWithReader&) = delete;

    // Writes the settings (output by paste unless outputMode names another), plugs in a reader with
    // this tag (EPC hex) in its field, starts the program and waits until it has set the reader up;
    // false with the reason in error().
    bool start(const QString& tag, const QString& outputMode = QStringLiteral("Paste"));
    QString error() const { return m_error; }
    SimulatorProcess& simulator() { return *m_simulator; }
    // The reader pulled out and plugged in again (on a new pseudo-terminal); waits until the
    // program has set it up again.
    bool replug();

    // Ends the program as the session's end would; its output stays readable.
    void stop();

    // Everything the program wrote to standard output and standard error so far.
    QString output();
    // How often the trace has said that this notice came on or went from the compositor's overlay
    // (shown true: "Overlay shown: <title>", false: "Overlay hidden: <title>").
    int overlayCount(const QString& title, bool shown);

    // talvixapp started once more with these arguments, until it ends; exitCode -1 when it crashed
    // or did not end within timeoutMs. Events keep running meanwhile.
    struct Run
    {
        int exitCode = -1;
        QString output;
        QString error;
    };
    Run run(const QStringList& arguments, int timeoutMs);

    // The output text of a scan of this tag ID ("30-08-…") under the settings written.
    static QString framed(const QString& tagIdText);

private:
    bool fail(const QString& reason);
    // Waits until the program has set the reader up since the frames were last cleared.
    bool waitForSetUp();

    QProcessEnvironment m_environment;
    std::unique_ptr<SimulatorProcess> m_simulator;
    QProcess m_program;
    QString m_output;
    QString m_error;
};

#endif // PROGRAMWITHREADER_H
