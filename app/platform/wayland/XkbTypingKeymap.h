#ifndef XKBTYPINGKEYMAP_H
#define XKBTYPINGKEYMAP_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct xkb_context;
struct xkb_keymap;

// A keyboard map of our own for typing text, so that what arrives does not depend on the user's
// layout: a complete US map, so that toolkits find Return, Tab and the modifiers where they look
// for them (with a map of a few keys GTK ignores Return and Tab), and the characters the US map
// lacks on spare keys of their own.
//
// Threading: a value, used on one thread at a time.
class XkbTypingKeymap
{
public:
    // The keysym name of a Qt key as compositors' bindings and the shortcuts portal write it
    // ("i", "F5", "Next" for Page Down).
    static QString keysymName(int qtKey);

    // One key press that gives a character: evdev key code, and the modifier mask held with it.
    struct Stroke
    {
        quint32 key = 0;
        quint32 modifiers = 0;
        bool operator==(const Stroke& other) const { return key == other.key && modifiers == other.modifiers; }
    };

    XkbTypingKeymap();
    ~XkbTypingKeymap();
    XkbTypingKeymap(const XkbTypingKeymap&) = delete;
    XkbTypingKeymap& operator=(const XkbTypingKeymap&) = delete;

    bool isValid() const { return m_keymap != nullptr; }
    QString errorText() const { return m_error; }

    // How many characters outside the US map one map can carry at once.
    int spareKeyCount() const { return int(m_spareKeys.size()); }
    // The length of the longest piece of text from `from` on whose characters fit into one map.
    qsizetype fittingLength(const QList<char32_t>& text, qsizetype from) const;
    // Puts the characters the US map lacks onto spare keys (they must fit, see fittingLength);
    // false, with the reason, for a character no key can give. Returns whether the map text changed.
    bool carry(const QList<char32_t>& characters, bool* changed, QString* reason);

    // The map as XKB text, NUL-terminated, as the compositor takes it.
    QByteArray keymapText() const { return m_text; }
    // The stroke for a character of the current map; false when it has none.
    bool strokeFor(char32_t character, Stroke* stroke) const;
    // The key of a keysym without modifiers (Return, Control_L); 0 when the map has none.
    quint32 keyFor(quint32 keysym) const;
    quint32 shiftMask() const { return m_shiftMask; }
    quint32 controlMask() const { return m_controlMask; }

private:
    void indexBase();
    bool isBaseCharacter(char32_t character) const { return m_baseStrokes.contains(character); }

    xkb_context* m_context = nullptr;
    xkb_keymap* m_base = nullptr;
    xkb_keymap* m_keymap = nullptr;
    QByteArray m_baseText;
    QByteArray m_text;
    QString m_error;
    QHash<char32_t, Stroke> m_baseStrokes;
    QHash<char32_t, Stroke> m_extraStrokes;
    QList<char32_t> m_extras;
    // Key codes (XKB numbering) with a name and no symbols, and their names.
    QList<QPair<quint32, QByteArray>> m_spareKeys;
    quint32 m_shiftMask = 0;
    quint32 m_controlMask = 0;
};

#endif // XKBTYPINGKEYMAP_H
