/*
 * Blocks SIGPIPE in the calling thread while it writes in a loop, so that a closed pipe shows up
 * as EPIPE and a false result.
 */
#include "platform/wayland/WaylandPipe.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

bool WaylandPipe::writeAll(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    qsizetype done = 0;
    bool written = true;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes; done is the offset from which the next turn goes
        // on.
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            written = false;
            break;
        }
        done += count;
    }
    // The SIGPIPE of a closed pipe stays pending while blocked: take it before unblocking.
    if (!written && errno == EPIPE) {
        // A zero timeout only polls for the signal and cannot hang.
        const timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}
