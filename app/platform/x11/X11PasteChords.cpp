/*
 * Looks up the paste keys of a program by its window class in one hash with lower-case keys. The
 * constructor fills in the known terminals, load then puts the user's entries over them, and
 * chordFor falls back to Ctrl+V for names in neither.
 */
#include "platform/x11/X11PasteChords.h"

#include <QSettings>

// The names must be lower case here, since chordFor lowers what it looks up.
X11PasteChords::X11PasteChords()
{
    // Class names as the programs set them; instance names match too.
    for (const char* name : {"gnome-terminal-server", "gnome-terminal", "vte", "konsole", "xfce4-terminal",
                             "terminator", "kitty", "alacritty", "lxterminal", "mate-terminal", "tilix", "sakura",
                             "terminology", "qterminal", "guake", "tilda", "roxterm", "st", "st-256color",
                             "wezterm", "org.wezfurlong.wezterm", "deepin-terminal", "cool-retro-term",
                             "pantheon-terminal", "io.elementary.terminal"})
        m_byClass.insert(QString::fromLatin1(name), Chord::CtrlShiftV);
    for (const char* name : {"xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode", "aterm", "eterm"})
        m_byClass.insert(QString::fromLatin1(name), Chord::ShiftInsert);
}

void X11PasteChords::load(QSettings& file)
{
    file.beginGroup(QStringLiteral("PasteKeys"));
    const QStringList names = file.childKeys();
    for (const QString& name : names) {
        Chord chord;
        // A text that parse rejects leaves the built-in entry for that class in force.
        if (parse(file.value(name).toString(), &chord))
            m_byClass.insert(name.toLower(), chord);
    }
    file.endGroup();
}

X11PasteChords::Chord X11PasteChords::chordFor(const QString& instance, const QString& className) const
{
    // The instance name is the more specific one (a terminal started as another instance).
    const auto found = m_byClass.constFind(instance.toLower());
    if (found != m_byClass.cend())
        return found.value();
    return m_byClass.value(className.toLower(), Chord::CtrlV);
}

// Sets chord only when it returns true.
bool X11PasteChords::parse(const QString& text, Chord* chord)
{
    // Spaces and case do not matter: "Ctrl + Shift + V" becomes "ctrl+shift+v".
    const QString key = text.simplified().remove(QLatin1Char(' ')).toLower();
    if (key == QLatin1String("ctrl+v"))
        *chord = Chord::CtrlV;
    else if (key == QLatin1String("ctrl+shift+v") || key == QLatin1String("shift+ctrl+v"))
        *chord = Chord::CtrlShiftV;
    else if (key == QLatin1String("shift+insert") || key == QLatin1String("shift+ins"))
        *chord = Chord::ShiftInsert;
    else
        return false;
    return true;
}

// Gives a spelling that parse reads back as the same chord.
QString X11PasteChords::text(Chord chord)
{
    switch (chord) {
    case Chord::CtrlV:
        return QStringLiteral("Ctrl+V");
    case Chord::CtrlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case Chord::ShiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return QString();
}
