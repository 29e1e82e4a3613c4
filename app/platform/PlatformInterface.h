#ifndef PLATFORMINTERFACE_H
#define PLATFORMINTERFACE_H

#include "platform/ClipboardSnapshot.h"
#include "platform/PlatformResult.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>

// What TalvixApp needs of the desktop, and nothing more: a system-wide key grab, putting text into
// the focused window (by paste or by typing), and which window has the keyboard focus. The
// bookkeeping, results and texts of the hot-key and of the output stay in KeyCombinationTrigger and
// KeyboardPublisher; a backend does the system calls and owns whatever the desktop needs for them
// (the clipboard, the keyboard layout). The X11 backend talks to the X server; tests replace it with
// a recording one.
//
// Threading: main thread only. Waiting calls process events while they wait.
class PlatformInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PlatformInterface() override = default;

    // "x11", "wlroots", "gnome", "kde"… for the trace.
    virtual QString backendName() const = 0;
    // Whether the backend reaches a desktop at all (an X connection with the XTest extension).
    virtual bool isAvailable() const = 0;

    // qtKey is a Qt::Key without modifier bits; modifiers are Shift, Control, Alt and Meta.
    // Whether the key exists on the current keyboard, so that it can be grabbed at all.
    virtual bool canGrabKey(int qtKey) const = 0;
    // Takes the combination system-wide: Ok, Failed when the system or another program refuses,
    // or Pending when grabFinished tells later.
    virtual PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) = 0;

    // Waits, processing events, until the user has let go of every key that would change or catch
    // the keys sent next (the hot-key's modifiers and key); fails when one is still down after
    // timeoutMs.
    virtual PlatformResult waitForModifiersReleased(int timeoutMs) = 0;
    // Puts one line (no line break in it) where the focused program pastes from, sends the paste
    // key that program understands, and waits, processing events, until it has fetched the line;
    // fails when it has not within timeoutMs.
    virtual PlatformResult pasteText(const QString& line, int timeoutMs) = 0;
    // Types one line key by key, whatever the keyboard layout, keyDelayMs apart; the clipboard is
    // not touched.
    virtual PlatformResult typeText(const QString& line, int keyDelayMs) = 0;
    // Presses and releases Enter.
    virtual PlatformResult pressEnter() = 0;

    // The clipboard's text now, read where pasteText puts its lines, so that restoreClipboard can
    // put it back after them.
    virtual ClipboardSnapshot clipboardSnapshot() = 0;
    // Puts the snapshot's text back where pasteText put its lines, served by this backend until
    // another program takes the clipboard; a snapshot without text leaves the clipboard empty.
    virtual PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) = 0;

    // The window that has the keyboard focus (0 when none or unknown).
    virtual WId activeWindow() const = 0;
    // Which window has the keyboard focus, as a key to compare only with another answer of the
    // same backend: the X11 window, or the compositor's own id of it where the compositor tells
    // (sway's IPC, a script in kwin). Empty when no window has the focus or the backend cannot
    // tell. Here: activeWindow().
    virtual QString focusedWindowKey() const;
    // The program that has the keyboard focus as the desktop names it (the X11 window class, the
    // Wayland app id); empty where this backend is not told.
    virtual QString activeWindowClass() const { return QString(); }

    // Where one of the program's notices (the status window, the progress bar) appears: the middle
    // of the screen, or its lower right corner, away from the field the user types into.
    enum class NoticePlace { Centre, Corner };
    // Room between a notice in the corner and the screen's edges.
    static constexpr int NoticeMargin = 16;
    // Makes the notice, a top-level widget of ours that only tells something, appear whenever it is
    // shown without taking the keyboard focus from the user's window, at that place. False where
    // every new window of ours would take the focus: the notice must then stay hidden, and what it
    // tells reach the user otherwise. Here: a window that accepts no focus, shown without
    // activation, which X11 window managers respect.
    virtual bool showWithoutFocus(QWidget* notice, NoticePlace place);
    // Makes a top-level window of ours with controls (the recent scans) take clicks whenever it is
    // shown, yet leave the keyboard focus with the user's window. False where every window of ours
    // that takes clicks takes the focus too: the window must then give the focus back (hide) before
    // anything is handed out. Here: a window that accepts no focus, shown without activation.
    virtual bool showClickableWithoutFocus(QWidget* window);

    // The desktop's "event sounds" switch where the desktop publishes it for every toolkit (the
    // XSETTINGS of X11 desktops); none where this backend knows of no such switch.
    virtual std::optional<bool> eventSoundsEnabled() const { return std::nullopt; }

    // Where the desktop, not this program, owns the keys: what the settings dialog tells the user
    // about making the combination start a scan there, translated; empty where the grab is all.
    virtual QString desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const
    {
        Q_UNUSED(qtKey);
        Q_UNUSED(modifiers);
        return QString();
    }

signals:
    // A grabbed combination was pressed, once per press (not again while it auto-repeats), with the
    // key and modifiers it was grabbed with. Emitted directly from the native event filter.
    void keyPressed(int qtKey, Qt::KeyboardModifiers modifiers);
    // The keyboard mapping changed (another layout). The backend has already released every grab,
    // whose key codes may be stale; the owner of the combinations must take them all again, the
    // ones that failed before included.
    void keyboardMappingChanged();
    // The outcome of a Pending grab, and later news of a grab: Ok (granted or back), Failed (the
    // desktop could not take it now), Declined (the desktop or its user said no).
    void grabFinished(int qtKey, Qt::KeyboardModifiers modifiers, const PlatformResult& result);
};

#endif // PLATFORMINTERFACE_H
