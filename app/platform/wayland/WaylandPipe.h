#ifndef WAYLANDPIPE_H
#define WAYLANDPIPE_H

#include <QByteArray>

// Writing what the Wayland side hands us a descriptor for: a keymap into a memfd, a clipboard
// text into the pipe of a program that asked for it. Any thread; touches only the calling
// thread's signal mask.
namespace WaylandPipe {
// Writes all of bytes to fd, going on after interrupted writes. A reader that closed its end
// early makes it return false, never ends this program with SIGPIPE.
bool writeAll(int fd, const QByteArray& bytes);
} // namespace WaylandPipe

#endif // WAYLANDPIPE_H
