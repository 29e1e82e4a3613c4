#ifndef WLROOTSPLATFORM_H
#define WLROOTSPLATFORM_H

#include "platform/PlatformInterface.h"
#include "QzelTraceModule.h"
#include "platform/wayland/XkbTypingKeymap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <memory>

class DataControlClipboard;
class SwayFocus;
class WaylandConnection;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// The desktop on a wlroots compositor (sway, labwc, Wayfire, Hyprland), through a Wayland
// connection of its own: keys from a virtual keyboard with a map of our own, so that the user's
// layout changes nothing, and the clipboard set through data control, which needs no focus.
// The compositor owns every key: the hot-key is a binding of its own that runs
// `talvixapp --scan`, so this backend grabs nothing and takes every combination. On sway, its IPC
// names the focused window's process, so that a clipboard manager's read does not pass for the
// paste; other wlroots compositors do not, and there any read counts.
//
// The virtual keyboard lives as long as this object: the seat may have no keyboard before it, the
// first key after making one gets lost, and its going away takes the focus from the user's window.
//
// Threading: main thread only; waiting calls process events while they wait.
class WlrootsPlatform : public PlatformInterface, public QzelTraceModule
{
    Q_OBJECT

public:
    // The globals the backend needs; a compositor announcing them all is served.
    static const QList<QByteArray>& requiredGlobals();

    // displayName: the compositor's socket, a name in XDG_RUNTIME_DIR or an absolute path; empty
    // means WAYLAND_DISPLAY.
    explicit WlrootsPlatform(const QString& displayName = QString(), QObject* parent = nullptr);
    ~WlrootsPlatform() override;

    QString backendName() const override;
    bool isAvailable() const override;
    // Why the backend is not available; empty when it is.
    QString unavailableReason() const { return m_unavailableReason; }

    // The line of sway's configuration that makes the combination start a scan.
    static QString swayBinding(int qtKey, Qt::KeyboardModifiers modifiers);

    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;

    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    // The binding line for the combination, to be copied as it stands; none without a key.
    QString desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    ClipboardSnapshot clipboardSnapshot() override;
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) override;
    WId activeWindow() const override;
    // sway's id of the focused window (SwayFocus).
    QString focusedWindowKey() const override;
    // sway names it; other wlroots compositors do not.
    QString activeWindowClass() const override;
    // On the compositor's overlay layer, which never takes the keyboard.
    bool showWithoutFocus(QWidget* notice, NoticePlace place) override;
    // A new toplevel takes the focus; the overlay layer takes no clicks.
    bool showClickableWithoutFocus(QWidget* window) override;

private:
    PlatformResult ready() const;
    bool sendKeymap();
    void sendKey(quint32 key, bool pressed);
    void sendModifiers(quint32 depressed);
    void tapKey(quint32 key, quint32 modifiers);
    PlatformResult finishKeys(const QString& what);
    void connectionBroken(const QString& reason);
    void pause(int ms);

    // The compositor's socket, for the connections of our notices.
    QString m_displayName;
    WaylandConnection* m_connection = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_keyboardManager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    DataControlClipboard* m_clipboard = nullptr;
    // Where the compositor is sway: who reads for the focused window.
    std::unique_ptr<SwayFocus> m_focus;

    XkbTypingKeymap m_keymap;
    quint32 m_controlKey = 0;
    quint32 m_shiftKey = 0;
    quint32 m_returnKey = 0;
    XkbTypingKeymap::Stroke m_pasteStroke;
    QElapsedTimer m_clock;
    QString m_unavailableReason;
};

#endif // WLROOTSPLATFORM_H
