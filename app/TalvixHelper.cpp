#include "TalvixHelper.h"

#include "ConfigDialog.h"
#include "GnomeShortcut.h"
#include "KeyCombinationTrigger.h"
#include "KeyboardPublisher.h"
#include "platform/PlatformFactory.h"
#include "platform/PlatformInterface.h"
#include "ProgressView.h"
#include "QzelSleeper.h"
#include "QzelZelAboutDialog.h"
#include "ScanController.h"
#include "SettingsFile.h"
#include "TrayIconManager.h"
#include "centerWidget.h"
#include "formatTagId.h"
#include "ui_TalvixHelper.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSettings>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <utility>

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

TalvixHelper::TalvixHelper(PlatformInterface* platform, QWidget* parent)
    : QWidget(parent)
    , QzelTraceModule(QStringLiteral("TalvixHelper"))
    , ui(new Ui::TalvixHelper)
    , platform(platform ? platform : PlatformFactory::create(this))
{
    ui->setupUi(this);
    // A notice, not a place to type: shown without taking the focus from the user's window, so
    // that a hot-key right after it still pastes there.
    setWindowFlags(Qt::SplashScreen | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(1.0);
    hotKeyFailed = false;

    tray = new TrayIconManager(this);

    configDialog = new ConfigDialog(&settings, this);
    centerWidget(configDialog);
    connect(this, &TalvixHelper::aboutToScan, configDialog, &QDialog::reject);

    progressView = new ProgressView(this->platform, this);

    connect(tray, &TrayIconManager::trayClicked, this, &TalvixHelper::trayClicked);
    connect(tray, &TrayIconManager::aboutRequested, this, &TalvixHelper::aboutRequested);
    connect(tray, &TrayIconManager::helpRequested, this, &TalvixHelper::helpRequested);
    connect(tray, &TrayIconManager::settingsRequested, this, &TalvixHelper::settingsRequested);
    connect(tray, &TrayIconManager::quitRequested, this, &TalvixHelper::quitRequested);

    hideTimer = new QTimer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(HideDelayMs);
    connect(hideTimer, &QTimer::timeout, this, &TalvixHelper::hideSlowly);
    clearTimer = new QTimer(this);
    clearTimer->setSingleShot(true);
    clearTimer->setInterval(ResultDisplayMs);
    connect(clearTimer, &QTimer::timeout, this, &TalvixHelper::clearResult);

    scanController = new ScanController(ReadThreshold, this);
    connect(scanController, &ScanController::scanResult, this, &TalvixHelper::scanResult,
            Qt::QueuedConnection);
    connect(scanController, &ScanController::lostReader, this, &TalvixHelper::lostReader);

    trigger = new KeyCombinationTrigger(this->platform, this);
    connect(trigger, &KeyCombinationTrigger::keyCombinationPressed, this, &TalvixHelper::hotKeyPressed);
    // On GNOME the scan can also sit on a key of GNOME's own; offered, never set up unasked.
    if (GnomeShortcut::isGnomeSession() && GnomeShortcut::isAvailable())
        configDialog->offerGnomeShortcut(GnomeShortcut::scanCommand(QCoreApplication::applicationFilePath()));
    configDialog->setKeySequenceCheck(
        [this](const QKeySequence& sequence) { return trigger->canRegister(sequence); });

    publisher = new KeyboardPublisher(this->platform, this);
    // The sound is loaded with the first scan; a missing file is worth knowing at start already.
    if (!QFileInfo::exists(soundPath()))
        warning(QStringLiteral("No sound file at ") + soundPath());

    readerConnected = false;
    fading = false;
    readSettings();
}

TalvixHelper::~TalvixHelper()
{
    saveSettings();
    delete ui;
}

QString TalvixHelper::userManualPath()
{
    return QCoreApplication::applicationDirPath()
        + QStringLiteral("/doc/EN_UM - TalvixApp - User Manual.pdf");
}

QString TalvixHelper::soundPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sound.wav");
}

void TalvixHelper::setDesktopNotifier(DesktopNotifier* notifier)
{
    tray->setDesktopNotifier(notifier);
}

AppState TalvixHelper::state() const
{
    if (hotKeyFailed || tray->iconState() == TrayIconManager::IconHotKeyProblem)
        return AppState::HotKeyProblem;
    if (!readerConnected)
        return AppState::Searching;
    if (scanRunning || handingOut)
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
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void TalvixHelper::registerTrigger()
{
    if (trigger->registerKeyCombination(ScanHotKeyId, settings.keySequence))
        return;
    askUser(QMessageBox::Warning, tr("Error"),
            tr("Could not register hotkey ") + hotKeyText() + QStringLiteral(" .\n")
                + tr("Please set an other hotkey to trigger scanning."),
            QMessageBox::Ok, QMessageBox::Ok, this);
    hotKeyFailed = true;
    updateState();
}

// --- Status window -------------------------------------------------------------------------------

void TalvixHelper::show()
{
    QWidget::show();
    hideTimer->start();
}

void TalvixHelper::hideSlowly()
{
    fading = true;
    hideTimer->stop();
    // Events run between the steps: a quit or a hot-key may hide or even destroy the window.
    const QPointer<TalvixHelper> alive(this);
    for (int step = 100; step >= 0; --step) {
        setWindowOpacity(step / 100.0);
        QzelSleeper::MSleepAlive(10);
        if (!alive)
            return;
        if (!isVisible())
            break;
    }
    QWidget::hide();
    setWindowOpacity(1.0);
    fading = false;
}

void TalvixHelper::hideFast()
{
    hideTimer->stop();
    QWidget::hide();
    setWindowOpacity(1.0);
}

void TalvixHelper::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    if (!fading)
        hideSlowly();
}

// --- Tray menu -----------------------------------------------------------------------------------

void TalvixHelper::trayClicked()
{
    show();
}

void TalvixHelper::aboutRequested()
{
    hideFast();
    // Made on first request: its logo picture and widgets would otherwise sit in memory for the
    // whole run of a program that mostly idles in the tray.
    if (!aboutDialog) {
        aboutDialog = new QzelZelAboutDialog(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion(), this);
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
    if (QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    askUser(QMessageBox::Warning, tr("User Manual"),
            tr("Could not open User Manual. Please ensure that a PDF reader is installed!"),
            QMessageBox::Ok, QMessageBox::Ok, this);
}

void TalvixHelper::settingsRequested()
{
    hideFast();
    trigger->unregisterKeyCombination(ScanHotKeyId);
    for (;;) {
        if (configDialog->exec() == QDialog::Accepted)
            saveSettings();
        if (trigger->registerKeyCombination(ScanHotKeyId, settings.keySequence))
            return;
        const QMessageBox::StandardButton answer =
            askUser(QMessageBox::Question, tr("Error"),
                    tr("Could not register hotkey ") + hotKeyText() + QStringLiteral(" .\n")
                        + tr("Do you want to set an other hotkey to trigger scanning?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, nullptr);
        if (answer != QMessageBox::Yes)
            break;
    }
    tray->setIconState(TrayIconManager::IconHotKeyProblem);
    updateState();
}

void TalvixHelper::quitRequested()
{
    hideFast();
    QCoreApplication::quit();
}

void TalvixHelper::showSettings()
{
    // Asked for again while it is open: the running dialog comes to the front; a second exec()
    // of it would take the hot-key away from the first.
    if (configDialog->isVisible()) {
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

void TalvixHelper::quit()
{
    quitRequested();
}

// --- Reader and scan -----------------------------------------------------------------------------

void TalvixHelper::init()
{
    if (hotKeyFailed) {
        tray->setIconState(TrayIconManager::IconHotKeyProblem);
    } else if (!scanController->isReaderPresent() || !scanController->connectReader(settings.attenuation)) {
        tray->setIconState(TrayIconManager::IconNoReader);
        tellMissingPortAccess();
    } else {
        readerConnected = true;
        accessHintShown = false;
        tray->setIconState(TrayIconManager::IconNormal);
        tray->showMessage(tr("Information"),
                          tr("Reader detected and connected.\nApplication can now be used."),
                          Information, 2000);
        show();
        updateState();
        return;
    }
    updateState();
    QTimer::singleShot(InitRetryMs, this, &TalvixHelper::init);
}

// A port the user may not open stays closed however often init() retries; say once how to fix it.
void TalvixHelper::tellMissingPortAccess()
{
    const QString port = scanController->accessDeniedPort();
    if (port.isEmpty() || accessHintShown)
        return;
    accessHintShown = true;
    const QString text =
        tr("The reader is plugged in, but you may not open its port %1.\n"
           "Install the package's udev rule for the reader or join the dialout group, "
           "then plug the reader in again.")
            .arg(port);
    warning(text);
    tray->showMessage(tr("Warning"), text, Warning, 10000);
}

void TalvixHelper::hotKeyPressed(uchar id)
{
    if (isVisible())
        QWidget::hide();
    trace(1, QStringLiteral("Hotkey #") + QString::number(id) + QStringLiteral(" pressed."));
    if (id == ScanHotKeyId)
        startScan();
}

void TalvixHelper::startScan()
{
    if (!readerConnected) {
        const QString reason = tr("No reader connected.\nCan not scan for tags.");
        tray->showMessage(tr("Warning"), reason, Warning, 2000);
        emit scanFinished(false, reason);
        return;
    }
    if (scanController->isScanning() || handingOut)
        return;
    emit aboutToScan();
    prepareSound();
    // A start that fails still ends in scanResult, after the time-out.
    scanRunning = true;
    if (scanController->start_scan(settings.timeOut))
        progressView->start();
    else
        tray->showMessage(QStringLiteral("Error"), scanController->lastError(), Critical, 2000);
    updateState();
}

void TalvixHelper::scanResult(bool success, const QString& epc)
{
    scanRunning = false;
    handingOut = true;
    progressView->stop();
    tray->setIconState(TrayIconManager::IconNormal);
    QPair<bool, QString> outcome{false, QString()};
    if (success) {
        prepareSound();
        sound->play();
        const QString text = formatTagId(epc, settings);
        if (settings.openURL) {
            if (QDesktopServices::openUrl(QUrl(text))) {
                tray->showMessage(tr("Success"), tr("Opened the URL ") + text, Information, 500);
                outcome = {true, epc};
            } else {
                outcome.second = tr("Could not open the URL ") + text;
                tray->showMessage(tr("Error"), outcome.second, Critical, 1000);
            }
        } else if (publisher->publish(text)) {
            tray->showMessage(tr("Success"), tr("Successfully scanned the tag: ") + epc, Information,
                              500);
            outcome = {true, epc};
        } else {
            outcome.second = tr("Could not forward tag Id to application!");
            tray->showMessage(tr("Error"), outcome.second, Critical, 1000);
        }
    } else {
        outcome.second = scanController->lastError();
        tray->showMessage(tr("Warning"), outcome.second, Warning, 1000);
    }
    handingOut = false;
    clearTimer->start();
    updateState();
    emit scanFinished(outcome.first, outcome.second);
}

void TalvixHelper::clearResult()
{
    scanController->resetIndicators();
    tray->setIconState(TrayIconManager::IconNormal);
    updateState();
}

void TalvixHelper::lostReader()
{
    readerConnected = false;
    // The scan that ran has ended without a result: its bar goes too.
    progressView->stop();
    tray->setIconState(TrayIconManager::IconNoReader);
    const QString reason = tr("Lost connection to reader.\nApplication can not scan for tags.");
    tray->showMessage(tr("Warning"), reason, Warning, 2000);
    // No result comes for a scan the reader was pulled out of.
    const bool scanLost = std::exchange(scanRunning, false);
    updateState();
    if (scanLost)
        emit scanFinished(false, reason);
    QTimer::singleShot(InitRetryMs, this, &TalvixHelper::init);
}

// The audio output (its sample loader, its sound server connection and their threads) comes up
// with the first scan, not at start: the scan takes far longer than loading the short sample, so
// the first clear result still plays at once.
void TalvixHelper::prepareSound()
{
    if (sound)
        return;
    sound = new QSoundEffect(this);
    sound->setSource(QUrl::fromLocalFile(soundPath()));
}

// --- Settings ------------------------------------------------------------------------------------

void TalvixHelper::readSettings()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    trace(1, QStringLiteral("Reading settings"));
    settings = SettingsFile::read(file);
    saveSettings();
}

void TalvixHelper::saveSettings()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    trace(1, QStringLiteral("Save settings"));
    SettingsFile::write(file, settings);
    dumpSettings();
}

void TalvixHelper::dumpSettings()
{
    trace(1, DumpRule);
    trace(1, QStringLiteral("  Trigger"));
    trace(1, QStringLiteral("     KeySequence     \t\t= ") + hotKeyText());
    trace(1, QStringLiteral("  Output"));
    trace(1, QStringLiteral("     OpenURL            \t= ") + flag(settings.openURL));
    trace(1, QStringLiteral("     SplitWithMinus     \t= ") + flag(settings.splitWithMinus));
    trace(1, QStringLiteral("     PrependPrefix\t     \t= ") + settings.prependText);
    trace(1, QStringLiteral("     PrependNewLine\t\t\t= ") + flag(settings.prependNewLine));
    trace(1, QStringLiteral("     AppendPostfix     \t\t= ") + settings.appendText);
    trace(1, QStringLiteral("     AppendNewLine\t\t  \t= ") + flag(settings.appendNewLine));
    trace(1, QStringLiteral("  Scan"));
    trace(1, QStringLiteral("     Attenuation        = ") + QString::number(settings.attenuation));
    trace(1, QStringLiteral("     TimeOut            = ") + QString::number(settings.timeOut));
    trace(1, DumpRule);
}
