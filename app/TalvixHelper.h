#ifndef TALVIXHELPER_H
#define TALVIXHELPER_H

#include "AppSettings.h"
#include "AppState.h"
#include "KeyCombinationTrigger.h"
#include "QzelTraceModule.h"
#include "SettingsFile.h"

#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QPointer>

class ConfigDialog;
class ConnectionSupervisor;
class DesktopNotifier;
class KeyboardPublisher;
class PlatformInterface;
class PresenceMode;
class ProgressView;
class QTimer;
class QzelZelAboutDialog;
class ScanController;
class SoundPlayer;
class StatusWindow;
class TrayIconManager;
class UrlOpener;

// The program's controller: keeps the reader connected (through its supervisor), turns the
// hot-key into one scan, hands a clear result to the focused program or the URL handler, tells
// every outcome in a tray balloon, and keeps the settings. Its status window, dialogs and tray icon
// are its own; it is no widget itself.
// Threading: main thread only. Message boxes, dialogs and the hand-out of a result run nested
// event loops, so every slot may be entered while another one waits.
class TalvixHelper : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    static constexpr uchar ScanHotKeyId = 1;
    static constexpr int ResultDisplayMs = 2000;
    static constexpr uint ReadThreshold = 10;

    // Without a platform the desktop's own is made.
    explicit TalvixHelper(PlatformInterface* platform = nullptr, QObject* parent = nullptr);
    ~TalvixHelper() override;

    // Registers the scan hot-key from the settings; a refusal is told in a message box. The
    // reader is looked for whatever becomes of the hot-key, and a key another program holds is
    // taken once it lets go.
    void registerTrigger();
    // A quit was asked for; the event loop must not be entered (again).
    bool isQuitting() const;
    StatusWindow* statusWindow() const;
    // The settings dialog, made on the first call: its widgets and fonts would otherwise sit in
    // memory for the whole run of a program that mostly idles in the tray.
    ConfigDialog* settingsDialog();
    // Messages then go to the desktop's notification service whenever no tray shows them.
    void setDesktopNotifier(DesktopNotifier* notifier);
    AppState state() const;
    // From the start of a scan until its result has been handed out, whoever asked for it and
    // whatever the state shows (a hot-key problem outranks Scanning there).
    bool isScanning() const;
    bool isPresenceOn() const;
    // Presence mode on or off, whatever [Scan] Mode says; false when it could not be switched on,
    // with the reason the user was told.
    bool setPresence(bool on, QString* reason = nullptr);

    // "<folder of the program>/doc/EN_UM - TalvixApp - User Manual.pdf" (the build tree), else the
    // installed one in share/doc/talvixapp/ beside the program's lib/talvixapp/; the manual in the
    // user's language before the English one. Where none is, the English one beside the program.
    static QString userManualPath();
    static QString userManualPath(const QString& programDir);
    // "<folder of the program>/sound.wav"
    static QString soundPath();

signals:
    void aboutToScan();
    // The end of every scan asked for: success with the tag ID once it was handed out, otherwise
    // the reason the user was told.
    void scanFinished(bool success, const QString& textOrReason);
    void stateChanged(AppState state);
    void presenceChanged(bool on);

private slots:
    void show();
    void hideFast();
    void trayClicked();
    void aboutRequested();
    void helpRequested();
    void settingsRequested();
    void quitRequested();

public slots:
    void hotKeyPressed(uchar id);
    void hotKeyRegistrationChanged(uchar id, bool registered, KeyCombinationTrigger::Registration before);
    void init();
    void startScan();
    // What the hot-key does in presence mode.
    void togglePresence();
    // Ends the program from wherever it is: open boxes and dialogs close, a run that has not yet
    // entered its event loop does not enter it. For the tray menu and the session's signals.
    void requestQuit();
    // What other programs and a second start ask for.
    void showSettings();
    void showStatus();
    // A start from the applications menu: the status window, or the settings without a tray.
    void activate();

private slots:
    void scanResult(bool success, const QString& epc, const QString& reason);
    void batchResult(const QStringList& epcs, const QString& reason);
    void presenceSwitched(bool on, const QString& reason);
    void scanLost();
    void connected();
    void lostReader();
    void clearResult();
    void readSettings();
    void saveSettings();

protected:
    // Every message box of the program passes here; the answer is the button pressed.
    virtual QMessageBox::StandardButton askUser(QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                QWidget* parent);

private:
    // The desktop backend forced in the settings file, if any.
    static QString forcedPlatformBackend();
    QString hotKeyText() const;
    static QString lostReaderText();
    // The scan hot-key does not work, for a reason the user has been told.
    bool hotKeyProblem() const;
    void tellRefusedAtStart();
    // The settings dialog's word on who owns the keys here, for the hot-key saved now.
    void updateDesktopHint();
    void dumpSettings();
    // A settings file that failed the user: told once, in the trace at once and in a balloon as
    // soon as the event loop runs (the tray's notifier is set after construction).
    enum class SettingsFault { None, Unread, Unwritten };
    void tellSettingsFault(SettingsFault fault, const QString& path);
    // Values of the file that cannot work as written, told the same way, once at start.
    void tellUnusableSettings(const QList<SettingsFile::Unusable>& unusable, const QString& path);
    // english goes into the trace at once, shown into a warning balloon once the event loop runs.
    void warnAtStart(const QString& english, const QString& shown);
    void tellMissingPortAccess(const QString& port);
    // The one place the tray icon is set: from the connection and the hot-key.
    void updateTrayIcon();
    // From start_scan() until the result has been handed out: no dialog of our own may take the
    // keystrokes meant for the user's window.
    bool refusedWhileScanning(const QString& what);
    // Success and the tag ID, or false and what the user was told. Presence mode's stream of tags
    // goes without a success balloon for each.
    QPair<bool, QString> handOut(const QString& epc, bool tellSuccess = true);
    // Success and the IDs one a line, or false and what the user was told.
    QPair<bool, QString> handOutBatch(const QStringList& epcs);
    // Without a reader: tells why no scan can run and returns that; empty with a reader.
    QString refusedWithoutReader();
    void updateState();

    AppSettings settings;
    bool quitting = false;
    AppState lastState = AppState::Searching;
    // What the user is told about a desktop served only in part (filled with the platform).
    QString platformNotice;
    bool platformNoticeShown = false;
    // The first fault of the settings file in this run. Unread: the file still holds what the
    // user set, so it is never written over.
    SettingsFault settingsFault = SettingsFault::None;
    PlatformInterface* platform;
    StatusWindow* window;
    TrayIconManager* tray;
    QPointer<QzelZelAboutDialog> aboutDialog;
    ConfigDialog* configDialog = nullptr;
    ProgressView* progressView;
    QTimer* clearTimer;
    ScanController* scanController;
    PresenceMode* presenceMode;
    ConnectionSupervisor* supervisor;
    KeyCombinationTrigger* trigger;
    KeyboardPublisher* publisher;
    SoundPlayer* sound;
    UrlOpener* urlOpener;
};

#endif // TALVIXHELPER_H
