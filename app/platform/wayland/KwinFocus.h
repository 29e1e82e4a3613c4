#ifndef KWINFOCUS_H
#define KWINFOCUS_H

#include "QzelTraceModule.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QTemporaryDir>

#include <optional>

// The window that has the keyboard focus on kwin, and which processes read the clipboard for it: a
// script loaded into kwin over the session bus reports the active window's process, class and id
// whenever it changes.
// X11 programs read through the Xwayland server, which is therefore always counted with it.
//
// Threading: main thread only; the reports arrive as calls on the bus connection.
class KwinFocus : public QObject, public QzelTraceModule
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zelmont.TalvixApp.KwinFocus")

public:
    explicit KwinFocus(const QDBusConnection& bus, QObject* parent = nullptr);
    ~KwinFocus() override;

    // The processes that read for the focused window; empty when no window has the focus;
    // nullopt when kwin has not reported (waits, processing events, a moment for the first
    // report).
    std::optional<QList<qint64>> readers();
    // The active window's class as kwin names it (the app id of a Wayland window, the class of an
    // X11 one); empty before the first report or when no window is active.
    QString activeWindowClass();
    // kwin's id of the active window, unique while kwin runs; empty before the first report or
    // when no window is active.
    QString activeWindowKey();

public slots:
    // Called by the script in kwin, with the process id as text (script numbers are doubles).
    Q_SCRIPTABLE void activeWindowChanged(const QString& pid, const QString& windowClass, const QString& windowKey);

private:
    // What kwin reported before it answers a call of ours has been delivered when this returns.
    void takeReports();

    QDBusConnection m_bus;
    QTemporaryDir m_dir;
    bool m_loaded = false;
    std::optional<qint64> m_activePid;
    QString m_activeClass;
    QString m_activeKey;
    // As they were when the active window last changed.
    QList<qint64> m_xwaylandServers;
};

#endif // KWINFOCUS_H
