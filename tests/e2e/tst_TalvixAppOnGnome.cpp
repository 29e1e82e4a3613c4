// TalvixApp on GNOME as a user meets it: the real program on a headless GNOME shell whose settings
// hold the custom shortcut the program writes for Meta+I (`talvixapp --scan`, run by the settings
// daemon's media keys plugin), the reader simulator as a virtual USB serial port, the user's keyboard
// a remote desktop session of the test's own, and native Wayland targets in their own processes.
// One shell, bus and program serve every case.
#include "DesktopSession.h"
#include "GnomeShellDesktop.h"
#include "GnomeShortcut.h"
#include "Gtk4EntryTarget.h"
#include "NotificationMonitor.h"
#include "PrivateSessionBus.h"
#include "ProgramWithReader.h"
#include "RemoteDesktopKeyboard.h"
#include "SwayDesktop.h"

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
const QString Framed = ProgramWithReader::framed(QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01"));
const QString English = QStringLiteral("[('xkb', 'us')]");

// Qt 6.4 takes keys straight; GTK 3 and 4 through the shell's input method.
enum class Target { QtEditor, Zenity, Gtk4 };

} // namespace

Q_DECLARE_METATYPE(Target)

class tst_TalvixAppOnGnome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void scanFromGnomeShortcut_data();
    void scanFromGnomeShortcut();
    void scansAfterStart_data();
    void scansAfterStart();

private:
    // The user's keyboard, made on first use.
    RemoteDesktopKeyboard& keyboard();
    // Gives the user's keyboard these layouts, first one active.
    bool setLayouts(const QString& sources);

    PrivateSessionBus m_bus;
    GnomeShellDesktop m_shell;
    NotificationMonitor m_notifications;
    std::unique_ptr<RemoteDesktopKeyboard> m_keyboard;
    std::unique_ptr<ProgramWithReader> m_program;
};

void tst_TalvixAppOnGnome::initTestCase()
{
    QVERIFY2(m_bus.start(), "dbus-daemon starts");
    QVERIFY2(m_notifications.start(m_bus.address()), "dbus-monitor watches the bus");
    m_shell.setSessionBus(m_bus.address());
    m_shell.addSetting(QStringLiteral("org.gnome.desktop.input-sources"), QStringLiteral("sources"), English);
    QVERIFY2(m_shell.startSettings(), "the settings database starts");

    // Everything started from here on belongs to this GNOME session, the test's own settings too.
    const QProcessEnvironment client = m_shell.clientEnvironment();
    for (const QString& name : client.keys())
        qputenv(name.toLocal8Bit(), client.value(name).toLocal8Bit());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("GSETTINGS_BACKEND");

    // The shortcut as the settings dialog adds it, with the path of the program under test; the
    // settings daemon finds it at its start, as after a login.
    GnomeShortcut shortcut(GnomeShortcut::scanCommand(QStringLiteral(TALVIX_PROGRAM)));
    const GnomeShortcut::Result added = shortcut.add(QKeySequence(Qt::MetaModifier | Qt::Key_I));
    QVERIFY2(added.ok, qPrintable(added.reason));
    QCOMPARE(shortcut.installedAccelerator(), QStringLiteral("<Super>i"));

    QVERIFY2(m_shell.start(), qPrintable(m_shell.failure()));
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    // GTK's text fields take keys through it, as on every GNOME desktop.
    QVERIFY2(m_shell.waitForInputMethod(), "the shell starts IBus");

    QVERIFY2(keyboard().isValid(), "mutter gives the test a remote desktop session");

    QProcessEnvironment program = QProcessEnvironment::systemEnvironment();
    program.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_program = std::make_unique<ProgramWithReader>(program);
    QVERIFY2(m_program->start(TagA), qPrintable(m_program->error()));
    QVERIFY2(m_program->output().contains(QStringLiteral("Desktop backend: gnome")), qPrintable(m_program->output()));
    // No status window on GNOME: mutter gives every new window the focus, and the messages tell
    // the same.
    QVERIFY2(!m_shell.windowTitles().contains(QStringLiteral("TalvixApp")), "no status window");
}

void tst_TalvixAppOnGnome::cleanupTestCase()
{
    if (m_program)
        m_program->stop();
    m_keyboard.reset();
    m_shell.stop();
    if (!m_program)
        return;
    // Wayland windows have no opacity and no stacking of the program's own: the fades and the
    // progress bar must not leave a warning per step in the user's journal.
    const QString output = m_program->output();
    for (const char* warning : {"window opacity", "support raise"})
        QVERIFY2(!output.contains(QLatin1String(warning)), qPrintable(output));
}

void tst_TalvixAppOnGnome::cleanup()
{
    if (QTest::currentTestFailed() && m_program)
        qWarning().noquote() << "talvixapp wrote:\n" << m_program->output();
}

RemoteDesktopKeyboard& tst_TalvixAppOnGnome::keyboard()
{
    if (!m_keyboard) {
        m_keyboard = std::make_unique<RemoteDesktopKeyboard>(m_shell.bus());
        // The first key of a new virtual keyboard gets lost.
        m_keyboard->tap(RemoteDesktopKeyboard::KeyLeftShift);
    }
    return *m_keyboard;
}

bool tst_TalvixAppOnGnome::setLayouts(const QString& sources)
{
    return m_shell.gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"),
                              QStringLiteral("sources"), sources})
        && m_shell.gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.desktop.input-sources"),
                              QStringLiteral("mru-sources"), sources});
}

void tst_TalvixAppOnGnome::scanFromGnomeShortcut_data()
{
    QTest::addColumn<Target>("target");
    // The user's layouts, as GNOME's settings hold them, and what the I key types under the first.
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QStringList>("tags");
    // What the target holds after the scan; with no clear tag, the message the user sees instead.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message");

    const QString i = QStringLiteral("i");
    QTest::newRow("Qt editor") << Target::QtEditor << English << i << QStringList{TagA} << Framed << QString();
    QTest::newRow("zenity") << Target::Zenity << English << i << QStringList{TagA} << Framed << QString();
    QTest::newRow("GTK 4") << Target::Gtk4 << English << i << QStringList{TagA} << Framed << QString();
    QTest::newRow("Russian first layout") << Target::QtEditor << QStringLiteral("[('xkb', 'ru'), ('xkb', 'us')]")
                                          << QStringLiteral("ш") << QStringList{TagA} << Framed << QString();
    QTest::newRow("two tags") << Target::QtEditor << English << i << QStringList{TagA, TagB} << QString()
                              << QStringLiteral("Detected at least two tags. No clear search possible.");
}

void tst_TalvixAppOnGnome::scanFromGnomeShortcut()
{
    QFETCH(Target, target);
    QFETCH(QString, layouts);
    QFETCH(QString, letter);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    QFETCH(QString, message);

    QVERIFY(setLayouts(layouts));
    const auto restoreLayouts = qScopeGuard([this] { setLayouts(English); });
    for (const QString& tag : tags) {
        if (tag != TagA)
            QVERIFY(m_program->simulator().command(QStringLiteral("tag add ") + tag));
    }
    const auto removeTags = qScopeGuard([&] {
        for (const QString& tag : tags) {
            if (tag != TagA)
                m_program->simulator().command(QStringLiteral("tag remove ") + tag);
        }
    });

    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    Gtk4EntryTarget gtk4;
    QString before;
    if (target == Target::Zenity) {
        QVERIFY2(entry.start(m_shell.clientEnvironment(), title), "zenity starts");
    } else if (target == Target::Gtk4) {
        QVERIFY2(gtk4.start(m_shell.clientEnvironment(), title), "the GTK 4 entry starts");
    } else {
        QVERIFY2(editor.start(m_shell.clientEnvironment(), title), "the editor starts");
    }
    QVERIFY2(m_shell.waitForFocus(title), qPrintable(QStringLiteral("%1 has the keyboard").arg(title)));
    if (target == Target::QtEditor) {
        // The layout the user types with is the one the desktop's settings name first.
        QVERIFY(keyboard().tap(RemoteDesktopKeyboard::KeyI));
        before = editor.waitForText(letter, WaitMs);
        QCOMPARE(before, letter);
    }

    QVERIFY(keyboard().tap(RemoteDesktopKeyboard::KeyI, {RemoteDesktopKeyboard::KeyLeftMeta}));

    if (target == Target::Zenity) {
        QCOMPARE(QString::fromUtf8(entry.waitForOutput(WaitMs)), expected);
    } else if (target == Target::Gtk4) {
        QCOMPARE(QString::fromUtf8(gtk4.waitForOutput(WaitMs)), expected);
    } else if (message.isEmpty()) {
        QCOMPARE(editor.waitForText(before + expected, WaitMs), before + expected);
    } else {
        // The message reaches the user through the shell's notifications; nothing is pasted.
        QVERIFY2(DesktopSession::waitUntil([&] { return m_notifications.accepted().contains(message); }, WaitMs),
                 "the shell accepted the notification");
        QVERIFY2(DesktopSession::waitUntil([&] { return m_program->output().contains(message); }, WaitMs), "the message is in the trace");
        QCOMPARE(editor.text(), before);
    }
}

void tst_TalvixAppOnGnome::scansAfterStart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("paste") << QStringLiteral("Paste");
    QTest::newRow("type") << QStringLiteral("Type");
}

void tst_TalvixAppOnGnome::scansAfterStart()
{
    QFETCH(QString, mode);

    // The user works in the editor when the program starts and connects (GNOME shows no status
    // window), and the first scan after it is the program's first output. No other keyboard than the
    // program's (the test's and the last program's sessions end), as on a desktop used remotely.
    m_program->stop();
    m_keyboard.reset();
    const QString title = QStringLiteral("scans after start, ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    QVERIFY2(editor.start(m_shell.clientEnvironment(), title), "the editor starts");
    QVERIFY2(m_shell.waitForFocus(title), "the editor has the focus");
    QString text;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_program = std::make_unique<ProgramWithReader>(environment);
    QVERIFY2(m_program->start(TagA, mode), qPrintable(m_program->error()));

    for (int scan = 1; scan <= 3; ++scan) {
        const ProgramWithReader::Run run = m_program->run({QStringLiteral("--scan")}, WaitMs);
        text += Framed;
        QCOMPARE(editor.waitForText(text, WaitMs), text);
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("scan %1: %2").arg(scan).arg(run.error)));
    }
}

int main(int argc, char* argv[])
{
    // The test's own windows are none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_TalvixAppOnGnome test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TalvixAppOnGnome.moc"
