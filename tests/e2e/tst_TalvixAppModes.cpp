// The scan modes as a user meets them on X11: the real program in a desktop of its own, the reader
// simulator as a virtual USB serial port with tags put into and taken out of its field, and a real
// editor in its own process as the target.
#include "DesktopSession.h"
#include "DesktopTargets.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 30000;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
const QString TagB = QStringLiteral("E2801160600002054C1A2B3C");
const QString TagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
const QString TagC = QStringLiteral("E2801160600002054C1A2B3D");
const QString TagCText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3D");
const QString TagD = QStringLiteral("E2801160600002054C1A2B3E");
const QString TagDText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3E");

} // namespace

class tst_TalvixAppModes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void presence();
    void presenceOffWhenFocusMoves();
    void batch();
    void nearestTag_data();
    void nearestTag();

private:
    bool startConnected(const QStringList& tags, const QVariantMap& settings);
    // The trace line the program writes once presence mode has stopped the inventory, counted.
    bool waitForPresenceOff(int times);

    std::unique_ptr<DesktopSession> m_session;
};

void tst_TalvixAppModes::init()
{
    m_session = std::make_unique<DesktopSession>();
    QVERIFY2(m_session->start(), qPrintable(m_session->error()));
}

void tst_TalvixAppModes::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "talvixapp wrote:\n" << m_session->output();
    m_session.reset();
}

bool tst_TalvixAppModes::startConnected(const QStringList& tags, const QVariantMap& settings)
{
    if (!m_session->writeSettings(settings) || !m_session->startSimulator(tags, 20) || !m_session->startProgram()) {
        qWarning() << m_session->error();
        return false;
    }
    if (!m_session->waitForReaderConnected(WaitMs)) {
        qWarning() << "the program did not connect to the simulated reader";
        return false;
    }
    return true;
}

bool tst_TalvixAppModes::waitForPresenceOff(int times)
{
    return DesktopSession::waitUntil(
        [&] { return m_session->output().count(QStringLiteral("| - Presence mode off")) >= times; }, WaitMs, 20);
}

void tst_TalvixAppModes::presence()
{
    QVERIFY(startConnected({}, {{QStringLiteral("Scan/Mode"), QStringLiteral("Presence")},
                                {QStringLiteral("Output/AppendNewLine"), true}}));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    SimulatorProcess& sim = m_session->simulator();

    // The hot-key switches it on; a tag entering goes out once, and again not while it stays.
    QVERIFY(m_session->pressKeys());
    QVERIFY(m_session->waitForOutput(QStringLiteral("| - Presence mode on"), WaitMs));
    QVERIFY(sim.command(QStringLiteral("tag add ") + TagA));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + "\n", WaitMs);
    // Two entering together, after A, which is still read all the while: in the order the reader
    // reports them, which is the order they reach the threshold.
    QVERIFY(sim.command(QStringLiteral("tag add ") + TagB + QStringLiteral("\ntag add ") + TagC));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + "\n" + TagBText + "\n" + TagCText + "\n", WaitMs);
    // B leaves, D comes: only D is new.
    QVERIFY(sim.command(QStringLiteral("tag remove ") + TagB + QStringLiteral("\ntag add ") + TagD));
    QTRY_VERIFY_WITH_TIMEOUT(editor.text().endsWith(TagDText + "\n"), WaitMs);
    QCOMPARE(editor.text().count(QLatin1Char('\n')), 4);

    // Off by the hot-key: the inventory stops, nothing more goes out.
    QVERIFY(m_session->pressKeys());
    QVERIFY(waitForPresenceOff(1));
    const QString before = editor.text();
    QVERIFY(sim.command(QStringLiteral("tag clear\ntag add ") + TagB));

    // On from the command line: B, in the field now, is new to this run.
    const DesktopSession::Run on = m_session->runProgram({QStringLiteral("--presence"), QStringLiteral("on")});
    QCOMPARE(on.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), before + TagBText + "\n", WaitMs);
    const DesktopSession::Run toggled = m_session->runProgram({QStringLiteral("--presence"), QStringLiteral("toggle")});
    QCOMPARE(toggled.exitCode, 0);
    QVERIFY(waitForPresenceOff(2));
    QCOMPARE(editor.text(), before + TagBText + "\n");
}

void tst_TalvixAppModes::presenceOffWhenFocusMoves()
{
    QVERIFY(startConnected({}, {{QStringLiteral("Scan/Mode"), QStringLiteral("Presence")},
                                {QStringLiteral("Output/AppendNewLine"), true}}));
    EditorTarget other;
    QVERIFY(other.start(QStringLiteral("Other target")));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    SimulatorProcess& sim = m_session->simulator();

    QVERIFY(m_session->pressKeys());
    QVERIFY(m_session->waitForOutput(QStringLiteral("| - Presence mode on"), WaitMs));
    QVERIFY(sim.command(QStringLiteral("tag add ") + TagA));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + "\n", WaitMs);

    // The user goes to another window: the mode ends before any ID can follow.
    QVERIFY(other.focus());
    QVERIFY(waitForPresenceOff(1));
    QVERIFY(sim.command(QStringLiteral("tag add ") + TagB));
    // Nothing reads B: the inventory has stopped. A single scan proves the reader works on.
    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 1);
    QCOMPARE(scan.error, QStringLiteral("Detected at least two tags. No clear search possible.\n"));
    QCOMPARE(other.text(), QString());
    QCOMPARE(editor.text(), TagAText + "\n");
}

void tst_TalvixAppModes::batch()
{
    QVERIFY(startConnected({TagC, TagA, TagB}, {{QStringLiteral("Scan/Mode"), QStringLiteral("Batch")}}));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    // The whole field at one press, in the order first seen, one Enter between two IDs.
    QVERIFY(m_session->pressKeys());
    const QString batch = TagCText + "\n" + TagAText + "\n" + TagBText;
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), batch, WaitMs);
    QVERIFY(m_session->waitForOutput(QStringLiteral("3 of 3 tags seen in the batch"), WaitMs));

    // From the command line: one ID a line on standard output too.
    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 0);
    QCOMPARE(scan.output, TagCText + "\n" + TagAText + "\n" + TagBText + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), batch + batch, WaitMs);
}

void tst_TalvixAppModes::nearestTag_data()
{
    QTest::addColumn<QString>("rssiB");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");

    // A at 90 %; B at 40 % or 78 % (percentages the reader's steps of 3.125 can give).
    QTest::newRow("clear lead") << "40" << 0 << TagAText + "\n" << QString();
    QTest::newRow("lead below the threshold")
        << "78" << 1 << QString() << "Detected 2 tags, none clearly the nearest. No clear search possible.\n";
}

void tst_TalvixAppModes::nearestTag()
{
    QFETCH(QString, rssiB);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);

    QVERIFY(startConnected({}, {{QStringLiteral("Scan/TwoTags"), QStringLiteral("Nearest")}}));
    QVERIFY(m_session->simulator().command(QStringLiteral("tag add %1 rssi=90").arg(TagA)));
    QVERIFY(m_session->simulator().command(QStringLiteral("tag add %1 rssi=%2").arg(TagB, rssiB)));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, exitCode);
    QCOMPARE(scan.output, output);
    QCOMPARE(scan.error, error);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QString(output).remove(QLatin1Char('\n')), WaitMs);
}

QTEST_GUILESS_MAIN(tst_TalvixAppModes)
#include "tst_TalvixAppModes.moc"
