#include "InstanceClient.h"

#include "TalvixAppService.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
// A scan lasts the configured time-out; a program started by the call first looks for its reader.
constexpr int ScanCallTimeoutMs = 10 * 60 * 1000;
constexpr int CallTimeoutMs = 25000;

QString methodOf(CommandLine::Action action)
{
    switch (action) {
    case CommandLine::Scan:
    case CommandLine::Read:
    case CommandLine::Resend:
        return QStringLiteral("FromCommandLine");
    case CommandLine::ShowSettings:
        return QStringLiteral("ShowSettings");
    case CommandLine::ShowStatus:
        return QStringLiteral("ShowStatus");
    case CommandLine::ShowRecentScans:
        return QStringLiteral("ShowRecentScans");
    case CommandLine::Quit:
        return QStringLiteral("Quit");
    case CommandLine::Activate:
    case CommandLine::History:
    case CommandLine::Presence:
    case CommandLine::PrintAndExit:
        break;
    }
    return QStringLiteral("Activate");
}
} // namespace

bool InstanceClient::failed(const QDBusMessage& reply, Result* result)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // ServiceUnknown: nothing to start the name; NameHasNoOwner: not to be started.
    if (reply.errorName() == QDBusError::errorString(QDBusError::ServiceUnknown)
        || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        result->error = QCoreApplication::translate("InstanceClient", "TalvixApp is not running.");
    else
        result->error = reply.errorMessage();
    return true;
}

InstanceClient::Result InstanceClient::setPresence(const QString& how)
{
    Result result;
    if (!bus.isConnected()) {
        result.error = QCoreApplication::translate("InstanceClient", "No session bus: %1")
                           .arg(bus.lastError().message());
        return result;
    }
    bool on = how == QLatin1String("on");
    if (how == QLatin1String("toggle")) {
        QDBusMessage get = QDBusMessage::createMethodCall(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << TalvixAppService::InterfaceName << QStringLiteral("Presence");
        get.setAutoStartService(false);
        const QDBusMessage now = bus.call(get, QDBus::Block, CallTimeoutMs);
        if (failed(now, &result))
            return result;
        on = !(now.arguments().isEmpty() ? false : now.arguments().first().value<QDBusVariant>().variant().toBool());
    }
    QDBusMessage call = QDBusMessage::createMethodCall(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                                                       TalvixAppService::InterfaceName, QStringLiteral("SetPresence"));
    call << on;
    call.setAutoStartService(false);
    if (failed(bus.call(call, QDBus::Block, CallTimeoutMs), &result))
        return result;
    result.exitCode = 0;
    return result;
}

InstanceClient::InstanceClient(QDBusConnection bus)
    : bus(bus)
{
}

InstanceClient::Result InstanceClient::forward(CommandLine::Action action)
{
    Result result;
    if (!bus.isConnected()) {
        result.error = QCoreApplication::translate("InstanceClient", "No session bus: %1")
                           .arg(bus.lastError().message());
        return result;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                                                       TalvixAppService::InterfaceName, methodOf(action));
    // Scans may take the configured time-out, and a resend the target's time to fetch its paste.
    const bool scan = action == CommandLine::Scan || action == CommandLine::Read || action == CommandLine::Resend;
    if (action == CommandLine::Scan)
        call << QStringLiteral("scan");
    else if (action == CommandLine::Read)
        call << QStringLiteral("read");
    else if (action == CommandLine::Resend)
        call << QStringLiteral("resend");
    // A resend needs a journal the running program has written; scans start the program.
    call.setAutoStartService(action == CommandLine::Scan || action == CommandLine::Read);
    const QDBusMessage reply = bus.call(call, QDBus::Block, scan ? ScanCallTimeoutMs : CallTimeoutMs);
    if (failed(reply, &result))
        return result;
    if (!scan) {
        result.exitCode = 0;
        return result;
    }
    const QList<QVariant> values = reply.arguments();
    if (values.size() != 2) {
        result.error = QCoreApplication::translate("InstanceClient", "TalvixApp gave no result.");
        return result;
    }
    if (values.at(0).toBool()) {
        result.exitCode = 0;
        result.output = values.at(1).toString();
    } else {
        result.error = values.at(1).toString();
    }
    return result;
}
