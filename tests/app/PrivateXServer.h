#ifndef PRIVATEXSERVER_H
#define PRIVATEXSERVER_H

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server of the test's own, started before the QGuiApplication. Key grabs, keyboard focus,
// lock keys and keyboard mappings belong to the whole display: ctest gives each test a display of
// its own, and this one keeps it so when the program is run by hand on a user's desktop, or when
// a test wants a fresh display for one case. The server ends with this object, or with the test
// process if that dies.
class PrivateXServer
{
public:
    PrivateXServer() = default;
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    ~PrivateXServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

    // Starts Xvfb and points DISPLAY at it.
    bool start()
    {
        if (!launch())
            return false;
        qputenv("DISPLAY", m_display);
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    // Starts Xvfb for other programs only; this process's environment stays as it is.
    bool launch()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const QByteArray fd = QByteArray::number(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes the display number it took once it accepts clients.
        QByteArray number;
        pollfd readable = {fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&readable, 1, 30000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number.append(c);
        }
        ::close(fds[0]);
        if (!number.endsWith('\n'))
            return false;
        m_display = ':' + number.trimmed();
        return true;
    }

    QByteArray display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

#endif // PRIVATEXSERVER_H
