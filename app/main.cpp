#include "AppTranslations.h"
#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelUnixSignalWatcher.h"
#include "TalvixHelper.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {
QString buildVersionString()
{
    const int major = 1;
    const int minor = 0;
    const int patch = 7;
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch, 2, 10, QLatin1Char('0'));
}

QString traceFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/Zelmont/Trace");
    // mkpath: on a first start the per-user data folder itself does not exist yet.
    QDir().mkpath(folder);
    return folder;
}

// Qt aborts the process when it cannot reach the display; ask the X server first.
bool canReachXServer()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zelmont.example"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    QCoreApplication::setApplicationVersion(buildVersionString());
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

    if (!canReachXServer()) {
        std::fprintf(stderr, "TalvixApp needs an X11 desktop session: no X display could be "
                             "opened (DISPLAY is \"%s\").\n",
                     qgetenv("DISPLAY").constData());
        return 1;
    }
    // The hot-key, the paste and the focus checks go through X11, so the windows must too (also
    // on a Wayland session, through its X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    // Menus, balloons and dialogs in the user's language; the trace stays English.
    const AppTranslations translations;
    if (!QApplication::setStyle(QStringLiteral("plastique")))
        QApplication::setStyle(QStringLiteral("Fusion"));

    QApplication::setQuitOnLastWindowClosed(false);

    setUpTrace();

    // Ending the session or Ctrl+C quit the event loop like the tray menu does, so that
    // everything after exec() still runs.
    QzelUnixSignalWatcher signalWatcher({SIGINT, SIGTERM});
    QObject::connect(&signalWatcher, &QzelUnixSignalWatcher::unixSignal, &app, &QCoreApplication::quit);

    auto helper = std::make_unique<TalvixHelper>();
    helper->registerTrigger();
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);

    QApplication::exec();

    // Saves the settings; the readers let go of their ports.
    helper.reset();
    QzelSleeper::MSleepAlive(500);
    return 0;
}
