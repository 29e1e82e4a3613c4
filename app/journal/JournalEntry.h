#ifndef JOURNALENTRY_H
#define JOURNALENTRY_H

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One scan asked for, as the journal keeps it.
struct JournalEntry
{
    QDateTime time;     // with its zone (offset from UTC kept)
    QString trigger;    // "hotkey", "cli", "dbus", "tray"
    QString id;         // tag ID as formatted for the user; empty when there was no single tag
    QString text;       // the text handed out (prefix/suffix/line breaks included); empty on failure
    QString mode;       // "paste", "type", "url", "print"
    bool success = false;
    QString reason;     // what the user was told; empty on success
    QString target;     // X11 window class / Wayland app id where known, else empty

    bool operator==(const JournalEntry& other) const
    {
        return time == other.time && time.offsetFromUtc() == other.time.offsetFromUtc()
            && trigger == other.trigger && id == other.id && text == other.text && mode == other.mode
            && success == other.success && reason == other.reason && target == other.target;
    }
    bool operator!=(const JournalEntry& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(JournalEntry)

#endif // JOURNALENTRY_H
