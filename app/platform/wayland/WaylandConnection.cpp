#include "platform/wayland/WaylandConnection.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {
const wl_registry_listener registryListener = {
    &WaylandConnection::registryGlobal,
    &WaylandConnection::registryGlobalRemove,
};

void syncDone(void* data, wl_callback* callback, quint32)
{
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener = {&syncDone};

constexpr int connectTimeoutMs = 2000;
} // namespace

WaylandConnection::WaylandConnection(const QString& displayName, QObject* parent)
    : QObject(parent)
{
    const QByteArray name = QFile::encodeName(displayName);
    m_display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!m_display) {
        m_error = QStringLiteral("No Wayland display \"%1\": %2")
                      .arg(displayName.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"))
                                                 : displayName,
                           QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (!roundtrip(connectTimeoutMs)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("The Wayland compositor did not answer within %1 ms").arg(connectTimeoutMs);
        return;
    }
    // Events that arrive while nobody waits for them: a selection taken over, seat changes.
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandConnection::readable);
}

WaylandConnection::~WaylandConnection()
{
    if (!m_display)
        return;
    delete m_notifier;
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

qint64 WaylandConnection::compositorPid() const
{
    if (!m_display)
        return 0;
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(wl_display_get_fd(m_display), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

bool WaylandConnection::isConnected() const
{
    return m_display && m_notifier && wl_display_get_error(m_display) == 0;
}

void WaylandConnection::registryGlobal(void* data, wl_registry*, quint32 name, const char* interface,
                                       quint32 version)
{
    static_cast<WaylandConnection*>(data)->m_globals.append({name, QByteArray(interface), version});
}

void WaylandConnection::registryGlobalRemove(void* data, wl_registry*, quint32 name)
{
    auto& globals = static_cast<WaylandConnection*>(data)->m_globals;
    globals.removeIf([name](const Global& global) { return global.name == name; });
}

bool WaylandConnection::hasGlobal(const char* interface) const
{
    for (const Global& global : m_globals) {
        if (global.interface == interface)
            return true;
    }
    return false;
}

void* WaylandConnection::bind(const wl_interface* interface, quint32 maxVersion) const
{
    if (!m_registry)
        return nullptr;
    for (const Global& global : m_globals) {
        if (global.interface == interface->name)
            return wl_registry_bind(m_registry, global.name, interface, qMin(global.version, maxVersion));
    }
    return nullptr;
}

bool WaylandConnection::flush()
{
    if (!m_display)
        return false;
    // A full socket buffer only delays the rest until the next flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        checkBroken();
        return false;
    }
    return wl_display_get_error(m_display) == 0;
}

bool WaylandConnection::dispatchOnce(int timeoutMs)
{
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            checkBroken();
            return false;
        }
    }
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(m_display);
        checkBroken();
        return false;
    }
    pollfd descriptor = {wl_display_get_fd(m_display), POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&descriptor, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        if (wl_display_read_events(m_display) < 0) {
            checkBroken();
            return false;
        }
    } else {
        wl_display_cancel_read(m_display);
    }
    if (wl_display_dispatch_pending(m_display) < 0) {
        checkBroken();
        return false;
    }
    return true;
}

bool WaylandConnection::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (!m_display || wl_display_get_error(m_display) != 0)
        return false;
    if (wl_display_dispatch_pending(m_display) < 0) {
        checkBroken();
        return false;
    }
    if (!m_notifier) {
        // Still connecting: no event loop involved yet.
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0 || !dispatchOnce(int(remaining)))
                return done();
        }
        return true;
    }
    if (!flush())
        return false;
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &WaylandConnection::dispatched, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    connect(this, &WaylandConnection::broken, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    if (!m_display)
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    if (waitFor([&done] { return done; }, timeoutMs))
        return true;
    // The answer may still come; libwayland drops events of a destroyed proxy.
    if (!done)
        wl_callback_destroy(callback);
    return false;
}

void WaylandConnection::readable()
{
    if (!dispatchOnce(0))
        return;
    flush();
    emit dispatched();
}

void WaylandConnection::checkBroken()
{
    const int code = wl_display_get_error(m_display);
    if (code == 0 || m_brokenReported)
        return;
    m_brokenReported = true;
    const wl_interface* interface = nullptr;
    quint32 id = 0;
    const quint32 protocolCode = wl_display_get_protocol_error(m_display, &interface, &id);
    if (code == EPROTO && interface) {
        m_error = QStringLiteral("Wayland protocol error %1 on %2@%3").arg(protocolCode).arg(QLatin1String(interface->name)).arg(id);
    } else {
        m_error = QStringLiteral("Wayland connection lost: %1").arg(QString::fromLocal8Bit(std::strerror(code)));
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit broken(m_error);
}
