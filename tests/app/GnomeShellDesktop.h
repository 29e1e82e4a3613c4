#ifndef GNOMESHELLDESKTOP_H
#define GNOMESHELLDESKTOP_H

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// GNOME's shell of the test's own, headless, with what a GNOME session has around it: its own
// runtime folder (mode 0700); a system bus of its own, named to the shell by DBUS_SYSTEM_BUS_ADDRESS,
// so neither root nor a mount namespace is needed (the shell refuses to start without one; logind,
// accounts and the like it does without); a real settings database (dconf), so that the shell and
// the settings daemon's media keys plugin, which runs the commands of custom shortcuts, see the same
// settings; and the shell's notification service. The shell ends its start in the overview, where
// keys go to its search: start() leaves it for the desktop.
class GnomeShellDesktop
{
public:
    GnomeShellDesktop() = default;
    GnomeShellDesktop(const GnomeShellDesktop&) = delete;
    GnomeShellDesktop& operator=(const GnomeShellDesktop&) = delete;
    ~GnomeShellDesktop() { stop(); }

    // The session bus the shell and everything it starts use; the test's own services on it are
    // then reached by the programs a shortcut starts. Given before start().
    void setSessionBus(const QString& address) { m_sessionAddress = address; }

    // Settings written before the shell starts, as `gsettings set SCHEMA KEY VALUE` takes them.
    void addSetting(const QString& schema, const QString& key, const QString& value)
    {
        m_settings.push_back({schema, key, value});
    }

    // The system bus and the settings database with the settings added so far, for settings the
    // desktop is to find at its start (written with clientEnvironment()). start() does this too.
    bool startSettings()
    {
        if (m_settingsStarted)
            return true;
        if (!m_dir.isValid() || m_sessionAddress.isEmpty())
            return false;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(m_runtime) || !QDir().mkpath(m_dir.filePath(QStringLiteral("config")))
            || !QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        if (!startSystemBus())
            return false;

        // The settings database's writer; the readers read its file directly.
        QDBusConnection connection = bus();
        if (!startProcess(QStringLiteral("/usr/libexec/dconf-service"), {})
            || !waitForName(connection, QStringLiteral("ca.desrt.dconf")))
            return false;
        // Quiet: no screen lock or blanking while the test waits.
        addSetting(QStringLiteral("org.gnome.desktop.session"), QStringLiteral("idle-delay"), QStringLiteral("uint32 0"));
        addSetting(QStringLiteral("org.gnome.desktop.screensaver"), QStringLiteral("lock-enabled"), QStringLiteral("false"));
        for (const Setting& setting : m_settings) {
            if (!gsettings({QStringLiteral("set"), setting.schema, setting.key, setting.value}))
                return false;
        }
        m_settingsStarted = true;
        return true;
    }

    bool start()
    {
        const auto failed = [this](const char* step) {
            m_failure = QString::fromLatin1(step);
            return false;
        };
        if (!startSettings())
            return failed("the system bus or the settings database did not start");
        QDBusConnection connection = bus();
        QProcess* shell = startProcess(QStringLiteral("gnome-shell"),
                                      {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                                       QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800")});
        if (!shell)
            return failed("gnome-shell did not start");
        const QDeadlineTimer deadline(60000);
        while (!QFile::exists(socketPath())
               || !connection.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.RemoteDesktop"))
               || !connection.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell"))) {
            if (deadline.hasExpired() || shell->state() == QProcess::NotRunning)
                return failed("gnome-shell did not offer its socket and services");
            QThread::msleep(50);
        }
        if (!leaveOverview(connection))
            return failed("gnome-shell did not leave the overview");
        // Notifications reach the shell through a service of its own, which a session starts on
        // the shell's call; this bus starts nothing.
        if (!startProcess(QStringLiteral("gjs"), {QStringLiteral("/usr/share/gnome-shell/org.gnome.Shell.Notifications")})
            || !waitForName(connection, QStringLiteral("org.freedesktop.Notifications")))
            return failed("the shell's notification service did not start");
        if (!startProcess(QStringLiteral("/usr/libexec/gsd-media-keys"), {})
            || !waitForName(connection, QStringLiteral("org.gnome.SettingsDaemon.MediaKeys")))
            return failed("the settings daemon's media keys did not start");
        return true;
    }

    // The input method the shell starts, as on every GNOME desktop: the IBus daemons whose runtime
    // folder is this desktop's. Empty while none runs.
    QList<pid_t> inputMethodDaemons() const
    {
        QList<pid_t> daemons;
        const QByteArray runtime = "XDG_RUNTIME_DIR=" + m_runtime.toLocal8Bit();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number)
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "ibus-daemon")
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtime))
                daemons << pid;
        }
        return daemons;
    }

    // Waits until the shell's input method runs.
    bool waitForInputMethod(int timeoutMs = 30000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (inputMethodDaemons().isEmpty()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Which step of start() failed.
    QString failure() const { return m_failure; }

    void stop()
    {
        QDBusConnection::disconnectFromBus(connectionName());
        // IBus leaves the shell's process group and outlives it: ended first, with its engines.
        if (!m_runtime.isEmpty()) {
            for (const pid_t daemon : inputMethodDaemons()) {
                ::kill(-daemon, SIGTERM);
                ::kill(daemon, SIGTERM);
            }
        }
        // The settings daemon and the shell before the database and the system bus they use.
        // Each in a process group of its own, with whatever it started: a shell killed while busy
        // leaves no child behind holding the test's output open (ctest waits for it to close).
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess& process = *it->process;
            if (it->group <= 0)
                continue;
            if (process.state() != QProcess::NotRunning) {
                ::kill(-it->group, SIGTERM);
                if (!process.waitForFinished(10000)) {
                    process.kill();
                    process.waitForFinished(10000);
                }
            }
            ::kill(-it->group, SIGKILL);
        }
        m_processes.clear();
    }

    // The shell's socket as an absolute path, for a program with a runtime folder of its own.
    QString socketPath() const { return QDir(m_runtime).filePath(QStringLiteral("wayland-0")); }

    // The session bus, for the test's own calls to the shell.
    QDBusConnection bus() const
    {
        return QDBusConnection::connectToBus(m_sessionAddress, connectionName());
    }

    // For programs that are to appear on this desktop as native Wayland clients and to share its
    // settings.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GSETTINGS_BACKEND", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemAddress);
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return environment;
    }

    // The window titles the shell lists, and which one has the keyboard focus (empty when none has).
    QStringList windowTitles(QString* focused = nullptr) const
    {
        QDBusConnection connection = bus();
        // The shell lists windows only for the desktop portal's backends; the test stands in for one.
        if (!connection.interface()->isServiceRegistered(IntrospectAllowedName))
            connection.registerService(IntrospectAllowedName);
        const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("/org/gnome/Shell/Introspect"),
            QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("GetWindows")));
        QStringList titles;
        if (focused)
            focused->clear();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return titles;
        const QDBusArgument windows = reply.arguments().first().value<QDBusArgument>();
        windows.beginMap();
        while (!windows.atEnd()) {
            quint64 id = 0;
            QVariantMap properties;
            windows.beginMapEntry();
            windows >> id >> properties;
            windows.endMapEntry();
            const QString title = properties.value(QStringLiteral("title")).toString();
            titles << title;
            if (focused && properties.value(QStringLiteral("has-focus")).toBool())
                *focused = title;
        }
        windows.endMap();
        return titles;
    }

    // Waits until the window with this title has the keyboard focus.
    bool waitForFocus(const QString& title, int timeoutMs = 20000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        QString focused;
        for (windowTitles(&focused); focused != title; windowTitles(&focused)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    bool gsettings(const QStringList& arguments, QByteArray* out = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("gsettings"), arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    struct Setting
    {
        QString schema;
        QString key;
        QString value;
    };
    inline static const QString IntrospectAllowedName = QStringLiteral("org.freedesktop.impl.portal.desktop.gtk");

    // One per desktop: Qt hands out the connection of a name it already has.
    QString connectionName() const { return QStringLiteral("talvix-gnome-shell-") + m_dir.path(); }

    // Null when it did not start; stopped with the desktop.
    QProcess* startProcess(const QString& program, const QStringList& arguments, bool readOutput = false)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = clientEnvironment();
        // What runs before the shell finds no socket yet; the shell is to make its own.
        if (!QFile::exists(socketPath()) || program == QLatin1String("gnome-shell"))
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            // Gone with the test, also when the test itself is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        if (!readOutput)
            process->setStandardOutputFile(QProcess::nullDevice());
        process->start(program, arguments);
        if (!process->waitForStarted(10000))
            return nullptr;
        const pid_t group = pid_t(process->processId());
        m_processes.push_back({std::move(process), group});
        return m_processes.back().process.get();
    }

    bool startSystemBus()
    {
        QFile config(m_dir.filePath(QStringLiteral("system.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("<busconfig>\n"
                                    "  <type>system</type>\n"
                                    "  <listen>unix:dir=%1</listen>\n"
                                    "  <auth>EXTERNAL</auth>\n"
                                    "  <policy context=\"default\">\n"
                                    "    <allow send_destination=\"*\"/>\n"
                                    "    <allow receive_sender=\"*\"/>\n"
                                    "    <allow own=\"*\"/>\n"
                                    "  </policy>\n"
                                    "</busconfig>\n")
                         .arg(m_dir.path())
                         .toUtf8());
        config.close();
        QProcess* daemon = startProcess(QStringLiteral("dbus-daemon"),
                                        {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                         QStringLiteral("--print-address=1")},
                                        true);
        if (!daemon)
            return false;
        while (!daemon->canReadLine()) {
            if (!daemon->waitForReadyRead(10000))
                return false;
        }
        m_systemAddress = QString::fromUtf8(daemon->readLine().trimmed());
        return !m_systemAddress.isEmpty();
    }

    // The shell ends its start-up in the overview, whose search would take the keys meant for
    // windows: wait for it, then leave it.
    static bool leaveOverview(QDBusConnection& connection)
    {
        const auto overview = [&](bool* active) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive");
            const QDBusMessage reply = connection.call(get, QDBus::Block, 5000);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return false;
            *active = reply.arguments().first().value<QDBusVariant>().variant().toBool();
            return true;
        };
        // Slow under load: software rendering.
        const QDeadlineTimer deadline(90000);
        // Left too early, the start-up would open it again; a start under load may be past it
        // before the first answer, then it is not waited for.
        const QDeadlineTimer seenBy(30000);
        bool active = false;
        bool answered = false;
        // A shell busy drawing in software may let a call time out: asked again until the deadline.
        while (!active && !(answered && seenBy.hasExpired())) {
            if (deadline.hasExpired())
                return false;
            answered = overview(&active) || answered;
            QThread::msleep(50);
        }
        while (active) {
            QDBusMessage set = QDBusMessage::createMethodCall(
                QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            set << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive")
                << QVariant::fromValue(QDBusVariant(false));
            connection.call(set, QDBus::Block, 5000);
            QThread::msleep(200);
            if (deadline.hasExpired())
                return false;
            overview(&active);
        }
        return true;
    }

    static bool waitForName(QDBusConnection& connection, const QString& name)
    {
        const QDeadlineTimer deadline(30000);
        while (!connection.interface()->isServiceRegistered(name)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_sessionAddress;
    QString m_systemAddress;
    std::vector<Setting> m_settings;
    bool m_settingsStarted = false;
    QString m_failure;
    struct Started
    {
        std::unique_ptr<QProcess> process;
        pid_t group;
    };
    std::vector<Started> m_processes;
};

#endif // GNOMESHELLDESKTOP_H
