// The controller's journal: every scan asked for leaves one entry in the real SQLite file once its
// outcome has been handed out, with how it was started and where the text went; sending an entry
// again is recorded as a new one; the settings' [Journal] group switches it off or limits it, and a
// journal that cannot be written or read is told in a balloon while scans go on.

#include "TalvixHelper.h"

#include "ScanJournal.h"
#include "SimulatedReader.h"
#include "StatusWindow.h"
#include "TrayIconManager.h"
#include "runOnPrivateXServer.h"
#include "test_support/RecordingPlatform.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
constexpr int WaitMs = 15000;
const QString Target = QStringLiteral("org.example.Editor");
const QString TwoTags = QStringLiteral("Detected at least two tags. No clear search possible.");
const QString NoReader = QStringLiteral("No reader connected.\nCan not scan for tags.");
const QString Lost = QStringLiteral("Lost connection to reader.\nApplication can not scan for tags.");
const QString NotForwarded = QStringLiteral("Could not forward tag Id to application!");

JournalEntry expected(const QString& trigger, const QString& id, const QString& text, const QString& mode,
                      bool success, const QString& reason, const QString& target)
{
    JournalEntry entry;
    entry.trigger = trigger;
    entry.id = id;
    entry.text = text;
    entry.mode = mode;
    entry.success = success;
    entry.reason = reason;
    entry.target = target;
    return entry;
}

// Everything but the time, which the controller takes.
JournalEntry timeless(JournalEntry entry)
{
    entry.time = QDateTime();
    return entry;
}
} // namespace

class tst_JournalRecording : public QObject
{
    Q_OBJECT

private:
    void makeHelper();
    void startConnected();
    // The entries in the file, newest first, read as another program would.
    QList<JournalEntry> entries() const;
    QStringList pasted() const;
    QStringList balloonTexts() const;

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<RecordingPlatform> platform;
    std::unique_ptr<TalvixHelper> helper;
    std::unique_ptr<QSignalSpy> balloons;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsEveryOutcome_data();
    void recordsEveryOutcome();
    void sendAgain();
    void sendAgainWhileSending();
    void resendLast_data();
    void resendLast();
    void modesRecordEachId_data();
    void modesRecordEachId();
    void settings_data();
    void settings();
    void unusableJournalTold_data();
    void unusableJournalTold();
};

void tst_JournalRecording::makeHelper()
{
    helper = std::make_unique<TalvixHelper>(platform.get());
    balloons = std::make_unique<QSignalSpy>(helper->statusWindow()->findChild<TrayIconManager*>(),
                                            &TrayIconManager::messageShown);
}

void tst_JournalRecording::startConnected()
{
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    QSignalSpy state(helper.get(), &TalvixHelper::stateChanged);
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    QTRY_COMPARE_WITH_TIMEOUT(helper->state(), AppState::Ready, WaitMs);
    balloons->clear();
    platform->clearEvents();
}

QList<JournalEntry> tst_JournalRecording::entries() const
{
    QList<JournalEntry> found;
    const ScanJournal journal(ScanJournal::defaultPath(), ScanJournal::Access::ReadOnly);
    for (const JournalEntry& entry : journal.latest(100))
        found.append(timeless(entry));
    return found;
}

QStringList tst_JournalRecording::pasted() const
{
    QStringList result;
    for (const QString& event : platform->eventTexts()) {
        if (event.startsWith(QStringLiteral("paste ")))
            result.append(event);
    }
    return result;
}

QStringList tst_JournalRecording::balloonTexts() const
{
    QStringList texts;
    for (const QList<QVariant>& call : std::as_const(*balloons))
        texts.append(call.at(0).toString() + QLatin1Char('|') + call.at(1).toString());
    return texts;
}

void tst_JournalRecording::initTestCase()
{
    // Tests without a reader must not see one of another test program.
    static PrivatePortFolder ports;
    QVERIFY(ports.isValid());
}

void tst_JournalRecording::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home->filePath(QStringLiteral("config")));
    // The journal of this test function alone.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("data"))));
    reader = std::make_unique<SimulatedReader>();
    platform = std::make_unique<RecordingPlatform>();
    platform->setActiveWindowClass(Target);
}

void tst_JournalRecording::cleanup()
{
    balloons.reset();
    helper.reset();
    platform.reset();
    reader.reset();
    home.reset();
}

void tst_JournalRecording::recordsEveryOutcome_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<int>>("readsOfAandB");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<JournalEntry>("entry");
    QTest::addColumn<QStringList>("output");

    const QStringList paste{"paste " + TagAText};
    QTest::newRow("hot-key, handed out") << "hotkey" << true << QList<int>{10, 0} << ""
                                         << expected("hotkey", TagAText, TagAText, "paste", true, "", Target) << paste;
    QTest::newRow("tray, two tags") << "tray" << true << QList<int>{3, 1} << ""
                                    << expected("tray", "", "", "paste", false, TwoTags, "") << QStringList();
    QTest::newRow("bus, time-out") << "dbus" << true << QList<int>{0, 0} << "time-out"
                                   << expected("dbus", "", "", "paste", false, "Timeout while scanning for tag.", "")
                                   << QStringList();
    QTest::newRow("no reader") << "hotkey" << false << QList<int>{0, 0} << ""
                               << expected("hotkey", "", "", "paste", false, NoReader, "") << QStringList();
    QTest::newRow("reader pulled out") << "cli" << true << QList<int>{3, 0} << "unplug"
                                       << expected("cli", "", "", "paste", false, Lost, "") << QStringList();
    QTest::newRow("paste not fetched") << "hotkey" << true << QList<int>{10, 0} << "unfetched"
                                       << expected("hotkey", TagAText, "", "paste", false, NotForwarded, Target)
                                       << paste;
    QTest::newRow("typed") << "tray" << true << QList<int>{10, 0} << "type"
                           << expected("tray", TagAText, "<" + TagAText + ">\n", "type", true, "", Target)
                           << QStringList();
    // Printed by the caller: no window gets anything.
    QTest::newRow("read only") << "read" << true << QList<int>{10, 0} << ""
                               << expected("cli", TagAText, TagAText, "print", true, "", "") << QStringList();
}

void tst_JournalRecording::recordsEveryOutcome()
{
    QFETCH(QString, how);
    QFETCH(bool, connected);
    QFETCH(QList<int>, readsOfAandB);
    QFETCH(QString, fault);
    QFETCH(JournalEntry, entry);
    QFETCH(QStringList, output);

    {
        QDir().mkpath(home->filePath(QStringLiteral("config/Zelmont")));
        QSettings ini(home->filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")), QSettings::IniFormat);
        // Long enough for any machine, unless the row is about the time-out.
        ini.setValue(QStringLiteral("Scan/TimeOut"), fault == QLatin1String("time-out") ? 300 : 600000);
        if (fault == QLatin1String("type")) {
            ini.setValue(QStringLiteral("Output/OutputMode"), QStringLiteral("Type"));
            ini.setValue(QStringLiteral("Output/PrependText"), QStringLiteral("<"));
            ini.setValue(QStringLiteral("Output/AppendText"), QStringLiteral(">"));
            ini.setValue(QStringLiteral("Output/AppendNewLine"), true);
        }
    }
    if (connected) {
        startConnected();
    } else {
        makeHelper();
        helper->registerTrigger();
    }
    if (fault == QLatin1String("unfetched"))
        platform->setUnfetchedPastesFrom(0);
    QVERIFY(helper->scanJournal());
    QSignalSpy recorded(helper->scanJournal(), &ScanJournal::recorded);
    // The outcome goes out first; the file is written after it.
    int entriesWhenFinished = -1;
    connect(helper.get(), &TalvixHelper::scanFinished, this, [&] { entriesWhenFinished = entries().size(); });

    if (how == QLatin1String("hotkey"))
        platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    else if (how == QLatin1String("dbus"))
        helper->startScan();
    else if (how == QLatin1String("read"))
        helper->startRead(QStringLiteral("cli"));
    else
        helper->startScanAs(how);
    if (connected) {
        QTRY_VERIFY_WITH_TIMEOUT(helper->isScanning(), WaitMs);
        reader->read(TagA, readsOfAandB.at(0));
        reader->read(TagB, readsOfAandB.at(1));
        if (fault == QLatin1String("unplug"))
            reader->sim->unplug();
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, WaitMs);
    QCOMPARE(entriesWhenFinished, 0);
    QCOMPARE(entries(), QList<JournalEntry>{entry});
    const QDateTime time = ScanJournal(ScanJournal::defaultPath(), ScanJournal::Access::ReadOnly).latest(1).value(0).time;
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 3600);
    QCOMPARE(time.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
    QCOMPARE(pasted(), output);
    if (fault == QLatin1String("type"))
        QVERIFY(platform->eventTexts().contains("type <" + TagAText + ">"));
}

void tst_JournalRecording::modesRecordEachId_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("firstPasteLost");
    // Newest first.
    QTest::addColumn<QList<JournalEntry>>("journal");

    const QString tagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
    QTest::newRow("presence by the hot-key")
        << "Presence" << "hotkey" << false
        << QList<JournalEntry>{expected("hotkey", tagBText, tagBText, "paste", true, "", Target),
                               expected("hotkey", TagAText, TagAText, "paste", true, "", Target)};
    QTest::newRow("presence over the bus")
        << "Presence" << "dbus" << false
        << QList<JournalEntry>{expected("dbus", tagBText, tagBText, "paste", true, "", Target),
                               expected("dbus", TagAText, TagAText, "paste", true, "", Target)};
    QTest::newRow("presence, a failed hand-out and the next one")
        << "Presence" << "hotkey" << true
        << QList<JournalEntry>{expected("hotkey", tagBText, tagBText, "paste", true, "", Target),
                               expected("hotkey", TagAText, "", "paste", false, NotForwarded, Target)};
    QTest::newRow("batch by the hot-key")
        << "Batch" << "hotkey" << false
        << QList<JournalEntry>{expected("hotkey", tagBText, tagBText, "paste", true, "", Target),
                               expected("hotkey", TagAText, TagAText, "paste", true, "", Target)};
    QTest::newRow("batch read only") << "Batch" << "read" << false
                                     << QList<JournalEntry>{expected("cli", tagBText, tagBText, "print", true, "", ""),
                                                            expected("cli", TagAText, TagAText, "print", true, "", "")};
}

void tst_JournalRecording::modesRecordEachId()
{
    QFETCH(QString, mode);
    QFETCH(QString, how);
    QFETCH(bool, firstPasteLost);
    QFETCH(QList<JournalEntry>, journal);

    {
        QDir().mkpath(home->filePath(QStringLiteral("config/Zelmont")));
        QSettings ini(home->filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Scan/TimeOut"), 600000);
        ini.setValue(QStringLiteral("Scan/Mode"), mode);
    }
    startConnected();
    if (firstPasteLost) {
        platform->setUnfetchedPastesFrom(0);
        connect(helper.get(), &TalvixHelper::scanFinished, this, [this](bool success) {
            if (!success)
                platform->setUnfetchedPastesFrom(-1);
        });
    }
    QSignalSpy recorded(helper->scanJournal(), &ScanJournal::recorded);
    if (how == QLatin1String("hotkey"))
        platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    else if (how == QLatin1String("dbus"))
        QVERIFY(helper->setPresence(true));
    else
        helper->startRead(QStringLiteral("cli"));
    QTRY_VERIFY_WITH_TIMEOUT(helper->isScanning(), WaitMs);
    reader->read(TagA, 10);
    reader->read(TagB, 10);
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), journal.size(), WaitMs);
    QCOMPARE(entries(), journal);
}

void tst_JournalRecording::sendAgain()
{
    QDir().mkpath(home->filePath(QStringLiteral("config/Zelmont")));
    QSettings(home->filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("Scan/TimeOut"), 600000);
    startConnected();
    QSignalSpy recorded(helper->scanJournal(), &ScanJournal::recorded);
    helper->startScanAs(QStringLiteral("hotkey"));
    QTRY_VERIFY_WITH_TIMEOUT(helper->isScanning(), WaitMs);

    // Nothing goes out in the middle of a scan.
    const JournalEntry first = expected("hotkey", TagAText, TagAText, "paste", true, "", Target);
    QCOMPARE(helper->sendAgain(first, QStringLiteral("tray")).reason, QStringLiteral("A scan is running."));
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, WaitMs);
    QCOMPARE(entries(), QList<JournalEntry>{first});

    // Handed to whatever window has the focus now, as the mode in force does.
    platform->setActiveWindowClass(QStringLiteral("org.example.Other"));
    const std::optional<JournalEntry> last = helper->scanJournal()->lastSuccess();
    QVERIFY(last);
    QVERIFY(helper->sendAgain(*last, QStringLiteral("tray")).isOk());
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 2, WaitMs);
    const JournalEntry again = expected("tray", TagAText, TagAText, "paste", true, "", "org.example.Other");
    QCOMPARE(entries(), (QList<JournalEntry>{again, first}));
    QCOMPARE(pasted(), QStringList(2, "paste " + TagAText));

    // A failed paste is recorded as such.
    platform->setUnfetchedPastesFrom(2);
    const PlatformResult failed = helper->sendAgain(*last, QStringLiteral("dbus"));
    QCOMPARE(failed.reason, NotForwarded);
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 3, WaitMs);
    QCOMPARE(entries().first(), expected("dbus", TagAText, "", "paste", false, NotForwarded, "org.example.Other"));

    // An entry without text has nothing to send, and nothing is recorded.
    QCOMPARE(helper->sendAgain(expected("hotkey", "", "", "paste", false, TwoTags, ""), QStringLiteral("tray")).reason,
             QStringLiteral("There is no ID to send again."));
    QCoreApplication::processEvents();
    QCOMPARE(entries().size(), 3);
}

void tst_JournalRecording::sendAgainWhileSending()
{
    startConnected();
    QSignalSpy recorded(helper->scanJournal(), &ScanJournal::recorded);
    const JournalEntry last = expected("hotkey", TagAText, TagAText, "paste", true, "", Target);
    // The target takes its time to fetch the paste; what arrives meanwhile must not mix with it.
    platform->setFetchDelay(300);
    QString second;
    bool scanStarted = false;
    QTimer::singleShot(0, this, [&] {
        second = helper->sendAgain(last, QStringLiteral("dbus")).reason;
        platform->pressKey(Qt::Key_I, Qt::MetaModifier);
        scanStarted = helper->isScanning();
    });
    QVERIFY(helper->sendAgain(last, QStringLiteral("tray")).isOk());
    QCOMPARE(second, QStringLiteral("The last ID is being sent again already."));
    QVERIFY(!scanStarted);
    QCOMPARE(pasted(), QStringList{"paste " + TagAText});
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, WaitMs);
    QCOMPARE(entries(), QList<JournalEntry>{expected("tray", TagAText, TagAText, "paste", true, "", Target)});
}

void tst_JournalRecording::resendLast_data()
{
    QTest::addColumn<QString>("ini");
    // "": nothing in the journal; "failure": only a failed scan; "success": a handed-out one.
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("idOrReason");

    QTest::newRow("empty journal") << "" << "" << false << "No scan has been handed out yet.";
    QTest::newRow("only a failure") << "" << "failure" << false << "No scan has been handed out yet.";
    QTest::newRow("after a success") << "" << "success" << true << TagAText;
    QTest::newRow("journal off") << "[Journal]\nEnabled=false\n" << "success" << false
                                 << "The scan journal is switched off in the settings (Journal/Enabled).";
}

void tst_JournalRecording::resendLast()
{
    QFETCH(QString, ini);
    QFETCH(QString, before);
    QFETCH(bool, success);
    QFETCH(QString, idOrReason);

    QDir().mkpath(home->filePath(QStringLiteral("config/Zelmont")));
    QFile file(home->filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.toUtf8() + "[Scan]\nTimeOut=600000\n");
    file.close();
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    if (!before.isEmpty()) {
        helper->startScanAs(QStringLiteral("hotkey"));
        QTRY_VERIFY_WITH_TIMEOUT(helper->isScanning(), WaitMs);
        reader->read(TagA, before == QLatin1String("success") ? 10 : 3);
        if (before == QLatin1String("failure"))
            reader->read(TagB, 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        if (helper->scanJournal())
            QTRY_COMPARE_WITH_TIMEOUT(entries().size(), 1, WaitMs);
    }
    platform->clearEvents();
    QSignalSpy resent(helper.get(), &TalvixHelper::resendFinished);
    helper->resendLast(QStringLiteral("tray"));
    QCOMPARE(resent.count(), 1);
    QCOMPARE(resent.first().at(0).toBool(), success);
    QCOMPARE(resent.first().at(1).toString(), idOrReason);
    QCOMPARE(pasted(), success ? QStringList{"paste " + TagAText} : QStringList());
    if (success) {
        QTRY_COMPARE_WITH_TIMEOUT(entries().size(), 2, WaitMs);
        QCOMPARE(entries().first(), expected("tray", TagAText, TagAText, "paste", true, "", Target));
    }
}

void tst_JournalRecording::settings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("scans");
    // -1: no journal at all, not even its file.
    QTest::addColumn<int>("kept");

    QTest::newRow("default") << "" << 3 << 3;
    QTest::newRow("switched off") << "[Journal]\nEnabled=false\n" << 3 << -1;
    QTest::newRow("two kept") << "[Journal]\nMaxEntries=2\n" << 3 << 2;
}

void tst_JournalRecording::settings()
{
    QFETCH(QString, ini);
    QFETCH(int, scans);
    QFETCH(int, kept);

    QDir().mkpath(home->filePath(QStringLiteral("config/Zelmont")));
    QFile file(home->filePath(QStringLiteral("config/Zelmont/TalvixApp.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.toUtf8());
    file.close();
    makeHelper();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    // Without a reader every scan ends at once.
    for (int i = 0; i < scans; ++i)
        helper->startScanAs(QStringLiteral("tray"));
    QCOMPARE(finished.count(), scans);
    if (kept < 0) {
        QVERIFY(!helper->scanJournal());
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(ScanJournal::defaultPath()));
        return;
    }
    QSignalSpy recorded(helper->scanJournal(), &ScanJournal::recorded);
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), scans, WaitMs);
    QCOMPARE(entries(), QList<JournalEntry>(kept, expected("tray", "", "", "paste", false, NoReader, "")));
}

void tst_JournalRecording::unusableJournalTold_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("told");

    // Root may write anywhere; a file where the folder belongs stops everybody.
    QTest::newRow("file in the folder's place") << "file" << "cannot be written";
    QTest::newRow("garbage journal") << "garbage" << "It has been moved to";
}

void tst_JournalRecording::unusableJournalTold()
{
    QFETCH(QString, place);
    QFETCH(QString, told);

    const QString folder = QFileInfo(ScanJournal::defaultPath()).absolutePath();
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    if (place == QLatin1String("file")) {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QFile garbage(ScanJournal::defaultPath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(3000, '\x5a'));
    }
    makeHelper();
    QTRY_COMPARE_WITH_TIMEOUT(balloons->count(), 1, WaitMs);
    const QString balloon = balloonTexts().first();
    QVERIFY2(balloon.startsWith(QStringLiteral("Warning|The scan journal ")) && balloon.contains(told),
             qPrintable(balloon));

    // Scans go on, and the journal is not told again.
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    helper->startScanAs(QStringLiteral("hotkey"));
    helper->startScanAs(QStringLiteral("hotkey"));
    QCOMPARE(finished.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(balloons->count(), 3, WaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(balloonTexts().mid(1), QStringList(2, "Warning|" + NoReader));
    QCOMPARE(entries().size(), place == QLatin1String("file") ? 0 : 2);
}

int main(int argc, char* argv[])
{
    return runOnPrivateXServer<tst_JournalRecording>(argc, argv);
}

#include "tst_JournalRecording.moc"
