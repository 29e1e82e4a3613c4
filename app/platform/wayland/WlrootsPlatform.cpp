#include "platform/wayland/WlrootsPlatform.h"

#include "platform/wayland/WaylandConnection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QKeySequence>
#include <QThread>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// What programs ask a text clipboard for, richest first.
const char* const textMimeTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// How long the compositor gets to take the virtual keyboard and its map.
constexpr int setupTimeoutMs = 2000;
// How long a program that has read a pasted text gets to insert it before the next key: GTK
// reads the pipe in turn with its other events, and an Enter that comes first ends a dialog
// without the text. At least this, and twice as long as the program took to ask for the text,
// which grows with the machine's load. Waited for before the next key only: a paste that ends the
// output returns at once.
constexpr qint64 pasteSettleMs = 30;
constexpr qint64 pasteSettleLimitMs = 250;

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// A program that closed its end of the pipe early must not end this one with SIGPIPE.
bool writeWithoutSigpipe(int fd, const QByteArray& bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = writeAll(fd, bytes);
    if (!written && errno == EPIPE) {
        const timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

const zwlr_data_control_source_v1_listener* sourceListener();
const zwlr_data_control_v1_listener* controlListener();
} // namespace

const QList<QByteArray>& WlrootsPlatform::requiredGlobals()
{
    static const QList<QByteArray> globals = {"wl_seat", "zwp_virtual_keyboard_manager_v1",
                                              "zwlr_data_control_manager_v1"};
    return globals;
}

WlrootsPlatform::WlrootsPlatform(const QString& displayName, QObject* parent)
    : PlatformInterface(parent)
    , QzelTraceModule(QStringLiteral("WlrootsPlatform"))
{
    m_clock.start();
    if (!m_keymap.isValid()) {
        m_unavailableReason = m_keymap.errorText();
        warning(m_unavailableReason);
        return;
    }
    m_controlKey = m_keymap.keyFor(XKB_KEY_Control_L);
    m_shiftKey = m_keymap.keyFor(XKB_KEY_Shift_L);
    m_returnKey = m_keymap.keyFor(XKB_KEY_Return);
    m_keymap.strokeFor(U'v', &m_pasteStroke);

    m_connection = new WaylandConnection(displayName, this);
    if (!m_connection->isConnected()) {
        m_unavailableReason = m_connection->errorText();
        warning(m_unavailableReason);
        return;
    }
    connect(m_connection, &WaylandConnection::broken, this, &WlrootsPlatform::connectionBroken);
    QStringList missing;
    for (const QByteArray& global : requiredGlobals()) {
        if (!m_connection->hasGlobal(global.constData()))
            missing.append(QString::fromLatin1(global));
    }
    if (!missing.isEmpty()) {
        m_unavailableReason =
            QStringLiteral("The Wayland compositor does not offer %1").arg(missing.join(QStringLiteral(", ")));
        warning(m_unavailableReason);
        return;
    }

    m_seat = static_cast<wl_seat*>(m_connection->bind(&wl_seat_interface, 1));
    m_keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        m_connection->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    m_dataControlManager = static_cast<zwlr_data_control_manager_v1*>(
        m_connection->bind(&zwlr_data_control_manager_v1_interface, 1));
    m_dataControl = zwlr_data_control_manager_v1_get_data_control(m_dataControlManager, m_seat);
    zwlr_data_control_v1_add_listener(m_dataControl, controlListener(), this);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboardManager, m_seat);
    if (!sendKeymap() || !m_connection->roundtrip(setupTimeoutMs)) {
        // A compositor that refuses virtual keyboards to this client ends the connection.
        m_unavailableReason = QStringLiteral("The Wayland compositor refused the virtual keyboard: %1")
                                  .arg(m_connection->errorText());
        warning(m_unavailableReason);
        return;
    }
    // The first key event of a new keyboard does not reach the focused window; a modifier state
    // of nothing held goes first in its place.
    sendModifiers(0);
    m_connection->roundtrip(setupTimeoutMs);
    trace(1, QStringLiteral("Virtual keyboard ready"));
}

WlrootsPlatform::~WlrootsPlatform()
{
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    if (m_dataControl)
        zwlr_data_control_v1_destroy(m_dataControl);
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_dataControlManager)
        zwlr_data_control_manager_v1_destroy(m_dataControlManager);
    if (m_keyboardManager)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_keyboardManager));
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_connection)
        m_connection->flush();
}

QString WlrootsPlatform::backendName() const
{
    return QStringLiteral("wlroots");
}

bool WlrootsPlatform::isAvailable() const
{
    return m_keyboard && m_connection && m_connection->isConnected();
}

PlatformResult WlrootsPlatform::ready() const
{
    if (isAvailable())
        return PlatformResult::ok();
    return PlatformResult::failed(m_unavailableReason.isEmpty() ? QStringLiteral("No Wayland connection")
                                                                : m_unavailableReason);
}

void WlrootsPlatform::connectionBroken(const QString& reason)
{
    m_unavailableReason = reason;
    error(reason);
}

bool WlrootsPlatform::canGrabKey(int qtKey) const
{
    // Any key can be bound in the compositor.
    return qtKey != 0 && qtKey != Qt::Key_unknown;
}

QString WlrootsPlatform::swayBinding(int qtKey, Qt::KeyboardModifiers modifiers)
{
    QString combination;
    if (modifiers & Qt::MetaModifier)
        combination += QStringLiteral("Mod4+");
    if (modifiers & Qt::ControlModifier)
        combination += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        combination += QStringLiteral("Mod1+");
    if (modifiers & Qt::ShiftModifier)
        combination += QStringLiteral("Shift+");
    // sway takes keysym names; Qt's names of letters, digits, F keys and Space are those already.
    static const QHash<int, QString> keysyms = {
        {Qt::Key_Return, QStringLiteral("Return")}, {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Tab, QStringLiteral("Tab")},       {Qt::Key_Backtab, QStringLiteral("ISO_Left_Tab")},
        {Qt::Key_Escape, QStringLiteral("Escape")}, {Qt::Key_Backspace, QStringLiteral("BackSpace")},
        {Qt::Key_Insert, QStringLiteral("Insert")}, {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Home, QStringLiteral("Home")},     {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_PageUp, QStringLiteral("Prior")},  {Qt::Key_PageDown, QStringLiteral("Next")},
        {Qt::Key_Left, QStringLiteral("Left")},     {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Up, QStringLiteral("Up")},         {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_Print, QStringLiteral("Print")},   {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Space, QStringLiteral("space")},
    };
    QString key = keysyms.value(qtKey);
    if (key.isEmpty()) {
        key = QKeySequence(qtKey).toString(QKeySequence::PortableText);
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            key = key.toLower();
    }
    // --to-code: the key is found by its place, so the binding also fires while a layout without
    // the keysym is active (the Russian one has no 'i').
    return QStringLiteral("bindsym --to-code %1%2 exec talvixapp --scan").arg(combination, key);
}

PlatformResult WlrootsPlatform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The compositor gives no program a global key: the user binds the combination there to the
    // scan, and the program is told through `talvixapp --scan`. Nothing to refuse here.
    trace(1, QStringLiteral("The compositor owns the keys; bind the hot-key to the scan in its configuration, "
                            "on sway: ")
                 + swayBinding(qtKey, modifiers));
    return PlatformResult::ok();
}

bool WlrootsPlatform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(qtKey);
    Q_UNUSED(modifiers);
    return true;
}

PlatformResult WlrootsPlatform::waitForModifiersReleased(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    // The virtual keyboard has modifiers of its own: the compositor hands the focused window ours
    // with our keys, whatever the user still holds on the real keyboard.
    return ready();
}

bool WlrootsPlatform::sendKeymap()
{
    const QByteArray text = m_keymap.keymapText();
    const int fd = memfd_create("talvix-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text);
    if (written) {
        // The request takes a copy of the descriptor.
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, quint32(text.size()));
    }
    ::close(fd);
    return written && m_connection->flush();
}

void WlrootsPlatform::sendKey(quint32 key, bool pressed)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, quint32(m_clock.elapsed()), key,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WlrootsPlatform::sendModifiers(quint32 depressed)
{
    // The compositor takes the modifier state from us, not from the keys.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

void WlrootsPlatform::tapKey(quint32 key, quint32 modifiers)
{
    const quint32 modifierKey = modifiers == m_keymap.controlMask() ? m_controlKey
        : modifiers == m_keymap.shiftMask()                        ? m_shiftKey
                                                                    : 0;
    if (modifierKey) {
        sendKey(modifierKey, true);
        sendModifiers(modifiers);
    }
    sendKey(key, true);
    sendKey(key, false);
    if (modifierKey) {
        sendKey(modifierKey, false);
        sendModifiers(0);
    }
}

PlatformResult WlrootsPlatform::finishKeys(const QString& what)
{
    // Returned only once the compositor has the keys, so that what the caller does next (another
    // clipboard content) cannot overtake them.
    if (!m_connection->roundtrip(setupTimeoutMs))
        return PlatformResult::failed(QStringLiteral("The Wayland compositor did not take the %1: %2")
                                          .arg(what, m_connection->errorText()));
    return PlatformResult::ok();
}

PlatformResult WlrootsPlatform::typeText(const QString& line, int keyDelayMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    settle();
    const QList<uint> codePoints = line.toUcs4();
    const QList<char32_t> characters(codePoints.cbegin(), codePoints.cend());
    qsizetype position = 0;
    while (position < characters.size()) {
        const qsizetype end = m_keymap.fittingLength(characters, position);
        if (end == position)
            return PlatformResult::failed(QStringLiteral("The keyboard map has no spare key for the text"));
        const QList<char32_t> piece = characters.mid(position, end - position);
        bool changed = false;
        QString reason;
        if (!m_keymap.carry(piece, &changed, &reason))
            return PlatformResult::failed(reason);
        if (changed && !sendKeymap())
            return PlatformResult::failed(QStringLiteral("Could not hand the keyboard map to the compositor"));
        for (const char32_t character : piece) {
            XkbTypingKeymap::Stroke stroke;
            if (character == U'\n' || character == U'\r')
                stroke = {m_returnKey, 0};
            else if (!m_keymap.strokeFor(character, &stroke))
                return PlatformResult::failed(QStringLiteral("No key for the character U+%1")
                                                  .arg(QString::number(quint32(character), 16).toUpper()));
            tapKey(stroke.key, stroke.modifiers);
            if (keyDelayMs > 0)
                pause(keyDelayMs);
        }
        position = end;
    }
    return finishKeys(QStringLiteral("typed keys"));
}

PlatformResult WlrootsPlatform::pressEnter()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    settle();
    tapKey(m_returnKey, 0);
    return finishKeys(QStringLiteral("Enter key"));
}

PlatformResult WlrootsPlatform::pasteText(const QString& line, int timeoutMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    if (!m_dataControl)
        return PlatformResult::failed(QStringLiteral("The Wayland compositor ended clipboard control"));
    settle();
    // The text is offered anew for every line; the compositor cancels the one before.
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_dataControlManager);
    zwlr_data_control_source_v1_add_listener(source, sourceListener(), this);
    for (const char* mimeType : textMimeTypes)
        zwlr_data_control_source_v1_offer(source, mimeType);
    zwlr_data_control_v1_set_selection(m_dataControl, source);
    if (m_source)
        zwlr_data_control_source_v1_destroy(m_source);
    m_source = source;
    m_sourceText = line.toUtf8();
    m_fetched = false;

    // Ctrl+V from our own map: the US 'v', whatever layout the user has.
    m_pasting = true;
    tapKey(m_pasteStroke.key, m_keymap.controlMask());
    const qint64 pressedAt = m_clock.elapsed();
    QElapsedTimer elapsed;
    elapsed.start();
    const bool fetched = m_connection->waitFor([this] { return m_fetched; }, timeoutMs);
    m_pasting = false;
    if (!fetched) {
        closeHeldPipes();
        if (!m_connection->isConnected())
            return PlatformResult::failed(m_connection->errorText());
        return PlatformResult::failed(QStringLiteral("No program fetched the clipboard within %1 ms").arg(timeoutMs));
    }
    // The program reads the pipe on its own time, GTK in turn with later events: an Enter right
    // behind the paste would overtake the text. The pipe is closed once the program has read
    // everything, and the program gets a moment to take the end of the text.
    const QDeadlineTimer drained(qMax(0, int(timeoutMs - elapsed.elapsed())));
    while (!pipesDrained() && !drained.hasExpired())
        QThread::usleep(500);
    closeHeldPipes();
    const qint64 answerMs = m_fetchedAt - pressedAt;
    m_settledAt = m_fetchedAt + qBound(pasteSettleMs, 2 * answerMs, pasteSettleLimitMs);
    return PlatformResult::ok();
}

void WlrootsPlatform::settle()
{
    const qint64 left = m_settledAt - m_clock.elapsed();
    if (left > 0)
        pause(int(left));
}

void WlrootsPlatform::pause(int ms)
{
    // Events go on meanwhile, Qt's and the compositor's.
    m_connection->waitFor([] { return false; }, ms);
}

bool WlrootsPlatform::pipesDrained() const
{
    for (const int fd : m_heldPipes) {
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
            return false;
    }
    return true;
}

void WlrootsPlatform::closeHeldPipes()
{
    for (const int fd : std::as_const(m_heldPipes))
        ::close(fd);
    m_heldPipes.clear();
}

WId WlrootsPlatform::activeWindow() const
{
    // Wayland tells no program which window has the focus.
    return 0;
}

struct WlrootsCallbacks
{
    static void sourceSend(void* data, zwlr_data_control_source_v1* source, const char* mimeType, qint32 fd)
    {
        auto* self = static_cast<WlrootsPlatform*>(data);
        if (source == self->m_source) {
            // The pipe may fill up with a long text: written blocking.
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0)
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            if (writeWithoutSigpipe(fd, self->m_sourceText)) {
                self->m_fetched = true;
                self->m_fetchedAt = self->m_clock.elapsed();
                // Closed once read, during a paste of ours (see pasteText).
                if (self->m_pasting) {
                    self->m_heldPipes.append(fd);
                    return;
                }
            } else {
                self->warning(QStringLiteral("Could not hand the clipboard to a program asking for %1")
                                  .arg(QLatin1String(mimeType)));
            }
        }
        ::close(fd);
    }

    static void sourceCancelled(void* data, zwlr_data_control_source_v1* source)
    {
        auto* self = static_cast<WlrootsPlatform*>(data);
        if (source == self->m_source)
            self->m_source = nullptr;
        zwlr_data_control_source_v1_destroy(source);
    }

    static void controlDataOffer(void*, zwlr_data_control_v1*, zwlr_data_control_offer_v1*)
    {
        // Offers are announced before the selection that carries them; this backend reads none.
    }

    static void controlSelection(void*, zwlr_data_control_v1*, zwlr_data_control_offer_v1* offer)
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }

    static void controlFinished(void* data, zwlr_data_control_v1* control)
    {
        auto* self = static_cast<WlrootsPlatform*>(data);
        zwlr_data_control_v1_destroy(control);
        self->m_dataControl = nullptr;
        self->m_unavailableReason = QStringLiteral("The Wayland compositor ended clipboard control");
        self->warning(self->m_unavailableReason);
    }
};

namespace {
const zwlr_data_control_source_v1_listener* sourceListener()
{
    static const zwlr_data_control_source_v1_listener listener = {&WlrootsCallbacks::sourceSend,
                                                                   &WlrootsCallbacks::sourceCancelled};
    return &listener;
}

const zwlr_data_control_v1_listener* controlListener()
{
    static const zwlr_data_control_v1_listener listener = {
        &WlrootsCallbacks::controlDataOffer, &WlrootsCallbacks::controlSelection, &WlrootsCallbacks::controlFinished};
    return &listener;
}
} // namespace
