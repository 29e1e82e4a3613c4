#ifndef PLATFORMFACTORY_H
#define PLATFORMFACTORY_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class PlatformInterface;

// Chooses the desktop backend among those the build contains (X11, wlroots, GNOME, KDE) from the
// session: XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, WAYLAND_DISPLAY, what the Wayland compositor
// offers and which services answer on the session bus, unless the settings file forces one for a
// support case. Threading: main thread only.
class PlatformFactory
{
public:
    struct Result
    {
        bool ok = false;
        // Why no desktop can be served, for the user; empty when ok.
        QString message;
    };

    // What the choice rests on.
    struct SessionFacts
    {
        // The backend forced in the settings ("x11", "wlroots", "gnome", "kde"); empty or "auto" to choose.
        QString forced;
        QString sessionType;    // XDG_SESSION_TYPE
        QString currentDesktop; // XDG_CURRENT_DESKTOP
        QString waylandDisplay; // WAYLAND_DISPLAY
        // The globals the Wayland compositor announces; empty without a connection.
        QList<QByteArray> waylandGlobals;
        // Whether GNOME's remote desktop service answers on the session bus.
        bool gnomeRemoteDesktop = false;
    };

    struct Choice
    {
        QString backend; // "x11", "wlroots", "gnome" or "kde"
        // For the user and the trace when the desktop is not served as it should be; else empty.
        QString notice;
    };

    // The backends this build contains, by the names the trace and the settings file use.
    static QStringList builtBackends();

    // Before the QApplication exists: finds a desktop a backend of this build can serve and makes
    // Qt's windows use it: X11 where there is an X server (on a Wayland session its XWayland, where
    // our windows can decline the focus), else the Wayland compositor itself.
    static Result prepareDesktop();

    // The forced one, else on Wayland: gnome on GNOME with its remote desktop service, kde on KDE
    // Plasma when kwin offers this program its fake input and data control, wlroots on a
    // compositor that offers a virtual keyboard and data control (not GNOME's or KDE's, families of
    // their own); else X11. Wayland desktops without a backend get a notice naming the served ones.
    static Choice choose(const SessionFacts& facts);

    // The facts of this process's session, the compositor asked for its globals.
    static SessionFacts currentSession(const QString& forced);

    // The backend for the session, written to the trace with what it was chosen from; needs the
    // QGuiApplication. notice receives what the user should be told (see Choice).
    static PlatformInterface* create(QObject* parent, const QString& forced = QString(), QString* notice = nullptr);
};

#endif // PLATFORMFACTORY_H
