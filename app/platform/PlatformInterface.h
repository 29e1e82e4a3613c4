#ifndef PLATFORMINTERFACE_H
#define PLATFORMINTERFACE_H

#include <QObject>
#include <QString>
#include <QWidget>

// What TalvixApp needs of the desktop, and nothing more: a system-wide key grab, pasting into the
// focused window, and which window has the keyboard focus. The bookkeeping, results and texts of the
// hot-key and of the paste stay in KeyCombinationTrigger and KeyboardPublisher; a backend only does
// the system calls. The X11 backend talks to the X server; the recording backend lets tests see what
// would have been sent.
class PlatformInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PlatformInterface() override = default;

    // Whether the backend reaches a desktop at all (an X connection with the XTest extension).
    virtual bool isAvailable() const = 0;

    // qtKey is a Qt::Key without modifier bits; modifiers are Shift, Control, Alt and Meta.
    // Whether the key exists on the current keyboard, so that it can be grabbed at all.
    virtual bool canGrabKey(int qtKey) const = 0;
    // Takes the combination system-wide; false when the system or another program refuses.
    virtual bool grabKey(int qtKey, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) = 0;

    // Waits, processing events, until no modifier key is held; false when one still is after timeoutMs.
    virtual bool waitForModifiersReleased(int timeoutMs) = 0;
    // Presses Ctrl+V and waits, processing events, until the focused program has fetched the
    // clipboard's contents (the caller has put them there with QClipboard) and has got its answer;
    // false when nobody asked for them within timeoutMs.
    virtual bool pasteClipboard(int timeoutMs) = 0;
    // Presses and releases Enter.
    virtual bool pressEnter() = 0;

    // The window that has the keyboard focus (0 when none or unknown).
    virtual WId activeWindow() const = 0;

signals:
    // A grabbed combination was pressed, once per press (not again while it auto-repeats), with the
    // key and modifiers it was grabbed with. Emitted directly from the native event filter.
    void keyPressed(int qtKey, Qt::KeyboardModifiers modifiers);
    // The keyboard mapping changed (another layout). The backend has already released every grab,
    // whose key codes may be stale; the owner of the combinations must take them again.
    void keyboardMappingChanged();
};

#endif // PLATFORMINTERFACE_H
