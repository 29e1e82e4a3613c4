#include "DesktopTargets.h"
#include "KeyCombinationTrigger.h"
#include "KeyboardPublisher.h"
#include "platform/PlatformFactory.h"
#include "runOnPrivateXServer.h"
#include "QzelTrace.h"
#include "platform/x11/X11KeyTable.h"
#include "platform/x11/X11Platform.h"

#include <QClipboard>
#include <QSettings>
#include <QTimer>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QtTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// A second X client on the same server: another program, as far as the server is concerned.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_symbols(xcb_key_symbols_alloc(m_connection))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    bool grab(xcb_keycode_t keycode, quint16 mask)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 0, m_root, mask, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

    quint16 modifierState() const
    {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    void setFocusNowhere()
    {
        std::free(xcb_request_check(m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_NONE,
                                                                              XCB_NONE, XCB_CURRENT_TIME)));
    }

    // The keysyms of two keys swapped: the keyboard mapping changes as with another layout.
    bool swapKeys(xcb_keycode_t a, xcb_keycode_t b)
    {
        const QList<xcb_keysym_t> symsA = keysyms(a);
        const QList<xcb_keysym_t> symsB = keysyms(b);
        if (symsA.isEmpty() || symsA.size() != symsB.size())
            return false;
        const quint8 perKeycode = quint8(symsA.size());
        xcb_change_keyboard_mapping(m_connection, 1, a, perKeycode, symsB.constData());
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_change_keyboard_mapping_checked(m_connection, 1, b, perKeycode, symsA.constData()));
        std::free(error);
        return !error;
    }

    // The keysyms of one key replaced; the old ones come back with the returned list.
    QList<xcb_keysym_t> setKeysyms(xcb_keycode_t keycode, const QList<xcb_keysym_t>& syms)
    {
        const QList<xcb_keysym_t> old = keysyms(keycode);
        QList<xcb_keysym_t> fill = syms;
        fill.resize(old.size(), XCB_NONE);
        std::free(xcb_request_check(m_connection, xcb_change_keyboard_mapping_checked(
                                                      m_connection, 1, keycode, quint8(fill.size()), fill.constData())));
        return old;
    }

    // Locks and latches as StickyKeys or a lock key would; xkb.h's group numbers count from 0.
    void setLocks(quint8 lockedMods, quint8 group)
    {
        std::free(xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
        std::free(xcb_request_check(m_connection,
                                    xcb_xkb_latch_lock_state_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0xff,
                                                                     lockedMods, 1, group, 0, 0, 0)));
    }

    // The keys of one modifier moved to another, as a desktop that puts Super elsewhere does.
    bool moveModifier(int from, int to)
    {
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        if (!reply)
            return false;
        const int per = reply->keycodes_per_modifier;
        QList<xcb_keycode_t> codes(xcb_get_modifier_mapping_keycodes(reply),
                                   xcb_get_modifier_mapping_keycodes(reply) + 8 * per);
        std::free(reply);
        for (int i = 0; i < per; ++i)
            std::swap(codes[from * per + i], codes[to * per + i]);
        xcb_set_modifier_mapping_reply_t* set = xcb_set_modifier_mapping_reply(
            m_connection, xcb_set_modifier_mapping(m_connection, quint8(per), codes.constData()), nullptr);
        const bool ok = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(set);
        return ok;
    }

    // A window of this client, mapped and focused: a program that takes no keys but asks for the
    // clipboard when the test says so.
    xcb_window_t focusNewWindow()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(m_connection, window);
        for (int i = 0; i < 200; ++i) {
            xcb_generic_error_t* error = xcb_request_check(
                m_connection, xcb_set_input_focus_checked(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME));
            std::free(error);
            if (!error)
                return window;
            QThread::msleep(10);
        }
        return XCB_NONE;
    }

    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    void requestClipboard(xcb_window_t window, const char* target)
    {
        xcb_convert_selection(m_connection, window, atom("CLIPBOARD"), atom(target), atom("TALVIX_TEST"),
                              XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    QByteArray receivedText(xcb_window_t window) const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom("TALVIX_TEST"), XCB_ATOM_ANY, 0, 4096), nullptr);
        const QByteArray text = reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                                   xcb_get_property_value_length(reply))
                                      : QByteArray();
        std::free(reply);
        return text;
    }

private:
    QList<xcb_keysym_t> keysyms(xcb_keycode_t keycode) const
    {
        QList<xcb_keysym_t> result;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, keycode, 1), nullptr);
        if (!reply)
            return result;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < reply->keysyms_per_keycode; ++i)
            result.append(syms[i]);
        std::free(reply);
        return result;
    }

    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols;
    xcb_window_t m_root = XCB_NONE;
};

// Counts the raw key presses the X server delivers to the root window, repeats included.
class RootKeyPressCounter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            ++count;
        return false;
    }
    int count = 0;
};

const QKeySequence metaI(QKeyCombination(Qt::MetaModifier, Qt::Key_I));
// Pressed after the keys under test: once its signal is in, every earlier press has been seen.
const uchar barrierId = 99;
const QKeySequence barrier(QKeyCombination(Qt::MetaModifier, Qt::Key_F12));
} // namespace

// The X11 backend under a real X server (a private one, see PrivateXServer), with real target
// programs in their own processes: a Qt editor and a GTK dialog.
class tst_X11Platform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyTableMapsBothWays();
    void keyTableKeysyms_data();
    void keyTableKeysyms();
    void canGrabKey_data();
    void canGrabKey();

    void hotKeyFiresOncePerPress_data();
    void hotKeyFiresOncePerPress();
    void heldHotKeyFiresOnce();
    void combinationHeldByOtherProgramIsRefused();
    void keyReachesFocusedWindowAfterUnregister();
    void keyboardMappingChangeGrabsAgain();

    void activeWindowIsFocusedWindow();
    void pasteIntoQtEditor_data();
    void pasteIntoQtEditor();
    void pasteIntoGtkDialog_data();
    void pasteIntoGtkDialog();
    void pasteNobodyFetchesFails();
    void pasteWaitsForModifierRelease();
    void pasteWithModifierStillHeldFails();

    void fetchCountsOnlyTheFocusedProgramsText_data();
    void fetchCountsOnlyTheFocusedProgramsText();
    void clipboardManagerBesideTarget_data();
    void clipboardManagerBesideTarget();
    void restoreClipboard_data();
    void restoreClipboard();
    void keyboardGroups_data();
    void keyboardGroups();
    void hotKeyLostAndBackWithItsKey();
    void pasteWaitsForHotKeyRelease();
    void lockedModifiers_data();
    void lockedModifiers();
    void superOnAnotherModifier();
    void pasteChords_data();
    void pasteChords();
    void pasteIntoTerminal_data();
    void pasteIntoTerminal();
    void typeText_data();
    void typeText();

    void waylandSessionIsWarnedAbout();

private:
    bool setLayout(const QString& layout, const QString& variant = QString());
    bool traced(const QString& text) const;
    bool pressAndWait(const QString& keys, QSignalSpy& spy);
    static QString uniqueTitle();

    QStringList m_traces;
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<X11Platform> m_platform;
    std::unique_ptr<KeyCombinationTrigger> m_trigger;
    std::unique_ptr<KeyboardPublisher> m_publisher;
    xcb_keycode_t m_swappedA = 0;
    xcb_keycode_t m_swappedB = 0;
    bool m_layoutChanged = false;
    bool m_locksChanged = false;
    bool m_modifierMoved = false;
};

void tst_X11Platform::initTestCase()
{
    connect(QzelTrace::instance(), &QzelTrace::traceSignal, this,
            [this](const QString& line) { m_traces.append(line); }, Qt::DirectConnection);
    QzelTrace::setTraceLevel(20, QzelTrace::TraceToSignal);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty(), "zenity is missing");
}

void tst_X11Platform::init()
{
    m_traces.clear();
    m_other = std::make_unique<OtherClient>();
    m_platform = std::make_unique<X11Platform>();
    QVERIFY(m_platform->isAvailable());
    m_trigger = std::make_unique<KeyCombinationTrigger>(m_platform.get());
    m_publisher = std::make_unique<KeyboardPublisher>(m_platform.get());
}

void tst_X11Platform::cleanup()
{
    // Whatever a failed test left down or locked would spoil the next one.
    xdotool({QStringLiteral("keyup"), QStringLiteral("super"), QStringLiteral("i")});
    const quint16 state = m_other->modifierState();
    if (state & XCB_MOD_MASK_LOCK)
        xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")});
    if (state & XCB_MOD_MASK_2)
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    if (m_swappedA)
        m_other->swapKeys(m_swappedA, m_swappedB);
    m_swappedA = m_swappedB = 0;
    if (m_locksChanged)
        m_other->setLocks(0, 0);
    if (m_modifierMoved)
        m_other->moveModifier(5, 6);
    if (m_layoutChanged)
        setLayout(QStringLiteral("us"));
    m_locksChanged = m_modifierMoved = m_layoutChanged = false;

    m_publisher.reset();
    m_trigger.reset();
    m_platform.reset();
    m_other.reset();
}

bool tst_X11Platform::traced(const QString& text) const
{
    for (const QString& line : m_traces) {
        if (line.endsWith(text))
            return true;
    }
    return false;
}

QString tst_X11Platform::uniqueTitle()
{
    static int count = 0;
    return QStringLiteral("talvix-target-%1").arg(++count);
}

// Presses keys, then the barrier, and waits for the barrier's signal.
bool tst_X11Platform::pressAndWait(const QString& keys, QSignalSpy& spy)
{
    if (!xdotool({QStringLiteral("key"), keys, QStringLiteral("super+F12")}))
        return false;
    for (int i = 0; i < 20; ++i) {
        if (!spy.isEmpty() && spy.last().at(0).value<uchar>() == barrierId)
            return true;
        spy.wait(500);
    }
    return false;
}

void tst_X11Platform::keyTableMapsBothWays()
{
    const QList<int> keys = X11KeyTable::qtKeys();
    QVERIFY(keys.size() > 100);
    QSet<quint32> keysyms;
    for (const int key : keys) {
        const quint32 keysym = X11KeyTable::keysymForQtKey(key);
        QVERIFY2(keysym != 0, qPrintable(QString::number(key, 16)));
        QVERIFY2(!keysyms.contains(keysym), qPrintable(QString::number(keysym, 16)));
        keysyms.insert(keysym);
        QCOMPARE(X11KeyTable::qtKeyForKeysym(keysym), key);
    }
}

void tst_X11Platform::keyTableKeysyms_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<quint32>("keysym");

    QTest::newRow("I") << int(Qt::Key_I) << quint32(XK_i);
    QTest::newRow("0") << int(Qt::Key_0) << quint32(XK_0);
    QTest::newRow("Return") << int(Qt::Key_Return) << quint32(XK_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << quint32(XK_KP_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab) << quint32(XK_Tab);
    QTest::newRow("Backtab") << int(Qt::Key_Backtab) << quint32(XK_ISO_Left_Tab);
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << quint32(XK_Next);
    QTest::newRow("F24") << int(Qt::Key_F24) << quint32(XK_F24);
    QTest::newRow("F25 has none") << int(Qt::Key_F25) << quint32(0);
    QTest::newRow("no key") << 0 << quint32(0);
}

void tst_X11Platform::keyTableKeysyms()
{
    QFETCH(int, qtKey);
    QFETCH(quint32, keysym);
    QCOMPARE(X11KeyTable::keysymForQtKey(qtKey), keysym);
}

void tst_X11Platform::canGrabKey_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<bool>("expected");

    QTest::newRow("I") << int(Qt::Key_I) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Backtab, the shifted Tab") << int(Qt::Key_Backtab) << true;
    QTest::newRow("no keysym") << int(Qt::Key_F25) << false;
    QTest::newRow("key code 0") << 0 << false;
}

void tst_X11Platform::canGrabKey()
{
    QFETCH(int, qtKey);
    QTEST(m_platform->canGrabKey(qtKey), "expected");
    QTEST(m_trigger->canRegister(QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key(qtKey)))), "expected");
}

void tst_X11Platform::hotKeyFiresOncePerPress_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("locks");

    QTest::newRow("Meta+I") << metaI << "super+i" << QStringList{};
    QTest::newRow("Meta+I, NumLock on") << metaI << "super+i" << QStringList{"Num_Lock"};
    QTest::newRow("Meta+I, CapsLock on") << metaI << "super+i" << QStringList{"Caps_Lock"};
    QTest::newRow("Meta+I, both locks on") << metaI << "super+i" << QStringList{"Num_Lock", "Caps_Lock"};
    QTest::newRow("keypad Enter") << QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_Enter))
                                  << "super+KP_Enter" << QStringList{};
    QTest::newRow("Backtab") << QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab))
                             << "shift+Tab" << QStringList{};
    QTest::newRow("Ctrl+Alt+Space") << QKeySequence(QStringLiteral("Ctrl+Alt+Space")) << "ctrl+alt+space"
                                    << QStringList{};
}

void tst_X11Platform::hotKeyFiresOncePerPress()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, keys);
    QFETCH(QStringList, locks);
    QVERIFY(m_trigger->registerKeyCombination(1, sequence));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    for (const QString& lock : locks)
        QVERIFY(xdotool({QStringLiteral("key"), lock}));
    const quint16 state = m_other->modifierState();
    QCOMPARE(bool(state & XCB_MOD_MASK_2), locks.contains(QStringLiteral("Num_Lock")));
    QCOMPARE(bool(state & XCB_MOD_MASK_LOCK), locks.contains(QStringLiteral("Caps_Lock")));

    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(keys, pressed));
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(1));

    pressed.clear();
    QVERIFY(xdotool({QStringLiteral("key"), keys}));
    QVERIFY(pressAndWait(keys, pressed));
    QCOMPARE(pressed.size(), 3);
    QCOMPARE(pressed.at(1).at(0).value<uchar>(), uchar(1));
}

void tst_X11Platform::heldHotKeyFiresOnce()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    RootKeyPressCounter counter;
    QCoreApplication::instance()->installNativeEventFilter(&counter);
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);

    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super+i")}));
    // Held past the auto-repeat delay, until the server has repeated the key.
    QTRY_VERIFY_WITH_TIMEOUT(counter.count >= 4, 10000);
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("i"), QStringLiteral("super")}));
    QCoreApplication::instance()->removeNativeEventFilter(&counter);

    QVERIFY(pressAndWait(QStringLiteral("super"), pressed));
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(1));
}

void tst_X11Platform::combinationHeldByOtherProgramIsRefused()
{
    // Held by the other program with NumLock only: the combination is refused as a whole.
    QVERIFY(m_other->grab(m_other->keycode(XK_i), XCB_MOD_MASK_4 | XCB_MOD_MASK_2));

    QVERIFY(!m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(traced(QStringLiteral("ERROR: Could not register key code in the system")));
    // Nothing of it is kept: the other program can take the rest.
    QVERIFY(m_other->grab(m_other->keycode(XK_i), XCB_MOD_MASK_4));

    QVERIFY(m_trigger->unregisterKeyCombination(1));
    QVERIFY(traced(QStringLiteral("| - Key combination not registered successfully")));
}

void tst_X11Platform::keyReachesFocusedWindowAfterUnregister()
{
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    QVERIFY(m_trigger->registerKeyCombination(1, QKeySequence(QStringLiteral("Shift+K"))));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+k")}));
    QVERIFY(pressed.wait(10000));

    QVERIFY(m_trigger->unregisterKeyCombination(1));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+k"), QStringLiteral("x")}));
    // One K: the grabbed press never reached the editor.
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("Kx"), 10000);
    QCOMPARE(pressed.size(), 1);
}

void tst_X11Platform::keyboardMappingChangeGrabsAgain()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    QSignalSpy mappingChanged(m_platform.get(), &PlatformInterface::keyboardMappingChanged);

    m_swappedA = m_other->keycode(XK_i);
    m_swappedB = m_other->keycode(XK_o);
    QVERIFY(m_swappedA && m_swappedB);
    QVERIFY(m_other->swapKeys(m_swappedA, m_swappedB));
    QVERIFY(mappingChanged.wait(10000));

    // xdotool reads the new mapping: I is now the key that was O.
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(QStringLiteral("super+i"), pressed));
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(1));
}

void tst_X11Platform::activeWindowIsFocusedWindow()
{
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    QCOMPARE(m_platform->activeWindow(), editor.window());
    m_other->setFocusNowhere();
    QCOMPARE(m_platform->activeWindow(), WId(0));
}

void tst_X11Platform::pasteIntoQtEditor_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one line") << "30-08-33-B2-00-11-22-33" << "30-08-33-B2-00-11-22-33";
    QTest::newRow("several lines") << "ID:\nE2801160600002\n;" << "ID:\nE2801160600002\n;";
    QTest::newRow("leading, repeated and trailing breaks") << "\nAB\n\nCD\n" << "\nAB\nCD\n";
    QTest::newRow("blanks kept") << " A B \n\t" << " A B \n\t";
}

void tst_X11Platform::pasteIntoQtEditor()
{
    QFETCH(QString, data);
    QFETCH(QString, expected);
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));

    QVERIFY(m_publisher->publish(data));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), expected, 10000);
    QVERIFY(traced(QStringLiteral("| - Success")));
}

void tst_X11Platform::pasteIntoGtkDialog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("printed");

    // Enter closes the entry dialog: it prints what had arrived by then.
    QTest::newRow("one line") << int(GtkDialogTarget::Entry) << "E2-80-11-60-60-00-02-05;\n"
                              << QByteArray("E2-80-11-60-60-00-02-05;\n");
    QTest::newRow("one line with prefix") << int(GtkDialogTarget::Entry) << "ID:E28011606000\n"
                                          << QByteArray("ID:E28011606000\n");
    QTest::newRow("several lines") << int(GtkDialogTarget::TextInfo) << "\nID:\nE2-80-11\n\n;\n"
                                   << QByteArray("\nID:\nE2-80-11\n;\n");
    QTest::newRow("several short lines") << int(GtkDialogTarget::TextInfo) << "A\nB\nC\nD\nE"
                                         << QByteArray("A\nB\nC\nD\nE");
}

void tst_X11Platform::pasteIntoGtkDialog()
{
    QFETCH(int, kind);
    QFETCH(QString, data);
    GtkDialogTarget dialog;
    QVERIFY(dialog.start(GtkDialogTarget::Kind(kind), uniqueTitle()));

    QVERIFY(m_publisher->publish(data));
    if (kind == GtkDialogTarget::TextInfo)
        QVERIFY(dialog.pressOk());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.finished(), 10000);
    QTEST(dialog.output(), "printed");
}

void tst_X11Platform::pasteNobodyFetchesFails()
{
    m_other->setFocusNowhere();
    QVERIFY(!m_publisher->publish(QStringLiteral("AB\nCD")));
    QVERIFY(traced(QStringLiteral("ERROR: Could not publish string: AB\nCD")));
}

void tst_X11Platform::pasteWaitsForModifierRelease()
{
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    // The user's finger still on the hot-key's Meta, lifted a moment later.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super")}));
    QVERIFY(m_other->modifierState() & XCB_MOD_MASK_4);
    QProcess release;
    release.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; xdotool keyup super")});

    QVERIFY(m_publisher->publish(QStringLiteral("AB\nCD")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("AB\nCD"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(release.state(), QProcess::NotRunning, 10000);
    QCOMPARE(release.exitCode(), 0);
}

void tst_X11Platform::pasteWithModifierStillHeldFails()
{
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super")}));

    QVERIFY(!m_publisher->publish(QStringLiteral("\nAB")));
    QVERIFY(traced(QStringLiteral("ERROR: Could not publish string: \nAB")));

    // Nothing was sent: after the release the next text is all the editor has.
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("super")}));
    QVERIFY(m_publisher->publish(QStringLiteral("CD")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("CD"), 10000);
}

bool tst_X11Platform::setLayout(const QString& layout, const QString& variant)
{
    QSignalSpy changed(m_platform.get(), &PlatformInterface::keyboardMappingChanged);
    m_layoutChanged = true;
    QStringList arguments{QStringLiteral("-layout"), layout};
    if (!variant.isEmpty())
        arguments << QStringLiteral("-variant") << variant;
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0 && changed.wait(10000);
}

void tst_X11Platform::fetchCountsOnlyTheFocusedProgramsText_data()
{
    QTest::addColumn<bool>("fromFocused");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("expected");

    QTest::newRow("the focused program asks") << true << QByteArray("UTF8_STRING") << 0 << true;
    QTest::newRow("the focused program asks late") << true << QByteArray("text/plain;charset=utf-8") << 900 << true;
    QTest::newRow("another program asks") << false << QByteArray("UTF8_STRING") << 0 << false;
    QTest::newRow("a type we do not serve") << true << QByteArray("text/html") << 0 << false;
}

void tst_X11Platform::fetchCountsOnlyTheFocusedProgramsText()
{
    QFETCH(bool, fromFocused);
    QFETCH(QByteArray, target);
    QFETCH(int, delayMs);
    OtherClient manager;
    const xcb_window_t managerWindow = manager.focusNewWindow();
    const xcb_window_t focused = m_other->focusNewWindow();
    QVERIFY(managerWindow && focused);
    QTRY_COMPARE(m_platform->activeWindow(), WId(focused));
    OtherClient& asker = fromFocused ? *m_other : manager;
    const xcb_window_t askerWindow = fromFocused ? focused : managerWindow;
    QTimer::singleShot(delayMs, this, [&] { asker.requestClipboard(askerWindow, target.constData()); });

    QTEST(m_publisher->publish(QStringLiteral("E2-80-11")), "expected");
    if (QTest::currentDataTag() != QLatin1String("a type we do not serve"))
        QTRY_COMPARE(asker.receivedText(askerWindow), QByteArray("E2-80-11"));
}

void tst_X11Platform::clipboardManagerBesideTarget_data()
{
    QTest::addColumn<bool>("gtkEntry");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("expected");

    QTest::newRow("GTK entry, ID and Enter") << true << "E2-80-11-60;\n" << true;
    QTest::newRow("a window that takes no text") << false << "E2-80-11-60" << false;
}

void tst_X11Platform::clipboardManagerBesideTarget()
{
    QFETCH(bool, gtkEntry);
    QFETCH(QString, data);
    // A clipboard manager asks for every new clipboard text as soon as it is there.
    TargetProcess manager;
    manager.process().start(QStringLiteral("parcellite"), {QStringLiteral("-n")});
    QVERIFY(manager.process().waitForStarted(10000));
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--classname"),
                     QStringLiteral("parcellite")}));
    GtkDialogTarget dialog;
    if (gtkEntry)
        QVERIFY(dialog.start(GtkDialogTarget::Entry, uniqueTitle()));
    else
        QVERIFY(m_other->focusNewWindow());

    QTEST(m_publisher->publish(data), "expected");
    if (gtkEntry) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.finished(), 10000);
        QCOMPARE(dialog.output(), data.toUtf8());
    }
}

namespace {
// What xsel reads from the clipboard; events go on meanwhile, the owner may be this process.
QByteArray clipboardAsXselReadsIt()
{
    QProcess xsel;
    xsel.start(QStringLiteral("xsel"), {QStringLiteral("-b"), QStringLiteral("-o")});
    QEventLoop loop;
    QObject::connect(&xsel, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (xsel.state() != QProcess::NotRunning)
        loop.exec();
    if (xsel.state() != QProcess::NotRunning) {
        xsel.kill();
        xsel.waitForFinished();
        return QByteArray("(xsel got no answer)");
    }
    return xsel.readAllStandardOutput();
}
} // namespace

void tst_X11Platform::restoreClipboard_data()
{
    QTest::addColumn<bool>("editorFocused");
    QTest::addColumn<bool>("expected");

    QTest::newRow("after a paste") << true << true;
    QTest::newRow("after a failed paste") << false << false;
}

void tst_X11Platform::restoreClipboard()
{
    QFETCH(bool, editorFocused);
    // Another program owns the clipboard: xsel serves it in the background until someone takes it.
    QProcess owner;
    owner.setStandardOutputFile(QProcess::nullDevice());
    owner.start(QStringLiteral("xsel"), {QStringLiteral("-b"), QStringLiteral("-i")});
    QVERIFY(owner.waitForStarted(10000));
    owner.write("keep me");
    owner.closeWriteChannel();
    QVERIFY(owner.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardAsXselReadsIt(), QByteArray("keep me"), 10000);

    EditorTarget editor;
    if (editorFocused)
        QVERIFY(editor.start(uniqueTitle()));
    else
        QVERIFY(m_other->focusNewWindow());
    AppSettings settings;
    settings.restoreClipboard = true;
    m_publisher->configure(settings);

    QTEST(m_publisher->publish(QStringLiteral("E2-80-11\nCD")), "expected");
    if (editorFocused)
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("E2-80-11\nCD"), 10000);
    QCOMPARE(clipboardAsXselReadsIt(), QByteArray("keep me"));
}

void tst_X11Platform::keyboardGroups_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("group");

    QTest::newRow("ru,us, Russian active") << "ru,us" << "" << 0;
    QTest::newRow("ru,us, English active") << "ru,us" << "" << 1;
    QTest::newRow("us,us(dvorak), Dvorak active") << "us,us" << ",dvorak" << 1;
}

void tst_X11Platform::keyboardGroups()
{
    QFETCH(QString, layout);
    QFETCH(QString, variant);
    QFETCH(int, group);
    QVERIFY(setLayout(layout, variant));
    m_locksChanged = true;
    m_other->setLocks(0, quint8(group));
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));

    // The hot-key's letter sits in one group only, or elsewhere in each.
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(QStringLiteral("super+i"), pressed));
    QCOMPARE(pressed.size(), 2);

    QVERIFY(m_publisher->publish(QStringLiteral("AB-12\nCD")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("AB-12\nCD"), 10000);
}

void tst_X11Platform::hotKeyLostAndBackWithItsKey()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QSignalSpy changed(m_trigger.get(), &KeyCombinationTrigger::registrationChanged);
    const xcb_keycode_t key = m_other->keycode(XK_i);
    const QList<xcb_keysym_t> old = m_other->setKeysyms(key, {});
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.last(), (QVariantList{QVariant::fromValue(uchar(1)), false,
                               QVariant::fromValue(KeyCombinationTrigger::Registration::Held)}));

    m_other->setKeysyms(key, old);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 10000);
    QCOMPARE(changed.last(), (QVariantList{QVariant::fromValue(uchar(1)), true,
                               QVariant::fromValue(KeyCombinationTrigger::Registration::NoKey)}));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(QStringLiteral("super+i"), pressed));
    QCOMPARE(pressed.size(), 2);
}

void tst_X11Platform::pasteWaitsForHotKeyRelease()
{
    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    // Meta let go first, the letter a moment later: until then its grab has the keyboard.
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("super+i")}));
    QVERIFY(pressed.wait(10000));
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("super")}));
    QProcess release;
    release.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; xdotool keyup i")});

    QVERIFY(m_publisher->publish(QStringLiteral("AB")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("AB"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(release.state(), QProcess::NotRunning, 10000);
}

void tst_X11Platform::lockedModifiers_data()
{
    QTest::addColumn<int>("locked");

    QTest::newRow("Mod3 locked (ScrollLock)") << int(XCB_MOD_MASK_3);
    QTest::newRow("Mod5 locked (level-3 lock)") << int(XCB_MOD_MASK_5);
    QTest::newRow("CapsLock and NumLock") << int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
}

void tst_X11Platform::lockedModifiers()
{
    QFETCH(int, locked);
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    m_locksChanged = true;
    m_other->setLocks(quint8(locked), 0);
    QCOMPARE(m_other->modifierState() & locked, locked);

    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(QStringLiteral("super+i"), pressed));
    QCOMPARE(pressed.size(), 2);

    EditorTarget editor;
    QVERIFY(editor.start(uniqueTitle()));
    QVERIFY(m_publisher->publish(QStringLiteral("ab\nCD")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("ab\nCD"), 10000);
    // The user's locks are as they were.
    QCOMPARE(m_other->modifierState() & 0xff, locked);
}

void tst_X11Platform::superOnAnotherModifier()
{
    QSignalSpy changed(m_platform.get(), &PlatformInterface::keyboardMappingChanged);
    m_modifierMoved = true;
    // Mod4's keys (Super) onto Mod3.
    QVERIFY(m_other->moveModifier(6, 5));
    QVERIFY(changed.wait(10000));
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(barrierId, barrier));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(pressAndWait(QStringLiteral("super+i"), pressed));
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(1));
}

void tst_X11Platform::pasteChords_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("keys");

    QTest::newRow("Qt editor") << "talvix-test-editor" << "talvix-test-editor" << "Ctrl+V";
    QTest::newRow("GNOME Terminal") << "gnome-terminal-server" << "Gnome-terminal" << "Ctrl+Shift+V";
    QTest::newRow("xterm") << "xterm" << "XTerm" << "Shift+Insert";
    QTest::newRow("added in the file") << "myterm" << "MyTerm" << "Ctrl+Shift+V";
    QTest::newRow("changed in the file") << "konsole" << "konsole" << "Shift+Insert";
    QTest::newRow("unreadable keys in the file are ignored") << "kitty" << "kitty" << "Ctrl+Shift+V";
}

void tst_X11Platform::pasteChords()
{
    QFETCH(QString, instance);
    QFETCH(QString, className);
    QTemporaryDir dir;
    QSettings file(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    file.setValue(QStringLiteral("PasteKeys/MyTerm"), QStringLiteral("Ctrl+Shift+V"));
    file.setValue(QStringLiteral("PasteKeys/Konsole"), QStringLiteral("shift+insert"));
    file.setValue(QStringLiteral("PasteKeys/kitty"), QStringLiteral("Meta+P"));
    X11PasteChords chords;
    chords.load(file);
    QTEST(X11PasteChords::text(chords.chordFor(instance, className)), "keys");
}

void tst_X11Platform::pasteIntoTerminal_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("titleOption");

    QTest::newRow("xterm: PRIMARY and Shift+Insert") << "xterm" << "-T";
    QTest::newRow("lxterminal (VTE): Ctrl+Shift+V") << "lxterminal" << "-t";
}

void tst_X11Platform::pasteIntoTerminal()
{
    QFETCH(QString, program);
    QFETCH(QString, titleOption);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("line"));
    const QString title = uniqueTitle();
    TargetProcess terminal;
    terminal.process().start(program, {titleOption, title, QStringLiteral("-e"),
                                       QStringLiteral("sh -c 'IFS= read -r line; printf %s \"$line\" > %1'").arg(out)});
    QVERIFY(terminal.process().waitForStarted(10000));
    QVERIFY(focusWindowTitled(title));

    QVERIFY(m_publisher->publish(QStringLiteral("ID:E2-80-11;\n")));
    const auto written = [&out] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(written(), QByteArray("ID:E2-80-11;"), 10000);
}

void tst_X11Platform::typeText_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("data");

    const QString id = QStringLiteral("ID:E2-80-11-60-af;");
    QTest::newRow("Qt editor, us") << "editor" << "us" << id;
    QTest::newRow("Qt editor, de") << "editor" << "de" << id;
    QTest::newRow("Qt editor, fr (digits need Shift)") << "editor" << "fr" << id;
    QTest::newRow("Qt editor, ru,us (letters in group 2)") << "editor" << "ru,us" << id;
    QTest::newRow("Qt editor, us, letters it lacks") << "editor" << "us" << "Grüße Ω";
    QTest::newRow("zenity, fr") << "zenity" << "fr" << id;
    QTest::newRow("xterm, ru,us") << "xterm" << "ru,us" << id;
}

void tst_X11Platform::typeText()
{
    QFETCH(QString, target);
    QFETCH(QString, layout);
    QFETCH(QString, data);
    if (layout != QLatin1String("us"))
        QVERIFY(setLayout(layout));
    AppSettings settings;
    settings.outputMode = AppSettings::OutputMode::Type;
    m_publisher->configure(settings);
    // The clipboard is not touched: it keeps what the user had.
    QGuiApplication::clipboard()->setText(QStringLiteral("user's"));

    EditorTarget editor;
    GtkDialogTarget dialog;
    TargetProcess terminal;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("line"));
    if (target == QLatin1String("editor")) {
        QVERIFY(editor.start(uniqueTitle()));
    } else if (target == QLatin1String("zenity")) {
        QVERIFY(dialog.start(GtkDialogTarget::Entry, uniqueTitle()));
    } else {
        const QString title = uniqueTitle();
        terminal.process().start(QStringLiteral("xterm"),
                                 {QStringLiteral("-T"), title, QStringLiteral("-e"),
                                  QStringLiteral("sh -c 'IFS= read -r line; printf %s \"$line\" > %1'").arg(out)});
        QVERIFY(focusWindowTitled(title));
    }

    QVERIFY(m_publisher->publish(data + QLatin1Char('\n')));
    if (target == QLatin1String("editor")) {
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), data + QLatin1Char('\n'), 10000);
    } else if (target == QLatin1String("zenity")) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog.finished(), 10000);
        QCOMPARE(dialog.output(), (data + QLatin1Char('\n')).toUtf8());
    } else {
        const auto written = [&out] {
            QFile file(out);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(written(), data.toUtf8(), 10000);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("user's"));
}

void tst_X11Platform::waylandSessionIsWarnedAbout()
{
    const auto warned = [this] {
        for (const QString& line : std::as_const(m_traces)) {
            if (line.contains(QStringLiteral("WARNING: This Wayland desktop")))
                return true;
        }
        return false;
    };
    std::unique_ptr<PlatformInterface> platform(PlatformFactory::create(nullptr));
    QVERIFY(!warned());
    platform.reset();

    qputenv("WAYLAND_DISPLAY", "wayland-0");
    platform.reset(PlatformFactory::create(nullptr));
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(warned());
    // It carries on: X11 programs are still reached.
    QVERIFY(platform->isAvailable());
    platform.reset();

    m_traces.clear();
    qputenv("XDG_SESSION_TYPE", "wayland");
    platform.reset(PlatformFactory::create(nullptr));
    qunsetenv("XDG_SESSION_TYPE");
    QVERIFY(warned());
}

int main(int argc, char* argv[])
{
    qunsetenv("XDG_SESSION_TYPE");
    return runOnPrivateXServer<tst_X11Platform>(argc, argv);
}

#include "tst_X11Platform.moc"
