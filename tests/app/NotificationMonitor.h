#ifndef NOTIFICATIONMONITOR_H
#define NOTIFICATIONMONITOR_H

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// What notification services that keep no history of their own (GNOME's shell) accepted: a
// dbus-monitor on the session bus sees each Notify call and the service's answer to it. Made by
// the bus's own user, which may monitor it.
class NotificationMonitor
{
public:
    ~NotificationMonitor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString& busAddress)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), busAddress,
                         QStringLiteral("type='method_call',interface='org.freedesktop.Notifications',member='Notify'"),
                         QStringLiteral("type='method_return'")});
        // It writes the name it got once it monitors.
        return m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000);
    }

    // The bodies of the notifications the service answered with an ID, oldest first.
    QStringList accepted()
    {
        m_output += m_process.readAllStandardOutput();
        int end;
        while ((end = m_output.indexOf('\n')) >= 0) {
            parse(QString::fromUtf8(m_output.left(end)));
            m_output.remove(0, end + 1);
        }
        return m_accepted;
    }

private:
    void parse(const QString& line)
    {
        static const QRegularExpression header(
            QStringLiteral("^(method call|method return) .*sender=(\\S+) -> destination=(\\S+) serial=(\\d+)"
                           "(?: reply_serial=(\\d+))?"));
        static const QRegularExpression string(QStringLiteral("^\\s+string \"(.*)\"$"));
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch()) {
            m_call.clear();
            m_replyTo.clear();
            m_strings = 0;
            if (match.captured(1) == QLatin1String("method call"))
                m_call = match.captured(2) + QLatin1Char(' ') + match.captured(4);
            else
                m_replyTo = match.captured(3) + QLatin1Char(' ') + match.captured(5);
            return;
        }
        if (!m_call.isEmpty()) {
            // app_name, app_icon, summary, body: the body is the fourth string.
            const QRegularExpressionMatch argument = string.match(line);
            if (argument.hasMatch() && ++m_strings == 4)
                m_pending.insert(m_call, argument.captured(1));
        } else if (!m_replyTo.isEmpty() && line.trimmed().startsWith(QLatin1String("uint32 "))) {
            if (m_pending.contains(m_replyTo))
                m_accepted << m_pending.take(m_replyTo);
        }
    }

    QProcess m_process;
    QByteArray m_output;
    QString m_call;
    QString m_replyTo;
    int m_strings = 0;
    // Notify calls awaiting their answer, by "sender serial".
    QHash<QString, QString> m_pending;
    QStringList m_accepted;
};

#endif // NOTIFICATIONMONITOR_H
