#ifndef SWAYDESKTOP_H
#define SWAYDESKTOP_H

#include "DesktopTargets.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

// A sway of the test's own, headless, with its own runtime folder (mode 0700) and session bus,
// and native Wayland programs on it. sway refuses to run as root: a test using it drops to an
// unprivileged user first.
class SwayCompositor
{
public:
    SwayCompositor() = default;
    SwayCompositor(const SwayCompositor&) = delete;
    SwayCompositor& operator=(const SwayCompositor&) = delete;
    ~SwayCompositor() { stop(); }

    // The session bus sway and the programs it starts are to use, given before start(): programs
    // started from its bindings then reach the test's own services. Without one sway gets a bus
    // of its own.
    void setSessionBus(const QString& address) { m_busAddress = address; }

    // Starts sway with the given lines of configuration and waits for its sockets.
    bool start(const QString& configuration = QString())
    {
        if (!m_dir.isValid())
            return false;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(m_runtime)
            || !QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        const QString configPath = m_dir.filePath(QStringLiteral("config"));
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("xwayland disable\n" + configuration.toUtf8() + '\n');
        config.close();

        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        if (m_busAddress.isEmpty())
            m_process.start(QStringLiteral("dbus-run-session"),
                            {QStringLiteral("--"), QStringLiteral("sway"), QStringLiteral("-c"), configPath});
        else
            m_process.start(QStringLiteral("sway"), {QStringLiteral("-c"), configPath});
        if (!m_process.waitForStarted(10000))
            return false;

        const QDeadlineTimer deadline(20000);
        while (m_socket.isEmpty() || m_ipcSocket.isEmpty()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
            const QDir runtime(m_runtime);
            for (const QString& name : runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)) {
                if (!name.endsWith(QLatin1String(".lock")))
                    m_socket = name;
            }
            const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            if (!ipc.isEmpty())
                m_ipcSocket = runtime.filePath(ipc.first());
        }
        // Answers on its IPC socket once its outputs and seat are set up.
        return swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")});
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Killing dbus-run-session would leave sway running; sway ending ends its bus too.
        swaymsg({QStringLiteral("exit")});
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The compositor's socket as an absolute path, for a connection of the test's own.
    QString socketPath() const { return QDir(m_runtime).filePath(m_socket); }

    // For programs that are to appear on this compositor as native Wayland clients.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        environment.insert(QStringLiteral("SWAYSOCK"), m_ipcSocket);
        return environment;
    }

    bool swaymsg(const QStringList& arguments, QByteArray* out = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(QStringLiteral("swaymsg"), arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Waits until the window with this title has the keyboard focus.
    bool waitForFocus(const QString& title, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QByteArray tree;
            if (swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree)
                && focusedTitle(QJsonDocument::fromJson(tree).object()) == title)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Whether a window with this title is mapped anywhere.
    bool hasWindow(const QString& title) { return windowTitles().contains(title); }

    // The titles of the windows mapped now.
    QStringList windowTitles()
    {
        QByteArray tree;
        QStringList titles;
        if (swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree))
            collectTitles(QJsonDocument::fromJson(tree).object(), titles);
        return titles;
    }

private:
    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        if (!m_busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        return environment;
    }

    static void collectTitles(const QJsonObject& node, QStringList& titles)
    {
        // Windows have a program; outputs, workspaces and containers have none.
        if (node.contains(QStringLiteral("app_id")) || node.contains(QStringLiteral("window_properties")))
            titles.append(node.value(QStringLiteral("name")).toString());
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
                collectTitles(child.toObject(), titles);
        }
    }

    static QString focusedTitle(const QJsonObject& node)
    {
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("name")).toString();
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
                const QString title = focusedTitle(child.toObject());
                if (!title.isNull())
                    return title;
            }
        }
        return QString();
    }

    QTemporaryDir m_dir;
    QString m_busAddress;
    QString m_runtime;
    QString m_socket;
    QString m_ipcSocket;
    QProcess m_process;
};

// The windows that get the keyboard focus from start() on, as sway announces them.
class SwayFocusLog
{
public:
    SwayFocusLog() = default;
    SwayFocusLog(const SwayFocusLog&) = delete;
    SwayFocusLog& operator=(const SwayFocusLog&) = delete;
    ~SwayFocusLog()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Subscribes to sway's window events and waits until they flow: a subscription to ticks is
    // answered at once with a first tick.
    bool start(SwayCompositor& sway)
    {
        m_process.setProcessEnvironment(sway.clientEnvironment());
        // swaymsg leaves its standard output to the C library, which holds it back in a pipe.
        m_process.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("swaymsg"), QStringLiteral("-r"),
                                                   QStringLiteral("-m"), QStringLiteral("-t"), QStringLiteral("subscribe"),
                                                   QStringLiteral("[\"window\", \"tick\"]")});
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (!m_subscribed) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
            read();
        }
        return true;
    }

    // The titles (or, before they have one, program names) of the windows that got the focus so
    // far, in order.
    QStringList focused()
    {
        read();
        return m_focused;
    }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        // One JSON object per event; raw output may spread one over several lines.
        for (;;) {
            QJsonParseError error;
            int end = m_pending.indexOf('}');
            QJsonDocument event;
            while (end >= 0) {
                event = QJsonDocument::fromJson(m_pending.left(end + 1), &error);
                if (error.error == QJsonParseError::NoError)
                    break;
                end = m_pending.indexOf('}', end + 1);
            }
            if (end < 0)
                return;
            m_pending.remove(0, end + 1);
            const QJsonObject object = event.object();
            if (object.value(QStringLiteral("first")).toBool())
                m_subscribed = true;
            if (object.value(QStringLiteral("change")).toString() != QLatin1String("focus"))
                continue;
            // A window that has no title yet is named by its program.
            const QJsonObject window = object.value(QStringLiteral("container")).toObject();
            const QString title = window.value(QStringLiteral("name")).toString();
            m_focused.append(title.isEmpty() ? window.value(QStringLiteral("app_id")).toString() : title);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    bool m_subscribed = false;
    QStringList m_focused;
};

// talvix-test-editor as a native Wayland client: its whole text is in a file after every change.
class WaylandEditorTarget : public TargetProcess
{
public:
    bool start(SwayCompositor& sway, const QString& title)
    {
        return start(sway.clientEnvironment(), title) && sway.waitForFocus(title);
    }

    // Starts the editor on the compositor the environment names and waits for its window;
    // readOnly: a window that takes no text.
    bool start(QProcessEnvironment environment, const QString& title, bool readOnly = false)
    {
        if (!m_dir.isValid())
            return false;
        m_path = m_dir.filePath(QStringLiteral("text"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--out"), m_path, QStringLiteral("--title"), title};
        if (readOnly)
            arguments.append(QStringLiteral("--read-only"));
        m_process.start(QStringLiteral(TALVIX_TEST_EDITOR), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(30000);
        while (!QFile::exists(m_path)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    QString text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Waits until the text is expected; returns the text it has then.
    QString waitForText(const QString& expected, int timeoutMs = 5000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        QString current = text();
        while (current != expected && !deadline.hasExpired()) {
            QThread::msleep(10);
            current = text();
        }
        return current;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A zenity entry dialog as a native Wayland GTK client: Enter closes it, and it prints its line.
class WaylandEntryTarget : public TargetProcess
{
public:
    bool start(SwayCompositor& sway, const QString& title)
    {
        return start(sway.clientEnvironment(), title) && sway.waitForFocus(title);
    }

    // Starts the dialog on the compositor the environment names.
    bool start(QProcessEnvironment environment, const QString& title)
    {
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // No accessibility bus to wait for.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"),
                                                   QStringLiteral("Tag ID"), QStringLiteral("--title"), title});
        return m_process.waitForStarted(10000);
    }

    // What the dialog printed when Enter closed it; empty when it is still open after timeoutMs.
    QByteArray waitForOutput(int timeoutMs = 5000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return QByteArray();
        return m_process.readAllStandardOutput();
    }
};

#endif // SWAYDESKTOP_H
