#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

CommandLine::Result CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Reads one UHF RFID tag on the hot-key and types its ID into the focused application.\n"
        "Started while it already runs, the options go to the running program."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption scanOption(
        QStringLiteral("scan"),
        QCoreApplication::translate("CommandLine",
                                    "Scan for a tag now, as the hot-key does. Exit status 0 when the ID "
                                    "was handed out, 1 with the reason on standard error otherwise."));
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QCoreApplication::translate("CommandLine", "Open the settings."));
    const QCommandLineOption statusOption(QStringLiteral("status"),
                                          QCoreApplication::translate("CommandLine", "Show the status window."));
    const QCommandLineOption historyWindowOption(
        QStringLiteral("history-window"),
        QCoreApplication::translate("CommandLine", "Show the window of the recent scans."));
    const QCommandLineOption quitOption(QStringLiteral("quit"),
                                        QCoreApplication::translate("CommandLine", "End the running program."));
    const QCommandLineOption readOption(
        QStringLiteral("read"),
        QCoreApplication::translate("CommandLine",
                                    "Scan for a tag as --scan does, print its ID on standard output and hand "
                                    "nothing to any window. Exit status as for --scan."));
    const QCommandLineOption resendOption(
        QStringLiteral("resend"),
        QCoreApplication::translate("CommandLine",
                                    "Hand the text of the newest successful scan to the focused window again. "
                                    "Exit status 1 with the reason when there is none."));
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QCoreApplication::translate("CommandLine",
                                    "Print the newest scans of the journal, newest first, one line each; also "
                                    "while the program does not run."));
    const QCommandLineOption limitOption(
        QStringLiteral("limit"),
        QCoreApplication::translate("CommandLine", "With --history: print at most N scans (default 20)."),
        QStringLiteral("N"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QCoreApplication::translate("CommandLine",
                                    "With --history: one JSON object per line with the keys time, trigger, id, "
                                    "text, mode, success, reason and target."));
    const QCommandLineOption csvOption(
        QStringLiteral("csv"),
        QCoreApplication::translate("CommandLine", "With --history: the same columns as CSV with a header line."));
    const QCommandLineOption presenceOption(
        QStringLiteral("presence"),
        QCoreApplication::translate("CommandLine",
                                    "Switch presence mode on or off, or the other way round: while it is on, "
                                    "every tag entering the reader's field is handed out once."),
        QStringLiteral("on|off|toggle"));
    parser.addOptions({scanOption, readOption, resendOption, historyOption, limitOption, jsonOption, csvOption,
                       settingsOption, statusOption, historyWindowOption, quitOption,
                       presenceOption});

    Result result;
    const auto usageError = [&](const QString& reason) {
        result.action = PrintAndExit;
        result.text = reason + QLatin1Char('\n') + parser.helpText();
        result.toStandardError = true;
        result.exitCode = UsageExitCode;
        return result;
    };

    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty()) {
        return usageError(QCoreApplication::translate("CommandLine", "Unexpected argument: %1")
                              .arg(parser.positionalArguments().first()));
    }
    // --help-all would add Qt's own options, which the program does not take from its command line.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = PrintAndExit;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = PrintAndExit;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return result;
    }

    const QList<QPair<QCommandLineOption, Action>> actions = {
        {scanOption, Scan},         {readOption, Read},           {resendOption, Resend}, {historyOption, History},
        {settingsOption, ShowSettings}, {statusOption, ShowStatus},
        {historyWindowOption, ShowRecentScans}, {quitOption, Quit},
        {presenceOption, Presence}};
    QStringList chosen;
    for (const auto& [option, action] : actions) {
        if (parser.isSet(option)) {
            chosen << QStringLiteral("--") + option.names().first();
            result.action = action;
        }
    }
    // One thing at a time: "--scan --quit" has no order a script could rely on.
    if (chosen.size() > 1) {
        return usageError(QCoreApplication::translate("CommandLine", "Only one of these options at a time: %1")
                              .arg(chosen.join(QStringLiteral(", "))));
    }

    const QList<QCommandLineOption> historyOnly{limitOption, jsonOption, csvOption};
    for (const QCommandLineOption& option : historyOnly) {
        if (parser.isSet(option) && result.action != History) {
            return usageError(QCoreApplication::translate("CommandLine", "%1 goes only with --history.")
                                  .arg(QStringLiteral("--") + option.names().first()));
        }
    }
    if (parser.isSet(jsonOption) && parser.isSet(csvOption)) {
        return usageError(QCoreApplication::translate("CommandLine", "Only one of these options at a time: %1")
                              .arg(QStringLiteral("--json, --csv")));
    }
    if (parser.isSet(jsonOption))
        result.historyFormat = HistoryFormat::Json;
    else if (parser.isSet(csvOption))
        result.historyFormat = HistoryFormat::Csv;
    if (parser.isSet(limitOption)) {
        bool ok = false;
        const QString text = parser.value(limitOption);
        const int limit = text.toInt(&ok);
        if (!ok || limit <= 0) {
            return usageError(QCoreApplication::translate("CommandLine", "--limit takes a whole number above 0, not %1.")
                                  .arg(text));
        }
        result.historyLimit = limit;
    }
    if (result.action == Presence) {
        result.presence = parser.value(presenceOption).trimmed().toLower();
        if (result.presence != QLatin1String("on") && result.presence != QLatin1String("off")
            && result.presence != QLatin1String("toggle")) {
            return usageError(QCoreApplication::translate("CommandLine", "--presence takes on, off or toggle, not %1")
                                  .arg(parser.value(presenceOption)));
        }
    }
    return result;
}
