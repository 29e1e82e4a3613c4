#include "platform/x11/X11Platform.h"

#include "platform/x11/X11KeyTable.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {
// The modifiers a hot-key is made of; the lock modifiers are not part of it.
constexpr quint16 comboMasks = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr quint16 allModifierMasks = 0xff;

// XKB event kinds, from the extension's protocol; the xkb library is not needed for two numbers.
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

// How long a target that fetched the clipboard in some other form than the classic text ones gets
// to ask again before its paste counts as done.
constexpr int settleMs = 250;

quint16 toMask(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

xcb_connection_t* qtConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
} // namespace

X11Platform::X11Platform(QObject* parent)
    : PlatformInterface(parent)
    , QzelTraceModule(QStringLiteral("X11Platform"))
{
    m_connection = qtConnection();
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        m_connection = nullptr;
        warning(QStringLiteral("No X11 connection: no global hot-key and no output into other programs"));
        return;
    }
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_hasXTest = xtest && xtest->present;
    if (!m_hasXTest)
        warning(QStringLiteral("The X server has no XTEST extension: no output into other programs"));

    const char xkbName[] = "XKEYBOARD";
    xcb_query_extension_reply_t* xkb = xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, sizeof(xkbName) - 1, xkbName), nullptr);
    if (xkb && xkb->present)
        m_xkbFirstEvent = xkb->first_event;
    std::free(xkb);

    m_clipboardAtom = internAtom("CLIPBOARD");
    m_targetsAtom = internAtom("TARGETS");
    m_timestampAtom = internAtom("TIMESTAMP");
    m_multipleAtom = internAtom("MULTIPLE");
    // The classic text forms end a paste: toolkits ask for them last, after they have tried their
    // own richer formats or MIME types, which Qt may refuse or answer in a form they reject.
    for (const char* name : {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT"})
        m_textTargets.append(internAtom(name));

    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(settleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &X11Platform::clipboardFetched);

    loadKeyboardMapping();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Platform::~X11Platform()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab);
    xcb_flush(m_connection);
    xcb_key_symbols_free(m_keySymbols);
}

QString X11Platform::backendName() const
{
    return QStringLiteral("x11");
}

bool X11Platform::isAvailable() const
{
    return m_connection && m_hasXTest;
}

xcb_atom_t X11Platform::internAtom(const char* name) const
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void X11Platform::loadKeyboardMapping()
{
    m_keySymbols = xcb_key_symbols_alloc(m_connection);

    // NumLock sits on whichever modifier the mapping gives it; it is usually, not always, Mod2.
    m_numLockMask = 0;
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode && xcb_key_symbols_get_keysym(m_keySymbols, keycode, 0) == XK_Num_Lock)
                m_numLockMask = quint16(1u << modifier);
        }
    }
    std::free(reply);
}

void X11Platform::refreshKeyboardMapping()
{
    m_mappingRefreshQueued = false;
    const QList<Grab> oldGrabs = m_grabs;
    const quint16 oldNumLockMask = m_numLockMask;
    xcb_key_symbols_free(m_keySymbols);
    loadKeyboardMapping();

    // The server also reports a mere switch between keyboards with equal maps; grabs whose keys
    // did not move are kept.
    bool moved = m_numLockMask != oldNumLockMask;
    for (const Grab& grab : oldGrabs) {
        bool shifted = false;
        const QList<xcb_keycode_t> keycodes = keycodesFor(grab.keysym, &shifted);
        moved = moved || keycodes != grab.keycodes
            || grab.mask != (toMask(grab.modifiers) | (shifted ? XCB_MOD_MASK_SHIFT : 0));
    }
    if (!moved)
        return;

    // The grabs were taken on key codes and locks of the old mapping: released with those, then
    // taken anew by the owner of the combinations.
    const quint16 newNumLockMask = m_numLockMask;
    m_numLockMask = oldNumLockMask;
    for (const Grab& grab : oldGrabs)
        ungrab(grab);
    m_numLockMask = newNumLockMask;
    m_grabs.clear();
    m_heldKeycode = 0;
    trace(1, QStringLiteral("Keyboard mapping changed"));
    emit keyboardMappingChanged();
}

QList<xcb_keycode_t> X11Platform::keycodesFor(quint32 keysym, bool* shifted) const
{
    QList<xcb_keycode_t> keycodes;
    if (!m_connection || keysym == 0)
        return keycodes;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    for (int column = 0; column < 2 && keycodes.isEmpty(); ++column) {
        for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
            if (xcb_key_symbols_get_keysym(m_keySymbols, xcb_keycode_t(keycode), column) == keysym)
                keycodes.append(xcb_keycode_t(keycode));
        }
        if (shifted)
            *shifted = column == 1;
    }
    return keycodes;
}

int X11Platform::lockMaskCount() const
{
    return m_numLockMask ? 4 : 2;
}

quint16 X11Platform::lockMasks(int index) const
{
    quint16 mask = 0;
    if (index & 1)
        mask |= XCB_MOD_MASK_LOCK;
    if (index & 2)
        mask |= m_numLockMask;
    return mask;
}

bool X11Platform::canGrabKey(int qtKey) const
{
    return !keycodesFor(X11KeyTable::keysymForQtKey(qtKey)).isEmpty();
}

PlatformResult X11Platform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_connection)
        return PlatformResult::failed(QStringLiteral("no X11 connection"));
    Grab grab;
    grab.qtKey = qtKey;
    grab.modifiers = modifiers;
    grab.keysym = X11KeyTable::keysymForQtKey(qtKey);
    bool shifted = false;
    grab.keycodes = keycodesFor(grab.keysym, &shifted);
    // Key code 0 would be AnyKey, the whole keyboard.
    if (grab.keycodes.isEmpty())
        return PlatformResult::failed(QStringLiteral("no key for keysym 0x%1").arg(grab.keysym, 0, 16));
    // A keysym that only the shifted key gives (Backtab, '*' on many layouts) needs Shift held.
    grab.mask = toMask(modifiers) | (shifted ? XCB_MOD_MASK_SHIFT : 0);

    // Every combination of CapsLock and NumLock, or the hot-key would die with a lock on. Another
    // client holding any of them refuses the whole combination.
    QList<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : std::as_const(grab.keycodes)) {
        for (int i = 0; i < lockMaskCount(); ++i) {
            cookies.append(xcb_grab_key_checked(m_connection, 0, m_root, grab.mask | lockMasks(i), keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        ungrab(grab);
        xcb_flush(m_connection);
        return PlatformResult::failed(QStringLiteral("another program holds the combination"));
    }
    m_grabs.append(grab);
    return PlatformResult::ok();
}

void X11Platform::ungrab(const Grab& grab)
{
    for (const xcb_keycode_t keycode : grab.keycodes) {
        for (int i = 0; i < lockMaskCount(); ++i)
            xcb_ungrab_key(m_connection, keycode, m_root, grab.mask | lockMasks(i));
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

void X11Platform::processEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

PlatformResult X11Platform::waitForModifiersReleased(int timeoutMs)
{
    if (!m_connection)
        return PlatformResult::failed(QStringLiteral("no X11 connection"));
    // Locks are "held" for as long as they are on; they do not change what Ctrl+V is.
    const quint16 heldMasks = allModifierMasks & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
    QElapsedTimer timer;
    timer.start();
    forever {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        if (!(mask & heldMasks))
            return PlatformResult::ok();
        if (timer.elapsed() >= timeoutMs)
            return PlatformResult::failed(QStringLiteral("Modifier keys still held: mask 0x%1").arg(mask & heldMasks, 0, 16));
        processEventsFor(10);
    }
}

void X11Platform::fakeKey(xcb_keycode_t keycode, bool press)
{
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

PlatformResult X11Platform::pasteText(const QString& line, int timeoutMs)
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    const QList<xcb_keycode_t> control = keycodesFor(XK_Control_L);
    const QList<xcb_keycode_t> v = keycodesFor(XK_v);
    if (control.isEmpty() || v.isEmpty())
        return PlatformResult::failed(QStringLiteral("No key for Control_L or v in the keyboard mapping"));
    QGuiApplication::clipboard()->setText(line, QClipboard::Clipboard);

    // Only requests after our Ctrl+V count; a clipboard manager copying the new contents on its
    // own would otherwise pass for the target.
    m_clipboardFetched = false;
    m_watchingClipboard = true;
    fakeKey(control.first(), true);
    fakeKey(v.first(), true);
    fakeKey(v.first(), false);
    fakeKey(control.first(), false);
    xcb_flush(m_connection);

    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    // The bound is for the first request. A target that is still asking in turn when it passes
    // is let finish, or its Enter would overtake its text; within reason.
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (m_settleTimer.isActive() && elapsed.elapsed() < 4 * timeoutMs)
            deadline.start(settleMs);
        else
            loop.quit();
    });
    deadline.start(timeoutMs);
    m_pasteLoop = &loop;
    if (!m_clipboardFetched)
        loop.exec();
    m_pasteLoop = nullptr;
    m_watchingClipboard = false;
    m_settleTimer.stop();
    xcb_flush(m_connection);
    if (!m_clipboardFetched)
        return PlatformResult::failed(QStringLiteral("No program fetched the clipboard within %1 ms").arg(timeoutMs));
    return PlatformResult::ok();
}

PlatformResult X11Platform::typeText(const QString& line, int keyDelayMs)
{
    Q_UNUSED(line);
    Q_UNUSED(keyDelayMs);
    return PlatformResult::failed(QStringLiteral("typing is not supported yet"));
}

PlatformResult X11Platform::pressEnter()
{
    if (!isAvailable())
        return PlatformResult::failed(QStringLiteral("no X11 connection with XTEST"));
    const QList<xcb_keycode_t> enter = keycodesFor(XK_Return);
    if (enter.isEmpty())
        return PlatformResult::failed(QStringLiteral("No key for Return in the keyboard mapping"));
    fakeKey(enter.first(), true);
    fakeKey(enter.first(), false);
    xcb_flush(m_connection);
    return PlatformResult::ok();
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

bool X11Platform::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const quint8 type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
        handleKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event));
        break;
    case XCB_KEY_RELEASE:
        handleKeyRelease(reinterpret_cast<const xcb_key_release_event_t*>(event));
        break;
    case XCB_SELECTION_REQUEST:
        handleSelectionRequest(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        break;
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request == XCB_MAPPING_POINTER)
            break;
        [[fallthrough]];
    }
    default:
        if (type == XCB_MAPPING_NOTIFY
            || (m_xkbFirstEvent && type == m_xkbFirstEvent
                && (event->pad0 == xkbNewKeyboardNotify || event->pad0 == xkbMapNotify))) {
            // One change comes as several events; the grabs are taken anew once.
            if (!m_mappingRefreshQueued) {
                m_mappingRefreshQueued = true;
                QMetaObject::invokeMethod(this, &X11Platform::refreshKeyboardMapping, Qt::QueuedConnection);
            }
        }
        break;
    }
    // Qt still sees everything: it answers the clipboard requests and keeps its own keymap.
    return false;
}

void X11Platform::handleKeyPress(const xcb_key_press_event_t* event)
{
    if (event->event != m_root)
        return;
    const quint16 mask = event->state & comboMasks;
    for (const Grab& grab : std::as_const(m_grabs)) {
        if (grab.mask != mask || !grab.keycodes.contains(event->detail))
            continue;
        // Auto-repeat comes as presses without a release (detectable auto-repeat, which Qt turns
        // on), or else as a release and a press with the same time.
        const bool repeat = event->detail == m_heldKeycode
            || (event->detail == m_releasedKeycode && event->time == m_releaseTime);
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
    m_releasedKeycode = event->detail;
    m_releaseTime = event->time;
}

void X11Platform::handleSelectionRequest(const xcb_selection_request_event_t* event)
{
    if (!m_watchingClipboard || event->selection != m_clipboardAtom)
        return;
    const bool question = event->target == m_targetsAtom || event->target == m_timestampAtom
        || event->target == m_multipleAtom;
    const bool text = m_textTargets.contains(event->target);
    // Qt answers the request right after this filter returns; the queued call runs after that.
    QMetaObject::invokeMethod(
        this,
        [this, question, text] {
            if (!m_watchingClipboard)
                return;
            if (text)
                clipboardFetched();
            // A question alone fetches nothing, but keeps a paste that is under way from settling.
            else if (!question || m_settleTimer.isActive())
                m_settleTimer.start();
        },
        Qt::QueuedConnection);
}

void X11Platform::clipboardFetched()
{
    m_settleTimer.stop();
    if (!m_watchingClipboard)
        return;
    m_clipboardFetched = true;
    if (m_pasteLoop)
        m_pasteLoop->quit();
}
