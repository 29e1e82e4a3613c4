#ifndef KWINDESKTOP_H
#define KWINDESKTOP_H

#include "SwayDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

// KDE Plasma's compositor of the test's own: kwin_wayland on a virtual output, with its own
// runtime folder (mode 0700), settings folders and a session bus the test reaches too.
//
// /usr/bin/kwin_wayland carries a file capability that a container refuses to execute, so a copy
// without it runs, under the same name. kwin hands its fake input only to a program whose desktop
// file lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces and whose Exec names the client's
// executable (the canonical path, compared with the one of the connecting process): start() writes
// such a file for the program given, and kbuildsycoca5 makes kwin see it.
class KwinCompositor
{
public:
    KwinCompositor() = default;
    KwinCompositor(const KwinCompositor&) = delete;
    KwinCompositor& operator=(const KwinCompositor&) = delete;
    ~KwinCompositor() { stop(); }

    // layouts: kwin's keyboard layouts, the first one active ("ru,us"); fakeInputProgram: the
    // executable that may use fake input.
    bool start(const QString& layouts, const QString& fakeInputProgram)
    {
        if (!m_dir.isValid())
            return false;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        if (!QDir().mkpath(m_runtime) || !QDir().mkpath(bin)
            || !QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !QDir().mkpath(m_dir.filePath(QStringLiteral("config")))
            || !QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), QDir(bin).filePath(QStringLiteral("kwin_wayland"))))
            return false;
        // Window decorations would only add time and noise.
        if (!writeFile(QStringLiteral("config/kxkbrc"),
                       "[Layout]\nLayoutList=" + layouts.toUtf8() + "\nUse=true\n")
            || !writeFile(QStringLiteral("config/kwinrc"), "[org.kde.kdecoration2]\nNoPlugin=true\n")
            || !allowFakeInput(fakeInputProgram))
            return false;

        m_bus.setProcessEnvironment(baseEnvironment());
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(10000))
            return false;
        const QDeadlineTimer busDeadline(10000);
        while (!m_address.endsWith('\n')) {
            if (busDeadline.hasExpired() || !m_bus.waitForReadyRead(int(busDeadline.remainingTime())))
                return false;
            m_address += m_bus.readAllStandardOutput();
        }
        m_address = m_address.trimmed();

        QProcessEnvironment environment = clientEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QDir(bin).filePath(QStringLiteral("kwin_wayland")),
                        {QStringLiteral("--virtual"), QStringLiteral("--width"), QStringLiteral("1280"),
                         QStringLiteral("--height"), QStringLiteral("800"), QStringLiteral("--no-lockscreen")});
        if (!m_process.waitForStarted(10000))
            return false;
        QDBusConnection connection = bus();
        // kwin offers its layout switching only where there is more than one layout.
        const bool switching = layouts.contains(QLatin1Char(','));
        const QDeadlineTimer deadline(60000);
        while (!QFile::exists(socketPath())
               || !connection.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin")).value()
               || (switching && !connection.interface()->isServiceRegistered(QStringLiteral("org.kde.keyboard")).value())) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return watchFocus();
    }

    // The desktop portal with Plasma's implementation, on the compositor's bus. The portal hands
    // on what the implementation does not serve yet as a failed call; so the implementation comes
    // first, until its shortcuts answer.
    bool startPortal()
    {
        QProcessEnvironment environment = clientEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        const QList<std::pair<QProcess*, QString>> programs = {
            {&m_portalKde, QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde")},
            {&m_portal, QStringLiteral("/usr/libexec/xdg-desktop-portal")}};
        QDBusConnection connection = bus();
        for (const auto& [process, program] : programs) {
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->setStandardOutputFile(QProcess::nullDevice());
            process->start(program, QStringList());
            if (!process->waitForStarted(10000))
                return false;
            if (process != &m_portalKde)
                continue;
            QDBusMessage version = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            version << QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts") << QStringLiteral("version");
            const QDeadlineTimer ready(30000);
            // Asked only once it has the name: a call before would start another one by activation.
            while (!connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")).value()
                   || connection.call(version).type() != QDBusMessage::ReplyMessage) {
                if (ready.hasExpired() || process->state() == QProcess::NotRunning)
                    return false;
                QThread::msleep(50);
            }
        }
        const QDeadlineTimer deadline(30000);
        while (!connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value()) {
            if (deadline.hasExpired() || m_portal.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Presses a global shortcut as its key would, through kwin's shortcut service.
    bool invokeShortcut(const QString& component, const QString& shortcut)
    {
        const QDBusMessage reply = bus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/") + component,
                                           QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("invokeShortcut"))
            << shortcut);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // The keys of a global shortcut, as kwin's shortcut service holds them; empty when it has none.
    QList<QKeySequence> shortcutKeys(const QString& component, const QString& shortcut)
    {
        const QDBusMessage reply = bus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/component/") + component,
                                           QStringLiteral("org.kde.kglobalaccel.Component"),
                                           QStringLiteral("allShortcutInfos")));
        // Each: (name, friendly name, component, friendly component, context, friendly context,
        // keys, default keys).
        QList<QKeySequence> keys;
        // No such component yet.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return keys;
        const QDBusArgument infos = reply.arguments().value(0).value<QDBusArgument>();
        infos.beginArray();
        while (!infos.atEnd()) {
            QString name;
            QString text;
            QList<int> current;
            QList<int> defaults;
            infos.beginStructure();
            infos >> name >> text >> text >> text >> text >> text >> current >> defaults;
            infos.endStructure();
            if (name == shortcut) {
                for (const int key : std::as_const(current))
                    keys.append(QKeySequence(key));
            }
        }
        infos.endArray();
        return keys;
    }

    void stop()
    {
        if (m_focusWatcher) {
            QDBusConnection connection = bus();
            connection.unregisterObject(QStringLiteral("/"));
            connection.unregisterService(focusService());
        }
        QDBusConnection::disconnectFromBus(connectionName());
        for (QProcess* process : {&m_portal, &m_portalKde, &m_process, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        delete m_focusWatcher;
        m_focusWatcher = nullptr;
    }

    // An application's own desktop file, installed before start() (which builds the application
    // database) with the executable of its Exec lines replaced by program, as a package installs
    // it: what it grants is what kwin grants the program.
    bool installApplication(const QString& desktopFile, const QString& program)
    {
        QFile source(desktopFile);
        if (!source.open(QIODevice::ReadOnly) || !QDir().mkpath(m_dir.filePath(QStringLiteral("data/applications"))))
            return false;
        QByteArray content;
        for (QByteArray line : source.readAll().split('\n')) {
            if (line.startsWith("Exec=")) {
                const qsizetype end = line.indexOf(' ');
                line = "Exec=" + QFile::encodeName(program) + (end < 0 ? QByteArray() : line.mid(end));
            }
            content += line + '\n';
        }
        return writeFile(QStringLiteral("data/applications/") + QFileInfo(desktopFile).fileName(), content);
    }

    // Rewrites the desktop file: fake input for this program from now on, or for none (empty).
    bool allowFakeInput(const QString& program)
    {
        const QString path = QStringLiteral("data/applications/talvix-test-client.desktop");
        if (program.isEmpty()) {
            QFile::remove(m_dir.filePath(path));
        } else if (!QDir().mkpath(m_dir.filePath(QStringLiteral("data/applications")))
                   || !writeFile(path, "[Desktop Entry]\nType=Application\nName=Test client\nNoDisplay=true\nExec="
                                     + QFile::encodeName(program)
                                     + " --test\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")) {
            return false;
        }
        QProcess sycoca;
        sycoca.setProcessEnvironment(baseEnvironment());
        sycoca.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sycoca.setStandardOutputFile(QProcess::nullDevice());
        sycoca.start(QStringLiteral("kbuildsycoca5"), {QStringLiteral("--noincremental")});
        return sycoca.waitForFinished(60000) && sycoca.exitStatus() == QProcess::NormalExit && sycoca.exitCode() == 0;
    }

    QString socketPath() const { return QDir(m_runtime).filePath(QStringLiteral("wayland-0")); }

    // The compositor's session bus, for the test's own calls.
    QDBusConnection bus() const { return QDBusConnection::connectToBus(QString::fromUtf8(m_address), connectionName()); }

    // For programs that are to appear on this compositor as native Wayland clients.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return environment;
    }

    // Makes the layout with this index (in the order given to start) the active one.
    bool setLayout(uint index)
    {
        const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.keyboard"), QStringLiteral("/Layouts"), QStringLiteral("org.kde.KeyboardLayouts"),
            QStringLiteral("setLayout")) << index);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    // Waits until the window with this title has the keyboard focus.
    bool waitForFocus(const QString& title, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents();
            if (m_focusWatcher && m_focusWatcher->focused() == title)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // The titles of the windows that got the focus so far, in order ("" for none).
    QStringList focusHistory() const
    {
        QCoreApplication::processEvents();
        return m_focusWatcher ? m_focusWatcher->history() : QStringList();
    }

private:
    // Told by a kwin script of every window that gets the focus.
    class FocusWatcher : public QDBusVirtualObject
    {
    public:
        QString introspect(const QString&) const override { return QString(); }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.member() != QLatin1String("focused"))
                return false;
            {
                const QMutexLocker lock(&m_mutex);
                m_focused = message.arguments().value(0).toString();
                m_history.append(m_focused);
            }
            connection.send(message.createReply());
            return true;
        }
        QString focused() const
        {
            const QMutexLocker lock(&m_mutex);
            return m_focused;
        }
        QStringList history() const
        {
            const QMutexLocker lock(&m_mutex);
            return m_history;
        }

    private:
        mutable QMutex m_mutex;
        QString m_focused;
        QStringList m_history;
    };

    static QString focusService() { return QStringLiteral("org.talvix.KwinFocus"); }

    bool watchFocus()
    {
        m_focusWatcher = new FocusWatcher;
        QDBusConnection connection = bus();
        if (!connection.registerService(focusService())
            || !connection.registerVirtualObject(QStringLiteral("/"), m_focusWatcher))
            return false;
        const QString script = m_dir.filePath(QStringLiteral("focus.js"));
        if (!writeFile(QStringLiteral("focus.js"),
                       "function report(window) {\n"
                       "    callDBus(\"" + focusService().toUtf8() + "\", \"/\", \"org.talvix.KwinFocus\", \"focused\",\n"
                       "             window ? window.caption : \"\");\n"
                       "}\n"
                       "report(workspace.activeClient);\n"
                       "workspace.clientActivated.connect(report);\n"))
            return false;
        auto call = [&connection](const QString& method, const QVariantList& arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                                  QStringLiteral("org.kde.kwin.Scripting"), method);
            message.setArguments(arguments);
            return connection.call(message).type() == QDBusMessage::ReplyMessage;
        };
        // kwin takes its bus name before its scripting is there.
        const QDeadlineTimer deadline(30000);
        while (!call(QStringLiteral("loadScript"), {script, QStringLiteral("talvix-test-focus")})) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return call(QStringLiteral("start"), {});
    }

    bool writeFile(const QString& relativePath, const QByteArray& content)
    {
        QFile file(m_dir.filePath(relativePath));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // One per compositor: Qt hands out the connection of a name it already has.
    QString connectionName() const { return QStringLiteral("talvix-kwin-") + QString::fromUtf8(m_address); }

    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_DIRS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        return environment;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QByteArray m_address;
    QProcess m_bus;
    QProcess m_process;
    QProcess m_portal;
    QProcess m_portalKde;
    FocusWatcher* m_focusWatcher = nullptr;
};

// A zenity entry dialog as a native Wayland GTK client on kwin: Enter closes it, and it prints its
// line.
class KwinEntryTarget : public TargetProcess
{
public:
    bool start(KwinCompositor& kwin, const QString& title)
    {
        QProcessEnvironment environment = kwin.clientEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // No accessibility bus to wait for.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"),
                                                   QStringLiteral("Tag ID"), QStringLiteral("--title"), title});
        return m_process.waitForStarted(10000) && kwin.waitForFocus(title);
    }

    // What the dialog printed when Enter closed it; empty when it is still open after timeoutMs.
    QByteArray waitForOutput(int timeoutMs = 5000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return QByteArray();
        return m_process.readAllStandardOutput();
    }
};

#endif // KWINDESKTOP_H
