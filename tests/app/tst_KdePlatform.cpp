// The KDE Plasma backend against a real kwin_wayland on a virtual output, with native Wayland Qt
// and GTK programs as targets in their own processes. kwin knows two layouts, Russian first and
// US; each row makes one of them the active one.

#include "ClipboardManager.h"
#include "KeyCombinationTrigger.h"
#include "KeyboardPublisher.h"
#include "KwinDesktop.h"
#include "KwinUserKeyboard.h"
#include "platform/wayland/KdePlatform.h"
#include "platform/wayland/PortalGlobalShortcut.h"
#include "platform/wayland/WaylandConnection.h"

#include <QGuiApplication>
#include <QtTest>

namespace {
constexpr uint RussianLayout = 0;
constexpr uint UsLayout = 1;
} // namespace

class tst_KdePlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textReachesTarget_data();
    void textReachesTarget();
    void focusedProgramNamed_data();
    void focusedProgramNamed();
    void focusedWindowKeyed_data();
    void focusedWindowKeyed();
    void failures();
    void clipboardManagerBesideTarget_data();
    void clipboardManagerBesideTarget();
    void hotKeyThroughPortal();
    void portalTrigger_data();
    void portalTrigger();
    void noCompositor();
    // Last: takes the fake input from this program.
    void fakeInputRefused();

private:
    KwinCompositor m_kwin;
    KdePlatform* m_platform = nullptr;
};

void tst_KdePlatform::initTestCase()
{
    QVERIFY2(m_kwin.start(QStringLiteral("ru,us"), QCoreApplication::applicationFilePath()), "kwin starts headless");
    QVERIFY2(m_kwin.startPortal(), "the desktop portal starts");
    m_platform = new KdePlatform(m_kwin.socketPath(), m_kwin.bus(), this);
    QVERIFY2(m_platform->isAvailable(), qPrintable(m_platform->unavailableReason()));
    QCOMPARE(m_platform->backendName(), QStringLiteral("kde"));
}

void tst_KdePlatform::cleanupTestCase()
{
    delete m_platform;
    m_kwin.stop();
}

void tst_KdePlatform::textReachesTarget_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<uint>("layout");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("E2-80-11-60-60-00-02-05");
    const QString framed = QStringLiteral("\nID:E2-80-11;\n");
    const QString foreign = QStringLiteral("ID:äЖ€-aZ; 9");
    // Pasted through KeyboardPublisher as a scan's result is.
    QTest::newRow("ID, Qt") << false << UsLayout << false << id << id;
    QTest::newRow("prefix, suffix and line breaks, Qt") << false << UsLayout << false << framed << framed;
    QTest::newRow("Russian layout, Qt") << false << RussianLayout << false << framed << framed;
    // Enter closes the dialog: it must not overtake the pasted text.
    QTest::newRow("ID and Enter, GTK") << true << UsLayout << false << id + QLatin1Char('\n') << id + QLatin1Char('\n');
    QTest::newRow("Russian layout, GTK")
        << true << RussianLayout << false << QStringLiteral("ID:E2-80-11;\n") << QStringLiteral("ID:E2-80-11;\n");
    // "Type" mode pastes too: fake input's keys would come out in the user's layout.
    QTest::newRow("typed, Russian layout, Qt") << false << RussianLayout << true << foreign << foreign;
}

void tst_KdePlatform::textReachesTarget()
{
    QFETCH(bool, gtk);
    QFETCH(uint, layout);
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // The user's key before the scan shows which layout is active.
    const QString before = layout == RussianLayout ? QStringLiteral("ф") : QStringLiteral("a");
    WaylandEditorTarget editor;
    KwinEntryTarget entry;
    startTargetAndPressA(m_kwin, layout, gtk, before, editor, entry);
    if (QTest::currentTestFailed())
        return;

    if (typed) {
        const PlatformResult result = m_platform->typeText(text, 0);
        QVERIFY2(result.isOk(), qPrintable(result.reason));
    } else {
        KeyboardPublisher publisher(m_platform);
        QVERIFY(publisher.publish(text));
    }

    if (gtk)
        QCOMPARE(QString::fromUtf8(entry.waitForOutput()), before + expected);
    else
        QCOMPARE(editor.waitForText(before + expected), before + expected);
}

void tst_KdePlatform::focusedProgramNamed_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<QString>("windowClass");

    QTest::newRow("Qt editor named") << false << "talvix-test-editor";
    QTest::newRow("GTK entry named") << true << "zenity";
}

// The journal's target: the program that has the focus, as kwin names it.
void tst_KdePlatform::focusedProgramNamed()
{
    QFETCH(bool, gtk);
    WaylandEditorTarget editor;
    KwinEntryTarget entry;
    startTargetAndPressA(m_kwin, UsLayout, gtk, QStringLiteral("a"), editor, entry);
    if (QTest::currentTestFailed())
        return;
    QTEST(m_platform->activeWindowClass(), "windowClass");
}

void tst_KdePlatform::focusedWindowKeyed_data()
{
    QTest::addColumn<bool>("secondGtk");

    QTest::newRow("a second window of the same program") << false;
    QTest::newRow("another program") << true;
}

// Presence mode's watch on the focus: each window has a key of its own, and keeps it.
void tst_KdePlatform::focusedWindowKeyed()
{
    QFETCH(bool, secondGtk);
    const QString firstTitle = QStringLiteral("first ") + QString::fromLatin1(QTest::currentDataTag());
    const QString secondTitle = QStringLiteral("second ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget first;
    QVERIFY2(first.start(m_kwin.clientEnvironment(), firstTitle), "the first editor starts");
    QVERIFY2(m_kwin.waitForFocus(firstTitle), "the first editor has the focus");
    const QString firstKey = m_platform->focusedWindowKey();
    QVERIFY(!firstKey.isEmpty());
    QCOMPARE(m_platform->focusedWindowKey(), firstKey);

    WaylandEditorTarget secondEditor;
    KwinEntryTarget secondEntry;
    if (secondGtk) {
        QVERIFY2(secondEntry.start(m_kwin, secondTitle), "zenity has the focus");
    } else {
        QVERIFY2(secondEditor.start(m_kwin.clientEnvironment(), secondTitle), "the second editor starts");
        QVERIFY2(m_kwin.waitForFocus(secondTitle), "the second editor has the focus");
    }
    const QString secondKey = m_platform->focusedWindowKey();
    QVERIFY(!secondKey.isEmpty());
    QVERIFY2(secondKey != firstKey, qPrintable(secondKey));
    QCOMPARE(m_platform->focusedWindowKey(), secondKey);
}

void tst_KdePlatform::failures()
{
    // No window: nobody fetches the clipboard on Ctrl+V.
    const PlatformResult unfetched = m_platform->pasteText(QStringLiteral("X"), 300);
    QCOMPARE(unfetched.status, PlatformResult::Status::Failed);
    QCOMPARE(unfetched.reason, QStringLiteral("No program fetched the clipboard within 300 ms"));
}

void tst_KdePlatform::clipboardManagerBesideTarget_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<bool>("takesText");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("expected");

    QTest::newRow("manager, Qt editor") << false << true << "E2-80-11-60" << true;
    QTest::newRow("manager, GTK entry") << true << true << "E2-80-11-60;\n" << true;
    QTest::newRow("manager, a window that takes no text") << false << false << "E2-80-11-60" << false;
}

void tst_KdePlatform::clipboardManagerBesideTarget()
{
    QFETCH(bool, gtk);
    QFETCH(bool, takesText);
    QFETCH(QString, data);
    // Reads every new clipboard text at once, as Klipper and wl-paste --watch do.
    ClipboardManager manager;
    QVERIFY(manager.start(m_kwin.clientEnvironment()));
    const QByteArray ready = QByteArray("ready ") + QTest::currentDataTag();
    QVERIFY(m_platform->restoreClipboard({PlatformResult::ok(), QString::fromLatin1(ready)}).isOk());
    QVERIFY2(manager.waitForRead(ready), "wl-paste --watch reads each new clipboard text");

    QVERIFY(m_kwin.setLayout(UsLayout));
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    KwinEntryTarget entry;
    if (gtk) {
        QVERIFY2(entry.start(m_kwin, title), "zenity has the focus");
    } else {
        QVERIFY2(editor.start(m_kwin.clientEnvironment(), title, !takesText), "the editor starts");
        QVERIFY2(m_kwin.waitForFocus(title), "the editor has the focus");
    }

    KeyboardPublisher publisher(m_platform);
    QTEST(publisher.publish(data), "expected");
    // The manager read the pasted text too, before or after the target.
    QVERIFY(manager.waitForRead(data.trimmed().toUtf8()));
    if (gtk)
        QCOMPARE(QString::fromUtf8(entry.waitForOutput()), data);
    else if (takesText)
        QCOMPARE(editor.waitForText(data), data);
    else
        QCOMPARE(editor.text(), QString());
}

void tst_KdePlatform::hotKeyThroughPortal()
{
    // As the program takes its hot-key: granted once the portal answers, then pressed.
    KeyCombinationTrigger trigger(m_platform);
    QSignalSpy registration(&trigger, &KeyCombinationTrigger::registrationChanged);
    QSignalSpy pressed(&trigger, &KeyCombinationTrigger::keyCombinationPressed);
    QVERIFY(trigger.registerKeyCombination(1, QKeySequence(QStringLiteral("Meta+I"))));
    QTRY_COMPARE_WITH_TIMEOUT(registration.size(), 1, 20000);
    QCOMPARE(registration.first().value(1).toBool(), true);
    QVERIFY(trigger.isRegistered(1));

    // The component is named after the fixed session token; the combination became its key.
    const QString component = PortalGlobalShortcut::sessionToken;
    QCOMPARE(m_kwin.shortcutKeys(component, PortalGlobalShortcut::shortcutId),
             QList<QKeySequence>{QKeySequence(QStringLiteral("Meta+I"))});
    QVERIFY(m_kwin.invokeShortcut(component, PortalGlobalShortcut::shortcutId));
    QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), 1, 10000);
    QCOMPARE(pressed.first().value(0).value<uchar>(), uchar(1));

    // A second combination is refused: the portal session holds one.
    const PlatformResult second = m_platform->grabKey(Qt::Key_F5, Qt::ControlModifier);
    QCOMPARE(second.status, PlatformResult::Status::Failed);

    // Released, the shortcut no longer starts anything.
    QVERIFY(trigger.unregisterKeyCombination(1));
    pressed.clear();
    m_kwin.invokeShortcut(component, PortalGlobalShortcut::shortcutId);
    QTest::qWait(300);
    QCOMPARE(pressed.size(), 0);
}

void tst_KdePlatform::portalTrigger_data()
{
    QTest::addColumn<QKeySequence>("combination");
    QTest::addColumn<QString>("trigger");

    QTest::newRow("Meta+I") << QKeySequence(QStringLiteral("Meta+I")) << "LOGO+i";
    QTest::newRow("Ctrl+Shift+F5") << QKeySequence(QStringLiteral("Ctrl+Shift+F5")) << "CTRL+SHIFT+F5";
    QTest::newRow("Alt+Space") << QKeySequence(QStringLiteral("Alt+Space")) << "ALT+space";
    QTest::newRow("a keysym of another name") << QKeySequence(QStringLiteral("Meta+PgDown")) << "LOGO+Next";
}

void tst_KdePlatform::portalTrigger()
{
    QFETCH(QKeySequence, combination);
    QFETCH(QString, trigger);
    QCOMPARE(PortalGlobalShortcut::portalTrigger(combination[0].key(), combination[0].keyboardModifiers()), trigger);
}

void tst_KdePlatform::noCompositor()
{
    QTemporaryDir dir;
    KdePlatform platform(dir.filePath(QStringLiteral("wayland-9")), m_kwin.bus());
    QVERIFY(!platform.isAvailable());
    QVERIFY2(platform.unavailableReason().startsWith(QStringLiteral("No Wayland display")),
             qPrintable(platform.unavailableReason()));
    for (const PlatformResult& result :
         {platform.pasteText(QStringLiteral("X"), 100), platform.typeText(QStringLiteral("X"), 0), platform.pressEnter()}) {
        QCOMPARE(result.status, PlatformResult::Status::Failed);
        QCOMPARE(result.reason, platform.unavailableReason());
    }
}

void tst_KdePlatform::fakeInputRefused()
{
    // Without the desktop file kwin does not even announce fake input; the user learns what to add.
    QVERIFY(m_kwin.allowFakeInput(QString()));
    // kwin notices the new application database on its own time.
    QTRY_VERIFY_WITH_TIMEOUT(!WaylandConnection(m_kwin.socketPath()).hasGlobal("org_kde_kwin_fake_input"), 20000);
    KdePlatform platform(m_kwin.socketPath(), m_kwin.bus());
    QVERIFY(!platform.isAvailable());
    QVERIFY2(platform.unavailableReason().contains(QStringLiteral("X-KDE-Wayland-Interfaces")),
             qPrintable(platform.unavailableReason()));
    QCOMPARE(platform.pressEnter().reason, platform.unavailableReason());
}

int main(int argc, char* argv[])
{
    // The test's own windows are none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_KdePlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KdePlatform.moc"
