#include "platform/wayland/WaylandPipe.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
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

std::optional<QByteArray> WaylandPipe::readAll(int fd, int timeoutMs)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    QByteArray bytes;
    bool ended = false;
    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof(buffer));
            if (count > 0) {
                bytes.append(buffer, count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            ended = count == 0;
            if (!ended)
                bytes.clear();
            notifier.setEnabled(false);
            loop.quit();
            return;
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    ::close(fd);
    if (!ended)
        return std::nullopt;
    return bytes;
}

bool WaylandPipe::heldByAny(int fd, const QList<qint64>& pids)
{
    struct stat pipe {};
    if (fstat(fd, &pipe) != 0 || !S_ISFIFO(pipe.st_mode))
        return false;
    const QByteArray name = "pipe:[" + QByteArray::number(quint64(pipe.st_ino)) + ']';
    for (const qint64 pid : pids) {
        const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR* entries = opendir(folder.constData());
        if (!entries)
            continue;
        bool held = false;
        while (const dirent* entry = readdir(entries)) {
            char target[64];
            const ssize_t size = readlinkat(dirfd(entries), entry->d_name, target, sizeof(target));
            if (size == name.size() && name == QByteArray::fromRawData(target, size)) {
                held = true;
                break;
            }
        }
        closedir(entries);
        if (held)
            return true;
    }
    return false;
}

QList<qint64> WaylandPipe::xwaylandServers()
{
    QList<qint64> servers;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Xwayland")
            servers.append(pid);
    }
    return servers;
}
