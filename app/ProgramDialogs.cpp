#include "ProgramDialogs.h"

#include "ConfigDialog.h"
#include "GnomeShortcut.h"
#include "KeyCombinationTrigger.h"
#include "ProgramFiles.h"
#include "QzelTraceModule.h"
#include "QzelZelAboutDialog.h"
#include "ScanController.h"
#include "SettingsFile.h"
#include "StatusWindow.h"
#include "UrlOpener.h"
#include "centerWidget.h"
#include "platform/PlatformInterface.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <utility>

// The texts are the controller's boxes: they keep its translation context.

ProgramDialogs::ProgramDialogs(AppSettings& settings, StatusWindow* window, PlatformInterface* platform,
                               const QString& platformNotice, KeyCombinationTrigger* trigger, uchar hotKeyId,
                               const ScanController* scans, UrlOpener* urlOpener, const QzelTraceModule& trace,
                               AskUser askUser, std::function<bool()> quitting, QObject* parent)
    : QObject(parent)
    , record(settings)
    , window(window)
    , platform(platform)
    , platformNotice(platformNotice)
    , trigger(trigger)
    , hotKeyId(hotKeyId)
    , scans(scans)
    , urlOpener(urlOpener)
    , traceModule(trace)
    , askUser(std::move(askUser))
    , quitting(std::move(quitting))
{
}

ConfigDialog* ProgramDialogs::settingsDialog()
{
    if (configDialog) {
        updateDesktopHint();
        return configDialog;
    }
    configDialog = new ConfigDialog(&record, window);
    centerWidget(configDialog);
    // On GNOME the scan can also sit on a key of GNOME's own; offered, never set up unasked.
    if (GnomeShortcut::isGnomeSession() && GnomeShortcut::isAvailable())
        configDialog->offerGnomeShortcut(GnomeShortcut::scanCommand(QCoreApplication::applicationFilePath()));
    configDialog->setKeySequenceCheck(
        [this](const QKeySequence& sequence) { return trigger->canRegister(sequence); });
    updateDesktopHint();
    return configDialog;
}

void ProgramDialogs::updateDesktopHint()
{
    const QKeyCombination combination = KeyCombinationTrigger::firstCombination(record.keySequence)[0];
    const QString hint = platform->desktopHint(combination.key(), combination.keyboardModifiers());
    configDialog->setDesktopHint(hint.isEmpty() ? platformNotice : hint);
}

bool ProgramDialogs::refusedWhileScanning(const QString& what)
{
    if (!scans->isScanning())
        return false;
    traceModule.trace(1, what + QStringLiteral(" not opened: a scan is running"));
    return true;
}

void ProgramDialogs::closeForScan()
{
    if (aboutDialog)
        aboutDialog->reject();
    if (configDialog)
        configDialog->reject();
}

void ProgramDialogs::about()
{
    if (refusedWhileScanning(QStringLiteral("About")))
        return;
    window->hideFast();
    // Made on first request: its logo picture and widgets would otherwise sit in memory for the
    // whole run of a program that mostly idles in the tray.
    if (!aboutDialog) {
        aboutDialog = new QzelZelAboutDialog(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion(), window);
        centerWidget(aboutDialog);
    }
    aboutDialog->exec();
}

void ProgramDialogs::userManual()
{
    const QString path = ProgramFiles::userManualPath();
    traceModule.trace(1, QStringLiteral("Opening ") + path);
    // A missing manual is caught here: the desktop's handler would report it nowhere.
    if (QFileInfo(path).isFile() && urlOpener->open(QUrl::fromLocalFile(path)))
        return;
    askUser(QMessageBox::Warning, QCoreApplication::translate("TalvixHelper", "User Manual"),
            QCoreApplication::translate("TalvixHelper",
                                        "Could not open User Manual. Please ensure that a PDF reader is installed!"),
            QMessageBox::Ok, QMessageBox::Ok, window);
}

void ProgramDialogs::settings()
{
    if (refusedWhileScanning(QStringLiteral("Settings")))
        return;
    window->hideFast();
    trigger->unregisterKeyCombination(hotKeyId);
    for (;;) {
        if (settingsDialog()->exec() == QDialog::Accepted && !quitting())
            emit accepted();
        if (trigger->registerKeyCombination(hotKeyId, record.keySequence) || quitting())
            break;
        const QMessageBox::StandardButton answer = askUser(
            QMessageBox::Question, QCoreApplication::translate("TalvixHelper", "Error"),
            QCoreApplication::translate("TalvixHelper", "Could not register hotkey ")
                + SettingsFile::keySequenceText(record.keySequence) + QStringLiteral(" .\n")
                + QCoreApplication::translate("TalvixHelper", "Do you want to set an other hotkey to trigger scanning?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, nullptr);
        if (answer != QMessageBox::Yes)
            break;
    }
    emit settingsEnded();
}

void ProgramDialogs::showSettings()
{
    // Asked for again while it is open: the running dialog comes to the front; a second exec()
    // of it would take the hot-key away from the first.
    if (configDialog && configDialog->isVisible()) {
        configDialog->raise();
        configDialog->activateWindow();
        return;
    }
    settings();
}
