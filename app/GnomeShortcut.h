#ifndef GNOMESHORTCUT_H
#define GNOMESHORTCUT_H

#include <QKeySequence>
#include <QString>

// A custom keyboard shortcut of GNOME's settings that runs "talvixapp --scan": for desktops where the
// program cannot take a key itself (GNOME on Wayland), or a key the user wants handled by GNOME.
// Written only when the user asks for it, removed the same way; the shortcut's entry is the
// program's own, and other custom shortcuts are left as they are.
// Threading: main thread only (GSettings objects are not shared between threads).
class GnomeShortcut
{
public:
    struct Result
    {
        bool ok = false;
        // When not ok: why, for the user.
        QString reason;
    };

    static const QString ListSchema;
    static const QString EntrySchema;
    static const QString EntryPath;

    // command: what the shortcut runs, program path and "--scan".
    explicit GnomeShortcut(const QString& command);

    // Whether the session is GNOME's (or a desktop sharing its settings) with its shortcut settings
    // installed.
    static bool isGnomeSession();
    static bool isAvailable();

    // The sequence in GNOME's accelerator syntax ("<Super>i"); empty for what GNOME cannot bind
    // (no key, more than one key, a key without a name there).
    static QString accelerator(const QKeySequence& sequence);

    // The command line that runs this program with --scan, quoted for GNOME's command parser.
    static QString scanCommand(const QString& programPath);

    Result add(const QKeySequence& sequence);
    Result remove();
    // Whether the entry is in GNOME's list now, and the accelerator it has.
    bool isInstalled() const;
    QString installedAccelerator() const;

private:
    QString m_command;
};

#endif // GNOMESHORTCUT_H
