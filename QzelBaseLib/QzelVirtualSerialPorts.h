#ifndef QZELVIRTUALSERIALPORTS_H
#define QZELVIRTUALSERIALPORTS_H

#include "QzelSerialPortInfo.h"

#include <QList>
#include <QString>

// Threading: every function may be called from any thread; the owner records this process holds
// are kept under a lock.
//
// Serial ports that are not hardware: a program (e.g. a reader simulator on a pseudo-terminal)
// registers a symbolic link in a per-user folder, and the port list shows it after the real
// ports. A link named "<vid>-<pid>-<label>" (vid and pid exactly four hexadecimal digits, label
// not empty) whose target exists describes one port:
//
//   portName   the link's target as an absolute path (open it like any serial port)
//   physName   the link's own path (what unregisterPort takes)
//   friendName the label
//   enumName   "virtual"
//   vendorID, productID from the name
//
// A link counts only while the program that registered it still serves it: registerPort leaves
// beside the link a hidden owner record ".owner-<link name>" that the registering process holds
// locked (flock) until it unregisters the port or ends. A link whose record is missing or not
// locked (the program was killed, or crashed) is removed with a warning line: the kernel hands its
// pseudo-terminal number to the next program that asks, and the link would lead to that one.
// A link counts only when its target is a terminal device (a pseudo-terminal or a serial line)
// owned by the effective user: another user's program may have the pseudo-terminal number now.
// Any other target is ignored, with one warning line as long as it stays so.
//
// The folder is trusted only when it is a real directory owned by the effective user and not
// writable by group or others, so that no other local user can plant a fake device; an
// untrusted folder is ignored with a warning line. Links that do not fit the pattern, dangling
// links, other entries and hidden names are skipped silently.
class QzelVirtualSerialPorts
{
public:
    static constexpr const char* EnumeratorName = "virtual";

    // "$XDG_RUNTIME_DIR/zelmont/serial-ports" when XDG_RUNTIME_DIR names a directory (absolute),
    // otherwise "/tmp/zelmont-serial-ports-<uid>". The folder need not exist.
    static QString folder();

    // The registered ports, ordered by link name; empty when the folder is missing or untrusted.
    static QList<QzelSerialPortInfo> ports();

    // Links a port to targetPath (which must exist) and returns the link path; an existing link
    // of the same name is replaced atomically. Creates the folder (mode 0700, with missing
    // parents) when needed. Returns an empty string and sets *error when the folder is not
    // trusted, the label is empty, contains '/' or starts with '.', or the system refuses.
    static QString registerPort(quint16 vid, quint16 pid, const QString& label,
                                const QString& targetPath, QString* error = nullptr);

    // Where the owner record of linkPath lives (whether or not there is one).
    static QString ownerRecord(const QString& linkPath);

    // Removes a link made by registerPort, and its owner record. Only symbolic links directly
    // inside folder() are removed; false for anything else or when removal fails.
    static bool unregisterPort(const QString& linkPath);

    // True when path is a directory owned by the effective user and not writable by group or
    // others; otherwise false with the reason in *reason.
    static bool isTrustedFolder(const QString& path, QString* reason = nullptr);

private:
    QzelVirtualSerialPorts() = delete;
};

#endif // QZELVIRTUALSERIALPORTS_H
