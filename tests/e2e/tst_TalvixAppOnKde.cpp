// TalvixApp on KDE Plasma as a user meets it: the real program, installed with its own desktop
// file, in a headless kwin_wayland with the desktop portal, the reader simulator as a virtual USB
// serial port, and native Wayland targets in their own processes. The scan starts from the
// portal's global shortcut, as the user's key fires it, or from `talvixapp --scan`. kwin knows two
// layouts, Russian first and US; each row makes one of them the active one and shows it with a
// key of the user's before the scan. One kwin, bus and program serve every case.
#include "DesktopSession.h"
#include "KwinDesktop.h"
#include "KwinUserKeyboard.h"
#include "NotificationService.h"
#include "PrivateXServer.h"
#include "ProgramWithReader.h"
#include "platform/wayland/PortalGlobalShortcut.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int WaitMs = 30000;
constexpr uint RussianLayout = 0;
constexpr uint UsLayout = 1;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagB = QStringLiteral("E2801160600002054C1A2B3C");
const QString Framed = ProgramWithReader::framed(QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01"));
const QString TwoTags = QStringLiteral("Detected at least two tags. No clear search possible.");

enum class Trigger { PortalShortcut, ScanOption };

} // namespace

Q_DECLARE_METATYPE(Trigger)

class tst_TalvixAppOnKde : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void scan_data();
    void scan();
    void keysHeldThroughScan_data();
    void keysHeldThroughScan();
    void scansRightAfterStart_data();
    void scansRightAfterStart();
    void targetKeepsFocus();
    void presenceOffWhenFocusMoves();

private:
    int notifications(const QString& message);

    KwinCompositor m_kwin;
    // dunst's own display: as a client of kwin, dunst 1.9 crashes (a null buffer) when it draws
    // again before kwin has released both of its buffers, which a busy machine makes likely.
    PrivateXServer m_notificationDisplay;
    NotificationService m_notifications;
    std::unique_ptr<ProgramWithReader> m_program;
};

void tst_TalvixAppOnKde::initTestCase()
{
    // The program as its package installs it; this test's own keys are the user's.
    QVERIFY(m_kwin.installApplication(QStringLiteral(TALVIX_DESKTOP_FILE), QStringLiteral(TALVIX_PROGRAM)));
    QVERIFY2(m_kwin.start(QStringLiteral("ru,us"), QCoreApplication::applicationFilePath()), "kwin starts headless");
    QVERIFY2(m_kwin.startPortal(), "the desktop portal starts");

    // Everything started from here on is a client of this kwin, as in a Plasma session.
    const QProcessEnvironment client = m_kwin.clientEnvironment();
    for (const QString& name : client.keys())
        qputenv(name.toLocal8Bit().constData(), client.value(name).toLocal8Bit());
    qunsetenv("DISPLAY");
    QVERIFY2(m_notificationDisplay.launch(), "Xvfb starts for dunst");
    QProcessEnvironment dunst = client;
    dunst.remove(QStringLiteral("WAYLAND_DISPLAY"));
    dunst.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_notificationDisplay.display()));
    QVERIFY2(m_notifications.start(m_kwin.bus(), dunst), "dunst takes the notifications");

    // The program on kwin as a user's runs there, not on this test's offscreen platform: its
    // windows would otherwise never reach the compositor.
    QProcessEnvironment program = client;
    program.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_program = std::make_unique<ProgramWithReader>(program);
    QVERIFY2(m_program->start(TagA), qPrintable(m_program->error()));
    QVERIFY2(m_program->output().contains(QStringLiteral("Desktop backend: kde")), qPrintable(m_program->output()));
    // The hot-key as the program asked the portal for it, now a key of kwin's shortcut service.
    QVERIFY2(DesktopSession::waitUntil(
                 [this] {
                     return m_kwin.shortcutKeys(PortalGlobalShortcut::sessionToken, PortalGlobalShortcut::shortcutId)
                         == QList<QKeySequence>{QKeySequence(QStringLiteral("Meta+I"))};
                 },
                 WaitMs),
             qPrintable(QStringLiteral("the program binds Meta+I through the portal; talvixapp wrote:\n")
                        + m_program->output()));
}

void tst_TalvixAppOnKde::cleanupTestCase()
{
    if (!m_program)
        return;
    m_program->stop();
    m_kwin.stop();
    // As on every Wayland desktop: no warning per step of a fade or of the progress bar.
    const QString output = m_program->output();
    for (const char* warning : {"window opacity", "support raise"})
        QVERIFY2(!output.contains(QLatin1String(warning)), qPrintable(output));
}

void tst_TalvixAppOnKde::cleanup()
{
    if (QTest::currentTestFailed() && m_program)
        qWarning().noquote() << "talvixapp wrote:\n" << m_program->output();
}

// How many notifications with this text have ended so far.
int tst_TalvixAppOnKde::notifications(const QString& message)
{
    // dunst keeps in its history only what has gone; a slow run (under the sanitizers) saw the
    // warning still shown after 30 s. Closed as a click would, it is counted at once.
    m_notifications.closeAll();
    const QList<QVariantMap> history = m_notifications.history();
    return int(std::count_if(history.cbegin(), history.cend(), [&](const QVariantMap& entry) {
        return entry.value(QStringLiteral("body")).toString() == message;
    }));
}

void tst_TalvixAppOnKde::scan_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<uint>("layout");
    QTest::addColumn<QStringList>("tags");
    // What the target holds afterwards; with no clear tag, the message the user sees instead.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message");

    const QStringList one{TagA};
    QTest::newRow("shortcut, Qt editor") << Trigger::PortalShortcut << false << UsLayout << one << Framed << QString();
    QTest::newRow("shortcut, zenity") << Trigger::PortalShortcut << true << UsLayout << one << Framed << QString();
    QTest::newRow("--scan, Qt editor") << Trigger::ScanOption << false << UsLayout << one << Framed << QString();
    QTest::newRow("--scan, zenity") << Trigger::ScanOption << true << UsLayout << one << Framed << QString();
    QTest::newRow("shortcut, Russian first layout") << Trigger::PortalShortcut << false << RussianLayout << one
                                                    << Framed << QString();
    QTest::newRow("shortcut, two tags") << Trigger::PortalShortcut << false << UsLayout << QStringList{TagA, TagB}
                                        << QString() << TwoTags;
    QTest::newRow("--scan, two tags") << Trigger::ScanOption << false << UsLayout << QStringList{TagA, TagB}
                                      << QString() << TwoTags;
}

void tst_TalvixAppOnKde::scan()
{
    QFETCH(Trigger, trigger);
    QFETCH(bool, gtk);
    QFETCH(uint, layout);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    QFETCH(QString, message);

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
    // The user's key before the scan shows which layout is active.
    const QString before = layout == RussianLayout ? QStringLiteral("ф") : QStringLiteral("a");
    WaylandEditorTarget editor;
    KwinEntryTarget entry;
    startTargetAndPressA(m_kwin, layout, gtk, before, editor, entry);
    if (QTest::currentTestFailed())
        return;

    const int notifiedBefore = message.isEmpty() ? 0 : notifications(message);
    const int tracedBefore = message.isEmpty() ? 0 : int(m_program->output().count(message));
    if (trigger == Trigger::PortalShortcut) {
        QVERIFY(m_kwin.invokeShortcut(PortalGlobalShortcut::sessionToken, PortalGlobalShortcut::shortcutId));
    } else {
        const ProgramWithReader::Run run = m_program->run({QStringLiteral("--scan")}, WaitMs);
        // Exit 0 once the ID is handed out; 1 with the reason otherwise.
        QCOMPARE(run.exitCode, message.isEmpty() ? 0 : 1);
        QVERIFY2(run.error.contains(message), qPrintable(run.error));
    }

    if (gtk) {
        QCOMPARE(QString::fromUtf8(entry.waitForOutput(WaitMs)), before + expected);
    } else if (message.isEmpty()) {
        QCOMPARE(editor.waitForText(before + expected, WaitMs), before + expected);
    } else {
        // The message reaches the user through the notification service; nothing is pasted.
        QVERIFY2(DesktopSession::waitUntil([&] { return notifications(message) > notifiedBefore; }, WaitMs),
                 "the notification service received the message");
        QVERIFY2(DesktopSession::waitUntil([&] { return m_program->output().count(message) > tracedBefore; }, WaitMs),
                 "the message is in the trace");
        QCOMPARE(editor.text(), before);
    }
}

void tst_TalvixAppOnKde::keysHeldThroughScan_data()
{
    // The keys of the hot-key the user still holds when the ID is pasted, besides Meta.
    QTest::addColumn<QList<quint32>>("held");

    QTest::newRow("Meta") << QList<quint32>{};
    QTest::newRow("Meta and I") << QList<quint32>{KEY_I};
}

void tst_TalvixAppOnKde::keysHeldThroughScan()
{
    QFETCH(QList<quint32>, held);

    QVERIFY(m_kwin.setLayout(UsLayout));
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_kwin.clientEnvironment(), title), "the editor starts");
    QVERIFY2(m_kwin.waitForFocus(title), "the editor has the focus");

    // The user's Meta+I, through kwin's shortcut handling as from the keyboard; kwin has one
    // keyboard state for all devices, so the user's keys held are held for the program's too.
    const auto ended = [this, published = m_program->output().count(QStringLiteral("Trying to publish string"))] {
        const QString output = m_program->output();
        const qsizetype at = output.lastIndexOf(QStringLiteral("Trying to publish string"));
        return output.count(QStringLiteral("Trying to publish string")) > published
            && (output.indexOf(QStringLiteral("Success"), at) > 0
                || output.indexOf(QStringLiteral("Could not publish string"), at) > 0);
    };
    KwinUserKeyboard user(m_kwin.socketPath());
    QVERIFY(user.isValid());
    QVERIFY(user.key(KEY_LEFTMETA, true));
    QVERIFY(user.key(KEY_I, true));
    if (!held.contains(KEY_I))
        QVERIFY(user.key(KEY_I, false));
    const bool publishEnded = DesktopSession::waitUntil(ended, WaitMs);
    if (held.contains(KEY_I))
        QVERIFY(user.key(KEY_I, false));
    QVERIFY(user.key(KEY_LEFTMETA, false));
    QVERIFY2(publishEnded, "the scan ran and its ID was handed out");
    QCOMPARE(editor.waitForText(Framed), Framed);

    // The keys are the user's again: a Meta of theirs pressed and released, then a letter.
    QVERIFY(user.tap(KEY_LEFTMETA));
    QVERIFY(user.pressA());
    QCOMPARE(editor.waitForText(Framed + QLatin1Char('a')), Framed + QLatin1Char('a'));
}

void tst_TalvixAppOnKde::scansRightAfterStart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("paste") << QStringLiteral("Paste");
    QTest::newRow("type") << QStringLiteral("Type");
}

void tst_TalvixAppOnKde::scansRightAfterStart()
{
    QFETCH(QString, mode);

    // As a user meets it after logging in: the editor has the focus before the program starts,
    // then three scans in a row, each checked exactly.
    QVERIFY(m_kwin.setLayout(UsLayout));
    const QString title = QStringLiteral("scans right after start, ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_kwin.clientEnvironment(), title), "the editor starts");
    QVERIFY2(m_kwin.waitForFocus(title), "the editor has the focus");
    m_program->stop();
    m_program = std::make_unique<ProgramWithReader>(m_kwin.clientEnvironment());
    QVERIFY2(m_program->start(TagA, mode), qPrintable(m_program->error()));
    QString expected;
    for (int scan = 1; scan <= 3; ++scan) {
        const ProgramWithReader::Run run = m_program->run({QStringLiteral("--scan")}, WaitMs);
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("scan %1: %2").arg(scan).arg(run.error)));
        expected += Framed;
        QCOMPARE(editor.waitForText(expected, WaitMs), expected);
    }
}

void tst_TalvixAppOnKde::presenceOffWhenFocusMoves()
{
    QVERIFY(m_kwin.setLayout(UsLayout));
    const QString title = QStringLiteral("presence first window");
    const QString other = QStringLiteral("presence second window");
    const QString switchedOff = QStringLiteral("Presence mode switched itself off: the focus moved to another window.");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_kwin.clientEnvironment(), title), "the editor starts");
    QVERIFY2(m_kwin.waitForFocus(title), "the editor has the focus");
    SimulatorProcess& simulator = m_program->simulator();
    const auto restore = qScopeGuard([&] {
        m_program->run({QStringLiteral("--presence"), QStringLiteral("off")}, WaitMs);
        simulator.command(QStringLiteral("tag remove ") + TagB);
    });
    const qsizetype offBefore = m_program->output().count(QStringLiteral("| - Presence mode off"));
    const int notifiedBefore = notifications(switchedOff);

    const ProgramWithReader::Run on = m_program->run({QStringLiteral("--presence"), QStringLiteral("on")}, WaitMs);
    QVERIFY2(on.exitCode == 0, qPrintable(on.error));
    QCOMPARE(editor.waitForText(Framed, WaitMs), Framed);

    // The user turns to another window (of the same program): the next tag must not follow.
    WaylandEditorTarget second;
    QVERIFY2(second.start(m_kwin.clientEnvironment(), other), "the second editor starts");
    QVERIFY2(m_kwin.waitForFocus(other), "the second editor has the focus");
    QVERIFY(simulator.command(QStringLiteral("tag add ") + TagB));
    QVERIFY2(DesktopSession::waitUntil([&] {
                 return m_program->output().count(QStringLiteral("| - Presence mode off")) > offBefore;
             }, WaitMs),
             "presence mode has switched itself off");
    QVERIFY2(DesktopSession::waitUntil([&] { return notifications(switchedOff) > notifiedBefore; }, WaitMs),
             "the user is told why");
    QCOMPARE(second.text(), QString());
    QCOMPARE(editor.text(), Framed);
}

void tst_TalvixAppOnKde::targetKeepsFocus()
{
    QVERIFY(m_kwin.setLayout(UsLayout));
    const QString title = QStringLiteral("focus target");
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_kwin.clientEnvironment(), title), "the editor starts");
    QVERIFY2(m_kwin.waitForFocus(title), "the editor has the focus");
    const qsizetype before = m_kwin.focusHistory().size();
    // The windows other than the target that got the focus since.
    const auto focusedSince = [&] {
        QStringList others = m_kwin.focusHistory().mid(before);
        others.removeAll(title);
        return others;
    };
    // Our notice has come (or gone) on the overlay (the trace says so), or the focus has moved.
    const auto shownOrFocused = [&](const QString& notice, bool shown, int count) {
        return DesktopSession::waitUntil(
            [&] {
                return m_program->overlayCount(notice, shown) >= count
                    || !focusedSince().isEmpty();
            },
            WaitMs);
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
             qPrintable(QStringLiteral("the status window came and went; focused: ") + focusedSince().join(QLatin1String(", "))));
    QCOMPARE(focusedSince(), QStringList());

    // Scanning: no tag in the field until the user has typed a key while the bar is shown.
    QVERIFY(simulator.command(QStringLiteral("tag remove ") + TagA));
    auto restoreTag = qScopeGuard([&] { simulator.command(QStringLiteral("tag add ") + TagA); });
    const QString bar = QStringLiteral("Zelmont - TalvixApp");
    const int barShown = m_program->overlayCount(bar, true);
    QVERIFY(m_kwin.invokeShortcut(PortalGlobalShortcut::sessionToken, PortalGlobalShortcut::shortcutId));
    QVERIFY2(shownOrFocused(bar, true, barShown + 1),
             qPrintable(QStringLiteral("the bar is shown; focused: ") + focusedSince().join(QLatin1String(", "))));
    KwinUserKeyboard user(m_kwin.socketPath());
    QVERIFY(user.isValid());
    QVERIFY(user.pressA());
    QCOMPARE(editor.waitForText(QStringLiteral("a"), WaitMs), QStringLiteral("a"));
    QCOMPARE(focusedSince(), QStringList());

    // The result: pasted after the key, and the focus is where it was.
    restoreTag.dismiss();
    QVERIFY(simulator.command(QStringLiteral("tag add ") + TagA));
    QCOMPARE(editor.waitForText(QStringLiteral("a") + Framed, WaitMs), QStringLiteral("a") + Framed);
    QCOMPARE(focusedSince(), QStringList());
    QVERIFY(m_kwin.waitForFocus(title));
}

int main(int argc, char* argv[])
{
    // The test's own windows are none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_TalvixAppOnKde test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TalvixAppOnKde.moc"
