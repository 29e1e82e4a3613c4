#include "TalvixHelper.h"

#include "ConfigDialog.h"
#include "ConnectionSupervisor.h"
#include "GnomeShortcut.h"
#include "KeyCombinationTrigger.h"
#include "BatchCollector.h"
#include "KeyboardPublisher.h"
#include "PresenceMode.h"
#include "ProgressView.h"
#include "QzelZelAboutDialog.h"
#include "ScanController.h"
#include "SettingsFile.h"
#include "SoundPlayer.h"
#include "StatusWindow.h"
#include "TrayIconManager.h"
#include "UrlOpener.h"
#include "centerWidget.h"
#include "formatTagId.h"
#include "platform/PlatformFactory.h"
#include "platform/PlatformInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace {
// Balloon icons, as QSystemTrayIcon::MessageIcon.
constexpr int Information = 1;
constexpr int Warning = 2;
constexpr int Critical = 3;

const QString SettingsOrganization = QStringLiteral("Zelmont");
const QString SettingsApplication = QStringLiteral("TalvixApp");
const QString DumpRule = QString(61, QLatin1Char('-'));

QString flag(bool value)
{
    return QString::number(int(value));
}
} // namespace

TalvixHelper::TalvixHelper(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("TalvixHelper"))
    , platform(platform ? platform : PlatformFactory::create(this, forcedPlatformBackend(), &platformNotice))
    , window(new StatusWindow(this->platform))
{
    tray = new TrayIconManager(window);

    progressView = new ProgressView(this->platform, this);

    connect(tray, &TrayIconManager::trayClicked, this, &TalvixHelper::trayClicked);
    connect(tray, &TrayIconManager::aboutRequested, this, &TalvixHelper::aboutRequested);
    connect(tray, &TrayIconManager::helpRequested, this, &TalvixHelper::helpRequested);
    connect(tray, &TrayIconManager::settingsRequested, this, &TalvixHelper::settingsRequested);
    connect(tray, &TrayIconManager::quitRequested, this, &TalvixHelper::quitRequested);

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

    trigger = new KeyCombinationTrigger(this->platform, this);
    connect(trigger, &KeyCombinationTrigger::keyCombinationPressed, this, &TalvixHelper::hotKeyPressed);
    connect(trigger, &KeyCombinationTrigger::registrationChanged, this, &TalvixHelper::hotKeyRegistrationChanged);
    publisher = new KeyboardPublisher(this->platform, this);
    sound = new SoundPlayer(soundPath(), this);
    sound->setDesktopSwitch([this] { return this->platform->eventSoundsEnabled(); });
    // The sound is loaded with the first scan; a missing file is worth knowing at start already.
    if (!QFileInfo::exists(soundPath()))
        warning(QStringLiteral("No sound file at ") + soundPath());
    urlOpener = new UrlOpener(this);
    presenceMode = new PresenceMode(scanController, this->platform,
                                    [this](const QString& epc) { return handOut(epc, false); }, this);
    connect(presenceMode, &PresenceMode::switched, this, &TalvixHelper::presenceSwitched);
    connect(presenceMode, &PresenceMode::handedOut, this,
            [this](bool success, const QString&, const QString& textOrReason) {
                emit scanFinished(success, textOrReason);
            });

    readSettings();
}

QString TalvixHelper::forcedPlatformBackend()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization, SettingsApplication);
    return SettingsFile::platformBackend(file);
}

TalvixHelper::~TalvixHelper()
{
    saveSettings();
    // The dialogs and the tray icon with its menu hang off the window.
    delete window;
}

QString TalvixHelper::userManualPath()
{
    return userManualPath(QCoreApplication::applicationDirPath());
}

QString TalvixHelper::userManualPath(const QString& programDir)
{
    const QString english = QStringLiteral("EN_UM - TalvixApp - User Manual.pdf");
    // The translation names the manual of its language; the English one stands in where it is missing.
    const QStringList names{tr("EN_UM - TalvixApp - User Manual.pdf"), english};
    // Beside the program in the build tree; the package keeps documentation where Debian wants it,
    // in <prefix>/share/doc/talvixapp/ beside <prefix>/lib/talvixapp/.
    const QStringList folders{programDir + QStringLiteral("/doc/"),
                              QDir::cleanPath(programDir + QStringLiteral("/../../share/doc/talvixapp")) + QLatin1Char('/')};
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            if (QFileInfo::exists(folder + name))
                return folder + name;
        }
    }
    return folders.first() + english;
}

QString TalvixHelper::soundPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sound.wav");
}

StatusWindow* TalvixHelper::statusWindow() const
{
    return window;
}

ConfigDialog* TalvixHelper::settingsDialog()
{
    if (configDialog) {
        updateDesktopHint();
        return configDialog;
    }
    configDialog = new ConfigDialog(&settings, window);
    centerWidget(configDialog);
    connect(this, &TalvixHelper::aboutToScan, configDialog, &QDialog::reject);
    // On GNOME the scan can also sit on a key of GNOME's own; offered, never set up unasked.
    if (GnomeShortcut::isGnomeSession() && GnomeShortcut::isAvailable())
        configDialog->offerGnomeShortcut(GnomeShortcut::scanCommand(QCoreApplication::applicationFilePath()));
    configDialog->setKeySequenceCheck(
        [this](const QKeySequence& sequence) { return trigger->canRegister(sequence); });
    updateDesktopHint();
    return configDialog;
}

void TalvixHelper::updateDesktopHint()
{
    const QKeyCombination combination = KeyCombinationTrigger::firstCombination(settings.keySequence)[0];
    const QString bindingLine = platform->scanBindingLine(combination.key(), combination.keyboardModifiers());
    if (!bindingLine.isEmpty()) {
        // The line for the hot-key saved now, so that it can be copied as it stands.
        configDialog->setDesktopHint(
            tr("On this desktop the compositor owns every key: bind the hot-key there to the command "
               "talvixapp --scan, on sway with the line\n%1\nin ~/.config/sway/config.")
                .arg(bindingLine));
    } else if (platform->backendName() == QLatin1String("kde")) {
        configDialog->setDesktopHint(
            tr("On KDE Plasma the hot-key is a global shortcut of the desktop: the key set here is "
               "offered to it once; change it later in System Settings, Shortcuts, talvixapp, "
               "\"Scan a tag\"."));
    } else if (platform->backendName() == QLatin1String("gnome")) {
        configDialog->setDesktopHint(
            tr("On GNOME the desktop owns every key: make the hot-key a custom shortcut running the "
               "command talvixapp --scan in Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts. "
               "GNOME keeps Ctrl+Alt+F1 to F12 for itself."));
    } else {
        configDialog->setDesktopHint(platformNotice);
    }
}

void TalvixHelper::setDesktopNotifier(DesktopNotifier* notifier)
{
    tray->setDesktopNotifier(notifier);
}

bool TalvixHelper::hotKeyProblem() const
{
    return KeyCombinationTrigger::isProblem(trigger->registration(ScanHotKeyId));
}

AppState TalvixHelper::state() const
{
    if (hotKeyProblem())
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

bool TalvixHelper::isQuitting() const
{
    return quitting;
}

QString TalvixHelper::hotKeyText() const
{
    return SettingsFile::keySequenceText(settings.keySequence);
}

QMessageBox::StandardButton TalvixHelper::askUser(QMessageBox::Icon icon, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  QWidget* parent)
{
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
            tr("Could not register hotkey ") + hotKeyText() + QStringLiteral(" .\n")
                + tr("Please set an other hotkey to trigger scanning."),
            QMessageBox::Ok, QMessageBox::Ok, window);
}

void TalvixHelper::updateTrayIcon()
{
    if (hotKeyProblem())
        tray->setIconState(TrayIconManager::IconHotKeyProblem);
    else if (supervisor->isConnected() && presenceMode->isOn())
        tray->setIconState(TrayIconManager::IconPresence);
    else if (supervisor->isConnected())
        tray->setIconState(TrayIconManager::IconNormal);
    else
        tray->setIconState(TrayIconManager::IconNoReader);
    updateState();
}

void TalvixHelper::hotKeyRegistrationChanged(uchar id, bool registered, KeyCombinationTrigger::Registration before)
{
    using Registration = KeyCombinationTrigger::Registration;
    if (id != ScanHotKeyId)
        return;
    updateTrayIcon();
    const Registration now = trigger->registration(id);
    if (registered) {
        // A grant of the request made at start is what was expected: nothing to say.
        if (KeyCombinationTrigger::isProblem(before))
            tray->showMessage(tr("Information"), tr("Hotkey %1 works again.").arg(hotKeyText()), Information, 2000);
        else
            trace(1, QStringLiteral("Hotkey ") + hotKeyText() + QStringLiteral(" registered"));
        return;
    }
    // The desktop said no to the request the program made: as a refusal at once would have been.
    if (before == Registration::Asked && now == Registration::Declined) {
        tellRefusedAtStart();
        return;
    }
    QString why;
    switch (now) {
    case Registration::NoKey:
        why = tr("The keyboard layout has no key for it.");
        break;
    case Registration::Refused:
        why = tr("The desktop or another program refused it; it is tried again.");
        break;
    case Registration::Declined:
        why = tr("The desktop's shortcut service gave it up.");
        break;
    case Registration::Unanswered:
        why = tr("The desktop's shortcut service did not confirm it; it is asked for again.");
        break;
    case Registration::None:
    case Registration::Asked:
    case Registration::Held:
        return;
    }
    tray->showMessage(tr("Warning"), tr("Could not register hotkey ") + hotKeyText() + QStringLiteral(" .\n") + why,
                      Warning, 2000);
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

bool TalvixHelper::refusedWhileScanning(const QString& what)
{
    if (!scanController->isScanning())
        return false;
    trace(1, what + QStringLiteral(" not opened: a scan is running"));
    return true;
}

void TalvixHelper::aboutRequested()
{
    if (refusedWhileScanning(QStringLiteral("About")))
        return;
    hideFast();
    // Made on first request: its logo picture and widgets would otherwise sit in memory for the
    // whole run of a program that mostly idles in the tray.
    if (!aboutDialog) {
        aboutDialog = new QzelZelAboutDialog(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion(), window);
        centerWidget(aboutDialog);
        connect(this, &TalvixHelper::aboutToScan, aboutDialog, &QDialog::reject);
    }
    aboutDialog->exec();
}

void TalvixHelper::helpRequested()
{
    const QString path = userManualPath();
    trace(1, QStringLiteral("Opening ") + path);
    // A missing manual is caught here: the desktop's handler would report it nowhere.
    if (QFileInfo(path).isFile() && urlOpener->open(QUrl::fromLocalFile(path)))
        return;
    askUser(QMessageBox::Warning, tr("User Manual"),
            tr("Could not open User Manual. Please ensure that a PDF reader is installed!"),
            QMessageBox::Ok, QMessageBox::Ok, window);
}

void TalvixHelper::settingsRequested()
{
    if (refusedWhileScanning(QStringLiteral("Settings")))
        return;
    hideFast();
    trigger->unregisterKeyCombination(ScanHotKeyId);
    for (;;) {
        if (settingsDialog()->exec() == QDialog::Accepted && !quitting) {
            saveSettings();
            scanController->setRules(settings.scan);
            window->setHotKey(settings.keySequence);
        }
        if (trigger->registerKeyCombination(ScanHotKeyId, settings.keySequence) || quitting)
            break;
        const QMessageBox::StandardButton answer =
            askUser(QMessageBox::Question, tr("Error"),
                    tr("Could not register hotkey ") + hotKeyText() + QStringLiteral(" .\n")
                        + tr("Do you want to set an other hotkey to trigger scanning?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, nullptr);
        if (answer != QMessageBox::Yes)
            break;
    }
    updateTrayIcon();
}

void TalvixHelper::quitRequested()
{
    hideFast();
    requestQuit();
}

void TalvixHelper::showSettings()
{
    // Asked for again while it is open: the running dialog comes to the front; a second exec()
    // of it would take the hot-key away from the first.
    if (configDialog && configDialog->isVisible()) {
        configDialog->raise();
        configDialog->activateWindow();
        return;
    }
    settingsRequested();
}

void TalvixHelper::showStatus()
{
    show();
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
        togglePresence();
    else
        startScan();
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

void TalvixHelper::togglePresence()
{
    setPresence(!presenceMode->isOn());
}

bool TalvixHelper::setPresence(bool on, QString* reason)
{
    if (!on || presenceMode->isOn())
        return presenceMode->setOn(on, reason);
    const QString noReader = refusedWithoutReader();
    if (!noReader.isEmpty()) {
        if (reason)
            *reason = noReader;
        return false;
    }
    // A single scan still being handed out goes first.
    if (scanController->isScanning()) {
        if (reason)
            *reason = tr("A scan is running.");
        return false;
    }
    emit aboutToScan();
    sound->prepare();
    clearTimer->stop();
    QString why;
    if (!presenceMode->setOn(true, &why)) {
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

void TalvixHelper::startScan()
{
    const QString noReader = refusedWithoutReader();
    if (!noReader.isEmpty()) {
        emit scanFinished(false, noReader);
        return;
    }
    // Busy until the last scan's result has been handed out.
    if (scanController->isScanning())
        return;
    emit aboutToScan();
    sound->prepare();
    // The last result's display ends here: its clearing would put out this scan's status outputs.
    clearTimer->stop();
    // A refused start is this scan's result: scanResult() tells it at once.
    if (scanController->start_scan(settings.timeOut))
        progressView->start();
    updateState();
}

void TalvixHelper::scanResult(bool success, const QString& epc, const QString& reason)
{
    progressView->stop();
    QPair<bool, QString> outcome{false, reason};
    if (success)
        outcome = handOut(epc);
    else
        tray->showMessage(tr("Warning"), reason, Warning, 1000);
    scanController->resultHandedOut();
    clearTimer->start();
    updateState();
    emit scanFinished(outcome.first, outcome.second);
}

void TalvixHelper::batchResult(const QStringList& epcs, const QString& reason)
{
    progressView->stop();
    QPair<bool, QString> outcome{false, reason};
    if (!epcs.isEmpty())
        outcome = handOutBatch(epcs);
    else
        tray->showMessage(tr("Warning"), reason, Warning, 1000);
    scanController->resultHandedOut();
    clearTimer->start();
    updateState();
    emit scanFinished(outcome.first, outcome.second);
}

QPair<bool, QString> TalvixHelper::handOutBatch(const QStringList& epcs)
{
    sound->play();
    QStringList texts;
    for (const QString& epc : epcs) {
        const TagTemplate::Result output = formatTagOutput(epc, settings);
        // Nothing half: a tag the template cannot serve fails the batch before anything is entered.
        if (!output.ok) {
            tray->showMessage(tr("Error"), output.reason, Critical, 1000);
            return {false, output.reason};
        }
        texts.append(output.text);
    }
    publisher->configure(settings);
    bool entered = true;
    if (settings.openURL()) {
        for (const QString& text : texts) {
            if (!urlOpener->open(QUrl(text))) {
                const QString reason = tr("Could not open the URL ") + text;
                tray->showMessage(tr("Error"), reason, Critical, 1000);
                return {false, reason};
            }
        }
    } else {
        entered = publisher->publish(BatchCollector::joinTexts(texts));
    }
    if (!entered) {
        const QString reason = tr("Could not forward tag Id to application!");
        tray->showMessage(tr("Error"), reason, Critical, 1000);
        return {false, reason};
    }
    tray->showMessage(tr("Success"), tr("%1 tags").arg(epcs.size()), Information, 1000);
    return {true, epcs.join(QLatin1Char('\n'))};
}

QPair<bool, QString> TalvixHelper::handOut(const QString& epc, bool tellSuccess)
{
    sound->play();
    const TagTemplate::Result output = formatTagOutput(epc, settings);
    if (!output.ok) {
        tray->showMessage(tr("Error"), output.reason, Critical, 1000);
        return {false, output.reason};
    }
    const QString text = output.text;
    publisher->configure(settings);
    if (settings.openURL()) {
        if (urlOpener->open(QUrl(text))) {
            if (tellSuccess)
                tray->showMessage(tr("Success"), tr("Opened the URL ") + text, Information, 500);
            return {true, epc};
        }
        const QString reason = tr("Could not open the URL ") + text;
        tray->showMessage(tr("Error"), reason, Critical, 1000);
        return {false, reason};
    }
    if (publisher->publish(text)) {
        if (tellSuccess)
            tray->showMessage(tr("Success"), tr("Successfully scanned the tag: ") + epc, Information, 500);
        return {true, epc};
    }
    const QString reason = tr("Could not forward tag Id to application!");
    tray->showMessage(tr("Error"), reason, Critical, 1000);
    return {false, reason};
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
}

void TalvixHelper::lostReader()
{
    updateTrayIcon();
    tray->showMessage(tr("Warning"), lostReaderText(), Warning, 2000);
}

// --- Settings ------------------------------------------------------------------------------------

void TalvixHelper::readSettings()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    trace(1, QStringLiteral("Reading settings"));
    QList<SettingsFile::Unusable> unusable;
    settings = SettingsFile::read(file, &unusable);
    // Told before the values are written back over what the user wrote.
    if (!unusable.isEmpty())
        tellUnusableSettings(unusable, file.fileName());
    // The file is read as the object is made; one that exists but cannot be opened (no right to
    // read it, a folder in its place) gives the defaults above.
    if (file.status() == QSettings::AccessError)
        tellSettingsFault(SettingsFault::Unread, file.fileName());
    window->setHotKey(settings.keySequence);
    scanController->setRules(settings.scan);
    saveSettings();
}

void TalvixHelper::saveSettings()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    trace(1, QStringLiteral("Save settings"));
    if (settingsFault == SettingsFault::Unread) {
        trace(1, QStringLiteral("Not saved: the file could not be read and is left as it is"));
    } else {
        SettingsFile::write(file, settings);
        if (file.status() != QSettings::NoError)
            tellSettingsFault(SettingsFault::Unwritten, file.fileName());
    }
    dumpSettings();
}

void TalvixHelper::tellSettingsFault(SettingsFault fault, const QString& path)
{
    if (settingsFault != SettingsFault::None)
        return;
    settingsFault = fault;
    const char* text = fault == SettingsFault::Unread
        ? QT_TR_NOOP("The settings file %1 could not be read.\n"
                     "The program runs on its default settings and leaves the file as it is.")
        : QT_TR_NOOP("The settings file %1 could not be written.\n"
                     "Changed settings are lost when the program ends.");
    warnAtStart(QString::fromUtf8(text).arg(path), tr(text).arg(path));
}

void TalvixHelper::tellUnusableSettings(const QList<SettingsFile::Unusable>& unusable, const QString& path)
{
    const char* text = QT_TR_NOOP("These values in the settings file %1 cannot work:\n%2\n"
                                  "Change them in the settings dialog.");
    QStringList lines;
    for (const SettingsFile::Unusable& value : unusable)
        lines.append(value.key + QStringLiteral(" = \"") + value.value + QLatin1Char('"'));
    const QString list = lines.join(QLatin1Char('\n'));
    warnAtStart(QString::fromUtf8(text).arg(path, list), tr(text).arg(path, list));
}

void TalvixHelper::warnAtStart(const QString& english, const QString& shown)
{
    // The trace stays English, whatever language the user reads.
    warning(QString(english).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QTimer::singleShot(0, this, [this, shown] { tray->showMessage(tr("Warning"), shown, Warning, 10000); });
}

void TalvixHelper::dumpSettings()
{
    trace(1, DumpRule);
    trace(1, QStringLiteral("  Trigger"));
    trace(1, QStringLiteral("     KeySequence     \t\t= ") + hotKeyText());
    trace(1, QStringLiteral("  Output"));
    trace(1, QStringLiteral("     OpenURL            \t= ") + flag(settings.openURL()));
    trace(1, QStringLiteral("     SplitWithMinus     \t= ") + flag(settings.splitWithMinus));
    trace(1, QStringLiteral("     PrependPrefix\t     \t= ") + settings.prependText);
    trace(1, QStringLiteral("     PrependNewLine\t\t\t= ") + flag(settings.prependNewLine));
    trace(1, QStringLiteral("     AppendPostfix     \t\t= ") + settings.appendText);
    trace(1, QStringLiteral("     AppendNewLine\t\t  \t= ") + flag(settings.appendNewLine));
    trace(1, QStringLiteral("     OutputMode         \t= ") + SettingsFile::modeText(settings.outputMode));
    trace(1, QStringLiteral("     TypeDelay          \t= ") + QString::number(settings.typeDelay));
    trace(1, QStringLiteral("     RestoreClipboard   \t= ") + flag(settings.restoreClipboard));
    trace(1, QStringLiteral("     Template           \t= ") + settings.outputTemplate);
    trace(1, QStringLiteral("  Scan"));
    trace(1, QStringLiteral("     Attenuation        = ") + QString::number(settings.attenuation));
    trace(1, QStringLiteral("     TimeOut            = ") + QString::number(settings.timeOut));
    trace(1, QStringLiteral("     Mode               = ") + SettingsFile::scanModeText(settings.scan.mode));
    trace(1, QStringLiteral("     Reads              = ") + QString::number(settings.scan.reads));
    trace(1, QStringLiteral("     AbsentMs           = ") + QString::number(settings.scan.absentMs));
    trace(1, QStringLiteral("     IdleMinutes        = ") + QString::number(settings.scan.idleMinutes));
    trace(1, QStringLiteral("     BatchMs            = ") + QString::number(settings.scan.batchMs));
    trace(1, QStringLiteral("     BatchReads         = ") + QString::number(settings.scan.batchReads));
    trace(1, QStringLiteral("     TwoTags            = ") + SettingsFile::twoTagsText(settings.scan.twoTags));
    trace(1, QStringLiteral("     NearestLead        = ") + QString::number(settings.scan.nearestLead));
    trace(1, DumpRule);
}
