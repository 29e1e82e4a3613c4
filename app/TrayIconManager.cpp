#include "TrayIconManager.h"

#include "DesktopNotifier.h"
#include "QzelTraceModule.h"
#include "SvgIconEngine.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QWidget>

TrayIconManager::TrayIconManager(QWidget* parent)
    : QObject(parent)
    , parentWidget(parent)
    , trayIcon(new QSystemTrayIcon(this))
    , menu(new QMenu(parent))
{
    connect(addAction(tr("Scan &now"), QStringLiteral(":/icons/wave")), &QAction::triggered,
            this, &TrayIconManager::scanRequested);
    resendAction = addAction(tr("Send &last ID again"), QStringLiteral(":/icons/keyboard"));
    connect(resendAction, &QAction::triggered, this, &TrayIconManager::resendRequested);
    connect(addAction(tr("&Recent scans…"), QString()), &QAction::triggered,
            this, &TrayIconManager::recentScansRequested);
    presenceAction = addAction(tr("&Presence mode"), QString());
    presenceAction->setCheckable(true);
    connect(presenceAction, &QAction::triggered, this, [this](bool checked) {
        // QAction has flipped its check already; the mode's owner sets it once the mode has switched.
        presenceAction->setChecked(!checked);
        emit presenceRequested(checked);
    });
    menu->addSeparator();
    connect(addAction(tr("&About"), QStringLiteral(":/button/about")), &QAction::triggered,
            this, &TrayIconManager::aboutRequested);
    connect(addAction(tr("&User Manual"), QStringLiteral(":/button/about")), &QAction::triggered,
            this, &TrayIconManager::helpRequested);
    menu->addSeparator();
    connect(addAction(tr("&Settings"), QStringLiteral(":/button/settings")), &QAction::triggered,
            this, &TrayIconManager::settingsRequested);
    menu->addSeparator();
    connect(addAction(tr("&Quit"), QStringLiteral(":/button/quit")), &QAction::triggered,
            this, &TrayIconManager::quitRequested);

    trayIcon->setContextMenu(menu);
    trayIcon->setIcon(SvgIconEngine::icon(greyIconPath));
    resendAction->setEnabled(false);
    updateToolTip();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &TrayIconManager::activated);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QzelTraceModule::staticWarning(
            QStringLiteral("TrayIconManager"),
            QStringLiteral("No system tray found: icon, menu and messages stay hidden until a tray "
                           "appears; the hot-key still scans."));
    }
    trayIcon->show();
}

QAction* TrayIconManager::addAction(const QString& text, const QString& iconPath)
{
    auto* action = iconPath.isEmpty() ? new QAction(text, this)
                                      : new QAction(SvgIconEngine::icon(iconPath), text, this);
    menu->addAction(action);
    return action;
}

void TrayIconManager::setIconState(int newState)
{
    switch (newState) {
    case IconNormal:
        trayIcon->setIcon(SvgIconEngine::icon(normalIconPath));
        break;
    case IconNoReader:
        trayIcon->setIcon(SvgIconEngine::icon(greyIconPath));
        break;
    case IconHotKeyProblem:
        trayIcon->setIcon(SvgIconEngine::icon(redIconPath));
        break;
    case IconPresence:
        trayIcon->setIcon(SvgIconEngine::icon(presenceIconPath));
        break;
    default:
        return;
    }
    shownIcon = IconState(newState);
    updateToolTip();
}

void TrayIconManager::updateToolTip()
{
    trayIcon->setToolTip(toolTipText(status, shownIcon == IconPresence));
}

void TrayIconManager::setStatus(const TrayStatus& newStatus)
{
    if (newStatus == status)
        return;
    status = newStatus;
    updateToolTip();
    resendAction->setEnabled(!status.lastId.isEmpty());
}

QString TrayIconManager::toolTipText(const TrayStatus& status, bool presence)
{
    QStringList lines{QStringLiteral("TalvixApp")};
    if (presence)
        lines << tr("Presence mode: tags entering the field are handed out");
    switch (status.reader) {
    case TrayStatus::Reader::Searching:
        lines << tr("Reader: searching");
        break;
    case TrayStatus::Reader::Connected:
        lines << tr("Reader: connected on %1").arg(status.port);
        break;
    case TrayStatus::Reader::AccessDenied:
        lines << tr("Reader: found on %1, which you may not open").arg(status.port);
        break;
    }
    if (status.hotKeyProblem.isEmpty())
        lines << tr("Hot-key: %1").arg(status.hotKey);
    else
        lines << tr("Hot-key %1 does not work: %2").arg(status.hotKey, status.hotKeyProblem);
    lines << (status.lastId.isEmpty() ? tr("Last ID: none yet") : tr("Last ID: %1").arg(status.lastId));
    return lines.join(QLatin1Char('\n'));
}

void TrayIconManager::setPresenceChecked(bool on)
{
    presenceAction->setChecked(on);
}

void TrayIconManager::setDesktopNotifier(DesktopNotifier* desktopNotifier)
{
    // Borrowed, so it must live as long as messages can be shown. Null is allowed and leaves only
    // the trace when there is no tray.
    notifier = desktopNotifier;
}

void TrayIconManager::showMessage(const QString& title, const QString& text, int icon,
                                  int milliseconds)
{
    // The tray may come and go during the run (a panel restarted, an extension switched on).
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon->showMessage(title, text, QSystemTrayIcon::MessageIcon(icon), milliseconds);
    } else {
        const DesktopNotifier::Result sent = notifier
            ? notifier->notify(title, text, icon, milliseconds)
            : DesktopNotifier::Result{false, QStringLiteral("no notifier"), 0};
        if (!sent.shown) {
            QzelTraceModule::staticWarning(QStringLiteral("TrayIconManager"),
                                           QStringLiteral("Message shown nowhere (no tray, notification "
                                                          "service: %1): %2: %3")
                                               .arg(sent.reason, title, text));
        }
    }
    emit messageShown(title, text, icon, milliseconds);
}

void TrayIconManager::activated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons are ignored, such as Context, which belongs to the menu.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        emit trayClicked();
}
