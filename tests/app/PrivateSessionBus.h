#ifndef PRIVATESESSIONBUS_H
#define PRIVATESESSIONBUS_H

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own, made the process's session bus through DBUS_SESSION_BUS_ADDRESS
// until it ends. Start it before the first use of QDBusConnection::sessionBus(), which keeps the
// address it found first. It starts programs only from the service files in serviceFolder(): the
// machine's own (a notification service, say) would otherwise start when a test wants none.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
        if (m_started) {
            if (m_hadAddress)
                qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
            else
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool start()
    {
        if (!m_folder.isValid() || !QDir().mkpath(serviceFolder()))
            return false;
        QFile config(m_folder.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral(
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <servicedir>%2</servicedir>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n")
                         .arg(m_folder.path(), serviceFolder())
                         .toUtf8());
        config.close();
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000))
                return false;
        }
        m_address = m_daemon.readLine().trimmed();
        m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_started = true;
        return !m_address.isEmpty();
    }

    QString address() const { return QString::fromUtf8(m_address); }
    // Service files (NAME.service) here start their program on a call to their name.
    QString serviceFolder() const { return m_folder.filePath(QStringLiteral("services")); }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QByteArray m_address;
    QByteArray m_savedAddress;
    bool m_hadAddress = false;
    bool m_started = false;
};

#endif // PRIVATESESSIONBUS_H
