#ifndef REMOTEDESKTOPKEYBOARD_H
#define REMOTEDESKTOPKEYBOARD_H

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QThread>

// The user's keyboard on GNOME: a remote desktop session of mutter's, the test's own, that presses
// keys by their evdev codes. The desktop takes them like keys of a real keyboard, its shortcuts
// included, and under whatever layout is active. The session ends with the bus connection.
class RemoteDesktopKeyboard
{
public:
    // evdev key codes.
    enum Key : uint { KeyI = 23, KeyLeftShift = 42, KeyLeftMeta = 125 };

    explicit RemoteDesktopKeyboard(QDBusConnection bus)
        : m_bus(bus)
    {
        const QDBusReply<QDBusObjectPath> session = m_bus.call(QDBusMessage::createMethodCall(
            Service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), Service, QStringLiteral("CreateSession")));
        if (!session.isValid())
            return;
        m_session = session.value().path();
        m_valid = call(QStringLiteral("Start"), {});
    }
    ~RemoteDesktopKeyboard()
    {
        if (m_valid)
            call(QStringLiteral("Stop"), {});
    }
    RemoteDesktopKeyboard(const RemoteDesktopKeyboard&) = delete;
    RemoteDesktopKeyboard& operator=(const RemoteDesktopKeyboard&) = delete;

    bool isValid() const { return m_valid; }

    // Presses the modifiers, taps the key and lets go of them again.
    bool tap(Key key, const QList<Key>& modifiers = {})
    {
        bool ok = true;
        for (Key modifier : modifiers)
            ok = press(modifier, true) && ok;
        ok = press(key, true) && press(key, false) && ok;
        for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
            ok = press(*it, false) && ok;
        return ok;
    }

private:
    inline static const QString Service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

    bool press(Key key, bool down)
    {
        const bool ok = call(QStringLiteral("NotifyKeyboardKeycode"), {uint(key), down});
        // One after the other, as fingers do.
        QThread::msleep(20);
        return ok;
    }

    bool call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(Service, m_session, Service + QStringLiteral(".Session"), method);
        message.setArguments(arguments);
        return m_bus.call(message).type() == QDBusMessage::ReplyMessage;
    }

    QDBusConnection m_bus;
    QString m_session;
    bool m_valid = false;
};

#endif // REMOTEDESKTOPKEYBOARD_H
