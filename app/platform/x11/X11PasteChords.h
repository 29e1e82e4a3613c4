#ifndef X11PASTECHORDS_H
#define X11PASTECHORDS_H

#include <QHash>
#include <QString>

class QSettings;

// Which keys make a program paste, by its window class: Ctrl+V for most, Ctrl+Shift+V for the
// common terminals, Shift+Insert for xterm and rxvt, which paste PRIMARY. The built-in table can be
// extended and overridden from the settings file's group "PasteKeys" (class name = keys), for
// example "Sakura=Ctrl+Shift+V".
//
// Threading: any, no shared state.
class X11PasteChords
{
public:
    enum class Chord { CtrlV, CtrlShiftV, ShiftInsert };

    X11PasteChords();

    // Adds the user's entries; unknown key texts are ignored.
    void load(QSettings& file);
    // The chord for a window of this instance and class name (WM_CLASS), case ignored.
    Chord chordFor(const QString& instance, const QString& className) const;

    static bool parse(const QString& text, Chord* chord);
    static QString text(Chord chord);

private:
    QHash<QString, Chord> m_byClass;
};

#endif // X11PASTECHORDS_H
