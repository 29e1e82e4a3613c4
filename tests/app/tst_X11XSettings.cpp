// The desktop's settings as an XSETTINGS manager publishes them: the property's format in either
// byte order, and on the real X server (Xvfb) through the X11 backend, with this test as manager.
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11XSettings.h"

#include <QtEndian>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// One entry for settingsProperty(). The type decides whether integer or string is written, and a
// colour uses neither because its value is fixed.
struct Setting
{
    // The numbers go into the property as the type byte, so they are part of the format and can't
    // be reordered freely.
    enum Type { Integer = 0, String = 1, Color = 2 };
    Type type;
    QByteArray name;
    qint32 integer = 0;
    QByteArray string;
};

// The "_XSETTINGS_SETTINGS" property with these settings.
QByteArray settingsProperty(const QList<Setting>& settings, bool bigEndian)
{
    QByteArray data;
    const auto card16 = [&](quint16 value) {
        uchar bytes[2];
        bigEndian ? qToBigEndian(value, bytes) : qToLittleEndian(value, bytes);
        data.append(reinterpret_cast<const char*>(bytes), 2);
    };
    const auto card32 = [&](quint32 value) {
        uchar bytes[4];
        bigEndian ? qToBigEndian(value, bytes) : qToLittleEndian(value, bytes);
        data.append(reinterpret_cast<const char*>(bytes), 4);
    };
    // Fills up to a multiple of four with zero bytes. The 21 bytes of "Net/EnableEventSounds" get
    // 3 more; the 12 of "Adwaita-dark" get none, as the outer % 4 turns 4 into 0.
    const auto padded = [&](const QByteArray& bytes) {
        data.append(bytes);
        data.append((4 - bytes.size() % 4) % 4, '\0');
    };
    // The byte order comes first, as a single byte, so a reader can tell it before reading any
    // wider number.
    data.append(char(bigEndian ? 1 : 0));
    data.append(3, '\0');
    card32(7); // serial
    card32(quint32(settings.size()));
    for (const Setting& setting : settings) {
        data.append(char(setting.type));
        data.append('\0');
        // The length is the name's own, without the padding; a reader has to round it up to find
        // the next field.
        card16(quint16(setting.name.size()));
        padded(setting.name);
        card32(3); // last change
        if (setting.type == Setting::Integer) {
            card32(quint32(setting.integer));
        } else if (setting.type == Setting::String) {
            card32(quint32(setting.string.size()));
            padded(setting.string);
        } else {
            // Four 16-bit channels make 8 bytes, already a multiple of four, so no padding
            // follows.
            for (int i = 0; i < 4; ++i)
                card16(0xffff);
        }
    }
    return data;
}

const QByteArray EventSounds = "Net/EnableEventSounds";

} // namespace

class tst_X11XSettings : public QObject
{
    Q_OBJECT

private slots:
    void integerFromProperty_data();
    void integerFromProperty();
    void eventSoundsOnTheXServer_data();
    void eventSoundsOnTheXServer();
};

void tst_X11XSettings::integerFromProperty_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<std::optional<qint32>>("expected");

    const Setting theme{Setting::String, "Net/ThemeName", 0, "Adwaita-dark"};
    const Setting color{Setting::Color, "Gtk/Color", 0, {}};
    const Setting off{Setting::Integer, EventSounds, 0, {}};
    const Setting on{Setting::Integer, EventSounds, 1, {}};
    // A typed empty optional, because QTest checks each value's type against its column and
    // std::nullopt has a type of its own.
    const std::optional<qint32> none;
    QTest::newRow("LSB first, on") << settingsProperty({on}, false) << std::optional<qint32>(1);
    QTest::newRow("MSB first, off") << settingsProperty({off}, true) << std::optional<qint32>(0);
    // The wanted setting is last, so the reader must step over a padded string, an 8-byte colour
    // and another integer. A wrong step would miss the 0 or give the 400.
    QTest::newRow("after a string and a colour")
        << settingsProperty({theme, color, Setting{Setting::Integer, "Net/DoubleClickTime", 400, {}}, off}, true)
        << std::optional<qint32>(0);
    QTest::newRow("not published") << settingsProperty({theme}, false) << none;
    QTest::newRow("no settings") << settingsProperty({}, false) << none;
    QTest::newRow("the name as a string") << settingsProperty({Setting{Setting::String, EventSounds, 0, "1"}}, false)
                                          << none;
    // The name sought is only the beginning of this one, so comparing just its 21 characters would
    // wrongly give 1.
    QTest::newRow("a longer name") << settingsProperty({Setting{Setting::Integer, EventSounds + "X", 1, {}}}, false)
                                   << none;
    // Leaves 2 of the value's 4 bytes: the property ends at 46 bytes instead of 48.
    QTest::newRow("broken off in the value") << settingsProperty({on}, false).chopped(2) << none;
    // Byte 8 is the low byte of the count when the LSB is first, so the count becomes 5 with one
    // setting present.
    QTest::newRow("more settings announced than there are")
        << settingsProperty({theme}, false).replace(8, 1, "\x05") << none;
    // Byte 12, right after the 12-byte header, is the first setting's type.
    QTest::newRow("unknown type") << settingsProperty({on}, false).replace(12, 1, "\x09") << none;
    QTest::newRow("empty") << QByteArray() << none;
}

void tst_X11XSettings::integerFromProperty()
{
    QFETCH(QByteArray, property);
    QFETCH(std::optional<qint32>, expected);

    QCOMPARE(X11XSettings::integer(property, EventSounds), expected);
}

void tst_X11XSettings::eventSoundsOnTheXServer_data()
{
    QTest::addColumn<bool>("manager");
    QTest::addColumn<qint32>("published");
    QTest::addColumn<std::optional<bool>>("expected");

    QTest::newRow("switched off") << true << 0 << std::optional<bool>(false);
    QTest::newRow("switched on") << true << 1 << std::optional<bool>(true);
    // Expects an unset optional, not false: unknown must stay distinct from switched off. The
    // published value plays no part here, since nobody owns the selection.
    QTest::newRow("no settings manager") << false << 0 << std::optional<bool>();
}

void tst_X11XSettings::eventSoundsOnTheXServer()
{
    QFETCH(bool, manager);
    QFETCH(qint32, published);
    QFETCH(std::optional<bool>, expected);

    // A settings manager of this test's own, on a connection of its own.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(connection));
    // QVERIFY and QCOMPARE return from the function when they fail, so the guard closes the
    // connection on those paths too. The server then destroys the window and its selection
    // ownership ends, leaving nothing for the next row.
    const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
    const auto atom = [&](const QByteArray& name) {
        // The 0 makes the server create the atom if it doesn't exist yet. Without a reply the
        // result is XCB_ATOM_NONE, and free() accepts the null pointer.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Never mapped: the window only holds the property and owns the selection.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = atom("_XSETTINGS_SETTINGS");
    const QByteArray data = settingsProperty({Setting{Setting::Integer, EventSounds, published, {}}}, false);
    // One atom is both the property's name and its type. With format 8 the server swaps no bytes,
    // so the data's own first byte alone tells the order.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, property, 8, quint32(data.size()),
                        data.constData());
    // Done after the property is written, so whoever finds the owner finds its settings as well.
    // XCB_WINDOW_NONE leaves the selection without an owner.
    xcb_set_selection_owner(connection, manager ? window : xcb_window_t(XCB_WINDOW_NONE), atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
    // Waiting for any reply makes the server process the requests queued before it. The selection
    // request has no reply of its own and could otherwise still sit in xcb's buffer when the
    // platform looks for the owner.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    X11Platform platform;
    QVERIFY(platform.isAvailable());
    QCOMPARE(platform.eventSoundsEnabled(), expected);
}

QTEST_MAIN(tst_X11XSettings)
#include "tst_X11XSettings.moc"
