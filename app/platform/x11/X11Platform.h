#ifndef X11PLATFORM_H
#define X11PLATFORM_H

#include "platform/PlatformInterface.h"
#include "QzelTraceModule.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11PasteChords.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QPair>

#include <memory>

#include <xcb/xcb.h>

class X11SelectionOwner;

// The desktop on an X server, through Qt's own xcb connection: key grabs on the root window in
// every keyboard group, key events through the XTest extension with XKB's groups and levels, the
// focus window, and the clipboard, served by a window of its own so that it knows when the focused
// program has fetched a paste.
//
// Threading: main thread only. pasteText, typeText and waitForModifiersReleased process events
// while they wait.
class X11Platform : public PlatformInterface, public QzelTraceModule, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // How long the clipboard's owner gets to hand over its text for a snapshot.
    static constexpr int clipboardReadTimeoutMs = 1000;

    explicit X11Platform(QObject* parent = nullptr);
    ~X11Platform() override;

    QString backendName() const override;
    bool isAvailable() const override;
    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    ClipboardSnapshot clipboardSnapshot() override;
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) override;
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    WId activeWindow() const override;
    // The class of WM_CLASS ("kwrite", "Gedit"), of the top-level window around the focus.
    QString activeWindowClass() const override;
    std::optional<bool> eventSoundsEnabled() const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The paste keys by window class; the settings file may add to them.
    X11PasteChords& pasteChords() { return m_chords; }

private:
    struct Grab
    {
        int qtKey = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 keysym = 0;
        // Each key with the modifiers it needs (the hot-key's and its level's).
        QList<QPair<xcb_keycode_t, quint16>> keys;
        // Modifiers that may be on or off (locks): every combination of them is grabbed.
        quint16 ignored = 0;
    };
    // One key to send: keycode, group and level modifiers, or a keysym to bind to a spare key.
    struct Key
    {
        X11Keyboard::Stroke stroke;
        quint32 unboundKeysym = 0;
    };

    quint16 toMask(Qt::KeyboardModifiers modifiers) const;
    bool planGrab(Grab* grab) const;
    QList<quint16> ignoredCombinations(quint16 ignored) const;
    void ungrab(const Grab& grab);
    void fakeKey(xcb_keycode_t keycode, bool press);
    bool keyFor(quint32 keysym, int group, Key* key) const;
    // Sends keys one by one; modifiers are the chord's (Control, Shift), pressed around the last key.
    PlatformResult sendKeys(const QList<Key>& keys, const QList<quint32>& heldKeysyms, int keyDelayMs);
    void wait(int ms);
    void ensureKeymap();
    void refreshKeyboardMapping();
    void handleKeyPress(const xcb_key_press_event_t* event);
    void handleKeyRelease(const xcb_key_release_event_t* event);
    QPair<QString, QString> windowClass(xcb_window_t window) const;
    bool grabbedKeyDown() const;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    bool m_hasXTest = false;
    quint8 m_xkbFirstEvent = 0;
    std::unique_ptr<X11Keyboard> m_keyboard;
    bool m_keymapDirty = false;
    quint16 m_numLockMask = 0;
    quint16 m_altMask = XCB_MOD_MASK_1;
    quint16 m_superMask = XCB_MOD_MASK_4;
    X11SelectionOwner* m_selections = nullptr;
    X11PasteChords m_chords;

    QList<Grab> m_grabs;
    xcb_keycode_t m_heldKeycode = 0;
    xcb_keycode_t m_releasedKeycode = 0;
    xcb_timestamp_t m_releaseTime = 0;
    bool m_mappingRefreshQueued = false;
};

#endif // X11PLATFORM_H
