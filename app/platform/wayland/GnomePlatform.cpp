#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/WaylandPipe.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QTimer>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {
const QString rootPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString rootInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QStringList textMimeTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                                   QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")};

// evdev key codes.
constexpr quint32 keyLeftCtrl = 29;
constexpr quint32 keyV = 47;
constexpr quint32 keyEnter = 28;

constexpr int callTimeoutMs = 2000;
// As on wlroots: the program reads the text in turn with later events; GTK would let an Enter
// right behind it overtake the text. mutter passes the text on itself, a step more. Waited for
// before the next key only: a paste that ends the output returns at once.
constexpr qint64 pasteSettleMs = 30;
constexpr qint64 pasteSettleLimitMs = 250;

} // namespace

const QString GnomePlatform::serviceName = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

GnomePlatform::GnomePlatform(const QDBusConnection& bus, QObject* parent)
    : PlatformInterface(parent)
    , QzelTraceModule(QStringLiteral("GnomePlatform"))
    , m_bus(bus)
{
    m_clock.start();
    if (!m_bus.isConnected()) {
        m_unavailableReason = QStringLiteral("No session bus");
        warning(m_unavailableReason);
        return;
    }
    QDBusMessage create = QDBusMessage::createMethodCall(serviceName, rootPath, rootInterface,
                                                         QStringLiteral("CreateSession"));
    const QDBusReply<QDBusObjectPath> session = m_bus.call(create, QDBus::Block, callTimeoutMs);
    if (!session.isValid()) {
        m_unavailableReason = QStringLiteral("GNOME's remote desktop service refused a session: %1")
                                  .arg(session.error().message());
        warning(m_unavailableReason);
        return;
    }
    m_sessionPath = session.value().path();
    m_bus.connect(serviceName, m_sessionPath, sessionInterface, QStringLiteral("SelectionTransfer"), this,
                  SLOT(selectionTransfer(QString, uint)));
    m_bus.connect(serviceName, m_sessionPath, sessionInterface, QStringLiteral("Closed"), this,
                  SLOT(sessionClosed()));
    QString error;
    if (!call(QStringLiteral("EnableClipboard"), {QVariantMap()}, &error)
        || !call(QStringLiteral("Start"), {}, &error)) {
        m_unavailableReason = QStringLiteral("GNOME's remote desktop session did not start: %1").arg(error);
        warning(m_unavailableReason);
        return;
    }
    m_started = true;
    trace(1, QStringLiteral("Remote desktop session ") + m_sessionPath);
}

GnomePlatform::~GnomePlatform()
{
    if (m_started)
        call(QStringLiteral("Stop"), {});
}

bool GnomePlatform::call(const QString& method, const QVariantList& arguments, QString* error)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, m_sessionPath, sessionInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

QString GnomePlatform::backendName() const
{
    return QStringLiteral("gnome");
}

bool GnomePlatform::isAvailable() const
{
    return m_started;
}

PlatformResult GnomePlatform::ready() const
{
    if (m_started)
        return PlatformResult::ok();
    return PlatformResult::failed(m_unavailableReason.isEmpty() ? QStringLiteral("No remote desktop session")
                                                                : m_unavailableReason);
}

void GnomePlatform::sessionClosed()
{
    m_started = false;
    m_unavailableReason = QStringLiteral("GNOME closed the remote desktop session");
    error(m_unavailableReason);
}

bool GnomePlatform::canGrabKey(int qtKey) const
{
    return qtKey != 0 && qtKey != Qt::Key_unknown;
}

PlatformResult GnomePlatform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // GNOME gives no program a global key: a custom shortcut of its Settings runs the scan.
    trace(1, QStringLiteral("The desktop owns the keys; make %1 a custom shortcut running `talvixapp --scan` "
                            "in GNOME's Settings, Keyboard")
                 .arg(QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey))).toString(QKeySequence::PortableText)));
    return PlatformResult::ok();
}

bool GnomePlatform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(qtKey);
    Q_UNUSED(modifiers);
    return true;
}

PlatformResult GnomePlatform::waitForModifiersReleased(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    // The session cannot see the keyboard's state; a custom shortcut fires on the press, and the
    // scan takes longer than the user holds the keys.
    return ready();
}

QList<QDBusPendingCall> GnomePlatform::sendKeys(const QList<QPair<quint32, bool>>& events)
{
    // Sent together, their answers awaited later: the bus keeps one sender's order, and mutter
    // took several milliseconds for each answer, four round trips in a row being most of a paste.
    QList<QDBusPendingCall> pending;
    for (const auto& [evdevKey, pressed] : events) {
        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, m_sessionPath, sessionInterface,
                                                              QStringLiteral("NotifyKeyboardKeycode"));
        message.setArguments({evdevKey, pressed});
        pending.append(m_bus.asyncCall(message, callTimeoutMs));
    }
    return pending;
}

bool GnomePlatform::answered(const QList<QDBusPendingCall>& calls)
{
    for (QDBusPendingCall call : calls) {
        call.waitForFinished();
        if (call.isError())
            return false;
    }
    return true;
}

bool GnomePlatform::refused(const QList<QDBusPendingCall>& calls)
{
    return std::any_of(calls.cbegin(), calls.cend(),
                       [](const QDBusPendingCall& call) { return call.isFinished() && call.isError(); });
}

void GnomePlatform::settle()
{
    const qint64 left = m_settledAt - m_clock.elapsed();
    if (left > 0)
        pause(int(left));
}

void GnomePlatform::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

PlatformResult GnomePlatform::pasteText(const QString& line, int timeoutMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    settle();
    m_text = line.toUtf8();
    m_fetched = false;
    m_watching = false;
    QString error;
    if (!call(QStringLiteral("SetSelection"), {QVariantMap{{QStringLiteral("mime-types"), textMimeTypes}}}, &error))
        return PlatformResult::failed(QStringLiteral("GNOME refused the clipboard: ") + error);

    // mutter keeps a copy of every new clipboard text and asks for it while it takes the selection,
    // so its request arrives with the answer to SetSelection: served here, before the paste key,
    // it does not pass for the target's.
    QCoreApplication::processEvents();
    m_watching = true;
    const qint64 pressedAt = m_clock.elapsed();
    const QList<QDBusPendingCall> pasteKeys =
        sendKeys({{keyLeftCtrl, true}, {keyV, true}, {keyV, false}, {keyLeftCtrl, false}});

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, &loop, &pasteKeys] {
        if (m_fetched || !m_started || refused(pasteKeys))
            loop.quit();
    });
    deadline.start(timeoutMs);
    poll.start(1);
    if (!m_fetched)
        loop.exec();
    m_watching = false;
    if (!answered(pasteKeys))
        return PlatformResult::failed(QStringLiteral("GNOME refused the key events"));
    if (!m_fetched)
        return PlatformResult::failed(QStringLiteral("No program fetched the clipboard within %1 ms").arg(timeoutMs));
    m_settledAt = m_fetchedAt + qBound(pasteSettleMs, 2 * (m_fetchedAt - pressedAt), pasteSettleLimitMs);
    return PlatformResult::ok();
}

void GnomePlatform::selectionTransfer(const QString& mimeType, uint serial)
{

    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, m_sessionPath, sessionInterface,
                                                          QStringLiteral("SelectionWrite"));
    message.setArguments({serial});
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    bool written = false;
    if (reply.isValid() && reply.value().isValid()) {
        const int fd = ::dup(reply.value().fileDescriptor());
        written = fd >= 0 && WaylandPipe::writeAll(fd, m_text);
        if (fd >= 0)
            ::close(fd);
    }
    call(QStringLiteral("SelectionWriteDone"), {serial, written});
    if (written && m_watching && textMimeTypes.contains(mimeType)) {
        m_fetched = true;
        m_fetchedAt = m_clock.elapsed();
    } else if (!written) {
        warning(QStringLiteral("Could not hand the clipboard to a program asking for ") + mimeType);
    }
}

PlatformResult GnomePlatform::typeText(const QString& line, int keyDelayMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    settle();
    for (const uint character : line.toUcs4()) {
        const xkb_keysym_t keysym = character == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(character);
        if (keysym == XKB_KEY_NoSymbol)
            return PlatformResult::failed(QStringLiteral("No keysym for the character U+%1").arg(character, 4, 16, QLatin1Char('0')));
        if (!call(QStringLiteral("NotifyKeyboardKeysym"), {uint(keysym), true})
            || !call(QStringLiteral("NotifyKeyboardKeysym"), {uint(keysym), false}))
            return PlatformResult::failed(QStringLiteral("GNOME refused the key events"));
        if (keyDelayMs > 0)
            pause(keyDelayMs);
    }
    return PlatformResult::ok();
}

PlatformResult GnomePlatform::pressEnter()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    settle();
    if (!answered(sendKeys({{keyEnter, true}, {keyEnter, false}})))
        return PlatformResult::failed(QStringLiteral("GNOME refused the key events"));
    return PlatformResult::ok();
}

WId GnomePlatform::activeWindow() const
{
    return 0;
}

bool GnomePlatform::showWithoutFocus(QWidget* notice, NoticePlace place)
{
    Q_UNUSED(notice);
    Q_UNUSED(place);
    return false;
}
