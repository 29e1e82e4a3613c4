#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelUnixSignalWatcher.h"
#include "TalvixHelper.h"
#include "Version.h"
#include "platform/PlatformFactory.h"

#include <QApplication>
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
    // Qt aborts the process when it cannot reach the display; the backend asks first.
    const PlatformFactory::Result desktop = PlatformFactory::prepareDesktop();
    if (!desktop.ok) {
        std::fprintf(stderr, "%s\n", desktop.message.toLocal8Bit().constData());
        return 1;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zelmont.example"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    QApplication app(argc, argv);
    if (!QApplication::setStyle(QStringLiteral("plastique")))
        QApplication::setStyle(QStringLiteral("Fusion"));

    QCoreApplication::setApplicationVersion(QStringLiteral(TALVIXAPP_VERSION));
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
