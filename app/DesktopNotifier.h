#ifndef DESKTOPNOTIFIER_H
#define DESKTOPNOTIFIER_H

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Shows a message through the desktop's notification service (org.freedesktop.Notifications) for
// desktops whose tray shows no balloons, or that have no tray at all.
// Threading: main thread only.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        bool shown = false;
        // When not shown: why (no service, the service's error).
        QString reason;
        // The service's id for the notification.
        uint id = 0;
    };

    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Whether a notification service is on the bus now, or would be started by it.
    bool isServiceAvailable() const;

    // icon: 1 information, 2 warning, 3 critical (QSystemTrayIcon::MessageIcon). milliseconds
    // becomes the notification's expire time. A message replaces the one before it still on screen,
    // as a tray balloon does.
    Result notify(const QString& title, const QString& text, int icon, int milliseconds);

    static const QString ServiceName;

private:
    bool serviceTakesMarkup();

    QDBusConnection bus;
    uint lastId = 0;
    // Asked once: whether the body is read as markup and so needs escaping.
    int bodyMarkup = -1;
};

#endif // DESKTOPNOTIFIER_H
