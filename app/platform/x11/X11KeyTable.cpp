/*
 * Translates between Qt key codes and X11 keysyms, both ways by the same steps: letters by offset,
 * other printable ASCII unchanged, F1 to F24 by offset, the rest by searching one table. Both
 * directions answer 0 for a key they do not know. The list of keys is built from the same ranges
 * and table, so each key in it has a keysym.
 */
#include "platform/x11/X11KeyTable.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace {
struct KeyPair
{
    int qtKey;
    quint32 keysym;
};

// Printable ASCII keys are not listed: their keysym is their character (lower case for letters).
// Key_Enter is the keypad Enter and Key_Backtab the shifted Tab, so that neither shares a keysym
// with Key_Return or Key_Tab.
constexpr KeyPair specialKeys[] = {
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backtab, XK_ISO_Left_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_Clear, XK_Clear},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
    {Qt::Key_VolumeMute, XF86XK_AudioMute},
    {Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
    {Qt::Key_MediaPlay, XF86XK_AudioPlay},
    {Qt::Key_MediaStop, XF86XK_AudioStop},
    {Qt::Key_MediaPrevious, XF86XK_AudioPrev},
    {Qt::Key_MediaNext, XF86XK_AudioNext},
};

constexpr int functionKeyCount = 24;

bool isAsciiQtKey(int qtKey)
{
    // Qt's letter keys have the upper-case codes, so the values of 'a' to 'z' are no Qt keys.
    return qtKey >= 0x20 && qtKey <= 0x7e && !(qtKey >= 'a' && qtKey <= 'z');
}

bool isAsciiKeysym(quint32 keysym)
{
    // The mirror case: letters count by their lower-case keysym, and XK_A gives 0 in
    // qtKeyForKeysym().
    return keysym >= 0x20 && keysym <= 0x7e && !(keysym >= 'A' && keysym <= 'Z');
}
} // namespace

quint32 X11KeyTable::keysymForQtKey(int qtKey)
{
    // Has to come before the ASCII test, which accepts letters too and would return Key_I as 0x49
    // instead of XK_i, 0x69.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (isAsciiQtKey(qtKey))
        return quint32(qtKey);
    // Both sides number the function keys without gaps: F5 is four above F1 in each.
    if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + functionKeyCount)
        return XK_F1 + quint32(qtKey - Qt::Key_F1);
    for (const KeyPair& pair : specialKeys) {
        if (pair.qtKey == qtKey)
            return pair.keysym;
    }
    return 0;
}

int X11KeyTable::qtKeyForKeysym(quint32 keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return Qt::Key_A + int(keysym - XK_a);
    if (isAsciiKeysym(keysym))
        return int(keysym);
    if (keysym >= XK_F1 && keysym < XK_F1 + functionKeyCount)
        return Qt::Key_F1 + int(keysym - XK_F1);
    for (const KeyPair& pair : specialKeys) {
        if (pair.keysym == keysym)
            return pair.qtKey;
    }
    return 0;
}

QList<int> X11KeyTable::qtKeys()
{
    QList<int> keys;
    for (int key = 0x20; key <= 0x7e; ++key) {
        if (isAsciiQtKey(key))
            keys.append(key);
    }
    for (int i = 0; i < functionKeyCount; ++i)
        keys.append(Qt::Key_F1 + i);
    for (const KeyPair& pair : specialKeys)
        keys.append(pair.qtKey);
    return keys;
}
