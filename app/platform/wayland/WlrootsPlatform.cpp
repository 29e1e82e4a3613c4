#include "platform/wayland/WlrootsPlatform.h"

#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/LayerShellOverlay.h"
#include "platform/wayland/SwayFocus.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPipe.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"


#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// How long the compositor gets to take the virtual keyboard and its map.
constexpr int setupTimeoutMs = 2000;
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
    , m_displayName(displayName)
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
    m_clipboard = new DataControlClipboard(m_connection, m_seat, this);
    // sway keeps its IPC socket beside its Wayland socket.
    const QString socket = displayName.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : displayName;
    const QString runtimeDir =
        QDir::isAbsolutePath(socket) ? QFileInfo(socket).path() : qEnvironmentVariable("XDG_RUNTIME_DIR");
    m_focus = std::make_unique<SwayFocus>(m_connection->compositorPid(), runtimeDir);
    if (m_focus->isAvailable()) {
        trace(1, QStringLiteral("sway names the focused window at ") + m_focus->socketPath());
        m_clipboard->setFocusedReaders([this] { return m_focus->readers(); });
    } else {
        trace(1, QStringLiteral("The compositor does not name the focused window: any read of a pasted line "
                                "counts as the paste"));
    }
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
    delete m_clipboard;
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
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

QString WlrootsPlatform::desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const
{
    if (!canGrabKey(qtKey))
        return QString();
    // The settings dialog's text, translated where its other texts are.
    return QCoreApplication::translate(
               "TalvixHelper", "On this desktop the compositor owns every key: bind the hot-key there to the command "
                               "talvixapp --scan, on sway with the line\n%1\nin ~/.config/sway/config.")
        .arg(swayBinding(qtKey, modifiers));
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
    const QString key = XkbTypingKeymap::keysymName(qtKey);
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
    const bool written = WaylandPipe::writeAll(fd, text);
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
    m_clipboard->settle();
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
    m_clipboard->settle();
    tapKey(m_returnKey, 0);
    return finishKeys(QStringLiteral("Enter key"));
}

PlatformResult WlrootsPlatform::pasteText(const QString& line, int timeoutMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    // Ctrl+V from our own map: the US 'v', whatever layout the user has.
    return m_clipboard->paste(
        line,
        [this] {
            tapKey(m_pasteStroke.key, m_keymap.controlMask());
            return PlatformResult::ok();
        },
        timeoutMs);
}

ClipboardSnapshot WlrootsPlatform::clipboardSnapshot()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return {available, std::nullopt};
    return m_clipboard->snapshot();
}

PlatformResult WlrootsPlatform::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    return m_clipboard->restore(snapshot);
}

void WlrootsPlatform::pause(int ms)
{
    // Events go on meanwhile, Qt's and the compositor's.
    m_connection->waitFor([] { return false; }, ms);
}

QString WlrootsPlatform::activeWindowClass() const
{
    return m_focus ? m_focus->appId() : QString();
}

WId WlrootsPlatform::activeWindow() const
{
    // Wayland tells no program which window has the focus; sway's IPC names it by an id of its own.
    return 0;
}

QString WlrootsPlatform::focusedWindowKey() const
{
    return m_focus ? m_focus->windowKey() : QString();
}

bool WlrootsPlatform::showWithoutFocus(QWidget* notice, NoticePlace place)
{
    return LayerShellOverlay::attach(m_displayName, notice, place) != nullptr;
}

bool WlrootsPlatform::showClickableWithoutFocus(QWidget* window)
{
    Q_UNUSED(window);
    return false;
}
