#ifndef MUTTERDESKTOP_H
#define MUTTERDESKTOP_H

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

// GNOME's compositor of the test's own, headless, with its own runtime folder (mode 0700) and a
// session bus of its own that the test reaches too.
class MutterCompositor
{
public:
    MutterCompositor() = default;
    MutterCompositor(const MutterCompositor&) = delete;
    MutterCompositor& operator=(const MutterCompositor&) = delete;
    ~MutterCompositor() { stop(); }

    bool start()
    {
        if (!m_dir.isValid())
            return false;
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(m_runtime)
            || !QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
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

        m_process.setProcessEnvironment(clientEnvironment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("mutter"), {QStringLiteral("--headless"), QStringLiteral("--wayland"),
                                                   QStringLiteral("--no-x11"), QStringLiteral("--virtual-monitor"),
                                                   QStringLiteral("1280x800")});
        if (!m_process.waitForStarted(10000))
            return false;
        QDBusConnection connection = bus();
        const QDeadlineTimer deadline(30000);
        while (!QFile::exists(QDir(m_runtime).filePath(QStringLiteral("wayland-0")))
               || !connection.interface()->isServiceRegistered(QStringLiteral("org.gnome.Mutter.RemoteDesktop"))) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    void stop()
    {
        QDBusConnection::disconnectFromBus(connectionName());
        for (QProcess* process : {&m_process, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }

    // The compositor's socket as an absolute path, for a program with a runtime folder of its own.
    QString socketPath() const { return QDir(m_runtime).filePath(QStringLiteral("wayland-0")); }

    // The compositor's session bus, for the test's own calls.
    QDBusConnection bus() const { return QDBusConnection::connectToBus(QString::fromUtf8(m_address), connectionName()); }

    // For programs that are to appear on this compositor as native Wayland clients.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = baseEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        return environment;
    }

private:
    // One per compositor: Qt hands out the connection of a name it already has.
    QString connectionName() const { return QStringLiteral("talvix-mutter-") + QString::fromUtf8(m_address); }

    QProcessEnvironment baseEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        // Settings in a file of the test's own, no settings service needed.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        return environment;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QByteArray m_address;
    QProcess m_bus;
    QProcess m_process;
};

#endif // MUTTERDESKTOP_H
