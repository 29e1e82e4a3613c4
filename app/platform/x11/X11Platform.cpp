/*
 * Sends text into the focused X11 program and listens for hot-keys, both over the xcb connection
 * that Qt holds. Hot-keys are passive grabs on the root window; text goes out as faked XTEST keys,
 * either one per character or as a paste chord after the clipboard has been taken. pasteText,
 * typeText and pressEnter all end in sendKeys, which needs strokes looked up in a current keymap,
 * so they call ensureKeymap first. Incoming events pass through nativeEventFilter, which feeds the
 * grabs, the selection owner and the keymap refresh. Waiting calls run nested event loops, so that
 * filter keeps working meanwhile.
 */
#include "platform/x11/X11Platform.h"

#include "platform/x11/X11KeyTable.h"
#include "platform/x11/X11SelectionOwner.h"
#include "platform/x11/X11XSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

namespace {
// Modifiers that may be on or off while the hot-key is pressed: CapsLock, NumLock's usual place,
// and the ones a ScrollLock or a level-3/5 lock sits on.
constexpr quint16 lockCandidates = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_5;

// XKB event kinds, from the extension's protocol.
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

// How long targets get to read a keymap change before a key on the new binding comes, and to
// read the key before the binding goes.
constexpr int bindingSettleMs = 50;
// Delays between typed keys up to this are slept without processing events.
constexpr int shortDelayMs = 20;

// The connection is borrowed from Qt, so events for our grabs arrive in Qt's queue, where
// nativeEventFilter sees them. It is null without a QGuiApplication or on a Qt platform other than
// xcb, and it must not be closed here.
xcb_connection_t* qtConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

quint32 keysymForCharacter(char32_t ucs)
{
    if (ucs == U'\t')
        return XK_Tab;
    // Gives 0 for a character without a keysym, and keyFor then refuses it. Printable Latin-1
    // characters map to their own number: U+0041 gives 0x41.
    return xkb_utf32_to_keysym(ucs);
}
} // namespace

X11Platform::X11Platform(QObject* parent)
    : PlatformInterface(parent)
    , QzelTraceModule(QStringLiteral("X11Platform"))
{
    m_connection = qtConnection();
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        // A broken connection is treated like a missing one, so later methods need to test only
        // for null. The return below leaves the keyboard and the selection owner uncreated and the
        // event filter uninstalled.
        m_connection = nullptr;
        warning(QStringLiteral("No X11 connection: no global hot-key and no output into other programs"));
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    // This reply is cached by xcb and belongs to the connection, so it must not be freed, unlike
    // the XKEYBOARD reply below.
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_hasXTest = xtest && xtest->present;
    if (!m_hasXTest)
        warning(QStringLiteral("The X server has no XTEST extension: no output into other programs"));

    const char xkbName[] = "XKEYBOARD";
    xcb_query_extension_reply_t* xkb = xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, sizeof(xkbName) - 1, xkbName), nullptr);
    // All XKB events share this one event code and carry their kind in the second byte. A value of
    // 0 switches the XKB test in nativeEventFilter off.
    if (xkb && xkb->present)
        m_xkbFirstEvent = xkb->first_event;
    std::free(xkb);

    m_keyboard = std::make_unique<X11Keyboard>(m_connection);
    if (!m_keyboard->isValid()) {
        warning(QStringLiteral("The X server has no usable XKEYBOARD extension: no hot-key and no output"));
        // Clearing the flag makes isAvailable() false, which keeps the output methods away from a
        // keyboard without a map.
        m_hasXTest = false;
    }
    // ensureKeymap does nothing while the flag is clear, so it is set here to get the first
    // modifier masks.
    m_keymapDirty = true;
    ensureKeymap();
    m_selections = new X11SelectionOwner(m_connection, m_root, this);

    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmont"), QStringLiteral("TalvixApp"));
    m_chords.load(file);

    // Installed last, because the filter hands events to m_selections without a null check.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Platform::~X11Platform()
{
    if (!m_connection)
        return;
    // The filter goes first, so that no event reaches this object while it is being taken apart.
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab);
    // Ungrabbing only queues requests, and Qt's connection lives on, so they are pushed out now.
    xcb_flush(m_connection);
}

QString X11Platform::backendName() const
{
    return QStringLiteral("x11");
}

bool X11Platform::isAvailable() const
{
    // m_hasXTest is also false when the keymap is unusable, so a true result means that m_keyboard
    // and m_selections can be used without further checks.
    return m_connection && m_hasXTest;
}

// Reloads the keymap only when an event has marked it as changed, then derives the masks for
// NumLock, Alt and Super. toMask, planGrab and sendKeys rely on these masks.
void X11Platform::ensureKeymap()
{
    if (!m_keymapDirty || !m_keyboard)
        return;
    m_keymapDirty = false;
    m_keyboard->reload();
    // NumLock, Alt and Super sit on whichever modifier the mapping gives them.
    m_numLockMask = m_keyboard->modifierOf({XK_Num_Lock});
    m_altMask = m_keyboard->modifierOf({XK_Alt_L, XK_Alt_R});
    if (!m_altMask)
        m_altMask = XCB_MOD_MASK_1;
    m_superMask = m_keyboard->modifierOf({XK_Super_L, XK_Super_R});
    // Super is looked for first, then Hyper, and Mod4 is taken when the map has neither.
    if (!m_superMask)
        m_superMask = m_keyboard->modifierOf({XK_Hyper_L, XK_Hyper_R});
    if (!m_superMask)
        m_superMask = XCB_MOD_MASK_4;
}

// Translates to real X modifiers with the masks of the last ensureKeymap. Ctrl+Alt with Alt on
// Mod1 gives 0x04 | 0x08 = 0x0c. Other Qt flags, such as the keypad one, are dropped.
quint16 X11Platform::toMask(Qt::KeyboardModifiers modifiers) const
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= m_altMask;
    if (modifiers & Qt::MetaModifier)
        mask |= m_superMask;
    return mask;
}

// Works out which key codes and masks a grab needs from its keysym and modifiers, without grabbing
// anything. grabKey uses the plan to make a grab, and refreshKeyboardMapping compares it with the
// one held.
bool X11Platform::planGrab(Grab* grab) const
{
    grab->keys.clear();
    if (!m_keyboard || grab->keysym == 0)
        return false;
    const quint16 combo = toMask(grab->modifiers);
    quint16 used = combo;
    // In every group where the keysym sits: the hot-key works whichever layout is active.
    const QList<X11Keyboard::Stroke> strokes = m_keyboard->allStrokes(grab->keysym);
    for (const X11Keyboard::Stroke& stroke : strokes) {
        // Lock bits are ignored when a press is matched, so a level that is reached only through
        // CapsLock or NumLock cannot be asked for.
        if (stroke.mods & (XCB_MOD_MASK_LOCK | m_numLockMask))
            continue;
        // The level's own modifiers join the combination: with Ctrl, a keysym on the Shift level
        // is grabbed as 0x04 | 0x01 = 0x05. Groups that share the same key and mask add only one
        // entry.
        const QPair<xcb_keycode_t, quint16> key(stroke.keycode, quint16(combo | stroke.mods));
        if (!grab->keys.contains(key))
            grab->keys.append(key);
        used |= stroke.mods;
    }
    // A modifier that the combination needs must not be ignored, or a press without it would
    // match. lockCandidates is 0xb2: for plain Ctrl all four bits stay, which makes 16
    // combinations; a stroke that needs Mod5 (0x80) leaves 0x32 and 8 combinations.
    grab->ignored = (lockCandidates | m_numLockMask | m_keyboard->state().lockedMods) & ~used & 0xff;
    return !grab->keys.isEmpty();
}

// Lists every subset of the ignored bits, the empty one included, since X matches a grab's
// modifiers exactly. For 0x12 the list grows from {0} to {0, 0x02} and then to {0, 0x02, 0x10,
// 0x12}.
QList<quint16> X11Platform::ignoredCombinations(quint16 ignored) const
{
    QList<quint16> masks{0};
    for (int bit = 0; bit < 8; ++bit) {
        if (!(ignored & (1u << bit)))
            continue;
        // The size is taken before the loop, because the loop appends to the list it reads.
        const int count = masks.size();
        for (int i = 0; i < count; ++i)
            masks.append(quint16(masks.at(i) | (1u << bit)));
    }
    return masks;
}

bool X11Platform::canGrabKey(int qtKey) const
{
    // Reloading only refreshes cached data, so the method stays const for its callers.
    const_cast<X11Platform*>(this)->ensureKeymap();
    Grab grab;
    grab.keysym = X11KeyTable::keysymForQtKey(qtKey);
    // Tells only whether some key gives the keysym. A combination held by another client shows up
    // in grabKey alone.
    return planGrab(&grab);
}

PlatformResult X11Platform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_connection)
        return PlatformResult::failed(QStringLiteral("no X11 connection"));
    ensureKeymap();
    Grab grab;
    grab.qtKey = qtKey;
    grab.modifiers = modifiers;
    grab.keysym = X11KeyTable::keysymForQtKey(qtKey);
    // Key code 0 would be AnyKey, the whole keyboard.
    if (!planGrab(&grab))
        return PlatformResult::failed(QStringLiteral("no key for keysym 0x%1").arg(grab.keysym, 0, 16));
    for (int i = 0; i < m_grabs.size(); ++i) {
        const Grab& held = m_grabs.at(i);
        if (held.qtKey != qtKey || held.modifiers != modifiers)
            continue;
        // Asking again for a combination already held succeeds without touching the server, as
        // long as the plan is the same. If the keys or ignored locks have changed, the old grab is
        // released before the new one is made.
        if (held.keys == grab.keys && held.ignored == grab.ignored)
            return PlatformResult::ok();
        ungrab(held);
        m_grabs.removeAt(i);
        break;
    }

    // Every combination of the lock modifiers, or the hot-key would die with a lock on. Another
    // client holding any of them refuses the whole combination.
    QList<xcb_void_cookie_t> cookies;
    const QList<quint16> extras = ignoredCombinations(grab.ignored);
    for (const auto& key : std::as_const(grab.keys)) {
        for (const quint16 extra : extras) {
            // The checked requests are sent together and their errors collected afterwards, which
            // saves a round trip for each combination. With owner_events at 0 the events are
            // reported on the root window, which the key handlers test for.
            cookies.append(xcb_grab_key_checked(m_connection, 0, m_root, key.second | extra, key.first,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        // The loop goes on after a failure, so that each request's error is fetched here and
        // freed.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        // Some of the combinations may have been granted, so all are released again: a hot-key is
        // held with every lock state or not at all. Releasing one that was refused has no effect.
        ungrab(grab);
        xcb_flush(m_connection);
        return PlatformResult::failed(QStringLiteral("another program holds the combination"));
    }
    m_grabs.append(grab);
    return PlatformResult::ok();
}

// Uses the keys and masks stored with the grab, not the present keymap, so a grab can still be
// released after the keys have moved. The requests are only queued; the caller sees to it that
// they go out.
void X11Platform::ungrab(const Grab& grab)
{
    const QList<quint16> extras = ignoredCombinations(grab.ignored);
    for (const auto& key : grab.keys) {
        for (const quint16 extra : extras)
            xcb_ungrab_key(m_connection, key.first, m_root, key.second | extra);
    }
}

bool X11Platform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    for (int i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs.at(i).qtKey == qtKey && m_grabs.at(i).modifiers == modifiers) {
            ungrab(m_grabs.at(i));
            m_grabs.removeAt(i);
            // A round trip, so that the release has reached the server when this returns.
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
            return true;
        }
    }
    return false;
}

// Runs a nested event loop, so slots and a queued refreshKeyboardMapping can run before this
// returns. Callers must not count on m_grabs or the keymap being unchanged afterwards.
void X11Platform::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool X11Platform::grabbedKeyDown() const
{
    // The reply holds one bit for each key code: code 38 is bit 6 of byte 4. Without a reply the
    // key counts as up.
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!reply)
        return false;
    bool down = false;
    for (const Grab& grab : m_grabs) {
        for (const auto& key : grab.keys)
            down = down || (reply->keys[key.first / 8] & (1u << (key.first % 8)));
    }
    std::free(reply);
    return down;
}

PlatformResult X11Platform::waitForModifiersReleased(int timeoutMs)
{
    if (!m_connection || !m_keyboard)
        return PlatformResult::failed(QStringLiteral("no X11 connection"));
    // Only keys held down count: locked and latched modifiers are no finger on a key. While the
    // hot-key's own key is down its grab has the keyboard, and the keys sent would come to us.
    QElapsedTimer timer;
    timer.start();
    // The state is polled, and it is read before the time is checked, so even a timeout of 0 gets
    // one look at the keyboard.
    forever {
        const quint16 pressed = m_keyboard->state().baseMods;
        const bool keyDown = grabbedKeyDown();
        if (!pressed && !keyDown)
            return PlatformResult::ok();
        if (timer.elapsed() >= timeoutMs) {
            return PlatformResult::failed(
                QStringLiteral("Keys still held: modifiers 0x%1%2")
                    .arg(pressed, 0, 16)
                    .arg(keyDown ? QStringLiteral(" and the hot-key") : QString()));
        }
        wait(10);
    }
}

void X11Platform::fakeKey(xcb_keycode_t keycode, bool press)
{
    // For XTEST the time is a delay, and XCB_CURRENT_TIME means none. The request is only queued,
    // so the caller has to flush.
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

// Fails only for keysym 0. A keysym that no key gives is still a success: it is noted in
// unboundKeysym, and sendKeys binds it to a spare key when its turn comes.
bool X11Platform::keyFor(quint32 keysym, int group, Key* key) const
{
    if (keysym == 0)
        return false;
    if (m_keyboard->stroke(keysym, group, &key->stroke))
        return true;
    key->unboundKeysym = keysym;
    return true;
}

// For each key, locks the group and level it needs, presses the held keys, taps the key and
// releases the held ones in reverse order. The user's keyboard state is put back once at the end,
// and also when no spare key is found midway.
PlatformResult X11Platform::sendKeys(const QList<Key>& keys, const QList<quint32>& heldKeysyms, int keyDelayMs)
{
    // Has to be read before the first lockFor, since it is what restore puts back.
    const X11Keyboard::State saved = m_keyboard->state();
    // Locks that change no key sent here stay as the user set them.
    const quint16 kept = saved.lockedMods & m_numLockMask;
    QList<xcb_keycode_t> held;
    // Held keys are looked up before anything is sent, so a failure here leaves nothing to undo.
    for (const quint32 keysym : heldKeysyms) {
        X11Keyboard::Stroke stroke;
        if (!m_keyboard->stroke(keysym, saved.group, &stroke))
            return PlatformResult::failed(QStringLiteral("no key for keysym 0x%1").arg(keysym, 0, 16));
        held.append(stroke.keycode);
    }

    xcb_keycode_t spare = 0;
    for (int i = 0; i < keys.size(); ++i) {
        X11Keyboard::Stroke stroke = keys.at(i).stroke;
        if (const quint32 keysym = keys.at(i).unboundKeysym) {
            // No key gives it: a key with no symbol gives it for a moment, in every group and level.
            spare = spare ? spare : m_keyboard->spareKeycode();
            if (!spare) {
                // Earlier keys in the list may already have changed the locks, so the user's state
                // goes back before the failure is reported.
                m_keyboard->restore(saved);
                xcb_flush(m_connection);
                return PlatformResult::failed(QStringLiteral("no key for keysym 0x%1 and no spare key").arg(keysym, 0, 16));
            }
            xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, spare, 1), nullptr);
            // The binding fills the full width of the server's table: with 7 keysyms per key code,
            // seven copies are sent.
            const int perKeycode = mapping ? mapping->keysyms_per_keycode : 2;
            std::free(mapping);
            const QList<xcb_keysym_t> syms(perKeycode, keysym);
            xcb_change_keyboard_mapping(m_connection, 1, spare, quint8(perKeycode), syms.constData());
            // Without the flush the new binding could sit in the output buffer during the wait,
            // and the pause would gain nothing.
            xcb_flush(m_connection);
            wait(bindingSettleMs);
            // Any group and level of the spare key gives the keysym, so the user's group can stay
            // and no modifier is needed.
            stroke = {spare, saved.group, 0};
        }
        // Only NumLock is carried over. CapsLock goes off while keys are sent, because it would
        // change the case of letters.
        m_keyboard->lockFor(stroke.group, quint16(stroke.mods | kept), saved);
        for (const xcb_keycode_t keycode : std::as_const(held))
            fakeKey(keycode, true);
        fakeKey(stroke.keycode, true);
        fakeKey(stroke.keycode, false);
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            fakeKey(*it, false);
        // The next key without a binding reuses the same spare key, so this one has to be read
        // before the loop goes on.
        if (keys.at(i).unboundKeysym) {
            xcb_flush(m_connection);
            wait(bindingSettleMs);
        }
        // There is no pause after the last key. The flush comes before the pause, or the keys
        // would pile up in the buffer and arrive in a burst.
        if (keyDelayMs > 0 && i + 1 < keys.size()) {
            xcb_flush(m_connection);
            // A few milliseconds are slept: an event loop's timer would stretch them under load.
            if (keyDelayMs <= shortDelayMs)
                QThread::usleep(ulong(keyDelayMs) * 1000);
            else
                wait(keyDelayMs);
        }
    }
    m_keyboard->restore(saved);
    if (spare) {
        const QList<xcb_keysym_t> none(8, XCB_NONE);
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, spare, 1), nullptr);
        // The list holds 8 empty entries, so the width is capped at 8 to keep the request from
        // reading past its end.
        const int perKeycode = mapping ? qMin<int>(mapping->keysyms_per_keycode, 8) : 2;
        std::free(mapping);
        xcb_change_keyboard_mapping(m_connection, 1, spare, quint8(perKeycode), none.constData());
    }
    xcb_flush(m_connection);
    return PlatformResult::ok();
}

QPair<QString, QString> X11Platform::windowClass(xcb_window_t window) const
{
    // The focus may be on an inner window of the program: its class is on the top-level one.
    for (int depth = 0; depth < 8 && window != XCB_NONE && window != m_root; ++depth) {
        // The length counts units of four bytes, so up to 1024 bytes of the property are read.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        if (reply && xcb_get_property_value_length(reply) > 0) {
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            std::free(reply);
            // WM_CLASS holds two strings, each ended by a NUL: "xterm\0XTerm\0" gives the instance
            // "xterm" and the class "XTerm". A missing part becomes an empty string.
            const QList<QByteArray> parts = value.split('\0');
            return {QString::fromLocal8Bit(parts.value(0)), QString::fromLocal8Bit(parts.value(1))};
        }
        std::free(reply);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        // Climbs one level towards the root. A failed query gives XCB_NONE, which ends the loop,
        // as does the limit of eight levels.
        window = tree ? tree->parent : xcb_window_t(XCB_NONE);
        std::free(tree);
    }
    return {};
}

// Takes the selections, sends the paste chord for the focused window's class and waits until that
// window's program fetches the text. Success means that the text was fetched, not merely that keys
// were sent.
PlatformResult X11Platform::pasteText(const QString& line, int timeoutMs)
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    ensureKeymap();
    const xcb_window_t focus = xcb_window_t(activeWindow());
    if (focus == XCB_NONE)
        return PlatformResult::failed(QStringLiteral("no window has the keyboard focus"));

    const QPair<QString, QString> windowClassNames = windowClass(focus);
    const X11PasteChords::Chord chord = m_chords.chordFor(windowClassNames.first, windowClassNames.second);
    QList<xcb_atom_t> selections{m_selections->clipboardAtom()};
    QList<quint32> held{XK_Control_L};
    quint32 keysym = XK_v;
    if (chord == X11PasteChords::Chord::CtrlShiftV) {
        held.append(XK_Shift_L);
    } else if (chord == X11PasteChords::Chord::ShiftInsert) {
        // This chord may paste from PRIMARY, so the text is offered in both selections.
        selections.append(m_selections->primaryAtom());
        held = {XK_Shift_L};
        keysym = XK_Insert;
    }
    trace(2, QStringLiteral("Paste with %1 into window 0x%2 of class %3")
                 .arg(X11PasteChords::text(chord))
                 .arg(focus, 0, 16)
                 .arg(windowClassNames.second));
    // The text must be on offer before the keys go out, because the program asks for it as soon as
    // it handles them.
    if (!m_selections->own(line, selections))
        return PlatformResult::failed(QStringLiteral("could not take the clipboard"));

    Key key;
    keyFor(keysym, m_keyboard->state().group, &key);
    QEventLoop loop;
    bool lost = false;
    // Both connections use the loop as their context, so they end with it and the lambda cannot
    // outlive the local variables it refers to.
    connect(m_selections, &X11SelectionOwner::textFetched, &loop, &QEventLoop::quit);
    connect(m_selections, &X11SelectionOwner::lost, &loop, [&] {
        lost = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Only a request after our keys, from the focused program, counts.
    m_selections->watchFor(focus);
    const PlatformResult sent = sendKeys({key}, held, 0);
    // sendKeys may run an event loop itself, and the fetch can happen there. A quit() before
    // exec() has no effect, so fetched() is asked first.
    if (sent.isOk() && !m_selections->fetched())
        loop.exec();
    m_selections->stopWatching();
    if (!sent.isOk())
        return sent;
    // Checked before lost: if another program takes the clipboard after the fetch, the paste has
    // still succeeded.
    if (m_selections->fetched())
        return PlatformResult::ok();
    if (lost)
        return PlatformResult::failed(QStringLiteral("another program took the clipboard before the paste"));
    return PlatformResult::failed(QStringLiteral("No program fetched the clipboard within %1 ms (window class %2, %3)")
                                      .arg(timeoutMs)
                                      .arg(windowClassNames.second, X11PasteChords::text(chord)));
}

ClipboardSnapshot X11Platform::clipboardSnapshot()
{
    if (!isAvailable())
        return {PlatformResult::failed(QStringLiteral("no X11 connection with XTEST")), std::nullopt};
    return m_selections->readClipboard(clipboardReadTimeoutMs);
}

PlatformResult X11Platform::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    return m_selections->restoreClipboard(snapshot);
}

PlatformResult X11Platform::typeText(const QString& line, int keyDelayMs)
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    ensureKeymap();
    const int group = m_keyboard->state().group;
    QList<Key> keys;
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF becomes one key. All characters
    // are resolved before anything is sent, so a failure leaves no half-typed text.
    for (const char32_t ucs : line.toUcs4()) {
        Key key;
        if (!keyFor(keysymForCharacter(ucs), group, &key))
            return PlatformResult::failed(QStringLiteral("no keysym for U+%1").arg(quint32(ucs), 4, 16, QLatin1Char('0')));
        keys.append(key);
    }
    return sendKeys(keys, {}, keyDelayMs);
}

PlatformResult X11Platform::pressEnter()
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    ensureKeymap();
    Key key;
    keyFor(XK_Return, m_keyboard->state().group, &key);
    return sendKeys({key}, {}, 0);
}

WId X11Platform::activeWindow() const
{
    if (!m_connection)
        return 0;
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    // None and PointerRoot are no window.
    return focus > XCB_INPUT_FOCUS_POINTER_ROOT ? WId(focus) : 0;
}

QString X11Platform::activeWindowClass() const
{
    const WId focus = activeWindow();
    // Only the class part of WM_CLASS is returned; the result is empty without a focused window.
    return focus ? windowClass(xcb_window_t(focus)).second : QString();
}

std::optional<bool> X11Platform::eventSoundsEnabled() const
{
    const std::optional<qint32> value = X11XSettings::integer(m_connection, 0, "Net/EnableEventSounds");
    // A setting that is absent stays nullopt, so that the caller can tell "not known" from "off".
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

// Runs from the event queue after a keymap change and drops the grabs whose keys or ignored locks
// are different now. They are not taken again here: a dropped combination needs a new grabKey
// call.
void X11Platform::refreshKeyboardMapping()
{
    // Cleared first, so that a change arriving from now on queues another refresh.
    m_mappingRefreshQueued = false;
    ensureKeymap();
    // Grabs whose keys did not move are kept (the server also reports a mere switch between
    // keyboards with equal maps); the others are released with the keys of the old mapping.
    for (int i = m_grabs.size() - 1; i >= 0; --i) {
        Grab planned = m_grabs.at(i);
        planGrab(&planned);
        if (planned.keys == m_grabs.at(i).keys && planned.ignored == m_grabs.at(i).ignored)
            continue;
        ungrab(m_grabs.at(i));
        m_grabs.removeAt(i);
    }
    // The code may belong to another key now, and a remembered one would make that key's first
    // press look like auto-repeat.
    m_heldKeycode = 0;
    xcb_flush(m_connection);
    trace(1, QStringLiteral("Keyboard mapping changed"));
    // Emitted last, when the list of grabs and the masks fit the new map, so a slot can call
    // grabKey at once.
    emit keyboardMappingChanged();
}

bool X11Platform::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t" || !m_connection)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    const quint8 type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
        // The time is noted before the press is handled, so that the selection owner has it when
        // slots of keyPressed run.
        m_selections->noteTime(reinterpret_cast<const xcb_key_press_event_t*>(event)->time);
        handleKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event));
        break;
    case XCB_KEY_RELEASE:
        handleKeyRelease(reinterpret_cast<const xcb_key_release_event_t*>(event));
        break;
    case XCB_SELECTION_REQUEST:
    case XCB_SELECTION_CLEAR:
    case XCB_SELECTION_NOTIFY:
        // Ours are answered here; Qt would refuse them, having no data for our window.
        return m_selections->handleEvent(event);
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        // A change of the mouse buttons leaves the keys where they are.
        if (mapping->request == XCB_MAPPING_POINTER)
            break;
        [[fallthrough]];
    }
    default:
        // The XKB event code is known only at run time, so it cannot be a case label and is tested
        // here, together with the core mapping event that falls through.
        if (type == XCB_MAPPING_NOTIFY
            || (m_xkbFirstEvent && type == m_xkbFirstEvent
                && (event->pad0 == xkbNewKeyboardNotify || event->pad0 == xkbMapNotify))) {
            // Set at once, not in the queued call, so that a grab or output made before the
            // refresh already reloads the map.
            m_keymapDirty = true;
            // One change comes as several events; the grabs are looked at once.
            if (!m_mappingRefreshQueued) {
                m_mappingRefreshQueued = true;
                QMetaObject::invokeMethod(this, &X11Platform::refreshKeyboardMapping, Qt::QueuedConnection);
            }
        }
        break;
    }
    // Qt still sees everything else: it keeps its own keymap.
    return false;
}

void X11Platform::handleKeyPress(const xcb_key_press_event_t* event)
{
    if (event->event != m_root)
        return;
    for (const Grab& grab : std::as_const(m_grabs)) {
        // Drops the pointer button and group bits above 0xff and then the ignored locks. Ctrl with
        // NumLock on Mod2 arrives as 0x14, and without the ignored 0xb2 it is 0x04, the mask that
        // was grabbed.
        const quint16 mask = event->state & 0xff & ~grab.ignored;
        bool match = false;
        for (const auto& key : grab.keys)
            match = match || (key.first == event->detail && key.second == mask);
        if (!match)
            continue;
        // Auto-repeat comes as presses without a release (detectable auto-repeat, which Qt turns
        // on), or else as a release and a press with the same time.
        const bool repeat = event->detail == m_heldKeycode
            || (event->detail == m_releasedKeycode && event->time == m_releaseTime);
        // Set for repeats too: in the release-and-press form, the release has just cleared it.
        m_heldKeycode = event->detail;
        if (repeat)
            return;
        emit keyPressed(X11KeyTable::qtKeyForKeysym(grab.keysym), grab.modifiers);
        return;
    }
}

void X11Platform::handleKeyRelease(const xcb_key_release_event_t* event)
{
    if (event->event != m_root || event->detail != m_heldKeycode)
        return;
    m_heldKeycode = 0;
    // The code and time are kept for the next press: a release and a press both at 5000 are one
    // repeat, while a press at 5120 is a new one.
    m_releasedKeycode = event->detail;
    m_releaseTime = event->time;
}
