#ifndef WAYLANDCONNECTION_H
#define WAYLANDCONNECTION_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct wl_display;
struct wl_registry;
struct wl_interface;
class QSocketNotifier;

// A Wayland client connection of our own to the compositor, beside the one Qt keeps to itself:
// its globals, and its events dispatched from the Qt event loop or while waiting for an answer.
//
// Threading: made, used and destroyed on one thread, whose event loop dispatches its events.
class WaylandConnection : public QObject
{
    Q_OBJECT

public:
    struct Global
    {
        quint32 name = 0;
        QByteArray interface;
        quint32 version = 0;
    };

    // displayName: a socket name in XDG_RUNTIME_DIR or an absolute path; empty means
    // WAYLAND_DISPLAY (or wayland-0).
    explicit WaylandConnection(const QString& displayName = QString(), QObject* parent = nullptr);
    ~WaylandConnection() override;

    bool isConnected() const;
    // Why there is no connection, or why it broke.
    QString errorText() const { return m_error; }
    wl_display* display() const { return m_display; }
    // The compositor's process, from the socket; 0 when unknown.
    qint64 compositorPid() const;

    const QList<Global>& globals() const { return m_globals; }
    bool hasGlobal(const char* interface) const;
    // Binds the first global of the interface with at most maxVersion; nullptr when there is none.
    void* bind(const wl_interface* interface, quint32 maxVersion) const;

    // Sends what is queued; false when the connection broke.
    bool flush();
    // Waits until the compositor has handled every request sent so far and their events are
    // dispatched; false on a broken connection or after timeoutMs.
    bool roundtrip(int timeoutMs);
    // Dispatches events, and processes Qt's, until done() holds or timeoutMs pass; false on
    // time-out or a broken connection.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    // The registry's event callbacks.
    static void registryGlobal(void* data, wl_registry* registry, quint32 name, const char* interface,
                               quint32 version);
    static void registryGlobalRemove(void* data, wl_registry* registry, quint32 name);

signals:
    // The compositor closed the connection or sent a protocol error.
    void broken(const QString& reason);
    // Events that arrived by themselves were dispatched.
    void dispatched();

private:
    // Reads and dispatches what has arrived, waiting at most timeoutMs for something to arrive.
    bool dispatchOnce(int timeoutMs);
    void readable();
    void checkBroken();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QList<Global> m_globals;
    QString m_error;
    bool m_brokenReported = false;
};

#endif // WAYLANDCONNECTION_H
