// The wlroots backend against a real sway, headless, with native Wayland Qt and GTK programs as
// targets in their own processes. sway refuses to run as root: run as root, this program drops to
// an unprivileged user before anything else.

#include "ClipboardManager.h"
#include "KeyboardPublisher.h"
#include "SwayDesktop.h"
#include "VirtualKeyboard.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WlrootsPlatform.h"
#include "test_support/UnprivilegedUser.h"

#include <QGuiApplication>
#include <QtTest>

#include <unistd.h>

class tst_WlrootsPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textReachesTarget_data();
    void textReachesTarget();
    void failures();
    void clipboardManagerBesideTarget_data();
    void clipboardManagerBesideTarget();
    void restoreClipboard_data();
    void restoreClipboard();
    void focusedProgramNamed_data();
    void focusedProgramNamed();
    void focusedWindowKeyed_data();
    void focusedWindowKeyed();
    void swayBinding_data();
    void swayBinding();
    void noCompositor();

private:
    // wl-paste on this sway to its end, with its output.
    bool wlPaste(QByteArray* out);

    SwayCompositor m_sway;
    WlrootsPlatform* m_platform = nullptr;
};

void tst_WlrootsPlatform::initTestCase()
{
    QVERIFY2(geteuid() != 0, "runs as an unprivileged user");
    QVERIFY2(m_sway.start(), "sway starts headless");
    // Made before any target, and kept: the seat has no keyboard until it exists.
    m_platform = new WlrootsPlatform(m_sway.socketPath(), this);
    QVERIFY2(m_platform->isAvailable(), qPrintable(m_platform->unavailableReason()));
    QCOMPARE(m_platform->backendName(), QStringLiteral("wlroots"));
}

void tst_WlrootsPlatform::cleanupTestCase()
{
    delete m_platform;
    m_sway.stop();
}

void tst_WlrootsPlatform::textReachesTarget_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<bool>("russianFirst");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("E2-80-11-60-60-00-02-05");
    const QString framed = QStringLiteral("\nID:E2-80-11;\n");
    const QString foreign = QStringLiteral("ID:äЖ€-aZ; 9");
    // Pasted through KeyboardPublisher as a scan's result is.
    QTest::newRow("ID, Qt") << false << false << false << id << id;
    QTest::newRow("prefix, suffix and line breaks, Qt") << false << false << false << framed << framed;
    QTest::newRow("two line breaks give one Enter, Qt")
        << false << false << false << QStringLiteral("AB\n\nCD") << QStringLiteral("AB\nCD");
    QTest::newRow("Russian first layout, Qt") << false << true << false << framed << framed;
    // Enter closes the dialog: it must not overtake the pasted text.
    QTest::newRow("ID and Enter, GTK") << true << false << false << id + QLatin1Char('\n') << id + QLatin1Char('\n');
    QTest::newRow("Russian first layout, GTK")
        << true << true << false << QStringLiteral("ID:E2-80-11;\n") << QStringLiteral("ID:E2-80-11;\n");
    // Typed key by key, with characters the US map lacks.
    QTest::newRow("typed, Russian first layout, Qt") << false << true << true << foreign << foreign;
    QTest::newRow("typed, Russian first layout, GTK")
        << true << true << true << foreign << foreign + QLatin1Char('\n');
}

void tst_WlrootsPlatform::textReachesTarget()
{
    QFETCH(bool, gtk);
    QFETCH(bool, russianFirst);
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    if (gtk)
        QVERIFY2(entry.start(m_sway, title), "zenity has the focus");
    else
        QVERIFY2(editor.start(m_sway, title), "the editor has the focus");

    QString before;
    if (russianFirst) {
        // The user's own keyboard: a key from it makes the focused program take its keymap.
        VirtualKeyboard keyboard(m_sway.socketPath(), "ru,us");
        QVERIFY(keyboard.isValid());
        QVERIFY(keyboard.tap(VirtualKeyboard::KeyA));
        before = QStringLiteral("ф");
        if (!gtk)
            QCOMPARE(editor.waitForText(before), before);
    }

    if (typed) {
        const PlatformResult result = m_platform->typeText(text, 0);
        QVERIFY2(result.isOk(), qPrintable(result.reason));
        if (gtk)
            QVERIFY(m_platform->pressEnter().isOk());
    } else {
        KeyboardPublisher publisher(m_platform);
        QVERIFY(publisher.publish(text));
    }

    if (gtk)
        QCOMPARE(QString::fromUtf8(entry.waitForOutput()), before + expected);
    else
        QCOMPARE(editor.waitForText(before + expected), before + expected);
}

void tst_WlrootsPlatform::failures()
{
    // No window: the compositor has nobody to hand Ctrl+V to.
    const PlatformResult unfetched = m_platform->pasteText(QStringLiteral("X"), 300);
    QCOMPARE(unfetched.status, PlatformResult::Status::Failed);
    QCOMPARE(unfetched.reason, QStringLiteral("No program fetched the clipboard within 300 ms"));

    // The compositor owns the keys: the user binds one to the scan there, nothing is refused.
    QVERIFY(m_platform->grabKey(Qt::Key_I, Qt::MetaModifier).isOk());
    QVERIFY(m_platform->ungrabKey(Qt::Key_I, Qt::MetaModifier));
    QVERIFY(m_platform->canGrabKey(Qt::Key_I));
}

// The target of a paste in its own process: a Qt editor, zenity's GTK entry, or a window that has
// the focus and takes no text.
enum class Taker { QtEditor, GtkEntry, None };
Q_DECLARE_METATYPE(Taker)

namespace {
// The target started on the compositor, with the keyboard focus.
bool startTaker(Taker taker, SwayCompositor& sway, const QString& title, WaylandEditorTarget* editor,
                WaylandEntryTarget* entry)
{
    if (taker == Taker::GtkEntry)
        return entry->start(sway, title) && sway.waitForFocus(title);
    QProcessEnvironment environment = sway.clientEnvironment();
    return editor->start(environment, title, taker == Taker::None) && sway.waitForFocus(title);
}
} // namespace

bool tst_WlrootsPlatform::wlPaste(QByteArray* out)
{
    QProcess paste;
    paste.setProcessEnvironment(m_sway.clientEnvironment());
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    // Events go on: the text may be ours to hand over.
    QEventLoop loop;
    QObject::connect(&paste, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (paste.state() != QProcess::NotRunning)
        loop.exec();
    if (paste.state() != QProcess::NotRunning) {
        paste.kill();
        paste.waitForFinished();
        return false;
    }
    *out = paste.readAllStandardOutput();
    return paste.exitStatus() == QProcess::NormalExit;
}

void tst_WlrootsPlatform::clipboardManagerBesideTarget_data()
{
    QTest::addColumn<Taker>("taker");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Qt editor") << Taker::QtEditor << "E2-80-11-60" << true;
    QTest::newRow("GTK entry, ID and Enter") << Taker::GtkEntry << "E2-80-11-60;\n" << true;
    QTest::newRow("a window that takes no text") << Taker::None << "E2-80-11-60" << false;
}

void tst_WlrootsPlatform::clipboardManagerBesideTarget()
{
    QFETCH(Taker, taker);
    QFETCH(QString, data);
    ClipboardManager manager;
    QVERIFY(manager.start(m_sway.clientEnvironment()));
    // The manager watches: it reads a text offered by someone else.
    const QByteArray ready = QByteArray("ready ") + QTest::currentDataTag();
    QVERIFY(m_platform->restoreClipboard({PlatformResult::ok(), QString::fromLatin1(ready)}).isOk());
    QVERIFY2(manager.waitForRead(ready), "wl-paste --watch reads each new clipboard text");

    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    QVERIFY(startTaker(taker, m_sway, title, &editor, &entry));

    KeyboardPublisher publisher(m_platform);
    QTEST(publisher.publish(data), "expected");
    // The manager read the pasted text too, before or after the target.
    QVERIFY(manager.waitForRead(data.trimmed().toUtf8()));
    if (taker == Taker::GtkEntry)
        QCOMPARE(QString::fromUtf8(entry.waitForOutput()), data);
    else if (taker == Taker::QtEditor)
        QCOMPARE(editor.waitForText(data), data);
    else
        QCOMPARE(editor.text(), QString());
}

void tst_WlrootsPlatform::restoreClipboard_data()
{
    QTest::addColumn<Taker>("taker");
    QTest::addColumn<bool>("expected");

    QTest::newRow("after a paste") << Taker::QtEditor << true;
    QTest::newRow("after a failed paste") << Taker::None << false;
}

void tst_WlrootsPlatform::restoreClipboard()
{
    QFETCH(Taker, taker);
    // Another program owns the clipboard, as wl-copy serves it until someone takes it.
    QProcess copy;
    copy.setProcessEnvironment(m_sway.clientEnvironment());
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("keep me")});
    QVERIFY(copy.waitForFinished(10000));
    QByteArray held;
    QTRY_VERIFY_WITH_TIMEOUT(wlPaste(&held) && held == "keep me", 10000);

    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    QVERIFY(startTaker(taker, m_sway, title, &editor, &entry));
    KeyboardPublisher publisher(m_platform);
    AppSettings settings;
    settings.restoreClipboard = true;
    publisher.configure(settings);

    QTEST(publisher.publish(QStringLiteral("E2-80-11\nCD")), "expected");
    if (taker == Taker::QtEditor)
        QCOMPARE(editor.waitForText(QStringLiteral("E2-80-11\nCD")), QStringLiteral("E2-80-11\nCD"));
    QByteArray after;
    QVERIFY(wlPaste(&after));
    QCOMPARE(after, QByteArray("keep me"));
}

void tst_WlrootsPlatform::focusedProgramNamed_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<QString>("appId");

    QTest::newRow("Qt") << false << "talvix-test-editor";
    QTest::newRow("GTK") << true << "zenity";
}

// The journal's target: the program that has the focus, as sway names it.
void tst_WlrootsPlatform::focusedProgramNamed()
{
    QFETCH(bool, gtk);
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    if (gtk)
        QVERIFY2(entry.start(m_sway, title), "zenity has the focus");
    else
        QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    QTEST(m_platform->activeWindowClass(), "appId");
}

void tst_WlrootsPlatform::focusedWindowKeyed_data()
{
    QTest::addColumn<bool>("secondGtk");

    QTest::newRow("a second window of the same program") << false;
    QTest::newRow("another program") << true;
}

// Presence mode's watch on the focus: each window has a key of its own, and keeps it.
void tst_WlrootsPlatform::focusedWindowKeyed()
{
    QFETCH(bool, secondGtk);
    const QString firstTitle = QStringLiteral("first ") + QString::fromLatin1(QTest::currentDataTag());
    const QString secondTitle = QStringLiteral("second ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget first;
    QVERIFY2(first.start(m_sway, firstTitle), "the first editor has the focus");
    const QString firstKey = m_platform->focusedWindowKey();
    QVERIFY(!firstKey.isEmpty());
    QCOMPARE(m_platform->focusedWindowKey(), firstKey);

    WaylandEditorTarget secondEditor;
    WaylandEntryTarget secondEntry;
    if (secondGtk)
        QVERIFY2(secondEntry.start(m_sway, secondTitle), "zenity has the focus");
    else
        QVERIFY2(secondEditor.start(m_sway, secondTitle), "the second editor has the focus");
    const QString secondKey = m_platform->focusedWindowKey();
    QVERIFY(!secondKey.isEmpty());
    QVERIFY2(secondKey != firstKey, qPrintable(secondKey));

    QVERIFY(m_sway.swaymsg({QStringLiteral("[title=\"%1\"] focus").arg(firstTitle)}));
    QVERIFY(m_sway.waitForFocus(firstTitle));
    QCOMPARE(m_platform->focusedWindowKey(), firstKey);
}

void tst_WlrootsPlatform::swayBinding_data()
{
    QTest::addColumn<QKeySequence>("combination");
    QTest::addColumn<QString>("binding");

    QTest::newRow("Meta+I") << QKeySequence(QStringLiteral("Meta+I")) << "bindsym --to-code Mod4+i exec talvixapp --scan";
    QTest::newRow("Ctrl+Alt+Space") << QKeySequence(QStringLiteral("Ctrl+Alt+Space"))
                                    << "bindsym --to-code Ctrl+Mod1+space exec talvixapp --scan";
    QTest::newRow("Shift+F5") << QKeySequence(QStringLiteral("Shift+F5")) << "bindsym --to-code Shift+F5 exec talvixapp --scan";
    QTest::newRow("Meta+PgDown, a keysym of another name")
        << QKeySequence(QStringLiteral("Meta+PgDown")) << "bindsym --to-code Mod4+Next exec talvixapp --scan";
    QTest::newRow("digit") << QKeySequence(QStringLiteral("Meta+1")) << "bindsym --to-code Mod4+1 exec talvixapp --scan";
}

void tst_WlrootsPlatform::swayBinding()
{
    QFETCH(QKeySequence, combination);
    QFETCH(QString, binding);
    QCOMPARE(WlrootsPlatform::swayBinding(combination[0].key(), combination[0].keyboardModifiers()), binding);
    // The line binds in a real sway.
    QVERIFY(m_sway.swaymsg({binding}));
}

void tst_WlrootsPlatform::noCompositor()
{
    QTemporaryDir dir;
    WlrootsPlatform platform(dir.filePath(QStringLiteral("wayland-9")));
    QVERIFY(!platform.isAvailable());
    QVERIFY2(platform.unavailableReason().startsWith(QStringLiteral("No Wayland display")),
             qPrintable(platform.unavailableReason()));
    for (const PlatformResult& result :
         {platform.pasteText(QStringLiteral("X"), 100), platform.typeText(QStringLiteral("X"), 0), platform.pressEnter()}) {
        QCOMPARE(result.status, PlatformResult::Status::Failed);
        QCOMPARE(result.reason, platform.unavailableReason());
    }
}

int main(int argc, char* argv[])
{
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;
    // The test's own windows are none; the X server's authority file belongs to another user.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    tst_WlrootsPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WlrootsPlatform.moc"
