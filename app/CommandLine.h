#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// What the command line asks for. Parsing only: the running instance or this process carries it out.
// Threading: plain value functions, callable from any thread.
class CommandLine
{
public:
    enum Action {
        // No option: start, or bring the running instance to the front.
        Activate,
        Scan,
        // Scans, prints the ID, hands nothing to any window.
        Read,
        // The newest successful entry of the journal handed out again.
        Resend,
        // Printed from the journal file by this process itself.
        History,
        ShowSettings,
        ShowStatus,
        ShowRecentScans,
        Quit,
        // Presence mode on, off or the other way round (presence below).
        Presence,
        // Nothing to forward: the text is printed and the process ends with exitCode.
        PrintAndExit,
    };

    // sysexits.h's EX_USAGE: scripts tell a wrong call from a failed scan.
    static constexpr int UsageExitCode = 64;
    static constexpr int DefaultHistoryLimit = 20;

    enum class HistoryFormat { Text, Json, Csv };

    struct Result
    {
        Action action = Activate;
        // For PrintAndExit: what to print, and whether to standard error.
        QString text;
        bool toStandardError = false;
        int exitCode = 0;
        // For History.
        int historyLimit = DefaultHistoryLimit;
        HistoryFormat historyFormat = HistoryFormat::Text;
        // For Presence: "on", "off" or "toggle".
        QString presence;
    };

    // arguments as QCoreApplication::arguments(), the program first. Needs a QCoreApplication for the
    // translations and the version.
    static Result parse(const QStringList& arguments);
};

#endif // COMMANDLINE_H
