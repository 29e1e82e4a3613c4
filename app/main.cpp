#include "AppTranslations.h"
#include "CommandLine.h"
#include "DesktopNotifier.h"
#include "InstanceClient.h"
#include "JournalFormat.h"
#include "QzelPrivateFile.h"
#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelTraceModule.h"
#include "QzelUnixSignalWatcher.h"
#include "ScanJournal.h"
#include "TalvixAppService.h"
#include "TalvixHelper.h"
#include "Version.h"
#include "platform/PlatformFactory.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {
QString traceFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/Zelmont/Trace");
    // On a first start the per-user data folder itself does not exist yet. The trace holds every
    // tag ID of the day: the folder is its user's alone, the folders above it stay as they are.
    QzelPrivateFile::makeFolder(folder);
    return folder;
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int printAndExit(const QString& output, const QString& error, int exitCode)
{
    if (!output.isEmpty())
        std::fprintf(stdout, "%s\n", qPrintable(output));
    if (!error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return exitCode;
}

int forwardToInstance(const CommandLine::Result& commandLine)
{
    InstanceClient client(QDBusConnection::sessionBus());
    const InstanceClient::Result forwarded = commandLine.action == CommandLine::Presence
        ? client.setPresence(commandLine.presence)
        : client.forward(commandLine.action);
    return printAndExit(forwarded.output, forwarded.error, forwarded.exitCode);
}

// --history reads the file itself: the program need not run, and a running one is not disturbed.
int printHistory(const CommandLine::Result& commandLine)
{
    const ScanJournal journal(ScanJournal::defaultPath(), ScanJournal::Access::ReadOnly);
    if (commandLine.historyFormat == CommandLine::HistoryFormat::Csv)
        std::fprintf(stdout, "%s\r\n", JournalFormat::csvHeader().toUtf8().constData());
    if (!journal.isOpen()) {
        // An empty journal is no failure; one that cannot be read is.
        const bool missing = !QFileInfo::exists(journal.path());
        if (!missing || commandLine.historyFormat == CommandLine::HistoryFormat::Text)
            std::fprintf(stderr, "%s\n", journal.problem().toLocal8Bit().constData());
        return missing ? 0 : 1;
    }
    for (const JournalEntry& entry : journal.latest(commandLine.historyLimit)) {
        switch (commandLine.historyFormat) {
        case CommandLine::HistoryFormat::Text:
            std::fprintf(stdout, "%s\n", JournalFormat::textLine(entry).toLocal8Bit().constData());
            break;
        case CommandLine::HistoryFormat::Json:
            std::fprintf(stdout, "%s\n", JournalFormat::jsonLine(entry).toUtf8().constData());
            break;
        case CommandLine::HistoryFormat::Csv:
            std::fprintf(stdout, "%s\r\n", JournalFormat::csvLine(entry).toUtf8().constData());
            break;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void setUpTrace()
{
    QzelTrace::setTraceFilePath(traceFolder());
    QzelTrace::setTraceFileName(QCoreApplication::applicationName());
    QzelTrace::setLineTerminator(QStringLiteral("\n"));
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zelmont.example"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVIXAPP_VERSION));

    const CommandLine::Result commandLine = CommandLine::parse(argumentList(argc, argv));
    // What is printed here and a scan or a quit, the running instance's business (a scan starts it
    // through the bus when it is not running), need no display; the texts are in the user's language.
    if (commandLine.action == CommandLine::PrintAndExit || commandLine.action == CommandLine::Scan
        || commandLine.action == CommandLine::Read || commandLine.action == CommandLine::Resend
        || commandLine.action == CommandLine::History || commandLine.action == CommandLine::Quit
        || commandLine.action == CommandLine::Presence) {
        QCoreApplication app(argc, argv);
        const AppTranslations translations;
        if (commandLine.action == CommandLine::History)
            return printHistory(commandLine);
        if (commandLine.action != CommandLine::PrintAndExit)
            return forwardToInstance(commandLine);
        const CommandLine::Result translated = CommandLine::parse(argumentList(argc, argv));
        std::fputs(qPrintable(translated.text), translated.toStandardError ? stderr : stdout);
        return translated.exitCode;
    }

    // Qt aborts the process when it cannot reach the display; the backend asks first.
    const PlatformFactory::Result desktop = PlatformFactory::prepareDesktop();
    if (!desktop.ok) {
        std::fprintf(stderr, "%s\n", desktop.message.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    // Menus, balloons and dialogs in the user's language; the trace stays English.
    const AppTranslations translations;
    if (!QApplication::setStyle(QStringLiteral("plastique")))
        QApplication::setStyle(QStringLiteral("Fusion"));

    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per session: a second start hands its command line to the first and ends.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    TalvixAppService service;
    const TalvixAppService::Result registered = service.registerOn(bus);
    if (registered.registration == TalvixAppService::Registration::NameTaken)
        return forwardToInstance(commandLine);

    setUpTrace();
    if (registered.registration != TalvixAppService::Registration::Registered) {
        QzelTraceModule::staticWarning(QStringLiteral("main"),
                                       QStringLiteral("Not on the session bus (%1): a second start will "
                                                      "not find this one, talvixapp --scan not reach it")
                                           .arg(registered.reason));
    }

    // Before the controller: its tray uses the notifier up to its end.
    DesktopNotifier notifier(bus);
    // Caught from here on: a signal while the controller is being made (it writes the settings
    // file already) waits in the watcher until the event loop hands it on, instead of killing
    // the program unsaved.
    QzelUnixSignalWatcher signalWatcher({SIGINT, SIGTERM});
    auto helper = std::make_unique<TalvixHelper>();
    helper->setDesktopNotifier(&notifier);
    // Events still run after the controller has gone (the readers' farewell below).
    service.setScanQuery([&helper] { return helper && helper->isScanning(); });
    QObject::connect(&service, &TalvixAppService::scanRequested, helper.get(),
                     [&helper](const QString& trigger, bool print) {
                         if (print)
                             helper->startRead(trigger);
                         else
                             helper->startScanAs(trigger);
                     });
    QObject::connect(&service, &TalvixAppService::resendRequested, helper.get(), &TalvixHelper::resendLast);
    QObject::connect(helper.get(), &TalvixHelper::resendFinished, &service, &TalvixAppService::finishResend);
    QObject::connect(&service, &TalvixAppService::settingsRequested, helper.get(), &TalvixHelper::showSettings);
    QObject::connect(&service, &TalvixAppService::statusRequested, helper.get(), &TalvixHelper::showStatus);
    QObject::connect(&service, &TalvixAppService::recentScansRequested, helper.get(), &TalvixHelper::showRecentScans);
    QObject::connect(&service, &TalvixAppService::activateRequested, helper.get(), &TalvixHelper::activate);
    QObject::connect(&service, &TalvixAppService::quitRequested, helper.get(), &TalvixHelper::requestQuit);
    QObject::connect(helper.get(), &TalvixHelper::scanFinished, &service, &TalvixAppService::finishScan);
    QObject::connect(helper.get(), &TalvixHelper::stateChanged, &service, &TalvixAppService::setState);
    service.setState(helper->state());
    service.setPresenceControl([&helper](bool on, QString* reason) { return helper && helper->setPresence(on, reason); });
    QObject::connect(helper.get(), &TalvixHelper::presenceChanged, &service, &TalvixAppService::setPresence);

    // Ending the session or Ctrl+C end the program like the tray menu does, also while a message
    // box waits, so that everything after exec() still runs.
    QObject::connect(&signalWatcher, &QzelUnixSignalWatcher::unixSignal, helper.get(),
                     &TalvixHelper::requestQuit);

    helper->registerTrigger();
    if (!helper->isQuitting()) {
        QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
        // After the first look for the reader: a scan asked for by the call that started the
        // program then finds it connected.
        QTimer::singleShot(0, &service, &TalvixAppService::start);
        QTimer::singleShot(0, helper.get(), [&helper, action = commandLine.action] {
            if (action == CommandLine::ShowSettings)
                helper->showSettings();
            else if (action == CommandLine::ShowStatus)
                helper->showStatus();
            else if (action == CommandLine::ShowRecentScans)
                helper->showRecentScans();
            // Without a tray nothing else would tell the user that the program runs.
            else if (!QSystemTrayIcon::isSystemTrayAvailable())
                helper->showStatus();
        });
        QApplication::exec();
    }

    // Saves the settings; the readers let go of their ports.
    helper.reset();
    QzelSleeper::MSleepAlive(500);
    return 0;
}
