/*
 * Pastes text and presses Enter in whichever window has the focus under KWin. The constructor
 * binds the seat, its keyboard and the fake input, then builds the clipboard and focus helpers on
 * them; a step that fails records a reason and returns early, so the members set after it stay
 * null. The public calls that send keys or touch the clipboard therefore go through ready() first.
 * The keyboard is read only for its keymap, which decides the key pressed with Ctrl to paste.
 * sendKey() merely queues a key, so a flush or a roundtrip has to follow.
 */
#include "platform/wayland/KdePlatform.h"

#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/KwinFocus.h"
#include "platform/wayland/PortalGlobalShortcut.h"
#include "platform/wayland/LayerShellOverlay.h"
#include "platform/wayland/WaylandConnection.h"

#include "fake-input-client-protocol.h"

#include <QCoreApplication>

#include <utility>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// How long the compositor gets to answer while setting up and to take keys.
constexpr int answerTimeoutMs = 2000;
// keyboard_key came with this version.
constexpr quint32 fakeInputKeyVersion = 4;
// xkbcommon numbers keys as evdev codes plus 8.
constexpr quint32 xkbKeyOffset = 8;

// The evdev key that gives 'v' in the first layout of the keymap that has one: KEY_V in US,
// Russian (whose second layout is Latin) or German, another key in Dvorak.
quint32 pasteKeyIn(const char* keymapText, size_t size)
{
    // The keymap arrives complete as text, so the context ignores the XKB environment variables
    // that name default layouts. If the context or the keymap cannot be made, the result stays 0,
    // which callers take as "no such key".
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap = context ? xkb_keymap_new_from_buffer(context, keymapText, size, XKB_KEYMAP_FORMAT_TEXT_V1,
                                                              XKB_KEYMAP_COMPILE_NO_FLAGS)
                                 : nullptr;
    quint32 found = 0;
    if (keymap) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        // Layouts form the outer loop so that an earlier layout wins over a later one. With
        // Russian first and US second, layout 0 has no 'v' at all and layout 1 finds it at xkb
        // code 55, which gives 55 - 8 = 47.
        for (xkb_layout_index_t layout = 0; layout < layouts && !found; ++layout) {
            for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap) && !found;
                 ++key) {
                const xkb_keysym_t* symbols = nullptr;
                // Level 0: the key pressed alone (with Ctrl, as in the paste key).
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols);
                for (int i = 0; i < count; ++i) {
                    // Both numbers are unsigned: a code below 8 would wrap around to a huge key
                    // number. In Dvorak the match is at xkb code 60, so the result is 52.
                    if (symbols[i] == XKB_KEY_v && key >= xkbKeyOffset)
                        found = key - xkbKeyOffset;
                }
            }
        }
        xkb_keymap_unref(keymap);
    }
    if (context)
        xkb_context_unref(context);
    return found;
}
} // namespace

// The seat's keyboard, for the user's keymap: the key that pastes depends on it.
struct KdeKeyboardListener
{
    // data is the address of m_pasteKey, as registered in the constructor, so a keymap sent again
    // later changes the paste key for the next paste too.
    static void keymap(void* data, wl_keyboard*, quint32 format, qint32 fd, quint32 size)
    {
        auto* pasteKey = static_cast<quint32*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                // The size counts the text's terminating null, which xkbcommon must not get as
                // part of the buffer; the check for size > 0 keeps the subtraction from wrapping.
                // A keymap without a 'v' leaves the former key in place.
                if (const quint32 key = pasteKeyIn(static_cast<const char*>(text), size - 1))
                    *pasteKey = key;
                munmap(text, size);
            }
        }
        // The descriptor belongs to the receiver of the event, so it is closed on every path, also
        // for a format that is not read. Otherwise each keymap event would leak one.
        close(fd);
    }
    // libwayland aborts when an event meets a null entry in the listener, so the events that are
    // of no interest still need handlers.
    static void enter(void*, wl_keyboard*, quint32, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, quint32, wl_surface*) {}
    static void key(void*, wl_keyboard*, quint32, quint32, quint32, quint32) {}
    static void modifiers(void*, wl_keyboard*, quint32, quint32, quint32, quint32, quint32) {}
    static void repeatInfo(void*, wl_keyboard*, qint32, qint32) {}
};

namespace {
// The entries must stand in the order of the protocol's events. libwayland keeps the pointer and
// does not copy the table, so it has to outlive the keyboard.
const wl_keyboard_listener keyboardListener = {&KdeKeyboardListener::keymap, &KdeKeyboardListener::enter,
                                               &KdeKeyboardListener::leave,  &KdeKeyboardListener::key,
                                               &KdeKeyboardListener::modifiers, &KdeKeyboardListener::repeatInfo};
} // namespace

const QList<QByteArray>& KdePlatform::requiredGlobals()
{
    static const QList<QByteArray> globals = {"wl_seat", "org_kde_kwin_fake_input", DataControlClipboard::globalName};
    return globals;
}

KdePlatform::KdePlatform(const QString& displayName, const QDBusConnection& bus, QObject* parent)
    : PlatformInterface(parent)
    , QzelTraceModule(QStringLiteral("KdePlatform"))
    , m_displayName(displayName)
{
    // Created before the first early return, so grabKey() and ungrabKey() have an object to call
    // even when the Wayland side is unavailable.
    m_shortcut = new PortalGlobalShortcut(bus, this);
    connect(m_shortcut, &PortalGlobalShortcut::grabFinished, this, &PlatformInterface::grabFinished);
    connect(m_shortcut, &PortalGlobalShortcut::activated, this, &KdePlatform::shortcutActivated);
    m_connection = new WaylandConnection(displayName, this);
    if (!m_connection->isConnected()) {
        fail(m_connection->errorText());
        return;
    }
    connect(m_connection, &WaylandConnection::broken, this, &KdePlatform::connectionBroken);
    QStringList missing;
    for (const QByteArray& global : requiredGlobals()) {
        if (!m_connection->hasGlobal(global.constData()))
            missing.append(QString::fromLatin1(global));
    }
    if (missing.contains(QLatin1String("org_kde_kwin_fake_input"))) {
        // kwin announces it only to programs its desktop file names.
        fail(QStringLiteral("KWin does not offer this program its fake input: the desktop file of %1 must list "
                            "org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces")
                 .arg(QCoreApplication::applicationFilePath()));
        return;
    }
    if (!missing.isEmpty()) {
        fail(QStringLiteral("The Wayland compositor does not offer %1").arg(missing.join(QStringLiteral(", "))));
        return;
    }
    // Checked before binding: asking for a higher version than the compositor announced is a
    // protocol error, which ends the whole connection.
    for (const WaylandConnection::Global& global : m_connection->globals()) {
        if (global.interface == "org_kde_kwin_fake_input" && global.version < fakeInputKeyVersion) {
            fail(QStringLiteral("KWin's fake input (version %1) has no keys").arg(global.version));
            return;
        }
    }

    // Version 1 is enough to get a keyboard and its keymap. The keyboard inherits that version,
    // and repeat_info belongs to a later one.
    m_seat = static_cast<wl_seat*>(m_connection->bind(&wl_seat_interface, 1));
    m_keyboard = wl_seat_get_keyboard(m_seat);
    wl_keyboard_add_listener(m_keyboard, &keyboardListener, &m_pasteKey);
    m_fakeInput = static_cast<org_kde_kwin_fake_input*>(
        m_connection->bind(&org_kde_kwin_fake_input_interface, fakeInputKeyVersion));
    org_kde_kwin_fake_input_authenticate(m_fakeInput, "TalvixApp",
                                         "Pastes the tag IDs of an RFID reader into the focused window");
    m_clipboard = new DataControlClipboard(m_connection, m_seat, this);
    // The keymap event answers the wl_seat_get_keyboard request queued above, so this roundtrip
    // also brings the user's paste key before the first paste can be asked for.
    if (!m_connection->roundtrip(answerTimeoutMs)) {
        fail(QStringLiteral("KWin did not answer: %1").arg(m_connection->errorText()));
        return;
    }
    if (!m_clipboard->isAvailable()) {
        fail(m_clipboard->unavailableReason());
        return;
    }
    // Only the focused window's read of a pasted line counts, not Klipper's or another manager's.
    m_focus = new KwinFocus(bus, this);
    // The lambda asks for the readers when they are needed, since the focus may move between
    // pastes. It uses m_focus through this, so the clipboard must go before m_focus does; the
    // destructor sees to that.
    m_clipboard->setFocusedReaders([this] { return m_focus->readers(); });
    trace(1, QStringLiteral("Fake input and clipboard control ready"));
}

// The clipboard was built on the seat and the connection, so it goes first. The proxies follow
// while the connection still exists: m_connection is a child object, deleted by QObject's
// destructor after this body. The checks cover a constructor that returned early.
KdePlatform::~KdePlatform()
{
    delete m_clipboard;
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    if (m_fakeInput)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_fakeInput));
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_connection)
        m_connection->flush();
}

void KdePlatform::fail(const QString& reason)
{
    m_unavailableReason = reason;
    warning(reason);
}

QString KdePlatform::backendName() const
{
    return QStringLiteral("kde");
}

QString KdePlatform::desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const
{
    Q_UNUSED(qtKey);
    Q_UNUSED(modifiers);
    // The settings dialog's text, translated where its other texts are.
    return QCoreApplication::translate(
        "TalvixHelper", "On KDE Plasma the hot-key is a global shortcut of the desktop: the key set here is "
                        "offered to it once; change it later in System Settings, Shortcuts, talvixapp, "
                        "\"Scan a tag\".");
}

bool KdePlatform::isAvailable() const
{
    return m_fakeInput && m_clipboard && m_clipboard->isAvailable() && m_connection->isConnected();
}

// Gives the reason along with the verdict. The clipboard's own reason comes first, because the
// clipboard can become unavailable after a successful start, when m_unavailableReason is still
// empty.
PlatformResult KdePlatform::ready() const
{
    if (isAvailable())
        return PlatformResult::ok();
    if (m_clipboard && !m_clipboard->isAvailable())
        return PlatformResult::failed(m_clipboard->unavailableReason());
    return PlatformResult::failed(m_unavailableReason.isEmpty() ? QStringLiteral("No Wayland connection")
                                                                : m_unavailableReason);
}

void KdePlatform::connectionBroken(const QString& reason)
{
    fail(reason);
}

bool KdePlatform::canGrabKey(int qtKey) const
{
    // Rejects only the lack of a key; whether the desktop grants a real one shows in the outcome
    // of grabKey().
    return qtKey != 0 && qtKey != Qt::Key_unknown;
}

PlatformResult KdePlatform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    return m_shortcut->grab(qtKey, modifiers);
}

bool KdePlatform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    return m_shortcut->release(qtKey, modifiers);
}

void KdePlatform::shortcutActivated(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Stored before the signal: a directly connected slot may already call
    // waitForModifiersReleased() during the emit.
    m_shortcutModifiers = modifiers;
    emit keyPressed(qtKey, modifiers);
}

PlatformResult KdePlatform::waitForModifiersReleased(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    const PlatformResult available = ready();
    // Taking the modifiers also clears them, so one press of the shortcut leads to one release at
    // most, and a second call sends nothing. They are cleared even if the backend is not ready, so
    // that they cannot turn up in a later, unrelated paste.
    const Qt::KeyboardModifiers held = std::exchange(m_shortcutModifiers, Qt::NoModifier);
    if (!available.isOk() || held == Qt::NoModifier)
        return available;
    // Nothing to wait for (see the class comment): a key not held is released without effect, and
    // one still held stays released until it is pressed again.
    const QList<std::pair<Qt::KeyboardModifier, QList<quint32>>> keys = {
        {Qt::ShiftModifier, {KEY_LEFTSHIFT, KEY_RIGHTSHIFT}},
        {Qt::ControlModifier, {KEY_LEFTCTRL, KEY_RIGHTCTRL}},
        {Qt::AltModifier, {KEY_LEFTALT, KEY_RIGHTALT}},
        {Qt::MetaModifier, {KEY_LEFTMETA, KEY_RIGHTMETA}}};
    // Qt's flags do not tell left from right, so both keys of a modifier are released. For
    // Ctrl+Shift+F9 this sends releases of 42, 54, 29 and 97, followed by a single roundtrip for
    // all four.
    for (const auto& [modifier, evdevKeys] : keys) {
        if (held & modifier) {
            for (const quint32 key : evdevKeys)
                sendKey(key, false);
        }
    }
    trace(1, QStringLiteral("Released the hot-key's modifiers before the keys"));
    return finishKeys(QStringLiteral("release of the hot-key's modifiers"));
}

// Only queues the request, in order with the others. The caller must have checked ready(), since
// m_fakeInput may be null, and must flush or call finishKeys() afterwards.
void KdePlatform::sendKey(quint32 evdevCode, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

PlatformResult KdePlatform::finishKeys(const QString& what)
{
    // Returned only once the compositor has the keys, so that what the caller does next cannot
    // overtake them.
    if (!m_connection->roundtrip(answerTimeoutMs))
        return PlatformResult::failed(
            QStringLiteral("KWin did not take the %1: %2").arg(what, m_connection->errorText()));
    return PlatformResult::ok();
}

PlatformResult KdePlatform::pasteText(const QString& line, int timeoutMs)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    // The keys go in as a callback, so that the clipboard decides when to send them. The callback
    // only flushes: its success means that the keys have left, not that the line has been fetched.
    return m_clipboard->paste(
        line,
        [this] {
            // Ctrl has to enclose the other key, and each press needs its release, or the key
            // would stay held in kwin's one keyboard state. In a US layout the sequence is 29
            // down, 47 down, 47 up, 29 up.
            sendKey(KEY_LEFTCTRL, true);
            sendKey(m_pasteKey, true);
            sendKey(m_pasteKey, false);
            sendKey(KEY_LEFTCTRL, false);
            return m_connection->flush() ? PlatformResult::ok()
                                         : PlatformResult::failed(m_connection->errorText());
        },
        timeoutMs);
}

PlatformResult KdePlatform::typeText(const QString& line, int keyDelayMs)
{
    // The line goes in as a whole, so there are no gaps between keys to which a delay could apply.
    Q_UNUSED(keyDelayMs);
    return pasteText(line, typePasteTimeoutMs);
}

PlatformResult KdePlatform::pressEnter()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    // Comes before Enter so that the key does not overtake a line pasted just before, which the
    // program may have fetched but not yet inserted.
    m_clipboard->settle();
    sendKey(KEY_ENTER, true);
    sendKey(KEY_ENTER, false);
    return finishKeys(QStringLiteral("Enter key"));
}

ClipboardSnapshot KdePlatform::clipboardSnapshot()
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return {available, std::nullopt};
    return m_clipboard->snapshot();
}

PlatformResult KdePlatform::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    const PlatformResult available = ready();
    if (!available.isOk())
        return available;
    return m_clipboard->restore(snapshot);
}

WId KdePlatform::activeWindow() const
{
    // Wayland tells no program which window has the focus.
    return 0;
}

QString KdePlatform::focusedWindowKey() const
{
    // m_focus is null if the constructor returned early; the key is then empty, the same answer as
    // for no active window.
    return m_focus ? m_focus->activeWindowKey() : QString();
}

QString KdePlatform::activeWindowClass() const
{
    return m_focus ? m_focus->activeWindowClass() : QString();
}

bool KdePlatform::showWithoutFocus(QWidget* notice, NoticePlace place)
{
    // Does not ask ready(): the notice uses a connection of its own, so it does not depend on fake
    // input or the clipboard.
    return LayerShellOverlay::attach(m_displayName, notice, place) != nullptr;
}

bool KdePlatform::showClickableWithoutFocus(QWidget* window)
{
    Q_UNUSED(window);
    return false;
}
