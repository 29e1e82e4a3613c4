#ifndef X11KEYBOARD_H
#define X11KEYBOARD_H

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

struct xkb_context;
struct xkb_keymap;

// The keyboard of an X server as XKB describes it: which key and which modifiers give a keysym in
// which group, which real modifier the lock and Super keys sit on, and the state of the keyboard
// (group, pressed, latched and locked modifiers). Keys are sent by locking the group and the
// level's modifiers around them (lockFor) and putting the user's state back after (restore).
//
// Threading: main thread only, on Qt's xcb connection.
class X11Keyboard
{
public:
    struct Stroke
    {
        xcb_keycode_t keycode = 0;
        quint8 group = 0;
        // Real modifiers of the key's level (Shift, the level-3 modifier …).
        quint16 mods = 0;
    };

    struct State
    {
        quint8 group = 0;
        quint8 lockedGroup = 0;
        quint16 baseMods = 0;
        quint16 latchedMods = 0;
        quint16 lockedMods = 0;
    };

    explicit X11Keyboard(xcb_connection_t* connection);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool isValid() const { return m_keymap != nullptr; }
    // Reads the map and the modifier map anew.
    void reload();

    int groupCount() const;
    // The key that gives keysym in the group, lowest level first; false when the group has none.
    bool strokeInGroup(quint32 keysym, int group, Stroke* stroke) const;
    // The key in the preferred group, or else in the first group that has it.
    bool stroke(quint32 keysym, int preferredGroup, Stroke* stroke) const;
    // Every key and level, in every group, that gives the keysym.
    QList<Stroke> allStrokes(quint32 keysym) const;
    // A key with no symbol at all, to bind a keysym to for a moment; 0 when there is none.
    xcb_keycode_t spareKeycode() const;

    // The real modifier a key with one of these keysyms sits on; 0 when none does.
    quint16 modifierOf(std::initializer_list<quint32> keysyms) const;
    // Real modifiers that have some key in the modifier map.
    quint16 mappedModifiers() const { return m_mappedModifiers; }

    State state() const;
    // Locks exactly these modifiers and this group and clears latches, unless the keyboard is
    // in that state already; saved is the state before the first call.
    void lockFor(quint8 group, quint16 mods, const State& saved);
    // Puts back the state taken before the first lockFor.
    void restore(const State& saved);

private:
    void readModifierMap();
    QList<quint32> keysymsOf(xcb_keycode_t keycode) const;

    xcb_connection_t* m_connection;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    qint32 m_deviceId = -1;
    QList<QList<xcb_keycode_t>> m_modifierKeycodes; // per real modifier
    quint16 m_mappedModifiers = 0;
    bool m_locked = false;
    quint8 m_lockGroup = 0;
    quint16 m_lockMods = 0;
};

#endif // X11KEYBOARD_H
