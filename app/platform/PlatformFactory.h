#ifndef PLATFORMFACTORY_H
#define PLATFORMFACTORY_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class PlatformInterface;

// What the choice of the desktop backend rests on.
struct SessionFacts
{
    // The backend forced in the settings ("x11", "wlroots"); empty or "auto" to choose.
    QString forced;
    QString sessionType;    // XDG_SESSION_TYPE
    QString currentDesktop; // XDG_CURRENT_DESKTOP
    QString waylandDisplay; // WAYLAND_DISPLAY
    // The globals the Wayland compositor announces; empty without a connection.
    QList<QByteArray> waylandGlobals;
};

struct PlatformChoice
{
    QString backend; // "x11" or "wlroots"
    // For the user and the trace when the desktop is not served as it should be; empty otherwise.
    QString notice;
};

// The backend for the session: the forced one, else wlroots on a Wayland compositor that offers a
// virtual keyboard and data control, else X11 (on Wayland desktops still without a backend of
// their own with a notice naming the desktops that are served).
PlatformChoice choosePlatform(const SessionFacts& facts);

// The facts of this process's session (environment, and the compositor asked for its globals).
SessionFacts currentSessionFacts(const QString& forced);

// The desktop backend of this session, written to the trace with what it was chosen from. Needs
// the QGuiApplication to exist. notice receives what the user should be told (see PlatformChoice).
PlatformInterface* createPlatform(QObject* parent, const QString& forced = QString(), QString* notice = nullptr);

#endif // PLATFORMFACTORY_H
