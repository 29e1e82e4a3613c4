#ifndef TALVIXHELPER_H
#define TALVIXHELPER_H

#include "AppSettings.h"
#include "AppState.h"
#include "QzelTraceModule.h"

#include <QMessageBox>
#include <QWidget>

class ConfigDialog;
class DesktopNotifier;
class KeyboardPublisher;
class KeyCombinationTrigger;
class PlatformInterface;
class ProgressView;
class QSoundEffect;
class QTimer;
class QzelZelAboutDialog;
class ScanController;
class TrayIconManager;

namespace Ui {
class TalvixHelper;
}

// The program's controller and its small status window: connects the reader (retrying every
// second), turns the hot-key into one scan, hands a clear result to the focused program or the
// URL handler, tells every outcome in a tray balloon, and keeps the settings.
class TalvixHelper : public QWidget, public QzelTraceModule
{
    Q_OBJECT

public:
    static constexpr uchar ScanHotKeyId = 1;
    static constexpr int InitRetryMs = 1000;
    static constexpr int HideDelayMs = 3000;
    static constexpr int ResultDisplayMs = 2000;
    static constexpr uint ReadThreshold = 10;

    // Without a platform the desktop's own is made (X11).
    explicit TalvixHelper(PlatformInterface* platform = nullptr, QWidget* parent = nullptr);
    ~TalvixHelper() override;

    // Registers the scan hot-key from the settings; a refusal is told in a message box and leaves
    // the program without hot-key until it is set again in the settings dialog.
    void registerTrigger();

    // "<folder of the program>/doc/EN_UM - TalvixApp - User Manual.pdf"
    static QString userManualPath();
    // "<folder of the program>/sound.wav"
    static QString soundPath();

    // Messages then go to the desktop's notification service whenever no tray shows them.
    void setDesktopNotifier(DesktopNotifier* notifier);
    AppState state() const;

signals:
    void aboutToScan();
    // The end of every scan asked for: success with the tag ID once it was handed out, otherwise
    // the reason the user was told.
    void scanFinished(bool success, const QString& textOrReason);
    void stateChanged(AppState state);

private slots:
    void show();
    void hideSlowly();
    void hideFast();
    void trayClicked();
    void aboutRequested();
    void helpRequested();
    void settingsRequested();
    void quitRequested();

public slots:
    void hotKeyPressed(uchar id);
    void init();
    void startScan();
    // What other programs and a second start ask for.
    void showSettings();
    void showStatus();
    // A start from the applications menu: the status window, or the settings without a tray.
    void activate();
    void quit();

private slots:
    void scanResult(bool success, const QString& epc);
    void lostReader();
    void clearResult();
    void readSettings();
    void saveSettings();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Every message box of the program passes here; the answer is the button pressed.
    virtual QMessageBox::StandardButton askUser(QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton,
                                                QWidget* parent);

private:
    QString hotKeyText() const;
    void dumpSettings();
    void tellMissingPortAccess();
    void prepareSound();
    void updateState();

    AppSettings settings;
    Ui::TalvixHelper* ui;
    bool hotKeyFailed = false;
    bool readerConnected = false;
    // The missing serial port permission was told; again only after a connection.
    bool accessHintShown = false;
    bool fading = false;
    // A result is being handed out; the output waits with events running, and a second scan
    // started meanwhile would mix its ID into this one's.
    bool handingOut = false;
    // A scan was started and its result has not come yet.
    bool scanRunning = false;
    AppState lastState = AppState::Searching;
    PlatformInterface* platform;
    TrayIconManager* tray;
    QzelZelAboutDialog* aboutDialog = nullptr;
    ConfigDialog* configDialog;
    ProgressView* progressView;
    QTimer* hideTimer;
    QTimer* clearTimer;
    ScanController* scanController;
    KeyCombinationTrigger* trigger;
    KeyboardPublisher* publisher;
    QSoundEffect* sound = nullptr;
};

#endif // TALVIXHELPER_H
