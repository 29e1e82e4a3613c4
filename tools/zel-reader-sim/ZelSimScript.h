#ifndef ZELSIMSCRIPT_H
#define ZELSIMSCRIPT_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class ZelReaderSimulator;
class ZelSimConsole;

// A timed list of line commands for the simulator: "at MS COMMAND" lines, MS counted from the
// simulator's start; blank lines and lines starting with '#' are left out. Steps run in the order
// of their times, steps of the same time in the order of the file. A script is checked as a whole
// when it is loaded: every command runs once, in that order, on a scratch reader that starts with
// the field and the reader type of the real one, so a bad line is told with its number before the
// reader is served. Commands that need the port (plug, unplug) are only checked for their form.
//
// Threads: the thread of the console it drives; it runs the steps on that thread's event loop.
class ZelSimScript : public QObject
{
    Q_OBJECT

public:
    struct Step
    {
        qint64 atMs = 0;
        int line = 0;
        QString command;
    };

    explicit ZelSimScript(ZelSimConsole* console, QObject* parent = nullptr);

    // Reads the script; false with the number of the first bad line (0 when the file cannot be
    // read) and the reason. The field and type of `simulator` are those the script starts with.
    bool load(const QByteArray& text, const ZelReaderSimulator& simulator, int& line, QString& error);
    bool loadFile(const QString& path, const ZelReaderSimulator& simulator, int& line, QString& error);
    QList<Step> steps() const { return m_steps; }

    // Runs the steps at their times on `clock`, which started with the simulator.
    void start(const QElapsedTimer& clock);
    bool isFinished() const { return m_next >= m_steps.size(); }

Q_SIGNALS:
    // The output lines of a step's command other than its "ok".
    void stepOutput(int line, const QStringList& lines);
    void stepFailed(int line, const QString& error);
    void finished();

private:
    void runDueSteps();

    ZelSimConsole* const m_console;
    QTimer* const m_timer;
    QElapsedTimer m_clock;
    QList<Step> m_steps;
    int m_next = 0;
};

#endif // ZELSIMSCRIPT_H
