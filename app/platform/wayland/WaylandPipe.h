#ifndef WAYLANDPIPE_H
#define WAYLANDPIPE_H

#include <QByteArray>
#include <QList>

#include <optional>

// Writing what the Wayland side hands us a descriptor for: a keymap into a memfd, a clipboard
// text into the pipe of a program that asked for it; and who holds such a pipe. Any thread; touches only the calling
// thread's signal mask.
namespace WaylandPipe {
// Writes all of bytes to fd, going on after interrupted writes. A reader that closed its end
// early makes it return false, never ends this program with SIGPIPE.
bool writeAll(int fd, const QByteArray& bytes);
// Reads fd to its end, processing events meanwhile, for at most timeoutMs; nullopt when the
// writer has not closed its end by then or the read failed. Takes fd and closes it.
std::optional<QByteArray> readAll(int fd, int timeoutMs);
// Whether one of the processes holds the pipe that fd is an end of (the reader of a clipboard text
// holds the other end until it has read it all). Processes of another user are not seen.
bool heldByAny(int fd, const QList<qint64>& pids);
// The Xwayland servers of this user: X11 programs read the clipboard through them.
QList<qint64> xwaylandServers();
} // namespace WaylandPipe

#endif // WAYLANDPIPE_H
