#ifndef SWAYFOCUS_H
#define SWAYFOCUS_H

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The window that has the keyboard focus as sway's IPC names it: which processes read the
// clipboard for it (its own, or the Xwayland server for an X11 window), its program and its id.
// Data control does not say who reads an offered text; this tells the focused program's read from
// a clipboard manager's.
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
    // sway's id of the focused window, unique while sway runs; empty when no window has the focus
    // or sway did not answer.
    QString windowKey() const;

private:
    std::optional<QByteArray> getTree() const;
    // The node of sway's tree that has the focus: an empty object when none has, nullopt when
    // sway did not answer.
    std::optional<QJsonObject> focusedNode() const;

    QString m_socketPath;
};

#endif // SWAYFOCUS_H
