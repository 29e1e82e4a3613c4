// TalvixApp on a wlroots desktop as a user meets it: the real program in a headless sway whose
// configuration binds Mod4+i to `talvixapp --scan`, the reader simulator as a virtual USB serial
// port, the user's keyboard a virtual one, and native Wayland targets in their own processes. One
// sway, bus and program serve every case. sway refuses to run as root: run as root, this program
// drops to an unprivileged user before anything else.
#include "ClipboardManager.h"
#include "DesktopSession.h"
#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "ProgramWithReader.h"
#include "SwayDesktop.h"
#include "VirtualKeyboard.h"
#include "WaylandBrowserTarget.h"
#include "platform/wayland/WlrootsPlatform.h"
#include "test_support/UnprivilegedUser.h"

#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int WaitMs = 30000;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagB = QStringLiteral("E2801160600002054C1A2B3C");
// Enter after the text closes zenity's dialog, which then prints its line.
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
const QString Framed = ProgramWithReader::framed(TagAText);
const QString Success = QStringLiteral("Successfully scanned the tag: ") + TagAText;
const QString Failure = QStringLiteral("Could not forward tag Id to application!");

// The target of the scan, in its own process with the keyboard focus.
enum class Target { QtEditor, Zenity, Chromium, NoText };

} // namespace

Q_DECLARE_METATYPE(Target)

class tst_TalvixAppOnSway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void scanFromSwayBinding_data();
    void scanFromSwayBinding();
    void targetKeepsFocus();
    void presenceFromTheCommandLine();
    void presenceOffWhenFocusMoves();
    void scansAfterStart_data();
    void scansAfterStart();
    void recentScansGiveTheFocusBack();

private:
    // How many notifications with this text the user has had.
    qsizetype notified(const QString& body) const;

    PrivateSessionBus m_bus;
    SwayCompositor m_sway;
    NotificationService m_notifications;
    std::unique_ptr<ProgramWithReader> m_program;
};

void tst_TalvixAppOnSway::initTestCase()
{
    QVERIFY2(geteuid() != 0, "runs as an unprivileged user");
    QVERIFY2(m_bus.start(), "dbus-daemon starts");
    m_sway.setSessionBus(m_bus.address());
    // A Russian user's configuration, with the line the program gives for Meta+I (its own path in it).
    const QString binding = WlrootsPlatform::swayBinding(Qt::Key_I, Qt::MetaModifier)
                                .replace(QStringLiteral("exec talvixapp"), QStringLiteral("exec " TALVIX_PROGRAM));
    QVERIFY2(m_sway.start(QStringLiteral("input type:keyboard xkb_layout \"ru,us\"\n") + binding),
             "sway starts headless");

    // Everything started from here on is a client of this sway, as in a sway session.
    const QProcessEnvironment client = m_sway.clientEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR"})
        qputenv(name, client.value(QLatin1String(name)).toLocal8Bit());
    qunsetenv("DISPLAY");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "sway");

    QVERIFY2(m_notifications.start(QDBusConnection::sessionBus()), "dunst takes the notifications");

    // The program on sway as a user's runs there, not on this test's offscreen platform: its
    // windows would otherwise never reach the compositor.
    QProcessEnvironment program = QProcessEnvironment::systemEnvironment();
    program.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_program = std::make_unique<ProgramWithReader>(program);
    QVERIFY2(m_program->start(TagA), qPrintable(m_program->error()));
    QVERIFY2(m_program->output().contains(QStringLiteral("Desktop backend: wlroots")), qPrintable(m_program->output()));
    // Without a tray the status window shows once at start; a target must not start under it.
    QVERIFY2(DesktopSession::waitUntil([this] { return !m_sway.hasWindow(QStringLiteral("TalvixApp")); }, WaitMs),
             "the status window goes");
}

void tst_TalvixAppOnSway::cleanupTestCase()
{
    if (!m_program)
        return;
    m_program->stop();
    m_sway.stop();
    // Wayland windows have no opacity and no stacking of the program's own: the fades and the
    // progress bar must not leave a warning per step in the user's journal.
    const QString output = m_program->output();
    for (const char* warning : {"window opacity", "support raise"})
        QVERIFY2(!output.contains(QLatin1String(warning)), qPrintable(output));
}

void tst_TalvixAppOnSway::cleanup()
{
    if (QTest::currentTestFailed() && m_program)
        qWarning().noquote() << "talvixapp wrote:\n" << m_program->output();
}

qsizetype tst_TalvixAppOnSway::notified(const QString& body) const
{
    const QList<QVariantMap> history = m_notifications.history();
    return std::count_if(history.cbegin(), history.cend(), [&](const QVariantMap& entry) {
        return entry.value(QStringLiteral("body")).toString() == body;
    });
}

void tst_TalvixAppOnSway::scanFromSwayBinding_data()
{
    QTest::addColumn<Target>("target");
    // A clipboard manager (wl-paste --watch) reads every clipboard text beside the target.
    QTest::addColumn<bool>("manager");
    // The layout of the user's keyboard, which presses the key.
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QStringList>("tags");
    // What the target holds afterwards.
    QTest::addColumn<QString>("expected");
    // The message the user sees, and what the trace says then (nothing checked when empty).
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("traced");

    QTest::newRow("Qt editor") << Target::QtEditor << false << QByteArray("us") << QStringList{TagA} << Framed
                               << Success << QString();
    QTest::newRow("zenity") << Target::Zenity << false << QByteArray("us") << QStringList{TagA} << Framed << Success << QString();
    QTest::newRow("Chromium") << Target::Chromium << false << QByteArray("us") << QStringList{TagA} << Framed << Success
                              << QString();
    QTest::newRow("Russian first layout")
        << Target::QtEditor << false << QByteArray("ru,us") << QStringList{TagA} << Framed << Success << QString();
    QTest::newRow("two tags") << Target::QtEditor << false << QByteArray("us") << QStringList{TagA, TagB} << QString()
                              << QStringLiteral("Detected at least two tags. No clear search possible.")
                              << QStringLiteral("Detected at least two tags. No clear search possible.");
    QTest::newRow("Qt editor, clipboard manager")
        << Target::QtEditor << true << QByteArray("us") << QStringList{TagA} << Framed << Success << QStringLiteral("| - Success");
    QTest::newRow("zenity, clipboard manager")
        << Target::Zenity << true << QByteArray("us") << QStringList{TagA} << Framed << Success << QStringLiteral("| - Success");
    QTest::newRow("Chromium, clipboard manager")
        << Target::Chromium << true << QByteArray("us") << QStringList{TagA} << Framed << Success << QStringLiteral("| - Success");
    QTest::newRow("a window that takes no text, clipboard manager")
        << Target::NoText << true << QByteArray("us") << QStringList{TagA} << QString() << Failure
        << QStringLiteral("No program fetched the clipboard within 3000 ms");
}

void tst_TalvixAppOnSway::scanFromSwayBinding()
{
    QFETCH(Target, target);
    QFETCH(bool, manager);
    QFETCH(QByteArray, layout);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    QFETCH(QString, message);
    QFETCH(QString, traced);

    SimulatorProcess& simulator = m_program->simulator();
    for (const QString& tag : tags) {
        if (tag != TagA)
            QVERIFY(simulator.command(QStringLiteral("tag add ") + tag));
    }
    const auto removeTags = qScopeGuard([&] {
        for (const QString& tag : tags) {
            if (tag != TagA)
                simulator.command(QStringLiteral("tag remove ") + tag);
        }
    });
    ClipboardManager clipboardManager;
    if (manager)
        QVERIFY(clipboardManager.start(m_sway.clientEnvironment()));
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    WaylandBrowserTarget browser;
    if (target == Target::Zenity)
        QVERIFY2(entry.start(m_sway, title), "zenity has the focus");
    else if (target == Target::Chromium)
        QVERIFY2(browser.start(m_sway, title), "Chromium shows the page and has the focus");
    else
        QVERIFY2(editor.start(m_sway.clientEnvironment(), title, target == Target::NoText)
                     && m_sway.waitForFocus(title),
                 "the editor has the focus");

    const qsizetype messagesBefore = notified(message);
    // The user's keyboard: the focused program takes its keymap with its first key.
    VirtualKeyboard keyboard(m_sway.socketPath(), layout.constData());
    QVERIFY(keyboard.isValid());
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyShift));
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyI, {QStringLiteral("Mod4")}));

    if (target == Target::Zenity)
        QCOMPARE(QString::fromUtf8(entry.waitForOutput(WaitMs)), expected);
    // The outcome reaches the user through the notification service.
    QVERIFY2(DesktopSession::waitUntil([&] { return notified(message) > messagesBefore; }, WaitMs),
             "the notification service received the message");
    if (!traced.isEmpty())
        QVERIFY2(m_program->output().contains(traced), qPrintable(m_program->output()));
    if (manager)
        QVERIFY2(clipboardManager.waitForRead(TagAText.toUtf8()), "the clipboard manager read the ID too");
    if (target == Target::Zenity)
        return;
    if (target == Target::Chromium)
        QCOMPARE(browser.waitForText(expected, WaitMs), expected);
    else if (!expected.isEmpty())
        QCOMPARE(editor.waitForText(expected, WaitMs), expected);
    else
        QCOMPARE(editor.text(), QString());
}

void tst_TalvixAppOnSway::targetKeepsFocus()
{
    const QString title = QStringLiteral("focus target");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    SwayFocusLog focus;
    QVERIFY2(focus.start(m_sway), "sway tells of focus changes");
    // The windows other than the target that got the focus (sway may tell the target's again).
    const auto focusedElsewhere = [&] {
        QStringList others = focus.focused();
        others.removeAll(title);
        return others;
    };
    // Our notice has come (or gone) on the overlay (the trace says so), as a window, or the focus
    // has moved.
    const auto shownOrFocused = [&](const QString& notice, bool shown, int count) {
        bool window = false;
        return DesktopSession::waitUntil(
            [&] {
                if (m_program->overlayCount(notice, shown) >= count
                    || !focusedElsewhere().isEmpty())
                    return true;
                const bool windowNow = m_sway.hasWindow(notice);
                window = window || windowNow;
                return window && (shown || !windowNow);
            },
            WaitMs, 50);
    };

    // Connecting: the reader plugged in again, the status window shown until it has faded.
    SimulatorProcess& simulator = m_program->simulator();
    // The status window of the start has gone (a connection while it shows only keeps it).
    const QString status = QStringLiteral("TalvixApp");
    QVERIFY(DesktopSession::waitUntil(
        [&] { return m_program->overlayCount(status, false) == m_program->overlayCount(status, true); }, WaitMs));
    const int statusShown = m_program->overlayCount(status, true);
    QVERIFY2(m_program->replug(), qPrintable(m_program->error()));
    QVERIFY2(shownOrFocused(status, false, statusShown + 1),
             qPrintable(QStringLiteral("the status window came and went; focused: ") + focusedElsewhere().join(QLatin1String(", "))));
    QCOMPARE(focusedElsewhere(), QStringList());

    // Scanning: no tag in the field until the user has typed a key while the bar is shown.
    QVERIFY(simulator.command(QStringLiteral("tag remove ") + TagA));
    auto restoreTag = qScopeGuard([&] { simulator.command(QStringLiteral("tag add ") + TagA); });
    const QString bar = QStringLiteral("Zelmont - TalvixApp");
    const int barShown = m_program->overlayCount(bar, true);
    // The user's keyboard, made when it is used, as in the cases above.
    VirtualKeyboard keyboard(m_sway.socketPath(), "us");
    QVERIFY(keyboard.isValid());
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyShift));
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyI, {QStringLiteral("Mod4")}));
    QVERIFY2(shownOrFocused(bar, true, barShown + 1),
             qPrintable(QStringLiteral("the bar is shown; focused: ") + focusedElsewhere().join(QLatin1String(", "))));
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyA));
    QCOMPARE(editor.waitForText(QStringLiteral("a"), WaitMs), QStringLiteral("a"));
    QCOMPARE(focusedElsewhere(), QStringList());

    // The result: pasted after the key, and the focus is where it was.
    restoreTag.dismiss();
    QVERIFY(simulator.command(QStringLiteral("tag add ") + TagA));
    QCOMPARE(editor.waitForText(QStringLiteral("a") + Framed, WaitMs), QStringLiteral("a") + Framed);
    QCOMPARE(focusedElsewhere(), QStringList());
    QVERIFY(m_sway.waitForFocus(title));
}

void tst_TalvixAppOnSway::recentScansGiveTheFocusBack()
{
    const QString title = QStringLiteral("recent scans target");
    const QString recent = QStringLiteral("Recent scans");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    // On Wayland the window takes the keyboard as it opens.
    const ProgramWithReader::Run opened = m_program->run({QStringLiteral("--history-window")}, WaitMs);
    QCOMPARE(opened.exitCode, 0);
    QVERIFY2(m_sway.waitForFocus(recent), "the recent scans window has the focus");

    // The compositor's binding scans: the window goes, sway hands the focus back to the editor,
    // and the ID arrives there, not in our window.
    const ProgramWithReader::Run scanned = m_program->run({QStringLiteral("--scan")}, WaitMs);
    QCOMPARE(scanned.exitCode, 0);
    QCOMPARE(editor.waitForText(Framed, WaitMs), Framed);
    QVERIFY(m_sway.waitForFocus(title));
    QVERIFY(!m_sway.hasWindow(recent));
}

void tst_TalvixAppOnSway::presenceFromTheCommandLine()
{
    // Presence mode as a binding of the user's would switch it: each tag entering goes out once.
    const QString title = QStringLiteral("presence target");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    SimulatorProcess& simulator = m_program->simulator();
    const auto removeB = qScopeGuard([&] { simulator.command(QStringLiteral("tag remove ") + TagB); });

    const ProgramWithReader::Run on = m_program->run({QStringLiteral("--presence"), QStringLiteral("on")}, WaitMs);
    QVERIFY2(on.exitCode == 0, qPrintable(on.error));
    QCOMPARE(editor.waitForText(Framed, WaitMs), Framed);
    QVERIFY(simulator.command(QStringLiteral("tag add ") + TagB));
    const QString both = Framed + ProgramWithReader::framed(QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C"));
    QCOMPARE(editor.waitForText(both, WaitMs), both);

    const ProgramWithReader::Run off = m_program->run({QStringLiteral("--presence"), QStringLiteral("off")}, WaitMs);
    QVERIFY2(off.exitCode == 0, qPrintable(off.error));
    QVERIFY2(DesktopSession::waitUntil([&] { return m_program->output().contains(QStringLiteral("| - Presence mode off")); }, WaitMs),
             "presence mode has ended");
    // A, in the field all the while, went out once.
    QCOMPARE(editor.text(), both);
}

void tst_TalvixAppOnSway::presenceOffWhenFocusMoves()
{
    const QString title = QStringLiteral("presence first window");
    const QString other = QStringLiteral("presence second window");
    const QString switchedOff = QStringLiteral("Presence mode switched itself off: the focus moved to another window.");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    SimulatorProcess& simulator = m_program->simulator();
    const auto restore = qScopeGuard([&] {
        m_program->run({QStringLiteral("--presence"), QStringLiteral("off")}, WaitMs);
        simulator.command(QStringLiteral("tag remove ") + TagB);
    });
    const qsizetype offBefore = m_program->output().count(QStringLiteral("| - Presence mode off"));

    const ProgramWithReader::Run on = m_program->run({QStringLiteral("--presence"), QStringLiteral("on")}, WaitMs);
    QVERIFY2(on.exitCode == 0, qPrintable(on.error));
    QCOMPARE(editor.waitForText(Framed, WaitMs), Framed);

    // The user turns to another window (of the same program): the next tag must not follow.
    WaylandEditorTarget second;
    QVERIFY2(second.start(m_sway, other), "the second editor has the focus");
    QVERIFY(simulator.command(QStringLiteral("tag add ") + TagB));
    QVERIFY2(DesktopSession::waitUntil([&] {
                 return m_program->output().count(QStringLiteral("| - Presence mode off")) > offBefore;
             }, WaitMs),
             "presence mode has switched itself off");
    QVERIFY2(DesktopSession::waitUntil([&] { return notified(switchedOff) > 0; }, WaitMs), "the user is told why");
    QCOMPARE(second.text(), QString());
    QCOMPARE(editor.text(), Framed);
}

void tst_TalvixAppOnSway::scansAfterStart_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QString>("mode");
    QTest::newRow("Qt editor, paste") << Target::QtEditor << QStringLiteral("Paste");
    QTest::newRow("Qt editor, type") << Target::QtEditor << QStringLiteral("Type");
    QTest::newRow("Chromium, paste") << Target::Chromium << QStringLiteral("Paste");
    QTest::newRow("Chromium, type") << Target::Chromium << QStringLiteral("Type");
}

void tst_TalvixAppOnSway::scansAfterStart()
{
    QFETCH(Target, target);
    QFETCH(QString, mode);

    // As a user meets it after logging in: the target has the focus before the program starts,
    // then three scans in a row, the first one the program's first output, each checked exactly.
    m_program->stop();
    const QString title = QStringLiteral("scans after start, ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandBrowserTarget browser;
    if (target == Target::Chromium)
        QVERIFY2(browser.start(m_sway, title), "Chromium shows the page and has the focus");
    else
        QVERIFY2(editor.start(m_sway, title), "the editor has the focus");
    const auto text = [&](const QString& expected) {
        return target == Target::Chromium ? browser.waitForText(expected, WaitMs) : editor.waitForText(expected, WaitMs);
    };

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_program = std::make_unique<ProgramWithReader>(environment);
    QVERIFY2(m_program->start(TagA, mode), qPrintable(m_program->error()));

    QString expected;
    for (int scan = 1; scan <= 3; ++scan) {
        const ProgramWithReader::Run run = m_program->run({QStringLiteral("--scan")}, WaitMs);
        expected += Framed;
        QCOMPARE(text(expected), expected);
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("scan %1: %2").arg(scan).arg(run.error)));
        QCOMPARE(run.output, TagAText + QLatin1Char('\n'));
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
    tst_TalvixAppOnSway test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TalvixAppOnSway.moc"
