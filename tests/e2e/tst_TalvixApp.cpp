// TalvixApp as a user meets it: the real program in a desktop of its own, the reader simulator as a
// virtual USB serial port, real target programs in their own processes, keys pressed with xdotool.
#include "DesktopSession.h"
#include "DesktopTargets.h"
#include "ForeignKeyGrab.h"
#include "MutterDesktop.h"
#include "X11FocusLog.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr int WaitMs = 30000;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
const QString TagB = QStringLiteral("E2801160600002054C1A2B3C");

using LocaleValues = QMap<QByteArray, QByteArray>;

// The locale variables of this process, which the program inherits, for one test; the ones before
// come back at its end.
class LocaleEnvironment
{
public:
    explicit LocaleEnvironment(const LocaleValues& values)
    {
        for (const QByteArray& name : names) {
            if (qEnvironmentVariableIsSet(name.constData()))
                saved.insert(name, qgetenv(name.constData()));
            qunsetenv(name.constData());
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }
    ~LocaleEnvironment()
    {
        for (const QByteArray& name : names) {
            if (saved.contains(name))
                qputenv(name.constData(), saved.value(name));
            else
                qunsetenv(name.constData());
        }
    }
    Q_DISABLE_COPY(LocaleEnvironment)

private:
    const QList<QByteArray> names{"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    LocaleValues saved;
};

} // namespace

class tst_TalvixApp : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pasteIntoQtEditor_data();
    void pasteIntoQtEditor();
    void tidIntoQtEditor_data();
    void tidIntoQtEditor();
    void gtkEntryClosedByTrailingEnter();
    void targetKeepsFocus();
    void recentScansLeaveTheFocusWithTheTarget();
    void noClearResultPastesNothing_data();
    void noClearResultPastesNothing();
    void readerPulledOutAndBack_data();
    void readerPulledOutAndBack();
    void hotKeyHeldByAnotherProgram_data();
    void hotKeyHeldByAnotherProgram();
    void sigtermSavesSettingsAndExits();
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void scanFromCommandLine_data();
    void scanFromCommandLine();
    void scansAfterStart_data();
    void scansAfterStart();
    void withoutTray_data();
    void withoutTray();
    void trayShowsTheMessages();
    void germanUserInterfaceEnglishTrace();
    void unservedWaylandDesktop();

private:
    // Settings written, simulator with these tags started, program started and connected to it.
    bool startConnected(const QStringList& tags, const QVariantMap& settings, int intervalMs = 20);

    std::unique_ptr<DesktopSession> m_session;
};

void tst_TalvixApp::init()
{
    m_session = std::make_unique<DesktopSession>();
    // The cases without a tray make their desktop themselves.
    const QByteArray function(QTest::currentTestFunction());
    if (function != "withoutTray" && function != "unservedWaylandDesktop")
        QVERIFY2(m_session->start(), qPrintable(m_session->error()));
}

void tst_TalvixApp::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "talvixapp wrote:\n" << m_session->output();
    m_session.reset();
}

bool tst_TalvixApp::startConnected(const QStringList& tags, const QVariantMap& settings, int intervalMs)
{
    if (!m_session->writeSettings(settings) || !m_session->startSimulator(tags, intervalMs)
        || !m_session->startProgram()) {
        qWarning() << m_session->error();
        return false;
    }
    if (!m_session->waitForReaderConnected(WaitMs)) {
        qWarning() << "the program did not connect to the simulated reader";
        return false;
    }
    return true;
}

void tst_TalvixApp::pasteIntoQtEditor_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("lockKey");
    QTest::addColumn<QString>("expected");

    QTest::newRow("defaults") << QVariantMap() << QString() << TagAText;
    QTest::newRow("without separators") << QVariantMap{{QStringLiteral("Output/SplitWithMinus"), false}}
                                        << QString() << QStringLiteral("300833B2DDD9014000000001");
    QTest::newRow("prefix and suffix") << QVariantMap{{QStringLiteral("Output/PrependText"), QStringLiteral("ID: ")},
                                                      {QStringLiteral("Output/AppendText"), QStringLiteral(" ;")}}
                                       << QString() << QStringLiteral("ID: ") + TagAText + QStringLiteral(" ;");
    QTest::newRow("line breaks before and after")
        << QVariantMap{{QStringLiteral("Output/PrependText"), QStringLiteral("<")},
                       {QStringLiteral("Output/AppendText"), QStringLiteral(">")},
                       {QStringLiteral("Output/PrependNewLine"), true},
                       {QStringLiteral("Output/AppendNewLine"), true}}
        << QString() << QStringLiteral("\n<") + TagAText + QStringLiteral(">\n");
    // What the tag means in place of its ID, decoded in the program from the EPC it read.
    QTest::newRow("output template")
        << QVariantMap{{QStringLiteral("Output/Template"), QStringLiteral("GTIN {gtin} S/N {serial}")}} << QString()
        << QStringLiteral("GTIN 00867360217055 S/N 1");
    // The hot-key must arrive with a lock key on, too.
    QTest::newRow("NumLock on") << QVariantMap() << QStringLiteral("Num_Lock") << TagAText;
}

void tst_TalvixApp::pasteIntoQtEditor()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QString, lockKey);
    QFETCH(QString, expected);

    QVERIFY(startConnected({TagA}, settings));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    if (!lockKey.isEmpty())
        QVERIFY(m_session->pressKeys(lockKey));

    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), expected, WaitMs);
}

void tst_TalvixApp::tidIntoQtEditor_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QStringList>("field"); // simulator commands before the scan
    QTest::addColumn<QString>("reason");    // of a first scan that fails; empty: it succeeds
    QTest::addColumn<QString>("expected");

    const QString tid = QStringLiteral("E2801160200012345678ABCD");
    const QString withTid = QStringLiteral("tag add ") + TagA + QStringLiteral(" tid=") + tid;
    QTest::newRow("tid") << QStringLiteral("{tid}") << QStringList{withTid} << QString() << tid;
    QTest::newRow("gtin and tid, the reader telling results later")
        << QStringLiteral("GTIN {gtin} TID {tid}") << QStringList{QStringLiteral("pending on 300"), withTid} << QString()
        << QStringLiteral("GTIN 00867360217055 TID ") + tid;
    // The scan fails with the reason and pastes nothing: after a scan of a tag with a usable TID
    // the editor holds that one's text alone.
    QTest::newRow("tid of a class not known")
        << QStringLiteral("TID {tid}")
        << QStringList{QStringLiteral("tag add ") + TagA + QStringLiteral(" tid=AB12345600000000")}
        << QStringLiteral("The tag's TID is of no use: the TID has the unknown class 0xAB.")
        << QStringLiteral("TID ") + tid;
}

// The program reads the TID of the tag it scanned from the simulated reader and pastes it.
void tst_TalvixApp::tidIntoQtEditor()
{
    QFETCH(QString, templ);
    QFETCH(QStringList, field);
    QFETCH(QString, reason);
    QFETCH(QString, expected);

    QVERIFY(startConnected({}, {{QStringLiteral("Output/Template"), templ}}));
    SimulatorProcess& reader = m_session->simulator();
    for (const QString& command : field)
        QVERIFY2(reader.command(command), qPrintable(reader.error()));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    if (!reason.isEmpty()) {
        QVERIFY(m_session->pressKeys());
        QVERIFY2(m_session->waitForOutput(reason, WaitMs), "the reason is not in the trace");
        QVERIFY2(reader.command(QStringLiteral("tag remove ") + TagA), qPrintable(reader.error()));
        QVERIFY2(reader.command(QStringLiteral("tag add ") + TagA + QStringLiteral(" tid=E2801160200012345678ABCD")),
                 qPrintable(reader.error()));
        QVERIFY(editor.focus());
    }
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), expected, WaitMs);
    // Bank 2 from word 0, the header first.
    QVERIFY(reader.receivedFrames().contains(QStringLiteral("50 03 0c300833b2ddd9014000000001" "02" "0000" "00000000" "02")));
}

void tst_TalvixApp::gtkEntryClosedByTrailingEnter()
{
    QVERIFY(startConnected({TagA}, {{QStringLiteral("Output/PrependText"), QStringLiteral("ID:")},
                                    {QStringLiteral("Output/AppendNewLine"), true}}));
    GtkDialogTarget entry;
    QVERIFY(entry.start(GtkDialogTarget::Entry, QStringLiteral("GTK target")));

    QVERIFY(m_session->pressKeys());
    // The Enter after the text closes the dialog, which then prints what its entry held.
    QTRY_VERIFY_WITH_TIMEOUT(entry.finished(), WaitMs);
    QCOMPARE(QString::fromUtf8(entry.output()), QStringLiteral("ID:") + TagAText + QLatin1Char('\n'));
}

void tst_TalvixApp::targetKeepsFocus()
{
    // The user's window in the middle of the screen, where the fields being filled usually are,
    // focused before the program starts.
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    QByteArray screen;
    QVERIFY(xdotool({QStringLiteral("getdisplaygeometry")}, &screen));
    const QList<QByteArray> screenSize = screen.trimmed().split(' ');
    QCOMPARE(screenSize.size(), 2);
    X11FocusLog focus(m_session->display());
    QRect target = focus.geometry(editor.window());
    const QPoint middle((screenSize.at(0).toInt() - target.width()) / 2, (screenSize.at(1).toInt() - target.height()) / 2);
    QVERIFY(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(editor.window()),
                     QString::number(middle.x()), QString::number(middle.y())}));
    QVERIFY(editor.focus());
    target = focus.geometry(editor.window());
    QVERIFY(focus.watch(editor.window()));
    const auto focused = [&editor] {
        QByteArray window;
        return xdotool({QStringLiteral("getwindowfocus")}, &window) && window.trimmed().toULongLong() == editor.window();
    };

    // Connecting: the status window comes and goes.
    QVERIFY(startConnected({}, {}));
    QVERIFY(DesktopSession::waitUntil([this] { return m_session->hasWindowTitled(QStringLiteral("TalvixApp")); }, WaitMs, 50));
    QVERIFY(focused());
    QVERIFY(DesktopSession::waitUntil([this] { return !m_session->hasWindowTitled(QStringLiteral("TalvixApp")); }, WaitMs, 50));
    QCOMPARE(focus.losses(), 0);

    // Scanning, with no tag in the field until the user has typed a key: the bar is off the
    // user's window, and the key goes there.
    QVERIFY(m_session->pressKeys());
    const QString bar = QStringLiteral("Zelmont - TalvixApp");
    QVERIFY(DesktopSession::waitUntil([&] { return m_session->hasWindowTitled(bar); }, WaitMs, 50));
    QByteArray found;
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + bar + QLatin1Char('$')}, &found));
    const QRect shown = focus.geometry(found.trimmed().split('\n').first().toULongLong());
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.intersects(target), qPrintable(QStringLiteral("bar at %1,%2 %3x%4 over the target at %5,%6 %7x%8")
                                                       .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                                       .arg(target.x()).arg(target.y()).arg(target.width()).arg(target.height())));
    QVERIFY(m_session->pressKeys(QStringLiteral("a")));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("a"), WaitMs);
    QVERIFY(focused());
    QCOMPARE(focus.losses(), 0);

    // The result: pasted after the key, and the focus is where it was.
    QVERIFY(m_session->simulator().command(QStringLiteral("tag add ") + TagA));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QStringLiteral("a") + TagAText, WaitMs);
    QVERIFY(DesktopSession::waitUntil([&] { return !m_session->hasWindowTitled(bar); }, WaitMs, 50));
    QVERIFY(focused());
    QCOMPARE(focus.losses(), 0);
}

void tst_TalvixApp::recentScansLeaveTheFocusWithTheTarget()
{
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    X11FocusLog focus(m_session->display());
    const auto focused = [&editor] {
        QByteArray window;
        return xdotool({QStringLiteral("getwindowfocus")}, &window) && window.trimmed().toULongLong() == editor.window();
    };
    QVERIFY(startConnected({TagA}, {}));
    QVERIFY(editor.focus());
    QVERIFY(focus.watch(editor.window()));
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);

    // Opened from a terminal of its own, as a user would: the editor keeps the keyboard.
    const DesktopSession::Run opened = m_session->runProgram({QStringLiteral("--history-window")});
    QCOMPARE(opened.exitCode, 0);
    const QString title = QStringLiteral("Recent scans");
    QVERIFY(DesktopSession::waitUntil([&] { return m_session->hasWindowTitled(title); }, WaitMs, 50));
    QByteArray found;
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QLatin1Char('^') + title + QLatin1Char('$')}, &found));
    const QRect window = focus.geometry(found.trimmed().split('\n').first().toULongLong());
    QVERIFY(!window.isEmpty());
    QVERIFY(focused());

    // Send again, the button in the window's lower left corner, with the newest scan chosen: the
    // mouse clicks our window, the ID goes to the editor.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(window.left() + 24),
                     QString::number(window.bottom() - 20), QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + TagAText, WaitMs);
    QVERIFY(focused());

    // A scan while the window is open goes there too, and the window shows it.
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + TagAText + TagAText, WaitMs);
    QVERIFY(m_session->hasWindowTitled(title));
    QVERIFY(focused());
    QCOMPARE(focus.losses(), 0);
}

void tst_TalvixApp::noClearResultPastesNothing_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QString>("reason");
    // Simulator commands that leave one tag read often enough for the scan that follows.
    QTest::addColumn<QStringList>("repair");

    QTest::newRow("two tags") << QStringList{TagA, TagB} << 20
                              << QStringLiteral("Detected at least two tags. No clear search possible.")
                              << QStringList{QStringLiteral("tag remove ") + TagB};
    QTest::newRow("no tag") << QStringList() << 20 << QStringLiteral("Timeout while scanning for tag.")
                            << QStringList{QStringLiteral("tag add ") + TagA};
    QTest::newRow("one tag read too rarely") << QStringList{TagA} << 700
                                             << QStringLiteral("One tag was not clearly identified.")
                                             << QStringList{QStringLiteral("interval 20")};
}

void tst_TalvixApp::noClearResultPastesNothing()
{
    QFETCH(QStringList, tags);
    QFETCH(int, intervalMs);
    QFETCH(QString, reason);
    QFETCH(QStringList, repair);

    QVERIFY(startConnected(tags, {{QStringLiteral("Scan/TimeOut"), 2000}}, intervalMs));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    QVERIFY(m_session->pressKeys());
    QVERIFY2(m_session->waitForOutput(reason, WaitMs), "the reason is not in the trace");

    // A clear scan afterwards: the editor then holds its text alone, so the failed scan pasted nothing.
    for (const QString& command : repair)
        QVERIFY2(m_session->simulator().command(command), qPrintable(m_session->simulator().error()));
    QVERIFY(editor.focus());
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);
}

void tst_TalvixApp::readerPulledOutAndBack_data()
{
    QTest::addColumn<bool>("duringScan");

    QTest::newRow("while idle") << false;
    QTest::newRow("during a scan") << true;
}

void tst_TalvixApp::readerPulledOutAndBack()
{
    QFETCH(bool, duringScan);

    QVERIFY(startConnected({}, {{QStringLiteral("Scan/TimeOut"), 3000}}));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    SimulatorProcess& reader = m_session->simulator();
    if (duringScan) {
        QVERIFY(m_session->pressKeys());
        // The inventory runs once the start command (group 50, code 02, on) has arrived.
        QVERIFY(DesktopSession::waitUntil([&] { return reader.receivedFrames().contains(QStringLiteral("50 02 01")); },
                                          WaitMs));
    }
    QVERIFY(m_session->unplugReader());
    // A user takes a moment before plugging it back in.
    QTest::qWait(1500);
    QVERIFY(m_session->plugReader());
    QVERIFY2(m_session->waitForReaderConnected(WaitMs), "not connected again");

    QVERIFY(reader.command(QStringLiteral("tag add ") + TagA));
    QVERIFY(editor.focus());
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);
}

void tst_TalvixApp::hotKeyHeldByAnotherProgram_data()
{
    QTest::addColumn<int>("signalAtBox");

    // 0: the user closes the box; otherwise the session ends while it is open.
    QTest::newRow("box closed") << 0;
    QTest::newRow("SIGTERM at the box") << int(SIGTERM);
    QTest::newRow("SIGINT at the box") << int(SIGINT);
}

void tst_TalvixApp::hotKeyHeldByAnotherProgram()
{
    QFETCH(int, signalAtBox);

    auto other = std::make_unique<ForeignKeyGrab>();
    QVERIFY(other->grab(m_session->display(), 0x69 /* i */, 0x40 /* Mod4, Super */));
    QVERIFY(m_session->startSimulator({TagA}));
    QVERIFY(m_session->startProgram());

    // The program says so in a message box, and carries on once it is closed.
    QVERIFY(DesktopSession::waitUntil([this] { return m_session->hasWindowTitled(QStringLiteral("Error")); }, WaitMs));
    QVERIFY(focusWindowTitled(QStringLiteral("Error")) != 0);
    if (signalAtBox) {
        // A quit is never swallowed by the box: the program ends, saving its settings.
        QFile::remove(m_session->settingsFile());
        QCOMPARE(m_session->stopProgram(signalAtBox), 0);
        QVERIFY(QFile::exists(m_session->settingsFile()));
        return;
    }
    QVERIFY(m_session->pressKeys(QStringLiteral("Return")));
    QVERIFY(DesktopSession::waitUntil([this] { return !m_session->hasWindowTitled(QStringLiteral("Error")); }, WaitMs));
    QVERIFY(m_session->programRunning());

    // Without its hot-key the program still connects, and --scan pastes.
    QVERIFY2(m_session->waitForReaderConnected(WaitMs), "the reader is connected without the hot-key");
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);

    // The other program lets go: the hot-key is taken without a restart and scans.
    other.reset();
    QVERIFY2(m_session->waitForOutput(QStringLiteral("Hot-key #1: Held"), WaitMs), "the hot-key is taken");
    QVERIFY(editor.focus());
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + TagAText, WaitMs);
    QCOMPARE(m_session->stopProgram(SIGTERM), 0);
}

void tst_TalvixApp::sigtermSavesSettingsAndExits()
{
    QVERIFY(m_session->writeSettings({{QStringLiteral("Scan/TimeOut"), 3000},
                                      {QStringLiteral("Output/PrependText"), QStringLiteral("A B\t")}}));
    QVERIFY(m_session->startProgram());
    // At start the file is completed with every key; it is then taken away, so that only the
    // save on the way out can bring it back.
    QTRY_VERIFY_WITH_TIMEOUT(QSettings(m_session->settingsFile(), QSettings::IniFormat).contains(QStringLiteral("Trigger/KeySequence")),
                             WaitMs);
    QVERIFY(QFile::remove(m_session->settingsFile()));

    QCOMPARE(m_session->stopProgram(SIGTERM), 0);
    QSettings saved(m_session->settingsFile(), QSettings::IniFormat);
    QCOMPARE(saved.allKeys().size(), 23);
    QCOMPARE(saved.value(QStringLiteral("Scan/TimeOut")).toUInt(), 3000u);
    QCOMPARE(saved.value(QStringLiteral("Output/PrependText")).toString(), QStringLiteral("A B\t"));
}

void tst_TalvixApp::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("window");

    QTest::newRow("--settings") << QStringList{QStringLiteral("--settings")} << QStringLiteral("TalvixApp - Config");
    QTest::newRow("--status") << QStringList{QStringLiteral("--status")} << QStringLiteral("TalvixApp");
    // From the applications menu, with a tray: the status window.
    QTest::newRow("no option") << QStringList() << QStringLiteral("TalvixApp");
}

void tst_TalvixApp::secondStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, window);

    QVERIFY(startConnected({TagA}, {}));
    // The status window shown on connecting has faded out.
    QVERIFY(DesktopSession::waitUntil([this] { return !m_session->hasWindowTitled(QStringLiteral("TalvixApp")); },
                                      WaitMs, 100));

    const DesktopSession::Run second = m_session->runProgram(arguments);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(DesktopSession::waitUntil([&] { return m_session->hasWindowTitled(window); }, WaitMs, 100));
    QVERIFY(m_session->programRunning());
    QCOMPARE(m_session->stopProgram(SIGTERM), 0);
}

void tst_TalvixApp::scanFromCommandLine_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("pasted");

    QTest::newRow("one tag") << QStringList{TagA} << 0 << TagAText + QLatin1Char('\n') << QString() << TagAText;
    QTest::newRow("no tag") << QStringList() << 1 << QString()
                            << QStringLiteral("Timeout while scanning for tag.\n") << QString();
}

void tst_TalvixApp::scanFromCommandLine()
{
    QFETCH(QStringList, tags);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QString, pasted);

    QVERIFY(startConnected(tags, {{QStringLiteral("Scan/TimeOut"), 2000}}));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, exitCode);
    QCOMPARE(scan.output, output);
    QCOMPARE(scan.error, error);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), pasted, 2000);
    // The program runs on, ready for the next scan.
    QVERIFY(m_session->programRunning());
}

void tst_TalvixApp::scansAfterStart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("paste") << QStringLiteral("Paste");
    QTest::newRow("type") << QStringLiteral("Type");
}

void tst_TalvixApp::scansAfterStart()
{
    QFETCH(QString, mode);

    // As a user meets it after logging in: the editor has the focus before the program starts,
    // then three scans in a row, the first one the program's first output, each checked exactly.
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    QVERIFY(startConnected({TagA}, {{QStringLiteral("Output/OutputMode"), mode},
                                    {QStringLiteral("Output/PrependText"), QStringLiteral("ID:")},
                                    {QStringLiteral("Output/AppendText"), QStringLiteral(";")},
                                    {QStringLiteral("Output/AppendNewLine"), true}}));
    const QString framed = QStringLiteral("ID:") + TagAText + QStringLiteral(";\n");
    QString expected;
    for (int scan = 1; scan <= 3; ++scan) {
        const DesktopSession::Run run = m_session->runProgram({QStringLiteral("--scan")});
        expected += framed;
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), expected, WaitMs);
        QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("scan %1: %2").arg(scan).arg(run.error)));
        QCOMPARE(run.output, TagAText + QLatin1Char('\n'));
    }
}

void tst_TalvixApp::withoutTray_data()
{
    QTest::addColumn<LocaleValues>("locale");
    QTest::addColumn<QString>("connectedText");
    QTest::addColumn<QString>("warningTitle");
    QTest::addColumn<QString>("timeoutText");
    QTest::addColumn<QString>("settingsTitle");

    QTest::newRow("English") << LocaleValues{{"LANG", "C.UTF-8"}}
                             << "Reader detected and connected.\nApplication can now be used." << "Warning"
                             << "Timeout while scanning for tag." << "TalvixApp - Config";
    // The messages in the user's language as the desktop's own service shows them.
    QTest::newRow("German") << LocaleValues{{"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}}
                            << QStringLiteral("Lesegerät erkannt und verbunden.\nDie Anwendung ist jetzt bereit.")
                            << "Warnung" << QStringLiteral("Zeitüberschreitung bei der Suche nach einem Tag.")
                            << "TalvixApp - Einstellungen";
}

void tst_TalvixApp::withoutTray()
{
    QFETCH(LocaleValues, locale);
    QFETCH(QString, connectedText);
    QFETCH(QString, warningTitle);
    QFETCH(QString, timeoutText);
    QFETCH(QString, settingsTitle);

    const LocaleEnvironment environment(locale);
    QVERIFY2(m_session->start(false), qPrintable(m_session->error()));
    QVERIFY(m_session->startNotificationService());
    QVERIFY(m_session->startProgram());

    // Nothing in a tray tells that the program runs: its status window does, once, without a reader.
    QVERIFY(DesktopSession::waitUntil([this] { return m_session->hasWindowTitled(QStringLiteral("TalvixApp")); },
                                      WaitMs, 50));
    QVERIFY(DesktopSession::waitUntil([this] { return !m_session->hasWindowTitled(QStringLiteral("TalvixApp")); },
                                      WaitMs, 100));

    // The messages reach the notification service.
    QVERIFY(m_session->startSimulator({TagA}));
    QVERIFY(m_session->waitForReaderConnected(WaitMs));
    const auto received = [this](const QString& body) {
        for (const QVariantMap& entry : m_session->notifications().history()) {
            if (entry.value(QStringLiteral("body")).toString() == body)
                return entry;
        }
        return QVariantMap();
    };
    QVariantMap connected;
    QTRY_VERIFY_WITH_TIMEOUT(!(connected = received(connectedText)).isEmpty(), WaitMs);
    QCOMPARE(connected.value(QStringLiteral("summary")).toString(), QStringLiteral("Information"));
    QCOMPARE(connected.value(QStringLiteral("appname")).toString(), QStringLiteral("TalvixApp"));
    QCOMPARE(connected.value(QStringLiteral("timeout")).toLongLong(), 2000 * 1000);

    QVERIFY(m_session->simulator().command(QStringLiteral("tag remove ") + TagA));
    QVERIFY(m_session->pressKeys());
    QVariantMap failed;
    QTRY_VERIFY_WITH_TIMEOUT(!(failed = received(timeoutText)).isEmpty(), WaitMs);
    QCOMPARE(failed.value(QStringLiteral("summary")).toString(), warningTitle);
    QCOMPARE(failed.value(QStringLiteral("timeout")).toLongLong(), 1000 * 1000);

    // Started again from the applications menu: without a tray the settings are the way in.
    QCOMPARE(m_session->runProgram({}).exitCode, 0);
    QVERIFY(DesktopSession::waitUntil([&] { return m_session->hasWindowTitled(settingsTitle); }, WaitMs, 100));
    QVERIFY(m_session->programRunning());
}

void tst_TalvixApp::trayShowsTheMessages()
{
    QVERIFY(m_session->startNotificationService());
    QVERIFY(startConnected({TagA}, {}));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    QVERIFY(m_session->pressKeys());
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);
    // The connected and the success balloons have come and gone in the tray, not in the service.
    QTest::qWait(3000);
    QCOMPARE(m_session->notifications().history().size(), 0);
    QVERIFY(!m_session->output().contains(QStringLiteral("Message shown nowhere")));
}

void tst_TalvixApp::germanUserInterfaceEnglishTrace()
{
    // A German desktop as most set it: LANG alone, no LANGUAGE list, no LC_* overrides.
    const LocaleEnvironment environment({{"LANG", "de_DE.UTF-8"}});
    QVERIFY(startConnected({}, {{QStringLiteral("Scan/TimeOut"), 1000}}));

    // The tray menu's "&Einstellungen" answers to E (the English "&Settings" would want S) and
    // opens the settings dialog under its German title.
    QVERIFY(DesktopSession::waitUntil([this] { return !m_session->trayIcon().isNull(); }, WaitMs));
    const QString dialogTitle = QStringLiteral("TalvixApp - Einstellungen");
    QVERIFY(DesktopSession::waitUntil(
        [&] {
            if (m_session->hasWindowTitled(dialogTitle))
                return true;
            // A menu left open by a try before is closed first.
            m_session->pressKeys(QStringLiteral("Escape"));
            if (!m_session->clickTrayIcon(3))
                return false;
            // The menu takes a moment to appear and grab the keyboard.
            DesktopSession::waitUntil([] { return false; }, 300);
            return m_session->pressKeys(QStringLiteral("e"))
                && DesktopSession::waitUntil([&] { return m_session->hasWindowTitled(dialogTitle); }, 2000);
        },
        WaitMs, 500));
    QVERIFY(m_session->pressKeys(QStringLiteral("Escape")));
    QVERIFY(DesktopSession::waitUntil([&] { return !m_session->hasWindowTitled(dialogTitle); }, WaitMs));

    // A scan without a tag: the user reads German, the trace says it in English.
    QVERIFY(m_session->pressKeys());
    QVERIFY2(m_session->waitForOutput(QStringLiteral("Timeout while scanning for tag."), WaitMs),
             "the reason is not in the trace, or not in English");
    QVERIFY(!m_session->output().contains(QStringLiteral("Zeitüberschreitung")));
}

QTEST_GUILESS_MAIN(tst_TalvixApp)
void tst_TalvixApp::unservedWaylandDesktop()
{
    // A Wayland desktop that no backend serves: a compositor offering neither a virtual keyboard nor
    // data control (mutter, under a desktop name of no family), the session's X server standing for
    // its XWayland. No tray: the message goes to the notification service.
    QVERIFY2(m_session->start(false), qPrintable(m_session->error()));
    QVERIFY(m_session->startNotificationService());
    MutterCompositor compositor;
    QVERIFY2(compositor.start(), "mutter starts headless");
    // An X11 program, started before the session turns Wayland (Qt would go there otherwise).
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("X11 target")));

    const QByteArray desktop("X-Unknown");
    const QList<QPair<const char*, QByteArray>> wayland = {
        {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", desktop}, {"WAYLAND_DISPLAY", QFile::encodeName(compositor.socketPath())}};
    for (const auto& variable : wayland)
        qputenv(variable.first, variable.second);
    const auto restore = qScopeGuard([&] {
        for (const auto& variable : wayland)
            qunsetenv(variable.first);
    });
    QVERIFY(m_session->startProgram());
    QVERIFY(m_session->waitForOutput(QStringLiteral("Desktop backend: x11"), WaitMs));

    // Said once at start, naming the desktops that are served.
    QVariantMap notice;
    QVERIFY(DesktopSession::waitUntil(
        [&] {
            m_session->notifications().closeAll();
            for (const QVariantMap& entry : m_session->notifications().history()) {
                if (entry.value(QStringLiteral("body")).toString().startsWith(QStringLiteral("This Wayland desktop"))) {
                    notice = entry;
                    return true;
                }
            }
            return false;
        },
        WaitMs, 200));
    QCOMPARE(notice.value(QStringLiteral("summary")).toString(), QStringLiteral("Warning"));
    const QString body = notice.value(QStringLiteral("body")).toString();
    QVERIFY2(body.contains(QString::fromLatin1(desktop)), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Served are X11 desktops, GNOME, KDE Plasma, and the wlroots compositors sway, labwc, "
                                          "Wayfire and Hyprland.")),
             qPrintable(body));

    // X11 programs are still served.
    QVERIFY(m_session->startSimulator({TagA}));
    QVERIFY(m_session->waitForReaderConnected(WaitMs));
    QVERIFY(editor.focus());
    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);
}

#include "tst_TalvixApp.moc"
