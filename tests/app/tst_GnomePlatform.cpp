// The GNOME backend against a real mutter, headless, on a session bus of the test's own, with the
// test editor as a native Wayland client in its own process; for a keyboard layout, against a
// headless gnome-shell, whose settings hold the layouts.

#include "AppSettings.h"
#include "GnomeShellDesktop.h"
#include "Gtk4EntryTarget.h"
#include "KeyboardPublisher.h"
#include "MutterDesktop.h"
#include "PrivateSessionBus.h"
#include "RemoteDesktopKeyboard.h"
#include "SwayDesktop.h"
#include "platform/wayland/GnomePlatform.h"

#include <QGuiApplication>
#include <QtTest>

class tst_GnomePlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void textReachesTarget_data();
    void textReachesTarget();
    void enterClosesGtkDialog();
    void outputsOfNewSession_data();
    void outputsOfNewSession();
    void firstOutputOnNewDesktop_data();
    void firstOutputOnNewDesktop();
    void failures();
    void noService();
    void outputUnderRussianFirstLayout_data();
    void outputUnderRussianFirstLayout();

private:
    // Starts the editor and waits until its window has the keyboard: a probe key typed until it
    // arrives. Returns the editor's text then.
    QString startEditor(WaylandEditorTarget& editor, const QString& title);

    MutterCompositor m_mutter;
    GnomePlatform* m_platform = nullptr;
    // Layouts are the shell's: a whole GNOME shell for the case that needs one.
    PrivateSessionBus m_shellBus;
    GnomeShellDesktop m_shell;
};

void tst_GnomePlatform::initTestCase()
{
    QVERIFY2(m_mutter.start(), "mutter starts headless");
    m_platform = new GnomePlatform(m_mutter.bus(), m_mutter.socketPath(), this);
    QVERIFY2(m_platform->isAvailable(), qPrintable(m_platform->unavailableReason()));
    QCOMPARE(m_platform->backendName(), QStringLiteral("gnome"));
}

void tst_GnomePlatform::cleanupTestCase()
{
    delete m_platform;
    m_mutter.stop();
    m_shell.stop();
}

QString tst_GnomePlatform::startEditor(WaylandEditorTarget& editor, const QString& title)
{
    if (!editor.start(m_mutter.clientEnvironment(), title))
        return QString();
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (!m_platform->typeText(QStringLiteral("="), 0).isOk())
            return QString();
        const QString text = editor.waitForText(QStringLiteral("="), 300);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

void tst_GnomePlatform::textReachesTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("E2-80-11-60-60-00-02-05");
    const QString framed = QStringLiteral("\nID:E2-80-11;\n");
    QTest::newRow("ID") << id << id;
    QTest::newRow("prefix, suffix and line breaks") << framed << framed;
    QTest::newRow("two line breaks give one Enter") << QStringLiteral("AB\n\nCD") << QStringLiteral("AB\nCD");
}

void tst_GnomePlatform::textReachesTarget()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    WaylandEditorTarget editor;
    const QString before = startEditor(editor, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!before.isEmpty(), "the editor takes keys");
    KeyboardPublisher publisher(m_platform);
    QVERIFY(publisher.publish(text));
    QCOMPARE(editor.waitForText(before + expected), before + expected);
}

void tst_GnomePlatform::enterClosesGtkDialog()
{
    // mutter tells nobody which window has the keyboard: the editor takes probe keys until zenity,
    // started over it, has the keyboard.
    WaylandEditorTarget editor;
    QString before = startEditor(editor, QStringLiteral("under the dialog"));
    QVERIFY2(!before.isEmpty(), "the editor takes keys");
    WaylandEntryTarget entry;
    QVERIFY(entry.start(m_mutter.clientEnvironment(), QStringLiteral("GTK entry")));
    const QDeadlineTimer deadline(20000);
    bool moved = false;
    while (!moved && !deadline.hasExpired()) {
        QVERIFY(m_platform->typeText(QStringLiteral("="), 0).isOk());
        QString now = editor.waitForText(before + QLatin1Char('='), 300);
        // Under load a key can reach the editor late; only a key that stays away means zenity has it.
        if (now == before)
            now = editor.waitForText(before + QLatin1Char('='), 2000);
        moved = now == before;
        before = now;
    }
    QVERIFY2(moved, "zenity takes the keyboard");

    // The Enter after the text closes the dialog; it must not overtake the pasted text.
    KeyboardPublisher publisher(m_platform);
    QVERIFY(publisher.publish(QStringLiteral("ID:E2-80-11;\n")));
    // The probe key that went to the dialog comes first, unless it came while no window had the keyboard.
    const QString output = QString::fromUtf8(entry.waitForOutput(15000));
    QVERIFY2(output == QStringLiteral("=ID:E2-80-11;\n") || output == QStringLiteral("ID:E2-80-11;\n"),
             qPrintable(QStringLiteral("dialog: '%1', editor: '%2'").arg(output, editor.text())));
}

void tst_GnomePlatform::outputsOfNewSession_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("paste") << false;
    QTest::newRow("type") << true;
}

void tst_GnomePlatform::outputsOfNewSession()
{
    QFETCH(bool, typed);

    // The editor has the keyboard (the probe keys of another session show it) before the program's
    // session begins, as when the program starts on a desktop in use.
    WaylandEditorTarget editor;
    QString text = startEditor(editor, QStringLiteral("new session ") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!text.isEmpty(), "the editor takes keys");
    GnomePlatform platform(m_mutter.bus(), m_mutter.socketPath());
    QVERIFY2(platform.isAvailable(), qPrintable(platform.unavailableReason()));
    KeyboardPublisher publisher(&platform);
    AppSettings settings;
    settings.outputMode = typed ? AppSettings::OutputMode::Type : AppSettings::OutputMode::Paste;
    publisher.configure(settings);
    // The first output of the session and the ones after it, each exactly.
    for (const QString& id : {QStringLiteral("30-08-33-B2"), QStringLiteral("E2-80-11"), QStringLiteral("30-08-33-B2")}) {
        const QString line = QStringLiteral("ID:") + id + QStringLiteral(";\n");
        QVERIFY(publisher.publish(line));
        text += line;
        QCOMPARE(editor.waitForText(text), text);
    }
}

void tst_GnomePlatform::firstOutputOnNewDesktop_data()
{
    outputsOfNewSession_data();
}

void tst_GnomePlatform::firstOutputOnNewDesktop()
{
    QFETCH(bool, typed);

    // A desktop with no keyboard until the program's session, the editor focused, as one used
    // remotely.
    MutterCompositor mutter;
    QVERIFY2(mutter.start(), "mutter starts headless");
    WaylandEditorTarget editor;
    QProcessEnvironment environment = mutter.clientEnvironment();
    // What the compositor tells it, to see when it has the keyboard.
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QVERIFY(editor.start(environment, QStringLiteral("first output")));
    GnomePlatform platform(mutter.bus(), mutter.socketPath());
    QVERIFY2(platform.isAvailable(), qPrintable(platform.unavailableReason()));
    // The editor is told of a keyboard and given its focus once the program's session is there.
    QByteArray told;
    const QRegularExpression entered(QStringLiteral("wl_keyboard@\\d+\\.enter\\("));
    const QDeadlineTimer deadline(20000);
    editor.process().setReadChannel(QProcess::StandardError);
    while (!QString::fromUtf8(told).contains(entered) && !deadline.hasExpired()) {
        editor.process().waitForReadyRead(100);
        told += editor.process().readAllStandardError();
    }
    QVERIFY2(QString::fromUtf8(told).contains(entered), "the editor has the keyboard");
    KeyboardPublisher publisher(&platform);
    AppSettings settings;
    settings.outputMode = typed ? AppSettings::OutputMode::Type : AppSettings::OutputMode::Paste;
    publisher.configure(settings);
    const QString text = QStringLiteral("ID:30-08-33-B2;\n");
    QVERIFY(publisher.publish(text));
    QCOMPARE(editor.waitForText(text), text);
}

void tst_GnomePlatform::failures()
{
    // No window: nobody asks for the clipboard.
    const PlatformResult unfetched = m_platform->pasteText(QStringLiteral("X"), 300);
    QCOMPARE(unfetched.status, PlatformResult::Status::Failed);
    QCOMPARE(unfetched.reason, QStringLiteral("No program fetched the clipboard within 300 ms"));
    // The desktop owns the keys: a custom shortcut runs the scan, nothing is refused here.
    QVERIFY(m_platform->grabKey(Qt::Key_I, Qt::MetaModifier).isOk());
}

void tst_GnomePlatform::noService()
{
    // A bus without mutter on it.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readAllStandardOutput()).trimmed();
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("empty-bus"));
        GnomePlatform platform(bus);
        QVERIFY(!platform.isAvailable());
        QVERIFY2(platform.unavailableReason().startsWith(QStringLiteral("GNOME's remote desktop service refused")),
                 qPrintable(platform.unavailableReason()));
        const PlatformResult result = platform.pasteText(QStringLiteral("X"), 100);
        QCOMPARE(result.status, PlatformResult::Status::Failed);
        QCOMPARE(result.reason, platform.unavailableReason());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("empty-bus"));
    daemon.terminate();
    daemon.waitForFinished();
}

void tst_GnomePlatform::outputUnderRussianFirstLayout_data()
{
    QTest::addColumn<bool>("typed");
    // Qt 6.4 takes keys straight, GTK 3 (zenity) and GTK 4 through the shell's input method.
    QTest::addColumn<QString>("toolkit");
    for (const char* toolkit : {"Qt", "GTK 3", "GTK 4"}) {
        QTest::addRow("paste, %s", toolkit) << false << QString::fromLatin1(toolkit);
        // The letters have no key in the active layout: they are pasted, the rest typed.
        QTest::addRow("type, %s", toolkit) << true << QString::fromLatin1(toolkit);
    }
}

void tst_GnomePlatform::outputUnderRussianFirstLayout()
{
    QFETCH(bool, typed);
    QFETCH(QString, toolkit);

    if (m_shellBus.address().isEmpty()) {
        QVERIFY2(m_shellBus.start(), "dbus-daemon starts");
        m_shell.setSessionBus(m_shellBus.address());
        m_shell.addSetting(QStringLiteral("org.gnome.desktop.input-sources"), QStringLiteral("sources"),
                           QStringLiteral("[('xkb', 'ru'), ('xkb', 'us')]"));
        QVERIFY2(m_shell.start(), qPrintable(m_shell.failure()));
    }
    QVERIFY2(m_shell.waitForInputMethod(), "the shell starts IBus");
    GnomePlatform platform(m_shell.bus(), m_shell.socketPath());
    QVERIFY2(platform.isAvailable(), qPrintable(platform.unavailableReason()));

    const QString title = QStringLiteral("Russian, ") + QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    Gtk4EntryTarget gtk4;
    if (toolkit == QLatin1String("GTK 3"))
        QVERIFY(entry.start(m_shell.clientEnvironment(), title));
    else if (toolkit == QLatin1String("GTK 4"))
        QVERIFY(gtk4.start(m_shell.clientEnvironment(), title));
    else
        QVERIFY(editor.start(m_shell.clientEnvironment(), title));
    QVERIFY2(m_shell.waitForFocus(title), "the target has the keyboard");
    // The user's key shows the layout is in force; a new virtual keyboard loses its first key.
    RemoteDesktopKeyboard keyboard(m_shell.bus());
    QVERIFY(keyboard.isValid());
    QVERIFY(keyboard.tap(RemoteDesktopKeyboard::KeyLeftShift));
    QVERIFY(keyboard.tap(RemoteDesktopKeyboard::KeyI));
    const QString before = QStringLiteral("ш");
    if (toolkit == QLatin1String("Qt"))
        QCOMPARE(editor.waitForText(before), before);

    // Ctrl+V as key codes is still Ctrl+V to the target; the text has its Latin letters either
    // way, and the Enter after it (which ends the GTK entries) comes after all of it.
    KeyboardPublisher publisher(&platform);
    AppSettings settings;
    settings.outputMode = typed ? AppSettings::OutputMode::Type : AppSettings::OutputMode::Paste;
    publisher.configure(settings);
    const QString text = QStringLiteral("ID:E2-80-11;\n");
    QVERIFY(publisher.publish(text));
    if (toolkit == QLatin1String("GTK 3"))
        QCOMPARE(QString::fromUtf8(entry.waitForOutput(15000)), before + text);
    else if (toolkit == QLatin1String("GTK 4"))
        QCOMPARE(QString::fromUtf8(gtk4.waitForOutput(15000)), before + text);
    else
        QCOMPARE(editor.waitForText(before + text), before + text);
}

int main(int argc, char* argv[])
{
    // The test's own windows are none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_GnomePlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GnomePlatform.moc"
