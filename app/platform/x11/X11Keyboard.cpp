/*
 * Answers which key, group and modifiers produce a keysym, using a keymap that libxkbcommon builds
 * from the server's core keyboard. The constructor sets up the XKB extension and then calls
 * reload, which replaces the keymap and the modifier table together; the lookups read from those
 * two. strokeInGroup does the actual search, and stroke and allStrokes call it group by group.
 * Locking is separate and talks to the server directly: the caller takes state() first, calls
 * lockFor before keys, and hands the same saved state to restore at the end.
 */
#include "platform/x11/X11Keyboard.h"

// The XKB header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace {
// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1101 becomes 0b1100,
// then 0b1000, then 0, which gives 3.
int bitCount(quint32 mask)
{
    int count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}
} // namespace

X11Keyboard::X11Keyboard(xcb_connection_t* connection)
    : m_connection(connection)
{
    // The keymap comes from the server, not from files, so the context needs no include paths.
    m_context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    quint16 major = 0;
    quint16 minor = 0;
    quint8 firstEvent = 0;
    quint8 firstError = 0;
    // The extension has to be set up on the connection before the other xkbcommon-x11 calls. On
    // failure m_deviceId stays -1, reload does nothing and isValid stays false.
    if (!m_context
        || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &firstEvent,
                                        &firstError))
        return;
    m_deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    reload();
}

X11Keyboard::~X11Keyboard()
{
    // Both unref calls accept null, so a half-finished constructor needs no special case.
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

void X11Keyboard::reload()
{
    if (m_deviceId < 0)
        return;
    xkb_keymap_unref(m_keymap);
    // The result may be null. The lookups test for that and then find nothing, and isValid turns
    // false until a later reload succeeds.
    m_keymap = xkb_x11_keymap_new_from_device(m_context, m_connection, m_deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    readModifierMap();
}

void X11Keyboard::readModifierMap()
{
    // Emptied before the request, so a failed reply leaves no entries of the old mapping behind.
    m_modifierKeycodes = QList<QList<xcb_keycode_t>>(8);
    m_mappedModifiers = 0;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The reply is a flat table of eight rows, in the order Shift, Lock, Control, Mod1 to Mod5,
    // with perModifier codes in each. With perModifier 4, index 9 is row 2, so that key counts as
    // Control, bit 0x04. A code of 0 is an unused slot.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (const xcb_keycode_t keycode = keycodes[modifier * perModifier + i]) {
                m_modifierKeycodes[modifier].append(keycode);
                m_mappedModifiers |= quint16(1u << modifier);
            }
        }
    }
    std::free(reply);
}

int X11Keyboard::groupCount() const
{
    return m_keymap ? int(xkb_keymap_num_layouts(m_keymap)) : 0;
}

// Collects the keysyms of all groups and levels of one key, repeats included. They are copied out,
// because syms points into the keymap, which reload frees. An empty result means the key has no
// symbol, which is what spareKeycode looks for.
QList<quint32> X11Keyboard::keysymsOf(xcb_keycode_t keycode) const
{
    QList<quint32> result;
    if (!m_keymap)
        return result;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(m_keymap, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap, keycode, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, level, &syms);
            for (int i = 0; i < count; ++i)
                result.append(syms[i]);
        }
    }
    return result;
}

// Writes to stroke only on success, so callers can keep their defaults after a false.
bool X11Keyboard::strokeInGroup(quint32 keysym, int group, Stroke* stroke) const
{
    if (!m_keymap || keysym == 0)
        return false;
    // Core key codes are 8 to 255. The clamp keeps the later cast to the 8-bit xcb_keycode_t from
    // cutting anything off.
    const xkb_keycode_t first = qMax<xkb_keycode_t>(xkb_keymap_min_keycode(m_keymap), 8);
    const xkb_keycode_t last = qMin<xkb_keycode_t>(xkb_keymap_max_keycode(m_keymap), 255);
    // The plainest level wins: a key that gives it unshifted before one that needs Shift.
    for (xkb_level_index_t level = 0; level < 8; ++level) {
        for (xkb_keycode_t keycode = first; keycode <= last; ++keycode) {
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(m_keymap, keycode);
            if (layouts == 0)
                continue;
            // A key with fewer groups than the keyboard wraps round, as the server does.
            const xkb_layout_index_t layout = xkb_layout_index_t(group) % layouts;
            if (level >= xkb_keymap_num_levels_for_key(m_keymap, keycode, layout))
                continue;
            const xkb_keysym_t* syms = nullptr;
            // Levels that give several keysyms at once are passed over, since pressing them would
            // send more than the one asked for.
            if (xkb_keymap_key_get_syms_by_level(m_keymap, keycode, layout, level, &syms) != 1 || syms[0] != keysym)
                continue;
            xkb_mod_mask_t masks[16];
            const size_t count = xkb_keymap_key_get_mods_for_level(m_keymap, keycode, layout, level, masks, 16);
            // Real modifiers only, Lock and NumLock rather not, the fewest otherwise.
            int best = -1;
            for (size_t i = 0; i < count; ++i) {
                if (masks[i] > 0xff)
                    continue;
                // Shift alone costs 1 and Lock alone costs 9, so a capital letter reachable by
                // either one is sent with Shift. The surcharge of 8 also puts Shift plus Mod5,
                // cost 2, ahead of a single lock.
                const auto cost = [&](xkb_mod_mask_t mask) {
                    return bitCount(mask) + ((mask & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)) ? 8 : 0);
                };
                if (best < 0 || cost(masks[i]) < cost(masks[best]))
                    best = int(i);
            }
            // A higher level without a usable real-modifier mask cannot be reached by locking
            // modifiers. Level 0 is accepted even so, with no modifiers.
            if (best < 0 && level > 0)
                continue;
            stroke->keycode = xcb_keycode_t(keycode);
            // The group asked for is stored, not the wrapped layout, because this is the group the
            // server must be locked to.
            stroke->group = quint8(group);
            stroke->mods = best < 0 ? 0 : quint16(masks[best]);
            return true;
        }
    }
    return false;
}

bool X11Keyboard::stroke(quint32 keysym, int preferredGroup, Stroke* stroke) const
{
    if (strokeInGroup(keysym, preferredGroup, stroke))
        return true;
    // The fallback goes from group 0 upwards; stroke->group then differs from preferredGroup, and
    // the sender has to lock it.
    for (int group = 0; group < groupCount(); ++group) {
        if (group != preferredGroup && strokeInGroup(keysym, group, stroke))
            return true;
    }
    return false;
}

// Takes the best stroke of each group. Because of the wrapping, a key with one group turns up in
// all of them: on a keyboard with three groups it is found three times with the same code and
// modifiers, and one entry is kept, with the lowest group.
QList<X11Keyboard::Stroke> X11Keyboard::allStrokes(quint32 keysym) const
{
    QList<Stroke> strokes;
    for (int group = 0; group < groupCount(); ++group) {
        Stroke found;
        if (!strokeInGroup(keysym, group, &found))
            continue;
        bool known = false;
        for (const Stroke& other : std::as_const(strokes))
            known = known || (other.keycode == found.keycode && other.mods == found.mods);
        if (!known)
            strokes.append(found);
    }
    return strokes;
}

xcb_keycode_t X11Keyboard::spareKeycode() const
{
    if (!m_keymap)
        return 0;
    // From the top: the low codes are the ones real keyboards use.
    const xkb_keycode_t first = qMax<xkb_keycode_t>(xkb_keymap_min_keycode(m_keymap), 8);
    const xkb_keycode_t last = qMin<xkb_keycode_t>(xkb_keymap_max_keycode(m_keymap), 255);
    // Since first is at least 8, the unsigned counter ends the loop before it could wrap below 0.
    // It also leaves 0 free to mean that there is no spare key.
    for (xkb_keycode_t keycode = last; keycode >= first; --keycode) {
        if (keysymsOf(xcb_keycode_t(keycode)).isEmpty())
            return xcb_keycode_t(keycode);
    }
    return 0;
}

// Goes through the modifiers from Shift upwards and returns the first match as a single bit: a key
// in row 4 gives 0x10. Reads the tables of the last reload.
quint16 X11Keyboard::modifierOf(std::initializer_list<quint32> keysyms) const
{
    for (int modifier = 0; modifier < m_modifierKeycodes.size(); ++modifier) {
        for (const xcb_keycode_t keycode : m_modifierKeycodes.at(modifier)) {
            const QList<quint32> syms = keysymsOf(keycode);
            for (const quint32 keysym : keysyms) {
                if (syms.contains(keysym))
                    return quint16(1u << modifier);
            }
        }
    }
    return 0;
}

// A round trip to the server on each call. If it fails, the result is all zeros, which reads as
// group 0 with nothing pressed or locked.
X11Keyboard::State X11Keyboard::state() const
{
    State state;
    xcb_xkb_get_state_reply_t* reply =
        xcb_xkb_get_state_reply(m_connection, xcb_xkb_get_state(m_connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!reply)
        return state;
    state.group = reply->group;
    state.lockedGroup = reply->lockedGroup;
    state.baseMods = reply->baseMods;
    state.latchedMods = reply->latchedMods;
    state.lockedMods = reply->lockedMods;
    std::free(reply);
    return state;
}

void X11Keyboard::lockFor(quint8 group, quint16 mods, const State& saved)
{
    if (m_locked && m_lockGroup == group && m_lockMods == mods)
        return;
    // Before the first lock the real state is the saved one. If it already fits, no request is
    // sent and m_locked stays false, so restore has nothing to undo.
    if (!m_locked && saved.group == group && (saved.lockedMods | saved.latchedMods) == mods && saved.baseMods == 0)
        return;
    // Both masks of 0xff cover all eight real modifiers: the locks become exactly mods, and the
    // latches and the latched group are cleared, as these would otherwise add to the locked ones.
    xcb_xkb_latch_lock_state(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0xff, quint8(mods), 1, group, 0xff, 1, 0);
    m_locked = true;
    m_lockGroup = group;
    m_lockMods = mods;
}

void X11Keyboard::restore(const State& saved)
{
    if (!m_locked)
        return;
    // A latch is used up by the keys sent anyway; the locks come back.
    xcb_xkb_latch_lock_state(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0xff, quint8(saved.lockedMods), 1,
                             saved.lockedGroup, 0, 0, 0);
    m_locked = false;
}
