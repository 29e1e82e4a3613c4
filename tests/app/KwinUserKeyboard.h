#ifndef KWINUSERKEYBOARD_H
#define KWINUSERKEYBOARD_H

#include "KwinDesktop.h"
#include "platform/wayland/WaylandConnection.h"

#include "fake-input-client-protocol.h"

#include <QString>
#include <QtTest>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

// The user at the keyboard of a kwin: keys through a fake input device of its own, which go
// through the layout kwin has active and its one keyboard state, as the real keyboard's keys do.
// kwin grants it only to a program whose desktop file asks for fake input.
class KwinUserKeyboard
{
public:
    explicit KwinUserKeyboard(const QString& display)
        : m_connection(display)
    {
        m_input = static_cast<org_kde_kwin_fake_input*>(m_connection.bind(&org_kde_kwin_fake_input_interface, 4));
        if (m_input)
            org_kde_kwin_fake_input_authenticate(m_input, "Test user", "The user's keys");
        m_connection.roundtrip(5000);
    }
    ~KwinUserKeyboard()
    {
        if (m_input)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_input));
        m_connection.flush();
    }
    KwinUserKeyboard(const KwinUserKeyboard&) = delete;
    KwinUserKeyboard& operator=(const KwinUserKeyboard&) = delete;

    bool isValid() const { return m_input && m_connection.isConnected(); }

    // An evdev key (KEY_A, KEY_LEFTMETA…) pressed or released; true once kwin has it.
    bool key(quint32 evdevKey, bool pressed)
    {
        org_kde_kwin_fake_input_keyboard_key(m_input, evdevKey,
                                             pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        return m_connection.roundtrip(5000);
    }

    bool tap(quint32 evdevKey) { return key(evdevKey, true) && key(evdevKey, false); }

    // Presses the key left of 's': 'a' in US, 'ф' in Russian.
    bool pressA() { return tap(KEY_A); }

private:
    WaylandConnection m_connection;
    org_kde_kwin_fake_input* m_input = nullptr;
};

// A target of the test's own (zenity when gtk, else the Qt editor), named after the data row, with
// the keyboard under kwin's layout number `layout`; then the user presses A, which types `letter`
// there: proof of the layout active, and the text before the scan's. Fails the test on the way.
inline void startTargetAndPressA(KwinCompositor& kwin, uint layout, bool gtk, const QString& letter,
                                 WaylandEditorTarget& editor, KwinEntryTarget& entry)
{
    QVERIFY(kwin.setLayout(layout));
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    if (gtk) {
        QVERIFY2(entry.start(kwin, title), "zenity has the focus");
    } else {
        QVERIFY2(editor.start(kwin.clientEnvironment(), title), "the editor starts");
        QVERIFY2(kwin.waitForFocus(title), "the editor has the focus");
    }
    KwinUserKeyboard user(kwin.socketPath());
    QVERIFY(user.isValid());
    QVERIFY(user.pressA());
    if (!gtk)
        QCOMPARE(editor.waitForText(letter), letter);
}

#endif // KWINUSERKEYBOARD_H
