#ifndef NOTIFICATIONSERVICE_H
#define NOTIFICATIONSERVICE_H

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

// A real notification service (dunst) on the current session bus and X display. Its history tells
// what it received once a notification has expired or been closed.
class NotificationService
{
public:
    ~NotificationService()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // bus: where it is to take org.freedesktop.Notifications; environment: the display it shows on
    // (this process's unless given).
    bool start(QDBusConnection bus, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_bus = bus;
        // Expiry also while nobody touches the (virtual) keyboard or mouse.
        QFile config(m_folder.filePath(QStringLiteral("dunstrc")));
        if (!config.open(QIODevice::WriteOnly) || config.write("[global]\n    idle_threshold = 0\n") < 0)
            return false;
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config.fileName()});
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        while (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Notifications that have ended, newest first; keys as dunst names them (summary, body, appname,
    // timeout in microseconds, ...).
    QList<QVariantMap> history() const
    {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationListHistory")));
        QList<QVariantMap> entries;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return entries;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            entries << entry;
        }
        list.endArray();
        return entries;
    }

    // Closes what is shown, as a click would: it moves to the history.
    bool closeAll()
    {
        return m_bus
                   .call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.dunstproject.cmd0"),
                                                        QStringLiteral("NotificationCloseAll")))
                   .type()
            == QDBusMessage::ReplyMessage;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QDBusConnection m_bus{QStringLiteral("none")};
};

#endif // NOTIFICATIONSERVICE_H
