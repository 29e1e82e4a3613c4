#ifndef GTK4ENTRYTARGET_H
#define GTK4ENTRYTARGET_H

#include "DesktopTargets.h"

#include <QProcessEnvironment>

// A GTK 4 entry window as a native Wayland client, in its own process: Enter ends it, and it prints
// its line.
class Gtk4EntryTarget : public TargetProcess
{
public:
    // Starts the window on the compositor the environment names.
    bool start(QProcessEnvironment environment, const QString& title)
    {
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // No accessibility bus to wait for.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("gjs"), {QStringLiteral(TALVIX_GTK4_ENTRY), title});
        return m_process.waitForStarted(10000);
    }

    // What the window printed when Enter ended it; empty when it still runs after timeoutMs.
    QByteArray waitForOutput(int timeoutMs = 5000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return QByteArray();
        return m_process.readAllStandardOutput();
    }
};

#endif // GTK4ENTRYTARGET_H
