#ifndef PORTALGLOBALSHORTCUT_H
#define PORTALGLOBALSHORTCUT_H

#include "platform/PlatformResult.h"
#include "QzelTraceModule.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

// The hot-key as a shortcut of the desktop's global shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts): one shortcut, "scan", in one session that lives as
// long as the grab.
//
// Plasma 5.27 takes the shortcuts with CreateSession (option "shortcuts") and registers them at
// once; its BindShortcuts only opens System Settings. It names the shortcut's component after the
// session_handle_token, so the token is fixed: the user's own key for the shortcut outlives
// restarts. Desktops that follow the portal's documentation (Plasma 6, GNOME 48 and later) ignore
// that option and bind on BindShortcuts, where they may ask the user.
//
// Threading: main thread only; answers arrive through the event loop.
class PortalGlobalShortcut : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    static const QString shortcutId;
    static const QString sessionToken;

    explicit PortalGlobalShortcut(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalGlobalShortcut() override;

    // Whether a portal with global shortcuts answers on the bus.
    bool isAvailable() const;

    // Asks the portal for the combination: Pending, and grabFinished follows; Failed when there is
    // no portal or another combination is held.
    PlatformResult grab(int qtKey, Qt::KeyboardModifiers modifiers);
    // Ends the session, and with it the shortcut; false when the combination is not the one held.
    bool release(int qtKey, Qt::KeyboardModifiers modifiers);

    // The combination as the portal takes it, in the XDG shortcuts form: "LOGO+i", "CTRL+F5".
    static QString portalTrigger(int qtKey, Qt::KeyboardModifiers modifiers);

signals:
    void grabFinished(int qtKey, Qt::KeyboardModifiers modifiers, const PlatformResult& result);
    // The shortcut was pressed.
    void activated(int qtKey, Qt::KeyboardModifiers modifiers);

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void shortcutActivated(const QDBusMessage& message);

private:
    // Calls a method that answers through a Request object's Response signal, delivered to slot.
    bool request(const QString& method, const QVariantList& arguments, const QString& token, const char* slot);
    void finish(const PlatformResult& result);
    // A request's answer code: 1 is the user's no, any other failure the portal's own.
    static PlatformResult failure(uint response, const QString& reason);
    void closeSession();
    static bool holdsScan(const QVariantMap& results);
    // The caller's unique bus name as the portal writes it in object paths.
    QString senderPathPart() const;

    QDBusConnection m_bus;
    QString m_sessionHandle;
    QString m_requestPath;
    // The slot the open request answers to.
    const char* m_requestSlot = nullptr;
    int m_key = 0;
    Qt::KeyboardModifiers m_modifiers;
    bool m_held = false;
    bool m_waiting = false;
    uint m_requestCount = 0;
};

#endif // PORTALGLOBALSHORTCUT_H
