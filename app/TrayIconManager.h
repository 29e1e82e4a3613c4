#ifndef TRAYICONMANAGER_H
#define TRAYICONMANAGER_H

#include "TrayStatus.h"

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class DesktopNotifier;
class QAction;
class QMenu;
class QWidget;

// The tray icon with its four pictures, its menu and the balloons. Turns clicks and menu choices
// into signals; the decisions are TalvixHelper's.
class TrayIconManager : public QObject
{
    Q_OBJECT

public:
    enum IconState { IconNormal = 0, IconNoReader = 1, IconHotKeyProblem = 2, IconPresence = 3 };

    explicit TrayIconManager(QWidget* parent);

    // 0 normal, 1 grey (no reader), 2 red (hot-key problem), 3 green (presence mode reads on);
    // other values change nothing.
    void setIconState(int state);
    // icon: 1 information, 2 warning, 3 critical (QSystemTrayIcon::MessageIcon).
    // Shown as the tray's balloon while a tray shows the icon; otherwise through the notifier, when
    // one is set and the desktop has a notification service; otherwise only traced.
    void showMessage(const QString& title, const QString& text, int icon, int milliseconds);
    void setDesktopNotifier(DesktopNotifier* notifier);
    // The tooltip tells the status; "Send last ID again" is offered once there is a last ID.
    void setStatus(const TrayStatus& status);
    // presence: the presence picture is shown, and said in words too, where the colour is not seen.
    static QString toolTipText(const TrayStatus& status, bool presence = false);
    // The check of "Presence mode": whether the mode runs, as its owner tells.
    void setPresenceChecked(bool on);

signals:
    void trayClicked();
    void scanRequested();
    void resendRequested();
    // "Presence mode" chosen: on asks to switch it on. The check follows setPresenceChecked only,
    // so that a refusal leaves it as it was.
    void presenceRequested(bool on);
    void recentScansRequested();
    void aboutRequested();
    void helpRequested();
    void settingsRequested();
    void quitRequested();
    // Every balloon as it is handed to the tray, also when the desktop has no tray to show it.
    void messageShown(const QString& title, const QString& text, int icon, int milliseconds);

private slots:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    QAction* addAction(const QString& text, const QString& iconPath);
    void updateToolTip();

    QWidget* parentWidget;
    const QString normalIconPath = QStringLiteral(":/logo-icon/zel-wave-icon");
    const QString greyIconPath = QStringLiteral(":/logo-icon/zel-wave-icon_bw");
    const QString redIconPath = QStringLiteral(":/logo-icon/zel-wave-icon_red");
    const QString presenceIconPath = QStringLiteral(":/logo-icon/zel-wave-icon_presence");
    QSystemTrayIcon* trayIcon;
    QMenu* menu;
    QAction* resendAction;
    QAction* presenceAction;
    TrayStatus status;
    IconState shownIcon = IconNoReader;
    DesktopNotifier* notifier = nullptr;
};

#endif // TRAYICONMANAGER_H
