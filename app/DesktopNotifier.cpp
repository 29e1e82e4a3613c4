#include "DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

const QString DesktopNotifier::ServiceName = QStringLiteral("org.freedesktop.Notifications");

namespace {
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// Calls to the service answer at once; a hung one must not hold up the program.
constexpr int CallTimeoutMs = 2000;

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(DesktopNotifier::ServiceName, NotificationsPath,
                                          DesktopNotifier::ServiceName, method);
}
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus(bus)
{
}

bool DesktopNotifier::isServiceAvailable() const
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* daemon = bus.interface();
    if (daemon->isServiceRegistered(ServiceName))
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(ServiceName);
}

bool DesktopNotifier::serviceTakesMarkup()
{
    if (bodyMarkup < 0) {
        const QDBusReply<QStringList> capabilities =
            bus.call(notificationsCall(QStringLiteral("GetCapabilities")), QDBus::Block, CallTimeoutMs);
        if (!capabilities.isValid())
            return true; // Unknown: escaping is harmless for plain text.
        bodyMarkup = capabilities.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
    }
    return bodyMarkup == 1;
}

DesktopNotifier::Result DesktopNotifier::notify(const QString& title, const QString& text, int icon,
                                                int milliseconds)
{
    Result result;
    if (!bus.isConnected()) {
        result.reason = QStringLiteral("no session bus");
        return result;
    }
    // A tag ID with prefix and suffix may hold '<' or '&': shown as typed, never read as markup.
    const QString body = serviceTakesMarkup() ? text.toHtmlEscaped() : text;
    QString iconName;
    uchar urgency = 1;
    switch (icon) {
    case 1:
        iconName = QStringLiteral("dialog-information");
        urgency = 0;
        break;
    case 2:
        iconName = QStringLiteral("dialog-warning");
        break;
    case 3:
        // Urgency stays normal: a critical notification would stay until clicked away, not for
        // the time the message is meant to last.
        iconName = QStringLiteral("dialog-error");
        break;
    default:
        break;
    }
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(urgency)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("talvixapp")}};

    QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
    call << QCoreApplication::applicationName() << lastId << iconName << title << body << QStringList()
         << hints << qint32(milliseconds);
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (!reply.isValid()) {
        result.reason = reply.error().message();
        return result;
    }
    lastId = reply.value();
    result.shown = true;
    result.id = lastId;
    return result;
}
