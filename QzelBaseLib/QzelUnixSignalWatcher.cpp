#include "QzelUnixSignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_sockets[2] = {-1, -1};

void handleSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here. A full socket drops the signal, which is harmless:
    // unread ones are still pending.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = savedErrno;
}

void setNonBlockingCloseOnExec(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
} // namespace

QzelUnixSignalWatcher::QzelUnixSignalWatcher(const QList<int>& signalNumbers, QObject* parent)
    : QObject(parent)
{
    if (g_sockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_sockets) != 0)
        return;
    setNonBlockingCloseOnExec(g_sockets[0]);
    setNonBlockingCloseOnExec(g_sockets[1]);

    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QzelUnixSignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        if (::sigaction(number, &action, nullptr) == 0)
            m_signals.append(number);
    }
}

QzelUnixSignalWatcher::~QzelUnixSignalWatcher()
{
    if (!m_notifier)
        return;
    for (const int number : std::as_const(m_signals))
        ::signal(number, SIG_DFL);
    delete m_notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

bool QzelUnixSignalWatcher::isValid() const
{
    return m_notifier != nullptr;
}

void QzelUnixSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_sockets[1], &byte, 1) == 1)
        emit unixSignal(byte);
}
