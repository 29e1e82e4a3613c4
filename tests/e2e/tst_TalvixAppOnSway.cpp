// TalvixApp on a wlroots desktop as a user meets it: the real program in a headless sway whose
// configuration binds Mod4+i to `talvixapp --scan`, the reader simulator as a virtual USB serial
// port, the user's keyboard a virtual one, and native Wayland targets in their own processes. One
// sway, bus and program serve every case. sway refuses to run as root: run as root, this program
// drops to an unprivileged user before anything else.
#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "SimulatorProcess.h"
#include "SwayDesktop.h"
#include "VirtualKeyboard.h"
#include "platform/wayland/WlrootsPlatform.h"
#include "test_support/UnprivilegedUser.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int WaitMs = 30000;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
const QString TagB = QStringLiteral("E2801160600002054C1A2B3C");
// Enter after the text closes zenity's dialog, which then prints its line.
const QString Framed = QStringLiteral("ID:") + TagAText + QStringLiteral(";\n");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class tst_TalvixAppOnSway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void scanFromSwayBinding_data();
    void scanFromSwayBinding();

private:
    QString programOutput();

    PrivateSessionBus m_bus;
    SwayCompositor m_sway;
    NotificationService m_notifications;
    std::unique_ptr<SimulatorProcess> m_simulator;
    QProcess m_program;
    QString m_output;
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

    // Prefix, suffix and a line break after.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zelmont"), QStringLiteral("TalvixApp"));
    settings.setValue(QStringLiteral("Output/PrependText"), QStringLiteral("ID:"));
    settings.setValue(QStringLiteral("Output/AppendText"), QStringLiteral(";"));
    settings.setValue(QStringLiteral("Output/AppendNewLine"), true);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);

    m_simulator = std::make_unique<SimulatorProcess>(QProcessEnvironment::systemEnvironment());
    QVERIFY2(m_simulator->start({QStringLiteral("--pty"), QStringLiteral("--interval"), QStringLiteral("20"),
                                 QStringLiteral("--tag"), TagA}),
             qPrintable(m_simulator->error()));

    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral(TALVIX_PROGRAM), {});
    QVERIFY(m_program.waitForStarted(WaitMs));
    // Setting the attenuation is the last step of connecting to the reader.
    QVERIFY2(waitUntil(
                 [this] {
                     const QStringList frames = m_simulator->receivedFrames();
                     return std::any_of(frames.cbegin(), frames.cend(), [](const QString& frame) {
                         return frame.startsWith(QLatin1String("02 81 ")) || frame.startsWith(QLatin1String("03 04 "));
                     });
                 },
                 WaitMs),
             "the program connects to the simulated reader");
    QVERIFY2(programOutput().contains(QStringLiteral("Desktop backend: wlroots")), qPrintable(programOutput()));
    // Without a tray the status window shows once at start; a target must not start under it.
    QVERIFY2(waitUntil([this] { return !m_sway.hasWindow(QStringLiteral("TalvixApp")); }, WaitMs),
             "the status window goes");
}

void tst_TalvixAppOnSway::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(WaitMs))
            m_program.kill();
        m_program.waitForFinished(WaitMs);
    }
    m_simulator.reset();
    m_sway.stop();
    // Wayland windows have no opacity and no stacking of the program's own: the fades and the
    // progress bar must not leave a warning per step in the user's journal.
    const QString output = programOutput();
    for (const char* warning : {"window opacity", "support raise"})
        QVERIFY2(!output.contains(QLatin1String(warning)), qPrintable(output));
}

void tst_TalvixAppOnSway::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "talvixapp wrote:\n" << programOutput();
}

QString tst_TalvixAppOnSway::programOutput()
{
    m_output += QString::fromLocal8Bit(m_program.readAll());
    return m_output;
}

void tst_TalvixAppOnSway::scanFromSwayBinding_data()
{
    QTest::addColumn<bool>("gtk");
    // The layout of the user's keyboard, which presses the key.
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<QStringList>("tags");
    // What the target holds afterwards; with no clear tag, the message the user sees instead.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("message");

    QTest::newRow("Qt editor") << false << QByteArray("us") << QStringList{TagA} << Framed << QString();
    QTest::newRow("zenity") << true << QByteArray("us") << QStringList{TagA} << Framed << QString();
    QTest::newRow("Russian first layout") << false << QByteArray("ru,us") << QStringList{TagA} << Framed << QString();
    QTest::newRow("two tags") << false << QByteArray("us") << QStringList{TagA, TagB} << QString()
                              << QStringLiteral("Detected at least two tags. No clear search possible.");
}

void tst_TalvixAppOnSway::scanFromSwayBinding()
{
    QFETCH(bool, gtk);
    QFETCH(QByteArray, layout);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    QFETCH(QString, message);

    for (const QString& tag : tags) {
        if (tag != TagA)
            QVERIFY(m_simulator->command(QStringLiteral("tag add ") + tag));
    }
    const auto removeTags = qScopeGuard([&] {
        for (const QString& tag : tags) {
            if (tag != TagA)
                m_simulator->command(QStringLiteral("tag remove ") + tag);
        }
    });
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    WaylandEditorTarget editor;
    WaylandEntryTarget entry;
    if (gtk)
        QVERIFY2(entry.start(m_sway, title), "zenity has the focus");
    else
        QVERIFY2(editor.start(m_sway, title), "the editor has the focus");

    // The user's keyboard: the focused program takes its keymap with its first key.
    VirtualKeyboard keyboard(m_sway.socketPath(), layout.constData());
    QVERIFY(keyboard.isValid());
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyShift));
    QVERIFY(keyboard.tap(VirtualKeyboard::KeyI, {QStringLiteral("Mod4")}));

    if (gtk) {
        QCOMPARE(QString::fromUtf8(entry.waitForOutput(WaitMs)), expected);
    } else if (message.isEmpty()) {
        QCOMPARE(editor.waitForText(expected, WaitMs), expected);
    } else {
        // The message reaches the user through the notification service; nothing is pasted.
        const auto shown = [&] {
            const QList<QVariantMap> history = m_notifications.history();
            return std::any_of(history.cbegin(), history.cend(), [&](const QVariantMap& entry) {
                return entry.value(QStringLiteral("body")).toString() == message;
            });
        };
        QVERIFY2(waitUntil(shown, WaitMs), "the notification service received the message");
        QVERIFY2(programOutput().contains(message), "the message is in the trace");
        QCOMPARE(editor.text(), QString());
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
