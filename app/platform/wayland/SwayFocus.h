#ifndef SWAYFOCUS_H
#define SWAYFOCUS_H

#include <QList>
#include <QString>

#include <optional>

// Which processes read the clipboard for the window that has the keyboard focus, as sway's IPC
// names it: the window's own process, or the Xwayland server for an X11 window. Data control does
// not say who reads an offered text; this tells the focused program's read from a clipboard
// manager's.
//
// Threading: any one thread; each question is a short blocking exchange on a socket of its own.
class SwayFocus
{
public:
    // compositorPid: the process at the other end of our Wayland connection. runtimeDir: where
    // that compositor keeps its sockets. Finds the compositor's IPC socket there (or in SWAYSOCK);
    // a compositor that is not sway has none.
    SwayFocus(qint64 compositorPid, const QString& runtimeDir);

    bool isAvailable() const { return !m_socketPath.isEmpty(); }
    QString socketPath() const { return m_socketPath; }

    // The processes that read for the focused window; empty when no window has the focus;
    // nullopt when sway did not answer.
    std::optional<QList<qint64>> readers() const;
    // The focused window's program as sway names it: its app id, or the class of an X11 window;
    // empty when no window has the focus or sway did not answer.
    QString appId() const;

private:
    std::optional<QByteArray> getTree() const;

    QString m_socketPath;
};

#endif // SWAYFOCUS_H
