#ifndef TALVIXHELPER_H
#define TALVIXHELPER_H

#include "AppSettings.h"
#include "AppState.h"
#include "JournalEntry.h"
#include "KeyCombinationTrigger.h"
#include "QzelTraceModule.h"
#include "TrayStatus.h"
#include "platform/PlatformResult.h"

#include <QMessageBox>
#include <QObject>
#include <QPair>

class ConfigDialog;
class ConnectionSupervisor;
class DesktopNotifier;
class PlatformInterface;
class PresenceMode;
class ProgramDialogs;
class ProgressView;
class QTimer;
class RecentScansWindow;
class ResultOutput;
class ScanController;
class ScanHotKey;
class ScanJournal;
class SettingsStore;
class StatusWindow;
class TrayIconManager;
class UrlOpener;

// The program's controller: keeps the reader connected (through its supervisor), turns the
// hot-key into one scan, has a clear result handed to the focused program or the URL handler
// (ResultOutput), tells every outcome in a tray balloon, and keeps the settings. Its status window,
// dialogs (ProgramDialogs) and tray icon are its own; it is no widget itself.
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
    // Presence mode on or off, whatever [Scan] Mode says, as asked over the bus; false when it
    // could not be switched on, with the reason the user was told.
    bool setPresence(bool on, QString* reason = nullptr);
    // Where every scan's outcome is recorded; null when the settings turn the journal off.
    ScanJournal* scanJournal() const;

signals:
    void aboutToScan();
    // The end of every scan asked for: success with the tag ID once it was handed out, otherwise
    // the reason the user was told.
    void scanFinished(bool success, const QString& textOrReason);
    // The end of resendLast: true and the tag ID sent again, or false and why not.
    void resendFinished(bool success, const QString& idOrReason);
    void stateChanged(AppState state);
    void presenceChanged(bool on);

private slots:
    void show();
    void hideFast();
    void trayClicked();
    void quitRequested();

public slots:
    void hotKeyPressed(uchar id);
    void init();
    // A scan asked for over the bus. While the reader is being tried, a scan waits for the
    // attempt's outcome.
    void startScan();
    // trigger: "hotkey", "cli", "dbus" or "tray", as the journal records it.
    void startScanAs(const QString& trigger);
    // Scans, hands nothing to any window: the ID goes only to scanFinished (and the journal).
    void startRead(const QString& trigger);
    // Hands a journal entry's text out again as the output mode in force does, and records that
    // as a new entry.
    PlatformResult sendAgain(const JournalEntry& entry, const QString& trigger);
    // The journal's newest successful entry sent again; told by resendFinished.
    void resendLast(const QString& trigger);
    // Ends the program from wherever it is: open boxes and dialogs close, a run that has not yet
    // entered its event loop does not enter it. For the tray menu and the session's signals.
    void requestQuit();
    // What other programs and a second start ask for.
    void showSettings();
    void showStatus();
    // The window of the recent scans, made on the first call.
    void showRecentScans();
    // A start from the applications menu: the status window, or the settings without a tray.
    void activate();

private slots:
    void scanResult(bool success, const QString& epc, const QString& reason, const QString& tid = QString());
    void batchResult(const QStringList& epcs, const QString& reason);
    void presenceSwitched(bool on, const QString& reason);
    void scanLost();
    void connected();
    void lostReader();
    void clearResult();
    // The tray's "Send last ID again": the journal's newest successful entry.
    void sendLastAgain();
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
    static QString lostReaderText();
    void tellRefusedAtStart();
    void tellMissingPortAccess(const QString& port);
    // The one place the tray icon and its tooltip are set: from the connection, the hot-key and
    // the scans.
    void updateTrayIcon();
    TrayStatus trayStatus() const;
    // One tag of presence mode, handed out and journalled as a scan of its own.
    QPair<bool, QString> handOutPresent(const QString& epc);
    // trigger as the journal records it.
    bool setPresenceAs(bool on, const QString& trigger, QString* reason = nullptr);
    // The tray's menu and the recent scans window: a refusal is told in a balloon, as nothing else
    // would show it (the menu has closed, the window may have hidden).
    void sendAgainFromTray(const JournalEntry& entry);
    // Without a reader: tells why no scan can run and returns that; empty with a reader.
    QString refusedWithoutReader();
    void scanFor(const QString& trigger, bool print);
    // The scan's result has been handed out (or told): the next one may start.
    void scanEnded(const QPair<bool, QString>& outcome);
    void updateState();

    AppSettings settings;
    bool quitting = false;
    // A scan was asked for while the reader was being tried: it starts (or is refused) once the
    // attempt has ended.
    std::optional<JournalEntry> scanAfterAttempt;
    AppState lastState = AppState::Searching;
    // What the user is told about a desktop served only in part (filled with the platform).
    QString platformNotice;
    bool platformNoticeShown = false;
    // The last tag ID read, for the tooltip.
    QString lastId;
    RecentScansWindow* recentScans = nullptr;
    PlatformInterface* platform;
    StatusWindow* window;
    TrayIconManager* tray;
    // The about box, the user manual and the settings dialog.
    ProgramDialogs* dialogs;
    ProgressView* progressView;
    QTimer* clearTimer;
    ScanController* scanController;
    PresenceMode* presenceMode;
    // What switched presence mode on, for the journal.
    QString presenceTrigger;
    ConnectionSupervisor* supervisor;
    KeyCombinationTrigger* trigger;
    // What the user is told about the scan hot-key.
    ScanHotKey* hotKey;
    SettingsStore* settingsStore;
    UrlOpener* urlOpener;
    // Formats, hands out and journals every result; the journal is its.
    ResultOutput* output;
    // The scan running now, as far as its outcome is known.
    JournalEntry currentScan;
};

#endif // TALVIXHELPER_H
