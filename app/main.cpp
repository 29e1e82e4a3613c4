#include "AppTranslations.h"
#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelUnixSignalWatcher.h"
#include "TalvixHelper.h"
#include "Version.h"
#include "platform/PlatformFactory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {
QString traceFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/Zelmont/Trace");
    // mkpath: on a first start the per-user data folder itself does not exist yet.
    QDir().mkpath(folder);
    return folder;
}

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zelmont.example"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVIXAPP_VERSION));
}

// --help and --version answer in the user's language, without a desktop; anything else on the
// command line is left to Qt, as before. -1: go on and start.
int answerCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!arguments.contains(QStringLiteral("-h")) && !arguments.contains(QStringLiteral("--help"))
        && !arguments.contains(QStringLiteral("--help-all")) && !arguments.contains(QStringLiteral("-v"))
        && !arguments.contains(QStringLiteral("--version")))
        return -1;
    QCoreApplication app(argc, argv);
    const AppTranslations translations;
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Reads one UHF RFID tag on the hot-key and types its ID into the focused application."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Prints and ends the process on these options.
    parser.process(app);
    return 0;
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
    setIdentity();
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;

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

    setUpTrace();

    auto helper = std::make_unique<TalvixHelper>();

    // Ending the session or Ctrl+C end the program like the tray menu does, also while a message
    // box waits, so that everything after exec() still runs.
    QzelUnixSignalWatcher signalWatcher({SIGINT, SIGTERM});
    QObject::connect(&signalWatcher, &QzelUnixSignalWatcher::unixSignal, helper.get(),
                     &TalvixHelper::requestQuit);

    helper->registerTrigger();
    if (!helper->isQuitting()) {
        QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
        QApplication::exec();
    }

    // Saves the settings; the readers let go of their ports.
    helper.reset();
    QzelSleeper::MSleepAlive(500);
    return 0;
}
