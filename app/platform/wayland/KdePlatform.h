#ifndef KDEPLATFORM_H
#define KDEPLATFORM_H

#include "platform/PlatformInterface.h"
#include "QzelTraceModule.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QList>

class DataControlClipboard;
class KwinFocus;
class PortalGlobalShortcut;
class WaylandConnection;
struct org_kde_kwin_fake_input;
struct wl_keyboard;
struct wl_seat;

// KDE Plasma on Wayland (kwin), through a Wayland connection of its own: the clipboard set
// through data control, and Ctrl+V and Enter sent as keys of kwin's fake input device. kwin hands
// fake input only to programs whose desktop file lists org_kde_kwin_fake_input in
// X-KDE-Wayland-Interfaces, and compares the file's Exec with the running program's path.
//
// Fake input sends key codes that the user's layout turns into characters (Cyrillic ones under a
// Russian layout), so nothing is typed key by key: typeText pastes its line too. Ctrl+V and Enter
// mean the same in every layout.
//
// The hot-key is a shortcut of the desktop's global shortcuts portal on the session bus: granted
// later (Pending, then grabFinished), pressed as the portal's Activated signal. kwin keeps one
// keyboard state for all devices, so a modifier of the hot-key the user still holds would join
// the Ctrl+V; no program outside the focus learns which keys are held, and the portal's
// Deactivated comes with the release of the key alone. The hot-key's modifiers are therefore
// released before the first key sent after the shortcut.
//
// Which window has the focus comes from a script loaded into kwin (KwinFocus): a clipboard
// manager's read of a pasted line (Klipper reads every one) does not pass for the paste.
//
// Threading: main thread only; waiting calls process events while they wait.
class KdePlatform : public PlatformInterface, public QzelTraceModule
{
    Q_OBJECT

public:
    // The globals the backend needs; a compositor announcing them all can be served.
    static const QList<QByteArray>& requiredGlobals();
    // How long a program gets to fetch a line that typeText pastes.
    static constexpr int typePasteTimeoutMs = 3000;

    // displayName: the compositor's socket, a name in XDG_RUNTIME_DIR or an absolute path; empty
    // means WAYLAND_DISPLAY. bus: where the shortcuts portal answers.
    explicit KdePlatform(const QString& displayName = QString(),
                         const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~KdePlatform() override;

    QString backendName() const override;
    // The hot-key is a global shortcut of Plasma's, changed in its System Settings.
    QString desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const override;
    bool isAvailable() const override;
    // Why the backend is not available; empty when it is.
    QString unavailableReason() const { return m_unavailableReason; }

    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;

    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    // Pastes the line: see the class comment.
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    ClipboardSnapshot clipboardSnapshot() override;
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) override;
    WId activeWindow() const override;
    // kwin's id of the active window (KwinFocus).
    QString focusedWindowKey() const override;
    // As kwin's script reports it.
    QString activeWindowClass() const override;
    // On the compositor's overlay layer, which never takes the keyboard.
    bool showWithoutFocus(QWidget* notice, NoticePlace place) override;
    // A new toplevel takes the focus; the overlay layer takes no clicks.
    bool showClickableWithoutFocus(QWidget* window) override;

private:
    PlatformResult ready() const;
    void shortcutActivated(int qtKey, Qt::KeyboardModifiers modifiers);
    void sendKey(quint32 evdevCode, bool pressed);
    PlatformResult finishKeys(const QString& what);
    void connectionBroken(const QString& reason);
    void fail(const QString& reason);

    // The compositor's socket, for the connections of our notices.
    QString m_displayName;
    WaylandConnection* m_connection = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    // The evdev key that gives 'v' in the user's keymap (KEY_V until the keymap says otherwise).
    quint32 m_pasteKey = 47;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    DataControlClipboard* m_clipboard = nullptr;
    KwinFocus* m_focus = nullptr;
    PortalGlobalShortcut* m_shortcut = nullptr;
    // The modifiers of the shortcut last pressed, until the keys they would join are sent.
    Qt::KeyboardModifiers m_shortcutModifiers;
    QString m_unavailableReason;
};

#endif // KDEPLATFORM_H
