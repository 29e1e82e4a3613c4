#include "TalvixHelper.h"

#include "ConnectionSupervisor.h"
#include "KeyCombinationTrigger.h"
#include "PresenceMode.h"
#include "ProgramDialogs.h"
#include "ProgramFiles.h"
#include "ProgressView.h"
#include "RecentScansWindow.h"
#include "ResultOutput.h"
#include "ScanController.h"
#include "ScanHotKey.h"
#include "ScanJournal.h"
#include "SettingsStore.h"
#include "StatusWindow.h"
#include "TagTemplate.h"
#include "TrayIconManager.h"
#include "UrlOpener.h"
#include "platform/PlatformFactory.h"
#include "platform/PlatformInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

namespace {
// Balloon icons, as QSystemTrayIcon::MessageIcon.
constexpr int Information = 1;
constexpr int Warning = 2;
} // namespace

TalvixHelper::TalvixHelper(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("TalvixHelper"))
    , platform(platform ? platform : PlatformFactory::create(this, SettingsStore::forcedPlatformBackend(), &platformNotice))
    , window(new StatusWindow(this->platform))
{
    tray = new TrayIconManager(window);

    progressView = new ProgressView(this->platform, this);

    connect(tray, &TrayIconManager::trayClicked, this, &TalvixHelper::trayClicked);
    connect(tray, &TrayIconManager::quitRequested, this, &TalvixHelper::quitRequested);
    connect(tray, &TrayIconManager::scanRequested, this, [this] { startScanAs(QStringLiteral("tray")); });
    // Once the menu has closed: its keyboard grab would catch the keys sent.
    connect(tray, &TrayIconManager::resendRequested, this, &TalvixHelper::sendLastAgain, Qt::QueuedConnection);
    connect(tray, &TrayIconManager::recentScansRequested, this, &TalvixHelper::showRecentScans);
    connect(tray, &TrayIconManager::presenceRequested, this,
            [this](bool on) { setPresenceAs(on, QStringLiteral("tray")); }, Qt::QueuedConnection);
    connect(this, &TalvixHelper::presenceChanged, tray, &TrayIconManager::setPresenceChecked);
    connect(this, &TalvixHelper::scanFinished, this, [this](bool success, const QString& idOrReason) {
        if (!success)
            return;
        lastId = idOrReason;
        updateTrayIcon();
    });

    clearTimer = new QTimer(this);
    clearTimer->setSingleShot(true);
    clearTimer->setInterval(ResultDisplayMs);
    connect(clearTimer, &QTimer::timeout, this, &TalvixHelper::clearResult);

    scanController = new ScanController(ReadThreshold, this);
    connect(scanController, &ScanController::scanResult, this, &TalvixHelper::scanResult,
            Qt::QueuedConnection);
    connect(scanController, &ScanController::scanLost, this, &TalvixHelper::scanLost);
    connect(scanController, &ScanController::batchResult, this, &TalvixHelper::batchResult,
            Qt::QueuedConnection);

    supervisor = new ConnectionSupervisor(scanController, [this] { return settings.attenuation; }, this);
    connect(supervisor, &ConnectionSupervisor::connected, this, &TalvixHelper::connected);
    connect(supervisor, &ConnectionSupervisor::lostReader, this, &TalvixHelper::lostReader);
    connect(supervisor, &ConnectionSupervisor::accessDenied, this, &TalvixHelper::tellMissingPortAccess);
    connect(supervisor, &ConnectionSupervisor::stateChanged, this, &TalvixHelper::updateTrayIcon);
    connect(supervisor, &ConnectionSupervisor::stateChanged, this, [this](ConnectionSupervisor::State now) {
        if (now == ConnectionSupervisor::Connecting || !scanAfterAttempt)
            return;
        const JournalEntry waiting = *std::exchange(scanAfterAttempt, std::nullopt);
        // Queued: after the connection has been told. The status window it shows would stand
        // over the user's window, as a hot-key hides it.
        QMetaObject::invokeMethod(this, [this, waiting] {
            if (window->isVisible())
                window->hide();
            scanFor(waiting.trigger, waiting.mode == QLatin1String("print"));
        }, Qt::QueuedConnection);
    });

    trigger = new KeyCombinationTrigger(this->platform, this);
    connect(trigger, &KeyCombinationTrigger::keyCombinationPressed, this, &TalvixHelper::hotKeyPressed);
    hotKey = new ScanHotKey(trigger, ScanHotKeyId, settings, tray, *this, this);
    connect(hotKey, &ScanHotKey::changed, this, &TalvixHelper::updateTrayIcon);
    connect(hotKey, &ScanHotKey::refusedAtStart, this, &TalvixHelper::tellRefusedAtStart);
    // The sound is loaded with the first scan; a missing file is worth knowing at start already.
    if (!QFileInfo::exists(ProgramFiles::soundPath()))
        warning(QStringLiteral("No sound file at ") + ProgramFiles::soundPath());
    urlOpener = new UrlOpener(this);
    dialogs = new ProgramDialogs(
        settings, window, this->platform, platformNotice, trigger, ScanHotKeyId, scanController, urlOpener, *this,
        [this](QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
               QMessageBox::StandardButton defaultButton,
               QWidget* parent) { return askUser(icon, title, text, buttons, defaultButton, parent); },
        [this] { return quitting; }, this);
    connect(tray, &TrayIconManager::aboutRequested, dialogs, &ProgramDialogs::about);
    connect(tray, &TrayIconManager::helpRequested, dialogs, &ProgramDialogs::userManual);
    connect(tray, &TrayIconManager::settingsRequested, dialogs, &ProgramDialogs::settings);
    connect(this, &TalvixHelper::aboutToScan, dialogs, &ProgramDialogs::closeForScan);
    connect(dialogs, &ProgramDialogs::accepted, this, [this] {
        saveSettings();
        scanController->setRules(settings.scan);
        window->setHotKey(settings.keySequence);
    });
    connect(dialogs, &ProgramDialogs::settingsEnded, this, &TalvixHelper::updateTrayIcon);
    presenceMode = new PresenceMode(scanController, this->platform,
                                    [this](const QString& epc) { return handOutPresent(epc); }, this);
    connect(presenceMode, &PresenceMode::switched, this, &TalvixHelper::presenceSwitched);

    settingsStore = new SettingsStore(*this, this);
    connect(settingsStore, &SettingsStore::warnUser, this,
            [this](const QString& text) { tray->showMessage(tr("Warning"), text, Warning, 10000); });
    readSettings();
    output = new ResultOutput(settings, this->platform, scanController, tray, urlOpener, this);
    if (ScanJournal* journal = output->journal()) {
        if (const std::optional<JournalEntry> last = journal->lastSuccess())
            lastId = last->id;
    }
    tray->setStatus(trayStatus());
}

// The window has to go here, not later: the settings dialog is its child and holds a pointer to
// settings, a member that is destroyed as soon as this body has ended.
TalvixHelper::~TalvixHelper()
{
    saveSettings();
    // The dialogs and the tray icon with its menu hang off the window.
    delete window;
}

StatusWindow* TalvixHelper::statusWindow() const
{
    return window;
}

ConfigDialog* TalvixHelper::settingsDialog()
{
    return dialogs->settingsDialog();
}

void TalvixHelper::setDesktopNotifier(DesktopNotifier* notifier)
{
    tray->setDesktopNotifier(notifier);
}

AppState TalvixHelper::state() const
{
    if (hotKey->isProblem())
        return AppState::HotKeyProblem;
    if (!supervisor->isConnected())
        return AppState::Searching;
    if (scanController->isScanning())
        return AppState::Scanning;
    return AppState::Ready;
}

void TalvixHelper::updateState()
{
    const AppState now = state();
    if (now == lastState)
        return;
    // Stored before the signal goes out, so that a slot which leads back here compares with the
    // new state and does not cause the same signal again. As lastState begins as Searching, a
    // program that starts out searching emits nothing.
    lastState = now;
    emit stateChanged(now);
}

bool TalvixHelper::isScanning() const
{
    return scanController->isScanning();
}

bool TalvixHelper::isPresenceOn() const
{
    return presenceMode->isOn();
}

ScanJournal* TalvixHelper::scanJournal() const
{
    return output->journal();
}

bool TalvixHelper::isQuitting() const
{
    return quitting;
}

QMessageBox::StandardButton TalvixHelper::askUser(QMessageBox::Icon icon, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  QWidget* parent)
{
    // After requestQuit() a new box would open a fresh nested loop and hold up the end of the
    // program. Callers get NoButton instead and must take it as a refusal, as settingsRequested()
    // does by accepting only Yes.
    if (quitting)
        return QMessageBox::NoButton;
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void TalvixHelper::registerTrigger()
{
    if (trigger->registerKeyCombination(ScanHotKeyId, settings.keySequence))
        return;
    updateTrayIcon();
    tellRefusedAtStart();
}

void TalvixHelper::tellRefusedAtStart()
{
    askUser(QMessageBox::Warning, tr("Error"),
            tr("Could not register hotkey ") + hotKey->text() + QStringLiteral(" .\n")
                + tr("Please set an other hotkey to trigger scanning."),
            QMessageBox::Ok, QMessageBox::Ok, window);
}

void TalvixHelper::updateTrayIcon()
{
    if (hotKey->isProblem())
        tray->setIconState(TrayIconManager::IconHotKeyProblem);
    else if (supervisor->isConnected() && presenceMode->isOn())
        tray->setIconState(TrayIconManager::IconPresence);
    else if (supervisor->isConnected())
        tray->setIconState(TrayIconManager::IconNormal);
    else
        tray->setIconState(TrayIconManager::IconNoReader);
    tray->setStatus(trayStatus());
    updateState();
}

TrayStatus TalvixHelper::trayStatus() const
{
    TrayStatus status;
    if (supervisor->isConnected()) {
        status.reader = TrayStatus::Reader::Connected;
        status.port = scanController->readerPort();
    } else if (supervisor->state() == ConnectionSupervisor::AccessDenied) {
        status.reader = TrayStatus::Reader::AccessDenied;
        status.port = scanController->accessDeniedPort();
    }
    status.hotKey = hotKey->text();
    status.hotKeyProblem = hotKey->problemText();
    status.lastId = lastId;
    return status;
}

// --- Status window -------------------------------------------------------------------------------

void TalvixHelper::show()
{
    window->show();
}

void TalvixHelper::hideFast()
{
    window->hideFast();
}

// --- Tray menu -----------------------------------------------------------------------------------

void TalvixHelper::trayClicked()
{
    show();
}

void TalvixHelper::quitRequested()
{
    hideFast();
    requestQuit();
}

void TalvixHelper::showSettings()
{
    dialogs->showSettings();
}

void TalvixHelper::showStatus()
{
    show();
}

void TalvixHelper::showRecentScans()
{
    if (!recentScans) {
        recentScans = new RecentScansWindow(output->journal(), platform, window);
        connect(this, &TalvixHelper::aboutToScan, recentScans, &RecentScansWindow::giveFocusBack);
        connect(recentScans, &RecentScansWindow::sendRequested, this, &TalvixHelper::sendAgainFromTray);
    }
    recentScans->open();
}

void TalvixHelper::sendLastAgain()
{
    ScanJournal* journal = output->journal();
    const std::optional<JournalEntry> last = journal ? journal->lastSuccess() : std::nullopt;
    if (!last) {
        tray->showMessage(tr("Warning"), tr("There is no ID to send again."), Warning, 2000);
        return;
    }
    if (recentScans && !recentScans->giveFocusBack())
        return;
    sendAgainFromTray(*last);
}

void TalvixHelper::sendAgainFromTray(const JournalEntry& entry)
{
    const QString refused = output->refusal(entry);
    if (!refused.isEmpty()) {
        tray->showMessage(tr("Warning"), refused, Warning, 2000);
        return;
    }
    sendAgain(entry, QStringLiteral("tray"));
}

void TalvixHelper::activate()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        show();
    else
        showSettings();
}

void TalvixHelper::requestQuit()
{
    // Set before exit(), because the nested loops that end then resume their callers: the settings
    // loop must see it to stop, and askUser() must open no further box.
    quitting = true;
    // Unlike quit(), exit() also acts before the event loop runs (a start-up message box), and it
    // ends every nested loop: boxes, dialogs and the wait for a paste return at once.
    QCoreApplication::exit(0);
}

// --- Reader and scan -----------------------------------------------------------------------------

void TalvixHelper::init()
{
    // A desktop that is served only in part: said once, at the first start-up step.
    if (!platformNotice.isEmpty() && !platformNoticeShown) {
        tray->showMessage(tr("Warning"), platformNotice, Warning, 10000);
        // Kept for the settings dialog, made when the user first opens it.
        platformNoticeShown = true;
    }
    // The reader is looked for whatever became of the hot-key: --scan, the bus and the tray scan
    // without it.
    supervisor->start();
}

void TalvixHelper::connected()
{
    updateTrayIcon();
    tray->showMessage(tr("Information"),
                      tr("Reader detected and connected.\nApplication can now be used."), Information,
                      2000);
    show();
}

// A port the user may not open stays closed however often it is tried; say once how to fix it.
void TalvixHelper::tellMissingPortAccess(const QString& port)
{
    // QT_TR_NOOP marks the text for the translators but leaves it English, so one literal serves
    // both the trace and, through tr(), the balloon. The port is filled in after translation, so
    // %1 must survive in each language.
    const char* text = QT_TR_NOOP("The reader is plugged in, but you may not open its port %1.\n"
                                  "Install the package's udev rule for the reader or join the dialout group, "
                                  "then plug the reader in again.");
    // The trace stays English, whatever language the user reads.
    warning(QString::fromUtf8(text).arg(port));
    tray->showMessage(tr("Warning"), tr(text).arg(port), Warning, 10000);
}

void TalvixHelper::hotKeyPressed(uchar id)
{
    if (window->isVisible())
        window->hide();
    trace(1, QStringLiteral("Hotkey #") + QString::number(id) + QStringLiteral(" pressed."));
    if (id != ScanHotKeyId)
        return;
    if (settings.scan.mode == ScanRules::Mode::Presence)
        setPresenceAs(!presenceMode->isOn(), QStringLiteral("hotkey"));
    else
        startScanAs(QStringLiteral("hotkey"));
}

QString TalvixHelper::refusedWithoutReader()
{
    if (supervisor->isConnected())
        return QString();
    const std::optional<quint16> refused = scanController->refusedAttenuation();
    // The reader is there: what keeps it from working is the setting.
    const QString reason = refused
        ? tr("The reader refused the attenuation %1 of the settings (Scan/Attenuation).\n"
             "Can not scan for tags.").arg(*refused)
        : tr("No reader connected.\nCan not scan for tags.");
    tray->showMessage(tr("Warning"), reason, Warning, 2000);
    return reason;
}

bool TalvixHelper::setPresence(bool on, QString* reason)
{
    return setPresenceAs(on, QStringLiteral("dbus"), reason);
}

bool TalvixHelper::setPresenceAs(bool on, const QString& trigger, QString* reason)
{
    if (!on || presenceMode->isOn())
        return presenceMode->setOn(on, reason);
    const QString noReader = refusedWithoutReader();
    if (!noReader.isEmpty()) {
        if (reason)
            *reason = noReader;
        return false;
    }
    // A single scan still being handed out goes first; told like a missing reader, since a tray
    // entry or hot-key pressed meanwhile would otherwise do nothing visible.
    if (scanController->isScanning()) {
        const QString running = tr("A scan is running.");
        tray->showMessage(tr("Warning"), running, Warning, 2000);
        if (reason)
            *reason = running;
        return false;
    }
    emit aboutToScan();
    output->prepare();
    clearTimer->stop();
    presenceTrigger = trigger;
    QString why;
    if (!presenceMode->setOn(true, &why)) {
        // Empty when the reader went while it started: the lost reader's balloon tells that.
        if (!why.isEmpty())
            tray->showMessage(tr("Warning"), why, Warning, 2000);
        if (reason)
            *reason = why;
        updateState();
        return false;
    }
    return true;
}

void TalvixHelper::presenceSwitched(bool on, const QString& reason)
{
    trace(1, on ? QStringLiteral("Presence mode on") : QStringLiteral("Presence mode off"));
    if (on)
        tray->showMessage(tr("Information"), tr("Presence mode on: tags entering the field are handed out."),
                          Information, 1000);
    else if (!reason.isEmpty())
        tray->showMessage(tr("Information"), reason, Information, 2000);
    else
        tray->showMessage(tr("Information"), tr("Presence mode off."), Information, 1000);
    updateTrayIcon();
    emit presenceChanged(on);
}

QPair<bool, QString> TalvixHelper::handOutPresent(const QString& epc)
{
    // Each tag is a scan of its own for the journal, started by what switched the mode on.
    currentScan = JournalEntry();
    currentScan.trigger = presenceTrigger;
    currentScan.mode = output->modeName();
    const ResultOutput::Outcome outcome = output->handOut(&currentScan, epc, QString(), false);
    emit scanFinished(outcome.first, outcome.second);
    output->record(currentScan, outcome.first, outcome.second);
    return outcome;
}

void TalvixHelper::startScan()
{
    scanFor(QStringLiteral("dbus"), false);
}

void TalvixHelper::startScanAs(const QString& trigger)
{
    scanFor(trigger, false);
}

void TalvixHelper::startRead(const QString& trigger)
{
    scanFor(trigger, true);
}

void TalvixHelper::scanFor(const QString& trigger, bool print)
{
    JournalEntry request;
    request.trigger = trigger;
    request.mode = print ? QStringLiteral("print") : output->modeName();
    // The answer is the attempt's: a call that starts the program asks before the reader is
    // connected, and an attempt on a device that never answers takes seconds.
    if (supervisor->state() == ConnectionSupervisor::Connecting) {
        scanAfterAttempt = request;
        return;
    }
    const QString noReader = refusedWithoutReader();
    if (!noReader.isEmpty()) {
        emit scanFinished(false, noReader);
        output->record(request, false, noReader);
        return;
    }
    // Busy until the last scan's result (or a text sent again) has been handed out.
    if (scanController->isScanning() || output->isSendingAgain())
        return;
    currentScan = request;
    emit aboutToScan();
    output->prepare();
    // The last result's display ends here: its clearing would put out this scan's status outputs.
    clearTimer->stop();
    // A refused start is this scan's result: scanResult() tells it at once.
    // A printed ID is the bare EPC: no template, so no TID to wait for.
    if (scanController->start_scan(settings.timeOut, !print && TagTemplate::usesTid(settings.outputTemplate)))
        progressView->start();
    updateState();
}

void TalvixHelper::scanResult(bool success, const QString& epc, const QString& reason, const QString& tid)
{
    progressView->stop();
    ResultOutput::Outcome outcome{false, reason};
    if (success)
        outcome = output->handOut(&currentScan, epc, tid);
    else
        tray->showMessage(tr("Warning"), reason, Warning, 1000);
    scanEnded(outcome);
    output->record(currentScan, outcome.first, outcome.second);
}

void TalvixHelper::batchResult(const QStringList& epcs, const QString& reason)
{
    progressView->stop();
    ResultOutput::Outcome outcome{false, reason};
    if (!epcs.isEmpty())
        outcome = output->handOutBatch(&currentScan, epcs);
    else
        tray->showMessage(tr("Warning"), reason, Warning, 1000);
    scanEnded(outcome);
    // A batch that went out has an entry for each of its IDs already.
    if (epcs.isEmpty())
        output->record(currentScan, false, reason);
}

void TalvixHelper::scanEnded(const QPair<bool, QString>& outcome)
{
    scanController->resultHandedOut();
    clearTimer->start();
    updateState();
    emit scanFinished(outcome.first, outcome.second);
}

PlatformResult TalvixHelper::sendAgain(const JournalEntry& entry, const QString& trigger)
{
    return output->sendAgain(entry, trigger);
}

void TalvixHelper::resendLast(const QString& trigger)
{
    const ResultOutput::Outcome outcome = output->sendLast(trigger);
    emit resendFinished(outcome.first, outcome.second);
}

void TalvixHelper::clearResult()
{
    scanController->resetIndicators();
    updateTrayIcon();
}

QString TalvixHelper::lostReaderText()
{
    return tr("Lost connection to reader.\nApplication can not scan for tags.");
}

// The reader was pulled out of a scan before it had its result: the scan ends here, told by the
// balloon of the lost reader that follows. A result told before the loss is handed out instead.
void TalvixHelper::scanLost()
{
    progressView->stop();
    emit scanFinished(false, lostReaderText());
    output->record(currentScan, false, lostReaderText());
}

void TalvixHelper::lostReader()
{
    updateTrayIcon();
    tray->showMessage(tr("Warning"), lostReaderText(), Warning, 2000);
}

// --- Settings ------------------------------------------------------------------------------------

void TalvixHelper::readSettings()
{
    settings = settingsStore->read();
    window->setHotKey(settings.keySequence);
    scanController->setRules(settings.scan);
    saveSettings();
}

void TalvixHelper::saveSettings()
{
    settingsStore->save(settings);
}
