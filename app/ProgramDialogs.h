#ifndef PROGRAMDIALOGS_H
#define PROGRAMDIALOGS_H

#include "AppSettings.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ConfigDialog;
class KeyCombinationTrigger;
class PlatformInterface;
class QzelTraceModule;
class QzelZelAboutDialog;
class ScanController;
class StatusWindow;
class UrlOpener;

// The program's own dialogs from the tray's menu: the about box, the user manual, and the settings
// dialog with the hot-key taken back after it. None opens while a scan runs: it would take the
// keystrokes meant for the user's window; a scan that starts closes the one open. The settings
// record, the hot-key and the message boxes stay their owners'; they are asked each time.
// Threading: main thread only. Each dialog and box runs a nested event loop, so any slot of the
// program may be entered while one is open.
class ProgramDialogs : public QObject
{
    Q_OBJECT

public:
    // A message box; the answer is the button pressed.
    using AskUser = std::function<QMessageBox::StandardButton(
        QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, QWidget* parent)>;

    // hotKeyId: the scan hot-key's at trigger; platformNotice: what the user is told about a desktop
    // served only in part; quitting: whether a quit was asked for. trace writes as the controller.
    ProgramDialogs(AppSettings& settings, StatusWindow* window, PlatformInterface* platform,
                   const QString& platformNotice, KeyCombinationTrigger* trigger, uchar hotKeyId,
                   const ScanController* scans, UrlOpener* urlOpener, const QzelTraceModule& trace,
                   AskUser askUser, std::function<bool()> quitting, QObject* parent = nullptr);

    // The settings dialog, made on the first call: its widgets and fonts would otherwise sit in
    // memory for the whole run of a program that mostly idles in the tray.
    ConfigDialog* settingsDialog();

public slots:
    void about();
    void userManual();
    // The settings dialog until the hot-key chosen works or the user gives up.
    void settings();
    // The same as asked for by other programs: a dialog already open comes to the front.
    void showSettings();
    // A scan starts: the dialog open is cancelled.
    void closeForScan();

signals:
    // The user accepted changed settings; they are in the record now.
    void accepted();
    // The settings dialog has ended and the hot-key has been asked for again.
    void settingsEnded();

private:
    bool refusedWhileScanning(const QString& what);
    // The settings dialog's word on who owns the keys here, for the hot-key saved now.
    void updateDesktopHint();

    AppSettings& record;
    StatusWindow* window;
    PlatformInterface* platform;
    const QString& platformNotice;
    KeyCombinationTrigger* trigger;
    uchar hotKeyId;
    const ScanController* scans;
    UrlOpener* urlOpener;
    const QzelTraceModule& traceModule;
    AskUser askUser;
    std::function<bool()> quitting;
    QPointer<QzelZelAboutDialog> aboutDialog;
    ConfigDialog* configDialog = nullptr;
};

#endif // PROGRAMDIALOGS_H
