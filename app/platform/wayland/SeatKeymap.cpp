#include "platform/wayland/SeatKeymap.h"
#include "platform/wayland/WaylandConnection.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr int answerTimeoutMs = 2000;

void ignoreEnter(void*, wl_keyboard*, quint32, wl_surface*, wl_array*) {}
void ignoreLeave(void*, wl_keyboard*, quint32, wl_surface*) {}
void ignoreKey(void*, wl_keyboard*, quint32, quint32, quint32, quint32) {}
void ignoreModifiers(void*, wl_keyboard*, quint32, quint32, quint32, quint32, quint32) {}
void ignoreRepeatInfo(void*, wl_keyboard*, qint32, qint32) {}
void ignoreName(void*, wl_seat*, const char*) {}

const wl_keyboard_listener keyboardListener = {&SeatKeymap::keymapReceived, &ignoreEnter, &ignoreLeave,
                                               &ignoreKey, &ignoreModifiers, &ignoreRepeatInfo};
const wl_seat_listener seatListener = {&SeatKeymap::capabilitiesReceived, &ignoreName};
} // namespace

SeatKeymap::SeatKeymap(const QString& displayName, QObject* parent)
    : QObject(parent)
    , m_context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES))
{
    m_connection = new WaylandConnection(displayName, this);
    if (!m_connection->isConnected() || !m_connection->hasGlobal("wl_seat"))
        return;
    m_seat = static_cast<wl_seat*>(m_connection->bind(&wl_seat_interface, 1));
    wl_seat_add_listener(m_seat, &seatListener, this);
}

SeatKeymap::~SeatKeymap()
{
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_connection->flush();
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

void SeatKeymap::capabilitiesReceived(void* data, wl_seat*, quint32 capabilities)
{
    static_cast<SeatKeymap*>(data)->m_capabilities = capabilities;
}

bool SeatKeymap::waitForKeyboard(int timeoutMs)
{
    return m_seat && m_connection->waitFor([this] { return m_capabilities & WL_SEAT_CAPABILITY_KEYBOARD; }, timeoutMs);
}

bool SeatKeymap::update()
{
    if (!m_seat || !m_connection->roundtrip(answerTimeoutMs))
        return m_keymap != nullptr;
    // Asked for only once the seat has a keyboard: mutter 43 crashes on a keyboard asked of a seat
    // that has none. A new keymap arrives by itself when the user's layouts change.
    if (!m_keyboard && (m_capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
        m_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_keyboard, &keyboardListener, this);
        m_connection->roundtrip(answerTimeoutMs);
    }
    return m_keymap != nullptr;
}

void SeatKeymap::keymapReceived(void* data, wl_keyboard*, quint32 format, qint32 fd, quint32 size)
{
    auto* self = static_cast<SeatKeymap*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && self->m_context) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            if (xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->m_context, static_cast<const char*>(text),
                                                                size - 1, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                if (self->m_keymap)
                    xkb_keymap_unref(self->m_keymap);
                self->m_keymap = keymap;
            }
            munmap(text, size);
        }
    }
    close(fd);
}

bool SeatKeymap::unmodifiedInEveryLayout(quint32 keysym) const
{
    if (!m_keymap)
        return false;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(m_keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        bool found = false;
        for (xkb_keycode_t key = xkb_keymap_min_keycode(m_keymap); key <= xkb_keymap_max_keycode(m_keymap) && !found;
             ++key) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, key, layout, 0, &symbols);
            for (int i = 0; i < count && !found; ++i)
                found = symbols[i] == keysym;
        }
        if (!found)
            return false;
    }
    return layouts > 0;
}
