#include "QzelSleeper.h"
#include "QzelTrace.h"
#include "QzelUnixSignalWatcher.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>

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
    QApplication app(argc, argv);
    if (!QApplication::setStyle(QStringLiteral("plastique")))
        QApplication::setStyle(QStringLiteral("Fusion"));

    QCoreApplication::setApplicationVersion(buildVersionString());
    QApplication::setQuitOnLastWindowClosed(false);

    setUpTrace();

    // Ending the session or Ctrl+C quit the event loop like the tray menu does, so that
    // everything after exec() still runs.
    QzelUnixSignalWatcher signalWatcher({SIGINT, SIGTERM});
    QObject::connect(&signalWatcher, &QzelUnixSignalWatcher::unixSignal, &app, &QCoreApplication::quit);

    QApplication::exec();

    QzelSleeper::MSleepAlive(500);
    return 0;
}
