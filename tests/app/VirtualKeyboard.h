#ifndef VIRTUALKEYBOARD_H
#define VIRTUALKEYBOARD_H

#include "platform/wayland/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QStringList>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

// A user's keyboard on a wlroots compositor, with the layout the user chose ("us", "ru,us"): a
// virtual keyboard of its own. Its keys reach the compositor's bindings, and the focused program
// takes its keymap, as with a key of a real keyboard. Threading: one thread.
class VirtualKeyboard
{
public:
    // Key codes (evdev) on a pc105 keyboard.
    static constexpr quint32 KeyA = 30; // 'a' in the US layout, 'ф' in the Russian one
    static constexpr quint32 KeyI = 23;
    static constexpr quint32 KeyShift = 42;

    VirtualKeyboard(const QString& display, const char* layout)
        : m_connection(display)
    {
        auto* seat = static_cast<wl_seat*>(m_connection.bind(&wl_seat_interface, 1));
        auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            m_connection.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
        m_keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        xkb_context_unref(context);
        if (!seat || !manager || !m_keymap)
            return;
        char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        const size_t size = strlen(text) + 1;
        const int fd = memfd_create("user-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, size) == ssize_t(size)) {
            m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
            zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, quint32(size));
        }
        if (fd >= 0)
            close(fd);
        free(text);
        m_connection.roundtrip(5000);
    }
    ~VirtualKeyboard()
    {
        if (m_keyboard) {
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
            m_connection.roundtrip(5000);
        }
        xkb_keymap_unref(m_keymap);
    }
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    bool isValid() const { return m_keyboard && m_connection.isConnected(); }

    // Presses and releases the key with these modifiers (xkb names: "Shift", "Control", "Mod4")
    // held. A virtual keyboard's keys change no modifier state: it is sent along.
    bool tap(quint32 key, const QStringList& modifiers = {})
    {
        quint32 mask = 0;
        for (const QString& name : modifiers) {
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name.toLatin1().constData());
            if (index == XKB_MOD_INVALID)
                return false;
            mask |= 1u << index;
        }
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mask, 0, 0, 0);
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
        return m_connection.roundtrip(5000);
    }

private:
    WaylandConnection m_connection;
    xkb_keymap* m_keymap = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    quint32 m_time = 0;
};

#endif // VIRTUALKEYBOARD_H
