#ifndef TRAYSTATUS_H
#define TRAYSTATUS_H

#include <QString>

// What the tray icon's tooltip tells: whether the reader is there and where, the hot-key and
// whether it works, and the last tag ID. A plain value; the controller fills it in.
// Threading: a value, usable from any thread.
struct TrayStatus
{
    enum class Reader {
        Searching,
        Connected,
        // Plugged in, but this user may not open its port.
        AccessDenied,
    };

    Reader reader = Reader::Searching;
    // The reader's port when Connected or AccessDenied.
    QString port;
    // As the user writes it ("Meta+I").
    QString hotKey;
    // Why the hot-key does not work; empty while it works or is being asked for.
    QString hotKeyProblem;
    // The last ID read; empty when none was yet.
    QString lastId;

    bool operator==(const TrayStatus& other) const
    {
        return reader == other.reader && port == other.port && hotKey == other.hotKey
            && hotKeyProblem == other.hotKeyProblem && lastId == other.lastId;
    }
    bool operator!=(const TrayStatus& other) const { return !(*this == other); }
};

#endif // TRAYSTATUS_H
