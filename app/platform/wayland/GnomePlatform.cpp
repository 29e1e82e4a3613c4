#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/SeatKeymap.h"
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
constexpr quint32 keyUnknown = 240;

constexpr int callTimeoutMs = 2000;
// As on wlroots: the program reads the text in turn with later events; GTK would let an Enter
// right behind it overtake the text. mutter passes the text on itself, a step more. Waited for
// before the next key only: a paste that ends the output returns at once.
constexpr qint64 pasteSettleMs = 30;
constexpr qint64 pasteSettleLimitMs = 250;
// A piece of typed text pasted instead waits as long as a pasted line does.
constexpr int fallbackPasteTimeoutMs = 3000;

xkb_keysym_t keysymFor(uint character)
{
    return character == '\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(character);
}

} // namespace

const QString GnomePlatform::serviceName = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

GnomePlatform::GnomePlatform(const QDBusConnection& bus, const QString& displayName, QObject* parent)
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
    // mutter makes the session's keyboard on its first key press. On a seat without another
    // keyboard the windows learn only then that there is one, and the first keys of the first
    // scan reached none of them. A press of the key that no layout gives a symbol makes it now,
    // and the seat's news of it is awaited; the windows take their keyboard long before a scan ends.
    m_keymap = new SeatKeymap(displayName, this);
    if (!answered(sendKeys({{keyUnknown, true}, {keyUnknown, false}})))
        warning(QStringLiteral("GNOME refused the key events"));
    else if (!m_keymap->waitForKeyboard(callTimeoutMs))
        warning(QStringLiteral("The desktop shows its windows no keyboard"));
}

GnomePlatform::~GnomePlatform()
{
    if (m_started)
        call(QStringLiteral("Stop"), {});
}

// Blocks for the reply without running the event loop. A timeout arrives as an error message too.
// Return values are dropped, so SelectionWrite, whose descriptor is needed, does not go through
// here.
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

QString GnomePlatform::desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const
{
    Q_UNUSED(qtKey);
    Q_UNUSED(modifiers);
    // The settings dialog's text, translated where its other texts are.
    return QCoreApplication::translate(
        "TalvixHelper", "On GNOME the desktop owns every key: make the hot-key a custom shortcut running the "
                        "command talvixapp --scan in Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts. "
                        "GNOME keeps Ctrl+Alt+F1 to F12 for itself.");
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

// Also ends a paste in progress: the poll in pasteText sees m_started false and quits its loop. No
// new session is opened, so later calls fail with this reason.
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

// Waits for the answers in turn and stops at the first error; an empty list counts as answered.
// The loop copies each call because waitForFinished() is not const, and the copy refers to the
// same pending reply.
bool GnomePlatform::answered(const QList<QDBusPendingCall>& calls)
{
    for (QDBusPendingCall call : calls) {
        call.waitForFinished();
        if (call.isError())
            return false;
    }
    return true;
}

// Never blocks, so it can be polled: a call still under way is not refused, and false does not yet
// mean that the keys were taken.
bool GnomePlatform::refused(const QList<QDBusPendingCall>& calls)
{
    return std::any_of(calls.cbegin(), calls.cend(),
                       [](const QDBusPendingCall& call) { return call.isFinished() && call.isError(); });
}

// With m_settledAt at 1080 and the clock at 1050 this waits 30 ms; once that time has passed, or
// before the first paste, it returns at once.
void GnomePlatform::settle()
{
    const qint64 left = m_settledAt - m_clock.elapsed();
    if (left > 0)
        pause(int(left));
}

// Runs an event loop instead of sleeping, so selectionTransfer or sessionClosed may change the
// state before this returns.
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
    // Ctrl stays down until the target has fetched the text: mutter changes a client's modifiers
    // with each key as it comes, but holds the key itself back for the input method (IBus, which
    // the shell starts) and delivers it with the modifiers of its answer's moment, so a V
    // behind a Ctrl already let go would reach GTK as a plain "v".
    const QList<QDBusPendingCall> pasteKeys = sendKeys({{keyLeftCtrl, true}, {keyV, true}, {keyV, false}});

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
    const bool released = answered(sendKeys({{keyLeftCtrl, false}}));
    if (!answered(pasteKeys) || !released)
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
        // The reply's QDBusUnixFileDescriptor closes its own descriptor, so a duplicate is written
        // to and closed here.
        const int fd = ::dup(reply.value().fileDescriptor());
        written = fd >= 0 && WaylandPipe::writeAll(fd, m_text);
        if (fd >= 0)
            ::close(fd);
    }
    // Sent after a failure as well, with written false, so the compositor learns how the transfer
    // ended.
    call(QStringLiteral("SelectionWriteDone"), {serial, written});
    // A write outside the watched time, such as the compositor's own copy, hands over the text but
    // leaves m_fetched alone.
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
    // mutter looks a keysym up in the active layout only and drops it silently when that has no
    // key for it; which layout is active it tells nobody but the focused window. For a keysym
    // on a shifted level it presses Shift around the key in one burst, and under the shell's
    // input method the key reaches GTK after Shift is up (":" arrived as "6" under a Russian
    // layout, "I" as "i" under a US one): only keys pressed alone are typed.
    const bool known = m_keymap->update();
    const QList<uint> characters = line.toUcs4();
    qsizetype from = 0;
    while (from < characters.size()) {
        const auto typeable = [this, known](uint character) {
            return known && m_keymap->unmodifiedInEveryLayout(keysymFor(character));
        };
        const bool typed = typeable(characters.at(from));
        qsizetype to = from + 1;
        while (to < characters.size() && typeable(characters.at(to)) == typed)
            ++to;
        const QList<uint> piece = characters.mid(from, to - from);
        PlatformResult result;
        if (typed) {
            result = typeKeysyms(piece, keyDelayMs);
        } else {
            const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(piece.constData()), piece.size());
            trace(1, (known ? QStringLiteral("Pasted, not typed: a keyboard layout has no unshifted key for ")
                            : QStringLiteral("Pasted, not typed: the keyboard layouts are unknown: "))
                         + text);
            result = pasteText(text, fallbackPasteTimeoutMs);
        }
        if (!result.isOk())
            return result;
        from = to;
    }
    return PlatformResult::ok();
}

PlatformResult GnomePlatform::typeKeysyms(const QList<uint>& characters, int keyDelayMs)
{
    settle();
    for (const uint character : characters) {
        const xkb_keysym_t keysym = keysymFor(character);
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

ClipboardSnapshot GnomePlatform::clipboardSnapshot()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return {available, std::nullopt};
    // mutter hands the clipboard over in a pipe; our own text comes through selectionTransfer,
    // served while the pipe is read.
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, m_sessionPath, sessionInterface,
                                                          QStringLiteral("SelectionRead"));
    message.setArguments({textMimeTypes.first()});
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(message, QDBus::Block, callTimeoutMs);
    // mutter does not read a selection of the session's own: that is still our text.
    if (!reply.isValid() && reply.error().message().contains(QLatin1String("own selection")))
        return {PlatformResult::ok(), QString::fromUtf8(m_text)};
    // Refused when the clipboard is empty or holds no text.
    if (!reply.isValid() || !reply.value().isValid())
        return {PlatformResult::ok(), std::nullopt};
    const int fd = ::dup(reply.value().fileDescriptor());
    const std::optional<QByteArray> text = fd >= 0 ? WaylandPipe::readAll(fd, callTimeoutMs) : std::nullopt;
    if (!text)
        return {PlatformResult::failed(QStringLiteral("GNOME did not hand the clipboard over")), std::nullopt};
    return {PlatformResult::ok(), QString::fromUtf8(*text)};
}

PlatformResult GnomePlatform::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    // Nothing to put back: the session cannot empty the clipboard.
    if (!snapshot.text)
        return PlatformResult::ok();
    m_text = snapshot.text->toUtf8();
    m_watching = false;
    QString error;
    if (!call(QStringLiteral("SetSelection"), {QVariantMap{{QStringLiteral("mime-types"), textMimeTypes}}}, &error))
        return PlatformResult::failed(QStringLiteral("GNOME refused the clipboard: ") + error);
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
