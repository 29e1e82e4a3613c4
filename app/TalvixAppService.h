#ifndef TALVIXAPPSERVICE_H
#define TALVIXAPPSERVICE_H

#include "AppState.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The program on the session bus: takes the well-known name, so that a second start finds the first,
// and exports the object through which that start (and any script) scans, opens the settings or the
// status window and quits. Knows nothing of the controller: it asks through signals and hears the
// outcome through slots. The bus methods are those of the adaptor generated from the interface's
// XML; QtDBus hands their call's context to this object, so that Scan can answer only when its scan
// has ended.
// Threading: main thread only; QtDBus delivers the calls there.
class TalvixAppService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(QString State READ state)
    Q_PROPERTY(bool Presence READ presence)

public:
    static const QString ServiceName;
    static const QString ObjectPath;
    static const QString InterfaceName;

    enum class Registration { Registered, NameTaken, NoBus, Failed };
    struct Result
    {
        Registration registration = Registration::Failed;
        // For anything but Registered: why, for the trace.
        QString reason;
    };

    explicit TalvixAppService(QObject* parent = nullptr);
    ~TalvixAppService() override;

    // Exports the object and takes the name on this bus. A name already owned is not queued for:
    // its owner is the instance to hand over to.
    Result registerOn(QDBusConnection connection);

    // Asked by Scan whether the controller runs a scan, whoever started it; without it only a
    // Scan call still waiting for its answer counts.
    void setScanQuery(std::function<bool()> isScanning);

    QString state() const;
    bool presence() const;

    // Carries out SetPresence: true when presence mode is as asked, else false and why.
    void setPresenceControl(std::function<bool(bool on, QString* reason)> control);
    static const QString FailedError;

    // Bus methods (called by the adaptor).
    bool Scan(QString& textOrReason);
    // As Scan, but the ID goes only to the caller.
    bool Read(QString& textOrReason);
    // The newest successful scan's text handed out again; true and its ID, or false and why.
    bool Resend(QString& textOrReason);
    // The newest entries of the journal file, newest first, each with the fields of --history --json.
    QList<QVariantMap> History(int limit);
    // Scan, Read or Resend ("scan", "read", "resend") for the command line, recorded as started there.
    bool FromCommandLine(const QString& option, QString& textOrReason);
    void SetPresence(bool on);
    void ShowSettings();
    void ShowStatus();
    void ShowRecentScans();
    void Activate();
    void Quit();

public slots:
    // The controller takes requests from now on; those that came before (a call that started the
    // program through the bus arrives before its first look for the reader) are carried out now.
    void start();
    // The controller's scan has ended, whoever started it; answers a waiting Scan call.
    void finishScan(bool success, const QString& textOrReason);
    // The controller's answer to resendRequested.
    void finishResend(bool success, const QString& textOrReason);
    void setState(AppState state);
    void setPresence(bool on);

signals:
    // trigger: "dbus" or "cli"; print: the ID is not handed to any window.
    void scanRequested(const QString& trigger, bool print);
    void resendRequested(const QString& trigger);
    void settingsRequested();
    void statusRequested();
    void recentScansRequested();
    void activateRequested();
    void quitRequested();
    // Relayed to the bus by the adaptor.
    void ScanFinished(bool success, const QString& textOrReason);

private:
    void runOrHold(const std::function<void()>& request);
    bool requestScan(const QString& trigger, bool print, QString& textOrReason);
    void startScan(const QString& trigger, bool print);
    bool requestResend(const QString& trigger, QString& textOrReason);
    QDBusMessage takeCall();
    void replyToScan(bool success, const QString& textOrReason);
    void tellChanged(const QString& property, const QVariant& value);

    QDBusConnection connection;
    AppState currentState = AppState::Searching;
    bool presenceOn = false;
    std::function<bool(bool, QString*)> presenceControl;
    // The Scan call waiting for its scan's end; type Invalid when none waits.
    QDBusMessage pendingScan;
    // A Scan call has been taken and not yet answered (also while it is held before start()).
    bool scanCallRunning = false;
    std::function<bool()> scanRunning;
    // A scan that ends while Scan() is still asking for it (no reader, say) is answered in the call.
    bool askingForScan = false;
    bool started = false;
    QList<std::function<void()>> heldRequests;
    std::optional<QPair<bool, QString>> immediateResult;
    // The Resend call waiting for its answer; type Invalid when none waits.
    QDBusMessage pendingResend;
    bool resendRunning = false;
    std::optional<QPair<bool, QString>> immediateResend;
};

#endif // TALVIXAPPSERVICE_H
