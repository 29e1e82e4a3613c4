#include "TalvixAppService.h"

#include "CommandLine.h"
#include "JournalFormat.h"
#include "QzelTraceModule.h"
#include "ScanJournal.h"
#include "talvixappadaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QVariantMap>

#include <utility>

const QString TalvixAppService::ServiceName = QStringLiteral("example.zelmont.TalvixApp");
const QString TalvixAppService::ObjectPath = QStringLiteral("/example/zelmont/TalvixApp");
const QString TalvixAppService::InterfaceName = QStringLiteral("example.zelmont.TalvixApp");
const QString TalvixAppService::FailedError = QStringLiteral("example.zelmont.TalvixApp.Error.Failed");

TalvixAppService::TalvixAppService(QObject* parent)
    : QObject(parent)
    , connection(QStringLiteral("none"))
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
    new TalvixAppAdaptor(this);
}

TalvixAppService::~TalvixAppService()
{
    if (pendingScan.type() != QDBusMessage::InvalidMessage)
        replyToScan(false, tr("TalvixApp has ended."));
    if (pendingResend.type() != QDBusMessage::InvalidMessage)
        finishResend(false, tr("TalvixApp has ended."));
}

TalvixAppService::Result TalvixAppService::registerOn(QDBusConnection bus)
{
    Result result;
    if (!bus.isConnected()) {
        result.registration = Registration::NoBus;
        result.reason = bus.lastError().message();
        return result;
    }
    connection = bus;
    if (!connection.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors)) {
        result.reason = QStringLiteral("the object path ") + ObjectPath + QStringLiteral(" is taken");
        return result;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection.interface()->registerService(ServiceName, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        result.registration = Registration::Registered;
        return result;
    }
    connection.unregisterObject(ObjectPath);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        result.registration = Registration::NameTaken;
        result.reason = ServiceName + QStringLiteral(" is owned by another process");
    } else {
        result.reason = reply.error().message();
    }
    return result;
}

void TalvixAppService::setScanQuery(std::function<bool()> isScanning)
{
    scanRunning = std::move(isScanning);
}

QString TalvixAppService::state() const
{
    return appStateName(currentState);
}

bool TalvixAppService::presence() const
{
    return presenceOn;
}

void TalvixAppService::setPresenceControl(std::function<bool(bool, QString*)> control)
{
    presenceControl = std::move(control);
}

void TalvixAppService::SetPresence(bool on)
{
    QString reason;
    // Before start() the reader has not even been looked for.
    const bool done = started && presenceControl ? presenceControl(on, &reason) : false;
    if (done || !calledFromDBus())
        return;
    if (reason.isEmpty())
        reason = tr("Presence mode could not be switched on.");
    sendErrorReply(FailedError, reason);
}

bool TalvixAppService::Scan(QString& textOrReason)
{
    return requestScan(QStringLiteral("dbus"), false, textOrReason);
}

bool TalvixAppService::Read(QString& textOrReason)
{
    return requestScan(QStringLiteral("dbus"), true, textOrReason);
}

bool TalvixAppService::Resend(QString& textOrReason)
{
    return requestResend(QStringLiteral("dbus"), textOrReason);
}

bool TalvixAppService::FromCommandLine(const QString& option, QString& textOrReason)
{
    if (option == QLatin1String("scan"))
        return requestScan(QStringLiteral("cli"), false, textOrReason);
    if (option == QLatin1String("read"))
        return requestScan(QStringLiteral("cli"), true, textOrReason);
    if (option == QLatin1String("resend"))
        return requestResend(QStringLiteral("cli"), textOrReason);
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such option: ") + option);
    return false;
}

QList<QVariantMap> TalvixAppService::History(int limit)
{
    // The file as --history reads it, whether the controller's journal is on or not.
    const ScanJournal journal(ScanJournal::defaultPath(), ScanJournal::Access::ReadOnly);
    QList<QVariantMap> entries;
    for (const JournalEntry& entry : journal.latest(limit > 0 ? limit : CommandLine::DefaultHistoryLimit))
        entries.append(JournalFormat::fields(entry));
    return entries;
}

bool TalvixAppService::requestScan(const QString& trigger, bool print, QString& textOrReason)
{
    // Refused, not queued: the caller would otherwise get the ID of a scan it did not start. The
    // state is no guide: a hot-key problem is shown in place of Scanning.
    if (scanCallRunning || (scanRunning && scanRunning())) {
        textOrReason = tr("A scan is already running.");
        return false;
    }
    scanCallRunning = true;
    if (!started) {
        if (calledFromDBus())
            pendingScan = takeCall();
        heldRequests.append([this, trigger, print] { startScan(trigger, print); });
        return false;
    }
    startScan(trigger, print);
    if (immediateResult) {
        const auto [success, text] = *std::exchange(immediateResult, std::nullopt);
        scanCallRunning = false;
        textOrReason = text;
        return success;
    }
    if (calledFromDBus())
        pendingScan = takeCall();
    else
        scanCallRunning = false;
    return false;
}

// Answered by finishResend, at once or after the hand-out's own wait for the target.
bool TalvixAppService::requestResend(const QString& trigger, QString& textOrReason)
{
    if (resendRunning) {
        textOrReason = tr("The last ID is being sent again already.");
        return false;
    }
    if (!started) {
        textOrReason = tr("TalvixApp is still starting.");
        return false;
    }
    resendRunning = true;
    if (calledFromDBus())
        pendingResend = takeCall();
    immediateResend.reset();
    emit resendRequested(trigger);
    resendRunning = false;
    if (immediateResend && pendingResend.type() == QDBusMessage::InvalidMessage) {
        const auto [success, text] = *std::exchange(immediateResend, std::nullopt);
        textOrReason = text;
        return success;
    }
    return false;
}

void TalvixAppService::finishResend(bool success, const QString& textOrReason)
{
    if (pendingResend.type() != QDBusMessage::InvalidMessage) {
        connection.send(pendingResend.createReply({success, textOrReason}));
        pendingResend = QDBusMessage();
        return;
    }
    if (resendRunning)
        immediateResend = qMakePair(success, textOrReason);
}

// The call being delivered, its reply left to replyToScan().
QDBusMessage TalvixAppService::takeCall()
{
    setDelayedReply(true);
    return message();
}

void TalvixAppService::startScan(const QString& trigger, bool print)
{
    askingForScan = true;
    immediateResult.reset();
    emit scanRequested(trigger, print);
    askingForScan = false;
    // Held until now: the answer goes out as soon as it is known.
    if (immediateResult && pendingScan.type() != QDBusMessage::InvalidMessage) {
        replyToScan(immediateResult->first, immediateResult->second);
        immediateResult.reset();
    }
}

void TalvixAppService::start()
{
    started = true;
    const QList<std::function<void()>> requests = std::exchange(heldRequests, {});
    for (const auto& request : requests)
        request();
}

// Carried out after the call's answer has gone: the settings dialog runs modally, and the caller
// (a second start) should not wait for the user to close it.
void TalvixAppService::runOrHold(const std::function<void()>& request)
{
    if (started)
        QMetaObject::invokeMethod(this, request, Qt::QueuedConnection);
    else
        heldRequests.append(request);
}

void TalvixAppService::ShowSettings()
{
    runOrHold([this] { emit settingsRequested(); });
}

void TalvixAppService::ShowStatus()
{
    runOrHold([this] { emit statusRequested(); });
}

void TalvixAppService::ShowRecentScans()
{
    runOrHold([this] { emit recentScansRequested(); });
}

void TalvixAppService::Activate()
{
    runOrHold([this] { emit activateRequested(); });
}

void TalvixAppService::Quit()
{
    runOrHold([this] { emit quitRequested(); });
}

void TalvixAppService::finishScan(bool success, const QString& textOrReason)
{
    emit ScanFinished(success, textOrReason);
    if (askingForScan)
        immediateResult = qMakePair(success, textOrReason);
    else if (pendingScan.type() != QDBusMessage::InvalidMessage)
        replyToScan(success, textOrReason);
}

void TalvixAppService::replyToScan(bool success, const QString& textOrReason)
{
    connection.send(pendingScan.createReply({success, textOrReason}));
    pendingScan = QDBusMessage();
    scanCallRunning = false;
}

void TalvixAppService::setState(AppState state)
{
    if (state == currentState)
        return;
    currentState = state;
    tellChanged(QStringLiteral("State"), appStateName(state));
}

void TalvixAppService::setPresence(bool on)
{
    if (on == presenceOn)
        return;
    presenceOn = on;
    tellChanged(QStringLiteral("Presence"), on);
}

void TalvixAppService::tellChanged(const QString& property, const QVariant& value)
{
    if (!connection.isConnected())
        return;
    QDBusMessage changed = QDBusMessage::createSignal(
        ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << InterfaceName << QVariantMap{{property, value}} << QStringList();
    connection.send(changed);
}
