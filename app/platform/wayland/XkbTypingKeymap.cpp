/*
 * Compiles a complete US keyboard map with libxkbcommon and, for text with other characters,
 * rebuilds it with those on unused keys. The constructor indexes the base map once: which stroke
 * gives which character, and which keys are free. For each piece of text the caller asks
 * fittingLength() how far one map reaches, has carry() install that map, and then takes the
 * strokes from strokeFor(). A rebuilt map starts from the base text again and drops the extras of
 * the one before, so strokes for extras hold only until the next change.
 */
#include "platform/wayland/XkbTypingKeymap.h"

#include <QHash>
#include <QKeySequence>
#include <QSet>

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace {
// XKB key codes are evdev key codes plus 8.
constexpr quint32 evdevOffset = 8;
// X11 programs on XWayland see key codes up to 255 only.
constexpr quint32 highestUsableKeycode = 255;

// Keysyms in this range give the same characters as main keys (KP_1 and '1'); indexBase() skips
// them so that they do not claim a character.
bool isKeypad(xkb_keysym_t keysym)
{
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9;
}

// Takes over a string that xkbcommon allocated with malloc: the bytes are copied, then the
// original is freed here, so the caller must not use it again.
QByteArray takeString(char* text)
{
    QByteArray bytes(text);
    std::free(text);
    return bytes;
}
} // namespace

XkbTypingKeymap::XkbTypingKeymap()
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!m_context) {
        m_error = QStringLiteral("Could not make an XKB context");
        return;
    }
    // Every name given, so that no XKB_DEFAULT_* variable of the user's environment slips in.
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    m_base = xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!m_base) {
        m_error = QStringLiteral("Could not build the US keyboard map (is xkb-data installed?)");
        return;
    }
    m_baseText = takeString(xkb_keymap_get_as_string(m_base, XKB_KEYMAP_FORMAT_TEXT_V1));
    m_text = m_baseText;
    // QByteArray does not count its own terminator in size(), so a NUL is added that the size sent
    // with the map includes. m_baseText stays without it, because carry() inserts lines into that
    // text.
    m_text.append('\0');
    // A reference of its own to the same map: carry() and the destructor can release m_keymap
    // while m_base lives on.
    m_keymap = xkb_keymap_ref(m_base);
    // The index is a bit position: Shift at index 0 gives mask 1, Control at index 2 gives mask 4.
    m_shiftMask = 1u << xkb_keymap_mod_get_index(m_base, XKB_MOD_NAME_SHIFT);
    m_controlMask = 1u << xkb_keymap_mod_get_index(m_base, XKB_MOD_NAME_CTRL);
    indexBase();
}

XkbTypingKeymap::~XkbTypingKeymap()
{
    xkb_keymap_unref(m_keymap);
    xkb_keymap_unref(m_base);
    xkb_context_unref(m_context);
}

// Goes through the key codes in rising order, and the first stroke found for a character is kept.
void XkbTypingKeymap::indexBase()
{
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_base); keycode <= xkb_keymap_max_keycode(m_base);
         ++keycode) {
        const char* name = xkb_keymap_key_get_name(m_base, keycode);
        // Keys above that reach no X11 program (the US map has the euro sign up there).
        if (!name || keycode > highestUsableKeycode)
            continue;
        // No layouts means no symbols: such a key is free for carry() to fill.
        if (xkb_keymap_num_layouts_for_key(m_base, keycode) == 0) {
            m_spareKeys.append({keycode, QByteArray(name)});
            continue;
        }
        for (xkb_level_index_t level = 0; level < 2 && level < xkb_keymap_num_levels_for_key(m_base, keycode, 0);
             ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(m_base, keycode, 0, level, &syms) != 1 || isKeypad(syms[0]))
                continue;
            const char32_t character = xkb_keysym_to_utf32(syms[0]);
            // Zero stands for a keysym without a character, such as an arrow or a modifier.
            if (character == 0 || m_baseStrokes.contains(character))
                continue;
            // The modifiers that reach the level: none, or Shift alone.
            xkb_mod_mask_t masks[8];
            const size_t count = xkb_keymap_key_get_mods_for_level(m_base, keycode, 0, level, masks, 8);
            for (size_t i = 0; i < count; ++i) {
                // Other ways to the level are passed over, as Caps Lock is for 'V': the stroke is
                // to work with Shift or nothing held.
                if (masks[i] == 0 || masks[i] == m_shiftMask) {
                    m_baseStrokes.insert(character, {keycode - evdevOffset, masks[i]});
                    break;
                }
            }
        }
    }
}

// Returns an index into text, not a count from `from`. Only different extras use up keys: with two
// spare keys, "aжbжяю" from 0 gives 5, since the second 'ж' shares a key and 'ю' would need a
// third. A result equal to `from` means no progress, which a calling loop must check.
qsizetype XkbTypingKeymap::fittingLength(const QList<char32_t>& text, qsizetype from) const
{
    QSet<char32_t> extras;
    qsizetype end = from;
    for (; end < text.size(); ++end) {
        const char32_t character = text.at(end);
        if (isBaseCharacter(character) || extras.contains(character))
            continue;
        if (extras.size() == m_spareKeys.size())
            break;
        extras.insert(character);
    }
    return end;
}

// Members change only after the new map has compiled, so on false the previous map, its text and
// its strokes still belong together.
bool XkbTypingKeymap::carry(const QList<char32_t>& characters, bool* changed, QString* reason)
{
    *changed = false;
    if (!m_base) {
        *reason = m_error;
        return false;
    }
    QList<char32_t> extras;
    for (const char32_t character : characters) {
        if (!isBaseCharacter(character) && !extras.contains(character))
            extras.append(character);
    }
    // The map already carrying them is kept: a new map goes to the focused program each time.
    bool carried = true;
    // The extras need only be a subset of those in the map; with no extras at all, whatever map is
    // current will do.
    for (const char32_t character : std::as_const(extras))
        carried = carried && m_extraStrokes.contains(character);
    if (carried)
        return true;
    // Guards the lookup of m_spareKeys by the same index below.
    if (extras.size() > m_spareKeys.size()) {
        *reason = QStringLiteral("Too many different characters for one keyboard map");
        return false;
    }

    QByteArray symbols;
    QHash<char32_t, Stroke> strokes;
    for (qsizetype i = 0; i < extras.size(); ++i) {
        const char32_t character = extras.at(i);
        const xkb_keysym_t keysym = xkb_utf32_to_keysym(character);
        char name[64];
        if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, name, sizeof name) <= 0) {
            *reason = QStringLiteral("No key can give the character U+%1")
                          .arg(QString::number(quint32(character), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return false;
        }
        const auto& spare = m_spareKeys.at(i);
        // One symbol gives the key a single level, so the stroke stored for it needs no modifier.
        symbols += "\tkey <" + spare.second + "> { [ " + name + " ] };\n";
        strokes.insert(character, {spare.first - evdevOffset, 0});
    }

    // The symbols section is the last one and ends with a line of its own.
    QByteArray text = m_baseText;
    const qsizetype section = text.indexOf("xkb_symbols");
    const qsizetype end = section < 0 ? -1 : text.indexOf("\n};", section);
    if (end < 0) {
        *reason = QStringLiteral("Unexpected form of the keyboard map text");
        return false;
    }
    // end is the line break before the closing "};", so end + 1 puts the new keys on lines of
    // their own just inside the section.
    text.insert(end + 1, symbols);
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(m_context, text.constData(), size_t(text.size()), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        *reason = QStringLiteral("Could not build the keyboard map for the text");
        return false;
    }
    xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_text = takeString(xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1));
    m_text.append('\0');
    m_extraStrokes = strokes;
    m_extras = extras;
    *changed = true;
    return true;
}

// The order of the two lookups decides nothing: carry() puts only characters missing from the base
// onto spare keys.
bool XkbTypingKeymap::strokeFor(char32_t character, Stroke* stroke) const
{
    auto found = m_baseStrokes.constFind(character);
    if (found == m_baseStrokes.constEnd()) {
        found = m_extraStrokes.constFind(character);
        if (found == m_extraStrokes.constEnd())
            return false;
    }
    *stroke = *found;
    return true;
}

// Looks at the unshifted level of the first layout only, so a keysym that needs Shift gives 0. The
// result is an evdev code: Control_L, XKB key 37, gives 29.
quint32 XkbTypingKeymap::keyFor(quint32 keysym) const
{
    if (!m_base)
        return 0;
    for (xkb_keycode_t keycode = xkb_keymap_min_keycode(m_base); keycode <= xkb_keymap_max_keycode(m_base);
         ++keycode) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(m_base, keycode, 0, 0, &syms) == 1 && syms[0] == keysym)
            return keycode - evdevOffset;
    }
    return 0;
}

QString XkbTypingKeymap::keysymName(int qtKey)
{
    // Qt's names of letters, digits, F keys are keysym names already; letters in lower case.
    static const QHash<int, QString> keysyms = {
        {Qt::Key_Return, QStringLiteral("Return")}, {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Tab, QStringLiteral("Tab")},       {Qt::Key_Backtab, QStringLiteral("ISO_Left_Tab")},
        {Qt::Key_Escape, QStringLiteral("Escape")}, {Qt::Key_Backspace, QStringLiteral("BackSpace")},
        {Qt::Key_Insert, QStringLiteral("Insert")}, {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Home, QStringLiteral("Home")},     {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},  {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Left, QStringLiteral("Left")},     {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Up, QStringLiteral("Up")},         {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Print, QStringLiteral("Print")},   {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Space, QStringLiteral("space")},
    };
    QString key = keysyms.value(qtKey);
    if (key.isEmpty()) {
        // Only letters are lowered: Key_I becomes "i", while "F5" must keep its capital.
        key = QKeySequence(qtKey).toString(QKeySequence::PortableText);
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            key = key.toLower();
    }
    return key;
}
