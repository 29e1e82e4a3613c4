#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include "AppSettings.h"

#include <QList>

#include <optional>

class QSettings;

// The user's settings as the groups and keys of the INI file. Reading takes whatever the file
// holds (a missing key gives its default); writing stores what a later read gives back unchanged,
// under whatever language the program then runs in, into a file only its user may read (0600).
// Threading: any thread, on its own QSettings.
class SettingsFile
{
public:
    // A value read that cannot work as the user wrote it: "Scan/TimeOut" and "-1".
    struct Unusable
    {
        QString key;
        QString value;
    };

    // unusable, when given, receives the values that cannot work; each is still read as before
    // (a text that is no boolean gives the key's default).
    static AppSettings read(QSettings& file, QList<Unusable>* unusable = nullptr);
    // A hot-key that did not parse is left in the file as the user wrote it.
    static void write(QSettings& file, const AppSettings& settings);
    // "no", "off", "false", "0" and "yes", "on", "true", "1", in any case; nullopt for any other text.
    static std::optional<bool> boolFromText(const QString& text);

    // The output mode as the file writes it: "Paste", "Type" or "URL".
    static QString modeText(AppSettings::OutputMode mode);
    // The scan mode and the two-tags choice as the file writes them: "Single", "Presence", "Batch";
    // "Refuse", "Nearest".
    static QString scanModeText(ScanRules::Mode mode);
    static QString twoTagsText(ScanRules::TwoTags choice);
    // The desktop backend forced for a support case ("x11", "wlroots", "gnome", "kde"); empty when the program
    // chooses it from the session. Never written: only the user or support puts it there.
    static QString platformBackend(QSettings& file);

    // The hot-key as the user and the trace read it, in the language of the moment.
    static QString keySequenceText(const QKeySequence& sequence);
    // The hot-key as the file keeps it: the same text under every language ("Ctrl+Shift+F5").
    static QString storedKeySequenceText(const QKeySequence& sequence);
    // The stored form, or the language's own that older versions wrote ("Strg+Umschalt+F5" under
    // German); a text that is neither gives a sequence holding Qt::Key_unknown.
    static QKeySequence keySequenceFromText(const QString& text);
    // False for a sequence holding Qt::Key_unknown: its text did not parse.
    static bool isReadable(const QKeySequence& sequence);
};

#endif // SETTINGSFILE_H
