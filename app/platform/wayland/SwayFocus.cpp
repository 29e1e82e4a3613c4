#include "platform/wayland/SwayFocus.h"

#include "platform/wayland/WaylandPipe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int answerTimeoutMs = 1000;
const char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr quint32 getTreeType = 4;

qint64 peerPid(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

// A connected socket to path; -1 when nobody listens there.
int connectTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool transfer(int fd, char* data, size_t size, bool sending)
{
    size_t done = 0;
    while (done < size) {
        pollfd ready{fd, short(sending ? POLLOUT : POLLIN), 0};
        const int polled = poll(&ready, 1, answerTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t count = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                      : ::recv(fd, data + done, size - done, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

bool findFocused(const QJsonObject& node, QJsonObject* found)
{
    if (node.value(QStringLiteral("focused")).toBool()) {
        *found = node;
        return true;
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            if (findFocused(child.toObject(), found))
                return true;
        }
    }
    return false;
}

// A workspace or output has the focus when no window has; only windows have a process.
bool isWindow(const QJsonObject& node)
{
    return node.value(QStringLiteral("pid")).toInteger() > 0;
}

} // namespace

SwayFocus::SwayFocus(qint64 compositorPid, const QString& runtimeDir)
{
    if (compositorPid <= 0)
        return;
    // sway names its socket after its user and process; SWAYSOCK may belong to another sway.
    QStringList candidates{
        QDir(runtimeDir).filePath(QStringLiteral("sway-ipc.%1.%2.sock").arg(getuid()).arg(compositorPid))};
    const QString exported = qEnvironmentVariable("SWAYSOCK");
    if (!exported.isEmpty())
        candidates.append(exported);
    for (const QString& candidate : std::as_const(candidates)) {
        const int fd = connectTo(candidate);
        if (fd < 0)
            continue;
        const bool ours = peerPid(fd) == compositorPid;
        ::close(fd);
        if (ours) {
            m_socketPath = candidate;
            return;
        }
    }
}

std::optional<QByteArray> SwayFocus::getTree() const
{
    const int fd = connectTo(m_socketPath);
    if (fd < 0)
        return std::nullopt;
    QByteArray request(magic, sizeof(magic));
    const quint32 header[2] = {0, getTreeType};
    request.append(reinterpret_cast<const char*>(header), sizeof(header));
    char replyHeader[sizeof(magic) + 8];
    std::optional<QByteArray> tree;
    if (transfer(fd, request.data(), size_t(request.size()), true)
        && transfer(fd, replyHeader, sizeof(replyHeader), false)
        && std::memcmp(replyHeader, magic, sizeof(magic)) == 0) {
        quint32 length = 0;
        std::memcpy(&length, replyHeader + sizeof(magic), sizeof(length));
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (transfer(fd, payload.data(), length, false))
            tree = payload;
    }
    ::close(fd);
    return tree;
}

std::optional<QJsonObject> SwayFocus::focusedNode() const
{
    if (!isAvailable())
        return std::nullopt;
    const std::optional<QByteArray> tree = getTree();
    if (!tree)
        return std::nullopt;
    QJsonObject focused;
    findFocused(QJsonDocument::fromJson(*tree).object(), &focused);
    return focused;
}

std::optional<QList<qint64>> SwayFocus::readers() const
{
    const std::optional<QJsonObject> focused = focusedNode();
    if (!focused)
        return std::nullopt;
    if (!isWindow(*focused))
        return QList<qint64>();
    if (focused->value(QStringLiteral("shell")).toString() == QLatin1String("xwayland"))
        return WaylandPipe::xwaylandServers();
    return QList<qint64>{focused->value(QStringLiteral("pid")).toInteger()};
}

QString SwayFocus::appId() const
{
    const std::optional<QJsonObject> focused = focusedNode();
    if (!focused)
        return QString();
    if (focused->value(QStringLiteral("shell")).toString() == QLatin1String("xwayland"))
        return focused->value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
    return focused->value(QStringLiteral("app_id")).toString();
}

QString SwayFocus::windowKey() const
{
    const std::optional<QJsonObject> focused = focusedNode();
    if (!focused || !isWindow(*focused))
        return QString();
    return QString::number(focused->value(QStringLiteral("id")).toInteger());
}
