/*
 * Drives the controller as a user would, between a simulated reader and a recording platform, and
 * judges it by balloons, entered text, tray icon, settings file and journal. init() sets up an
 * empty settings folder, a reader and a platform for each test; a test writes its INI text before
 * it builds the controller, which reads it in its constructor. Hot-key presses, tray signals or
 * direct calls then start the work, read() feeds tags, and the QTRY macros turn the event loop
 * until the result shows. cleanup() takes the controller down before the platform and folder it
 * uses.
 */
#include "TalvixHelper.h"

#include "../reader/model/SimReaderBench.h"
#include "ConfigDialog.h"
#include "ConnectionSupervisor.h"
#include "KeySequenceLineEdit.h"
#include "ProgramFiles.h"
#include "runOnPrivateXServer.h"
#include "test_support/RecordingPlatform.h"
#include "ScanController.h"
#include "RecentScansWindow.h"
#include "ScanJournal.h"
#include "SimulatedReader.h"
#include "StatusWindow.h"
#include "TalvixAppService.h"
#include "TrayIconManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
// A limit for the QTRY macros, not a delay. Tests that must rule out the scan time-out as the
// reason for an ending set that time-out far above this value.
constexpr int WaitMs = 15000;
// Written the way balloonTexts() joins the four arguments of TrayIconManager::messageShown, so a
// whole balloon is compared as one string and a failure prints it readably.
const QString ConnectedBalloon =
    QStringLiteral("Information|Reader detected and connected.\nApplication can now be used.|1|2000");
const QString LostBalloon =
    QStringLiteral("Warning|Lost connection to reader.\nApplication can not scan for tags.|2|2000");
const QString NoReaderBalloon = QStringLiteral("Warning|No reader connected.\nCan not scan for tags.|2|2000");

// The controller with its message boxes answered by the test.
class TestHelper : public TalvixHelper
{
public:
    using TalvixHelper::TalvixHelper;

    // Each box as one string: icon, title, text, buttons and default button, joined by bars. A
    // test that expects no box checks that this list is empty.
    QStringList boxes;
    // Used up from the front, one per box. When it is empty the box's default button is the
    // answer, so a test that sets nothing acts like a user who just presses Enter.
    QList<QMessageBox::StandardButton> answers;
    QList<QWidget*> boxParents;

protected:
    // Records the question and returns at once. A real message box would run an event loop of its
    // own and wait for a click that nobody makes.
    QMessageBox::StandardButton askUser(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, QWidget* parent) override
    {
        boxes.append(QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(int(icon))
                         .arg(title, text)
                         .arg(int(buttons))
                         .arg(int(defaultButton)));
        boxParents.append(parent);
        return answers.isEmpty() ? defaultButton : answers.takeFirst();
    }
};

// A desktop whose only program for URLs and PDF files is one the test sets up: a script that
// writes down what it was started with. The folders hide whatever the machine has installed.
class PrivateDesktopPrograms
{
public:
    // Changes the environment of the whole process, which the programs it starts inherit. It must
    // therefore run before anything looks up a program for a file, and the folder must live as
    // long as the process uses these variables.
    PrivateDesktopPrograms()
    {
        // The type of a file is still told by the system's MIME database.
        QString systemDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (systemDirs.isEmpty())
            systemDirs = QStringLiteral("/usr/local/share:/usr/share");
        QDir().mkpath(m_dir.filePath(QStringLiteral("XDG_DATA_DIRS")));
        const QStringList dirs = systemDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& dir : dirs) {
            // Takes the first folder that really has a compiled MIME cache and links it into the
            // private one. Without it a PDF could not be told by its type, and no program would be
            // found for it.
            if (QFileInfo(dir + QStringLiteral("/mime/mime.cache")).exists()) {
                QFile::link(dir + QStringLiteral("/mime"), m_dir.filePath(QStringLiteral("XDG_DATA_DIRS/mime")));
                break;
            }
        }
        // Each variable points to a folder of the same name below m_dir. install() and uninstall()
        // write to those folders by name, so the two places have to agree.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qputenv(name, QFile::encodeName(m_dir.filePath(QString::fromLatin1(name))));
        // These could lead the desktop's opener to another program than the one in the private
        // folders, depending on where the tests run.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"})
            qunsetenv(name);
    }
    QString openedFile() const { return m_dir.filePath(QStringLiteral("opened.txt")); }
    // What the program was started with, one argument a line.
    QStringList opened() const
    {
        // No file means that the program was never started, which counts as an empty list rather
        // than an error; callers wait with a QTRY macro until it fills.
        QFile file(openedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Sets the recording program as the one for these types ("x-scheme-handler/x", "application/pdf").
    bool install(const QStringList& types)
    {
        // Three files work together: a script that appends its first argument to openedFile(), a
        // desktop entry that names the script, and mimeapps.list, which makes that entry the
        // default. For "application/pdf" the last one holds
        // "application/pdf=talvix-test-handler.desktop". A false return means that something could
        // not be written.
        const QString applications = m_dir.filePath(QStringLiteral("XDG_DATA_HOME/applications"));
        const QString config = m_dir.filePath(QStringLiteral("XDG_CONFIG_HOME"));
        if (!QDir().mkpath(applications) || !QDir().mkpath(config))
            return false;
        const QString script = m_dir.filePath(QStringLiteral("record-url"));
        if (!write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedFile().toUtf8() + "'\n"))
            return false;
        // A newly written file cannot be run; without the execute right the desktop entry would
        // name a program that does not start.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray defaults = "[Default Applications]\n";
        for (const QString& type : types)
            defaults += type.toUtf8() + "=talvix-test-handler.desktop\n";
        return write(applications + QStringLiteral("/talvix-test-handler.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Talvix test handler\nExec=" + script.toUtf8()
                         + " %u\nMimeType=" + types.join(QLatin1Char(';')).toUtf8() + ";\n")
            && write(config + QStringLiteral("/mimeapps.list"), defaults);
    }
    // Takes away the registration and the record of earlier starts, so the next test begins with
    // no handler and an empty opened(). The script itself may stay: nothing refers to it any more,
    // and install() writes it anew.
    void uninstall()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("XDG_CONFIG_HOME/mimeapps.list")));
        QFile::remove(m_dir.filePath(QStringLiteral("XDG_DATA_HOME/applications/talvix-test-handler.desktop")));
        QFile::remove(openedFile());
    }

private:
    static bool write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        // A short write counts as failure too, so a half-written desktop entry does not pass for
        // an installed one.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }
    QTemporaryDir m_dir;
};

// Which of the four pictures the tray icon shows: "normal", "grey", "red", "presence" or "?".
QString trayPicture(TrayIconManager* tray)
{
    const auto* icon = tray->findChild<QSystemTrayIcon*>();
    if (!icon)
        return QStringLiteral("?");
    // Both sides go through the same size and pixel format, because QImage compares format and
    // pixels. Without the conversion two equal pictures could differ just in how they are stored.
    const auto image = [](const QIcon& picture) {
        return picture.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage shown = image(icon->icon());
    const QList<QPair<QString, QString>> pictures{{QStringLiteral("normal"), QStringLiteral(":/logo-icon/zel-wave-icon")},
                                                  {QStringLiteral("grey"), QStringLiteral(":/logo-icon/zel-wave-icon_bw")},
                                                  {QStringLiteral("red"), QStringLiteral(":/logo-icon/zel-wave-icon_red")},
                                                  {QStringLiteral("presence"), QStringLiteral(":/logo-icon/zel-wave-icon_presence")}};
    // The icon has no name to ask for, so it is told by comparing its pixels with each picture of
    // the resources. "?" comes back when there is no tray icon or none of the pictures matches.
    for (const auto& picture : pictures) {
        if (image(QIcon(picture.second)) == shown)
            return picture.first;
    }
    return QStringLiteral("?");
}

// The bar is a window of its own, so it is looked for among the top-level widgets, which include
// hidden ones. Null means that none exists, which is why some callers check for that before asking
// whether it is visible.
QProgressBar* progressBar()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* bar = qobject_cast<QProgressBar*>(window))
            return bar;
    }
    return nullptr;
}

// The files the test program has mapped: its libraries among them.
QString mappedFiles()
{
    // Read anew on each call, so a library loaded while the program runs turns up here.
    // soundBesideProgram() uses that to see when the sound backend comes in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

// The text of a trace line after its prefix.
QString traceText(const QString& line)
{
    // The separator is four characters long, hence the 4: "prefix| - Save settings" gives "Save
    // settings". A line without it is returned whole.
    const int at = line.indexOf(QStringLiteral("| - "));
    return at < 0 ? line : line.mid(at + 4);
}
} // namespace

// The members are built in init() and by makeHelper(), and taken down in cleanup(), so no
// controller or reader carries over from one test to the next. The desktop's programs and the data
// folder with the journal do last for the whole run, and tests that count journal entries remove
// that file first.
class tst_TalvixHelper : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> configDir;
    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<RecordingPlatform> platform;
    std::unique_ptr<TestHelper> helper;
    // Points to a static object of initTestCase(), which is not deleted here: the environment
    // variables name its folder until the process ends.
    PrivateDesktopPrograms* desktopPrograms = nullptr;
    // Listens to a tray that belongs to the controller. What it has recorded stays readable after
    // the controller is gone, which unusableSettingsTold() uses to look for a late second balloon.
    std::unique_ptr<QSignalSpy> balloons;
    QStringList balloonTexts() const;
    StatusWindow* window() const { return helper->statusWindow(); }
    // Looked up on each call and not kept, since a test may replace the controller. It must not be
    // called before makeHelper() or after the controller is reset.
    TrayIconManager* tray() const { return window()->findChild<TrayIconManager*>(); }
    QString icon() const { return trayPicture(tray()); }
    ScanController* scanner() const { return helper->findChild<ScanController*>(); }

    void writeIni(const QString& text);
    // Has to name the same file that QSettings finds from the folder set in init(); otherwise
    // writeIni() would write to a place the controller never reads.
    QString iniPath() const { return configDir->filePath(QStringLiteral("Zelmont/TalvixApp.ini")); }
    void makeHelper();
    // Plugged in, connected, the connected balloon and the status window gone.
    void startConnected();
    // Sends the default hot-key. Tests that set another one call pressKey() with that combination
    // instead.
    void pressHotKey() { platform->pressKey(Qt::Key_I, Qt::MetaModifier); }
    // The paste and Enter events since the last clear.
    QStringList output() const;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsFirstStart();
    void settingsFromFile_data();
    void settingsFromFile();
    void unusableSettingsTold_data();
    void unusableSettingsTold();
    void settingsSavedAtTheEnd();

    void searchesUntilReaderComes();
    void oneRetryLoop();
    void hotKeyWithoutReader();
    void scanAskedWhileReaderTried_data();
    void scanAskedWhileReaderTried();
    void refusedAttenuationTold();
    void clearResultPastesOnce_data();
    void clearResultPastesOnce();
    void noClearResult_data();
    void noClearResult();
    void threeFailedStarts();
    void busScanRefusedWhileHotKeyScanRuns();
    void newScanEndsResultDisplay();
    void statusWindowShowsHotKey_data();
    void statusWindowShowsHotKey();
    void hotKeyDuringScanIgnored();
    void hotKeyBeforeHandOutEnded_data();
    void hotKeyBeforeHandOutEnded();
    void dialogsRefusedDuringScan_data();
    void dialogsRefusedDuringScan();
    void pasteNotFetched();
    void openUrl_data();
    void openUrl();
    void readerLostMidScanAndBack();
    void resultDisplayEnds();
    void iconAfterResultDisplay_data();
    void iconAfterResultDisplay();
    void templateOutput_data();
    void templateOutput();
    void scanFinishedTellsEveryOutcome_data();
    void scanFinishedTellsEveryOutcome();
    void settingsAskedForWhileOpen();
    void trayToolTipFollowsTheProgram();
    void scanNowFromTheTrayMenu();
    void sendAgainFromTrayAndWindow_data();
    void sendAgainFromTrayAndWindow();
    void sendAgainRefusalTold_data();
    void sendAgainRefusalTold();
    void presenceByHotKey();
    void presenceFailedHandOutGoesOn();
    void presenceOffWhenFocusMoves();
    void presenceRefusedWithoutReader();
    void presenceFromTheTrayMenu_data();
    void presenceFromTheTrayMenu();
    void batchByHotKey_data();
    void batchByHotKey();

    void refusedHotKeyAtStart();
    void refusedHotKeyReplacedInSettings();
    void hotKeyAnsweredLater_data();
    void hotKeyAnsweredLater();
    void hotKeyTakenByAnotherProgramAfterLayoutChange();
    void settingsDialogCancelledReRegisters();
    void hotKeyLostWithLayoutAndBack();
    void settingsRefusedHotKey_data();
    void settingsRefusedHotKey();
    void userManual_data();
    void userManual();
    void userManualPath_data();
    void userManualPath();
    void statusWindowFades();
    void secondClickRunsNoSecondFade();
    void fadeStopsWhenWindowDestroyed();
    void soundBesideProgram_data();
    void soundBesideProgram();
    void desktopHintInSettings_data();
    void desktopHintInSettings();
    void unservedDesktopInSettings();
};

// Example: the type "Warning", its text and the numbers 2 and 2000 become "Warning|text|2|2000".
// The order is the order in which the balloons were shown.
QStringList tst_TalvixHelper::balloonTexts() const
{
    QStringList result;
    for (const QList<QVariant>& call : std::as_const(*balloons))
        result.append(QStringLiteral("%1|%2|%3|%4").arg(call.at(0).toString(), call.at(1).toString())
                          .arg(call.at(2).toInt())
                          .arg(call.at(3).toInt()));
    return result;
}

// The platform also records how hot-keys are taken and let go, as in "grab Meta+I". Those are left
// out here; a test that wants them reads eventTexts() itself.
QStringList tst_TalvixHelper::output() const
{
    QStringList result;
    const QStringList events = platform->eventTexts();
    for (const QString& event : events) {
        if (event.startsWith(QStringLiteral("paste ")) || event == QStringLiteral("enter"))
            result.append(event);
    }
    return result;
}

// To be called before makeHelper(), because the controller reads the file while it is built. It
// replaces the whole file, so keys not given are absent and take their defaults. A failing check
// leaves only this function, not the test that called it.
void tst_TalvixHelper::writeIni(const QString& text)
{
    QDir().mkpath(configDir->filePath(QStringLiteral("Zelmont")));
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The spy can be set up only after the constructor has returned, since it needs the tray. A
// balloon shown inside the constructor would go unseen, so the warning about unusable settings has
// to come later, from the event loop, to be caught.
void tst_TalvixHelper::makeHelper()
{
    helper = std::make_unique<TestHelper>(platform.get());
    balloons = std::make_unique<QSignalSpy>(tray(), &TrayIconManager::messageShown);
}

// Takes the steps of a normal start in order: reader plugged in, controller built, hot-key
// registered, then init() from the event loop. Settings have to be written before and tags may be
// set before.
void tst_TalvixHelper::startConnected()
{
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    QVERIFY(helper->boxes.isEmpty());
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    balloons->clear();
    // Drops what the start itself caused, the grab of the hot-key among it. Tests can then compare
    // whole lists with what they did themselves, as settingsDialogCancelledReRegisters() does with
    // its two events.
    reader->sim->clearReceived();
    platform->clearEvents();
}

void tst_TalvixHelper::initTestCase()
{
    // The desktop's settings of this test's own (in the private XDG_CONFIG_HOME below), read
    // against the system's schemas, which the private XDG_DATA_DIRS no longer lists.
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (QFileInfo::exists(dir + QStringLiteral("/glib-2.0/schemas/gschemas.compiled"))) {
            qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(dir + QStringLiteral("/glib-2.0/schemas")));
            break;
        }
    }
    // Makes GSettings keep its values in a file below XDG_CONFIG_HOME rather than in the user's
    // own database, so switching event sounds in a test leaves the desktop alone.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // Tests without a reader must not see one of another test program.
    static PrivatePortFolder ports;
    // The folder is static so that it lasts for the whole run, and is checked here because a
    // failure in initTestCase() keeps the tests from running at all.
    QVERIFY(ports.isValid());
    // Has to come after the search for the schemas above: its constructor replaces XDG_DATA_DIRS,
    // and the system's folders would no longer be found through it.
    static PrivateDesktopPrograms programs;
    desktopPrograms = &programs;
}

void tst_TalvixHelper::init()
{
    configDir = std::make_unique<QTemporaryDir>();
    QVERIFY(configDir->isValid());
    // Sends user settings in INI format to this test's folder. It only affects QSettings objects
    // made later, so it must happen before the controller exists.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir->path());
    reader = std::make_unique<SimulatedReader>();
    platform = std::make_unique<RecordingPlatform>();
}

// The order matters. The controller holds a plain pointer to the platform, and it saves its
// settings when destroyed, so it has to go while platform and settings folder still exist. The
// reader follows once nobody uses it any more.
void tst_TalvixHelper::cleanup()
{
    desktopPrograms->uninstall();
    balloons.reset();
    helper.reset();
    platform.reset();
    reader.reset();
    configDir.reset();
}

void tst_TalvixHelper::settingsFirstStart()
{
    // Level and capture are set up before the controller is built, since the settings are read and
    // dumped in its constructor.
    readertest::TraceCapture trace(1);
    makeHelper();
    QVERIFY(QFile::exists(iniPath()));

    QSettings file(iniPath(), QSettings::IniFormat);
    // Equals the number of values checked below, so a key added to the program without a line here
    // is noticed by the count.
    QCOMPARE(file.allKeys().size(), 23);
    QCOMPARE(file.value("Trigger/KeySequence").toString(), QStringLiteral("Meta+I"));
    QCOMPARE(file.value("Output/OpenURL").toString(), QStringLiteral("false"));
    QCOMPARE(file.value("Output/OutputMode").toString(), QStringLiteral("Paste"));
    QCOMPARE(file.value("Output/TypeDelay").toString(), QStringLiteral("2"));
    QCOMPARE(file.value("Output/RestoreClipboard").toString(), QStringLiteral("false"));
    QCOMPARE(file.value("Output/SplitWithMinus").toString(), QStringLiteral("true"));
    QCOMPARE(file.value("Output/PrependText").toString(), QString());
    QCOMPARE(file.value("Output/PrependNewLine").toString(), QStringLiteral("false"));
    QCOMPARE(file.value("Output/AppendText").toString(), QString());
    QCOMPARE(file.value("Output/AppendNewLine").toString(), QStringLiteral("false"));
    QCOMPARE(file.value("Output/Template").toString(), QString());
    QCOMPARE(file.value("Scan/Attenuation").toString(), QStringLiteral("8"));
    QCOMPARE(file.value("Scan/TimeOut").toString(), QStringLiteral("6000"));
    QCOMPARE(file.value("Scan/Mode").toString(), QStringLiteral("Single"));
    QCOMPARE(file.value("Scan/Reads").toString(), QStringLiteral("10"));
    QCOMPARE(file.value("Scan/AbsentMs").toString(), QStringLiteral("1500"));
    QCOMPARE(file.value("Scan/IdleMinutes").toString(), QStringLiteral("10"));
    QCOMPARE(file.value("Scan/BatchMs").toString(), QStringLiteral("2000"));
    QCOMPARE(file.value("Scan/BatchReads").toString(), QStringLiteral("2"));
    QCOMPARE(file.value("Scan/TwoTags").toString(), QStringLiteral("Refuse"));
    QCOMPARE(file.value("Scan/NearestLead").toString(), QStringLiteral("15"));
    QCOMPARE(file.value("Journal/Enabled").toString(), QStringLiteral("true"));
    QCOMPARE(file.value("Journal/MaxEntries").toString(), QStringLiteral("100000"));

    // Keeps the controller's own lines only; other classes write to the same trace, and their
    // number may vary from run to run.
    QStringList own;
    const QStringList lines = trace.lines();
    for (const QString& line : lines) {
        // No sound file lies beside the test program, which the controller warns about.
        if (line.contains(QStringLiteral("TalvixHelper ")) && !line.contains(QStringLiteral("No sound file at ")))
            own.append(traceText(line));
    }
    const QString rule(61, QLatin1Char('-'));
    // Fixes the wording and order of the dump, down to its blanks and tabs. Booleans appear as 0
    // and 1 here while the file says true and false, and the journal's two keys are in the file
    // but not in the dump.
    const QStringList expected{
        "Reading settings", "Save settings", rule, "  Trigger", "     KeySequence     \t\t= Meta+I",
        "  Output", "     OpenURL            \t= 0", "     SplitWithMinus     \t= 1",
        "     PrependPrefix\t     \t= ", "     PrependNewLine\t\t\t= 0", "     AppendPostfix     \t\t= ",
        "     AppendNewLine\t\t  \t= 0", "     OutputMode         \t= Paste", "     TypeDelay          \t= 2",
        "     RestoreClipboard   \t= 0", "     Template           \t= ", "  Scan", "     Attenuation        = 8",
        "     TimeOut            = 6000", "     Mode               = Single", "     Reads              = 10",
        "     AbsentMs           = 1500", "     IdleMinutes        = 10", "     BatchMs            = 2000",
        "     BatchReads         = 2", "     TwoTags            = Refuse", "     NearestLead        = 15", rule};
    QCOMPARE(own, expected);
}

// Each row names an INI text, some keys with the values the file must hold after the start, and
// one line of the dump. The file shows what was written back, the dump what the program works
// with.
void tst_TalvixHelper::settingsFromFile_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("dumpLine");

    QTest::newRow("only the time-out") << "[Scan]\nTimeOut=3000\n"
                                       << QStringList{"Scan/TimeOut", "Scan/Attenuation", "Output/SplitWithMinus", "Trigger/KeySequence"}
                                       << QStringList{"3000", "8", "true", "Meta+I"}
                                       << "     TimeOut            = 3000";
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. Both the dump and the file show the cut
    // value, not the one the user wrote.
    QTest::newRow("attenuation beyond 16 bits") << "[Scan]\nAttenuation=70000\n"
                                                << QStringList{"Scan/Attenuation"} << QStringList{"4464"}
                                                << "     Attenuation        = 4464";
    // The quotes keep QSettings from trimming the blanks at both ends, and the \t in the file is
    // its escape for a tab. The text must come through reading and writing unchanged.
    QTest::newRow("prefix with blanks and tabs") << "[Output]\nPrependText=\"  id:\\t \"\n"
                                                 << QStringList{"Output/PrependText"} << QStringList{"  id:\t "}
                                                 << "     PrependPrefix\t     \t=   id:\t ";
    // A file of an older version knows only OpenURL; OpenURL is still written for it.
    QTest::newRow("old OpenURL means URL") << "[Output]\nOpenURL=true\n"
                                           << QStringList{"Output/OutputMode", "Output/OpenURL"} << QStringList{"URL", "true"}
                                           << "     OutputMode         \t= URL";
    // OutputMode comes first when both are given: OpenURL=true loses against Type and is written
    // back as false, so that the two keys agree again.
    QTest::newRow("typing with a delay") << "[Output]\nOutputMode=Type\nTypeDelay=20\nOpenURL=true\n"
                                         << QStringList{"Output/OutputMode", "Output/OpenURL", "Output/TypeDelay"}
                                         << QStringList{"Type", "false", "20"} << "     TypeDelay          \t= 20";
    // "Fax" is no mode, so the choice falls to OpenURL, which is not in the file and thus false:
    // the mode becomes Paste. The other key in the section is still taken as written.
    QTest::newRow("unknown mode: OpenURL decides") << "[Output]\nOutputMode=Fax\nRestoreClipboard=true\n"
                                                   << QStringList{"Output/OutputMode", "Output/RestoreClipboard"}
                                                   << QStringList{"Paste", "true"} << "     RestoreClipboard   \t= 1";
    QTest::newRow("other hot-key") << "[Trigger]\nKeySequence=Ctrl+Alt+K\n"
                                   << QStringList{"Trigger/KeySequence"} << QStringList{"Ctrl+Alt+K"}
                                   << "     KeySequence     \t\t= Ctrl+Alt+K";
    // Booleans as a person writes them by hand.
    QTest::newRow("no and off are false") << "[Output]\nSplitWithMinus=no\nOpenURL=off\n"
                                          << QStringList{"Output/SplitWithMinus", "Output/OutputMode", "Output/OpenURL"}
                                          << QStringList{"false", "Paste", "false"} << "     SplitWithMinus     \t= 0";
    QTest::newRow("yes and on are true, in any case") << "[Output]\nRestoreClipboard=Yes\nAppendNewLine=ON\n"
                                                      << QStringList{"Output/RestoreClipboard", "Output/AppendNewLine"}
                                                      << QStringList{"true", "true"} << "     AppendNewLine\t\t  \t= 1";
    QTest::newRow("0 and FALSE are false") << "[Output]\nSplitWithMinus=0\nOpenURL=FALSE\nPrependNewLine=1\n"
                                           << QStringList{"Output/SplitWithMinus", "Output/OutputMode", "Output/PrependNewLine"}
                                           << QStringList{"false", "Paste", "true"} << "     PrependNewLine\t\t\t= 1";
    QTest::newRow("no boolean keeps the default") << "[Output]\nOpenURL=banana\nSplitWithMinus=maybe\n"
                                                  << QStringList{"Output/OutputMode", "Output/SplitWithMinus"}
                                                  << QStringList{"Paste", "true"} << "     OutputMode         \t= Paste";
}

// A value that cannot work is replaced in one of several ways, and the last column pins down
// which: the default (Reads=0 becomes 10), the nearest limit (TypeDelay=5000 becomes 1000) or the
// bare result of the conversion ("high" becomes 0). An unreadable hot-key alone is kept as text.
void tst_TalvixHelper::unusableSettingsTold_data()
{
    QTest::addColumn<QString>("ini");
    // The lines of the balloon naming each value; none for a file whose values all work.
    QTest::addColumn<QStringList>("told");
    // What the file holds after the start.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("time-out below zero") << "[Scan]\nTimeOut=-1\n" << QStringList{"Scan/TimeOut = \"-1\""}
                                         << "Scan/TimeOut" << "0";
    // Zero is told as well, though it is a number: nothing is changed in the file, but the user
    // learns that no scan can work with it.
    QTest::newRow("time-out of zero") << "[Scan]\nTimeOut=0\n" << QStringList{"Scan/TimeOut = \"0\""}
                                      << "Scan/TimeOut" << "0";
    QTest::newRow("attenuation no number") << "[Scan]\nAttenuation=high\n"
                                           << QStringList{"Scan/Attenuation = \"high\""} << "Scan/Attenuation" << "0";
    QTest::newRow("attenuation beyond 16 bits") << "[Scan]\nAttenuation=70000\n"
                                                << QStringList{"Scan/Attenuation = \"70000\""} << "Scan/Attenuation"
                                                << "4464";
    // The user's text stays for the user to mend.
    QTest::newRow("hot-key that does not parse") << "[Trigger]\nKeySequence=Hyper+Banana\n"
                                                 << QStringList{"Trigger/KeySequence = \"Hyper+Banana\""}
                                                 << "Trigger/KeySequence" << "Hyper+Banana";
    // Two bad values in one file make one balloon with a line for each, in the order of the keys
    // given here.
    QTest::newRow("no booleans") << "[Output]\nOpenURL=banana\nSplitWithMinus=maybe\n"
                                 << QStringList{"Output/OpenURL = \"banana\"", "Output/SplitWithMinus = \"maybe\""}
                                 << "Output/SplitWithMinus" << "true";
    QTest::newRow("unknown mode") << "[Output]\nOutputMode=Fax\n" << QStringList{"Output/OutputMode = \"Fax\""}
                                  << "Output/OutputMode" << "Paste";
    QTest::newRow("type delay beyond a second") << "[Output]\nTypeDelay=5000\n"
                                                << QStringList{"Output/TypeDelay = \"5000\""} << "Output/TypeDelay"
                                                << "1000";
    QTest::newRow("unknown scan mode") << "[Scan]\nMode=Sometimes\n" << QStringList{"Scan/Mode = \"Sometimes\""}
                                       << "Scan/Mode" << "Single";
    QTest::newRow("unknown two-tags choice") << "[Scan]\nTwoTags=Loudest\n"
                                             << QStringList{"Scan/TwoTags = \"Loudest\""} << "Scan/TwoTags" << "Refuse";
    QTest::newRow("reads of zero") << "[Scan]\nReads=0\n" << QStringList{"Scan/Reads = \"0\""} << "Scan/Reads" << "10";
    QTest::newRow("batch reads of zero") << "[Scan]\nBatchReads=0\n" << QStringList{"Scan/BatchReads = \"0\""}
                                         << "Scan/BatchReads" << "2";
    QTest::newRow("absence of zero") << "[Scan]\nAbsentMs=0\n" << QStringList{"Scan/AbsentMs = \"0\""}
                                     << "Scan/AbsentMs" << "1500";
    QTest::newRow("batch time no number") << "[Scan]\nBatchMs=long\n" << QStringList{"Scan/BatchMs = \"long\""}
                                          << "Scan/BatchMs" << "2000";
    QTest::newRow("lead beyond 100 points") << "[Scan]\nNearestLead=101\n"
                                            << QStringList{"Scan/NearestLead = \"101\""} << "Scan/NearestLead" << "15";
    QTest::newRow("idle minutes below zero") << "[Scan]\nIdleMinutes=-5\n"
                                             << QStringList{"Scan/IdleMinutes = \"-5\""} << "Scan/IdleMinutes" << "10";
    // Values at the edge of what is allowed give no warning: no idle minutes, a lead of exactly
    // 100 and a single read. Words are taken in any case and written back in the program's own
    // spelling, "batch" as "Batch".
    QTest::newRow("scan modes that work") << "[Scan]\nMode=batch\nTwoTags=NEAREST\nIdleMinutes=0\nNearestLead=100\nReads=1\n"
                                          << QStringList{} << "Scan/Mode" << "Batch";
    QTest::newRow("journal keeping nothing") << "[Journal]\nMaxEntries=0\n"
                                             << QStringList{"Journal/MaxEntries = \"0\""} << "Journal/MaxEntries"
                                             << "100000";
    QTest::newRow("journal size no number") << "[Journal]\nMaxEntries=lots\n"
                                            << QStringList{"Journal/MaxEntries = \"lots\""} << "Journal/MaxEntries"
                                            << "100000";
    QTest::newRow("journal switch no boolean") << "[Journal]\nEnabled=perhaps\n"
                                               << QStringList{"Journal/Enabled = \"perhaps\""} << "Journal/Enabled"
                                               << "true";
    // The counterpart for the other sections: a delay of exactly 1000, a time-out of 1,
    // attenuation 0 and a journal of one entry are all accepted without a word.
    QTest::newRow("values that work") << "[Output]\nSplitWithMinus=off\nTypeDelay=1000\n[Scan]\nTimeOut=1\nAttenuation=0\n"
                                         "[Journal]\nEnabled=off\nMaxEntries=1\n"
                                      << QStringList{} << "Scan/TimeOut" << "1";
}

void tst_TalvixHelper::unusableSettingsTold()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, told);
    QFETCH(QString, key);
    QFETCH(QString, value);

    writeIni(ini);
    readertest::TraceCapture trace(1);
    makeHelper();
    // Told once, also when the dialog's OK saves again.
    QVERIFY(QMetaObject::invokeMethod(helper.get(), "saveSettings"));
    // The file's path and the list of values go into one balloon. With "Scan/TimeOut = \"-1\"" as
    // the single line, that line stands alone between the two sentences.
    const QString balloon = QStringLiteral("Warning|These values in the settings file %1 cannot work:\n%2\n"
                                           "Change them in the settings dialog.|2|10000")
                                .arg(iniPath(), told.join(QLatin1Char('\n')));
    if (told.isEmpty()) {
        // Lets a balloon that was queued by mistake come out before the list is found empty; there
        // is nothing to wait for in this case.
        QCoreApplication::processEvents();
        QCOMPARE(balloonTexts(), QStringList{});
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{balloon}, WaitMs);
    }
    const QString warning = QStringLiteral("WARNING: These values in the settings file ");
    QCOMPARE(trace.count(warning), told.isEmpty() ? 0 : 1);
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value(key).toString(), value);
    // The controller saves once more as it goes. Neither that nor the save asked for above may
    // repeat the warning, and the replaced value must still stand in the file.
    helper.reset();
    QCOMPARE(balloonTexts().size(), told.isEmpty() ? 0 : 1);
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(key).toString(), value);
}

void tst_TalvixHelper::settingsFromFile()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QString, dumpLine);

    writeIni(ini);
    readertest::TraceCapture trace(1);
    makeHelper();

    // Opened after the controller has been built, so it reads what was written back. The full
    // number of keys is there even if the text given had only one: the others were added with
    // their defaults.
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.allKeys().size(), 23);
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(file.value(keys.at(i)).toString(), values.at(i));
    bool dumped = false;
    const QStringList lines = trace.lines();
    for (const QString& line : lines)
        dumped = dumped || traceText(line) == dumpLine;
    QVERIFY2(dumped, qPrintable(dumpLine));
}

// The values in memory win over the file at the end of a run: 6000, the default, replaces the 1
// written meanwhile. Someone who edits the file by hand has to do so while the program is not
// running.
void tst_TalvixHelper::settingsSavedAtTheEnd()
{
    makeHelper();
    // Changed behind the program's back: the end of the run writes its own values again.
    writeIni("[Scan]\nTimeOut=1\n");
    helper.reset();
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value("Scan/TimeOut").toString(), QStringLiteral("6000"));
    QCOMPARE(file.allKeys().size(), 23);
}

void tst_TalvixHelper::searchesUntilReaderComes()
{
    makeHelper();
    helper->registerTrigger();
    // Counts changes of state and not attempts as such. Four of them without a reader show that
    // the search goes on by itself after an attempt has failed.
    QSignalSpy attempts(helper->findChild<ConnectionSupervisor*>(), &ConnectionSupervisor::stateChanged);
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    // Attempts go on without a word to the user.
    QTRY_VERIFY_WITH_TIMEOUT(attempts.count() >= 4, WaitMs);
    QCOMPARE(icon(), QStringLiteral("grey"));
    QVERIFY(balloonTexts().isEmpty());
    QVERIFY(!window()->isVisible());

    QVERIFY(reader->plugIn());
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    QCOMPARE(icon(), QStringLiteral("normal"));
    QVERIFY(window()->isVisible());
    // The attenuation of the settings, 8 by default, has reached the reader by the time the
    // connection is announced.
    QCOMPARE(reader->sim->attenuation(), quint16(8));
}

// Goes through both reasons for trying again, a refused setting and a reader that is gone, one
// after the other. Each must hand over to the same loop instead of starting another beside it.
void tst_TalvixHelper::oneRetryLoop()
{
    // The reader refuses the attenuation, so attempts go on; then it is pulled out and comes back.
    reader->sim->setMaxAttenuation(0);
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    auto* supervisor = helper->findChild<ConnectionSupervisor*>();
    QSignalSpy states(supervisor, &ConnectionSupervisor::stateChanged);
    // An attempt is an entry into Connecting; the other states are skipped. It is worked out from
    // the spy's record on each call, so it can be polled.
    const auto attempts = [&] {
        int count = 0;
        for (const QList<QVariant>& state : std::as_const(states))
            count += state.at(0).value<ConnectionSupervisor::State>() == ConnectionSupervisor::Connecting;
        return count;
    };
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 2, WaitMs);
    reader->sim->unplug();
    // An attempt after the reader had gone.
    const int beforeUnplug = attempts();
    // Two more attempts are asked for, not one, because one may have been counted just as the
    // cable was pulled. The second of them surely began with the reader gone.
    QTRY_VERIFY_WITH_TIMEOUT(attempts() > beforeUnplug + 1, WaitMs);
    reader->sim->setMaxAttenuation(19);
    QVERIFY(reader->plugIn());
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);

    // A second loop of attempts would go on, connect once more and say so again.
    const int connectedAfter = attempts();
    // Longer than the loop's pause, judging by the attempts seen before, so a second loop would
    // show itself as a further attempt or a second balloon.
    QTest::qWait(2500);
    QCOMPARE(attempts(), connectedAfter);
    QCOMPARE(balloonTexts(), QStringList{ConnectedBalloon});
}

void tst_TalvixHelper::scanAskedWhileReaderTried_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("pasted");

    QTest::newRow("reader connects")
        << true << true << QStringList{ConnectedBalloon, "Success|Successfully scanned the tag: " + TagAText + "|1|500"}
        << QStringList{"paste " + TagAText};
    QTest::newRow("device never answers") << false << false << QStringList{NoReaderBalloon} << QStringList();
}

// A scan asked for as the program starts (the bus call that started it) comes while the first
// attempt on the reader runs: it has the attempt's outcome, not a reader missing meanwhile.
void tst_TalvixHelper::scanAskedWhileReaderTried()
{
    QFETCH(bool, answers);
    QFETCH(bool, success);
    QFETCH(QStringList, told);
    QFETCH(QStringList, pasted);

    if (answers)
        reader->sim->setTags({ZelSimTag(TagA)});
    else
        reader->sim->setSilentAll(true);
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    // Queued right behind init(), so the scan is asked for while the first attempt is on its way
    // and no reader is connected yet. Answering at once would tell the user that no reader is
    // there although one is about to be ready.
    QTimer::singleShot(0, helper.get(), &TalvixHelper::startScan);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QCOMPARE(finished.first().at(0).toBool(), success);
    // In the first row the connection is announced before the success, in the second only the lack
    // of a reader is told: the scan waits for the attempt and then speaks once.
    QCOMPARE(balloonTexts(), told);
    QCOMPARE(output(), pasted);
    // As at a hot-key, the status window the connection showed made way for the user's window.
    QVERIFY(!window()->isVisible());
}

// init() is not called, so no reader was ever looked for. The press must be refused before a scan
// begins: aboutToScan does not come, and nothing is entered.
void tst_TalvixHelper::hotKeyWithoutReader()
{
    makeHelper();
    helper->registerTrigger();
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{NoReaderBalloon}, WaitMs);
    QCOMPARE(scans.count(), 0);
    QVERIFY(output().isEmpty());
}

void tst_TalvixHelper::refusedAttenuationTold()
{
    // The reader is plugged in, but no attempt gets past the attenuation.
    writeIni("[Scan]\nAttenuation=999\n");
    reader->sim->setMaxAttenuation(19);
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    QSignalSpy states(helper->findChild<ConnectionSupervisor*>(), &ConnectionSupervisor::stateChanged);
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    // Waits until at least one attempt has been under way, so that the refusal is known when the
    // hot-key is pressed. The balloon then names the setting at fault instead of claiming that no
    // reader is connected.
    QTRY_VERIFY_WITH_TIMEOUT(states.count() >= 2, WaitMs);
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(),
                              QStringList{QStringLiteral("Warning|The reader refused the attenuation 999 of the "
                                                         "settings (Scan/Attenuation).\nCan not scan for tags.|2|2000")},
                              WaitMs);
    QCOMPARE(scans.count(), 0);
}

void tst_TalvixHelper::clearResultPastesOnce_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("defaults") << QString() << QStringList{"paste " + TagAText};
    QTest::newRow("without minus") << "[Output]\nSplitWithMinus=false\n"
                                   << QStringList{"paste 300833B2DDD9014000000001"};
    // New lines are entered as presses of Enter around the paste and are not part of the pasted
    // text: Enter, "id " with the ID and "!", Enter.
    QTest::newRow("prefix, suffix, new lines")
        << "[Output]\nPrependText=\"id \"\nAppendText=!\nPrependNewLine=true\nAppendNewLine=true\n"
        << QStringList{"enter", "paste id " + TagAText + "!", "enter"};
}

void tst_TalvixHelper::clearResultPastesOnce()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, expected);

    if (!ini.isEmpty())
        writeIni(ini);
    // A tag lying in the simulated field is read by itself once the scan runs, so no reads are fed
    // by hand here. Set before the connection, it is there for the first scan.
    reader->sim->setTags({ZelSimTag(TagA)});
    startConnected();
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);

    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(balloonTexts(), QStringList{"Success|Successfully scanned the tag: " + TagAText + "|1|500"});
    QCOMPARE(output(), expected);
    QCOMPARE(scans.count(), 1);
    QVERIFY(!progressBar()->isVisible());
    QVERIFY(!reader->sim->isInventoryRunning());
    // Nothing more comes of this scan.
    QTest::qWait(500);
    QCOMPARE(output(), expected);
    QCOMPARE(balloons->count(), 1);
}

// The default asks for 10 reads of one tag, so nine of A fall one short. Three reads of A and a
// single one of B are enough to make the result unclear, and with no read at all the time-out is
// told.
void tst_TalvixHelper::noClearResult_data()
{
    QTest::addColumn<QList<int>>("readsOfAandB");
    QTest::addColumn<QString>("balloon");

    QTest::newRow("nine reads") << QList<int>{9, 0} << "Warning|One tag was not clearly identified.|2|1000";
    QTest::newRow("two tags") << QList<int>{3, 1}
                              << "Warning|Detected at least two tags. No clear search possible.|2|1000";
    QTest::newRow("no tag") << QList<int>{0, 0} << "Warning|Timeout while scanning for tag.|2|1000";
}

void tst_TalvixHelper::noClearResult()
{
    QFETCH(QList<int>, readsOfAandB);
    QFETCH(QString, balloon);

    // Short, since some of these rows can end only by the time-out, but long enough to feed the
    // reads after the bar has appeared.
    writeIni("[Scan]\nTimeOut=800\n");
    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, readsOfAandB.at(0));
    reader->read(TagB, readsOfAandB.at(1));
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(balloonTexts(), QStringList{balloon});
    QVERIFY(output().isEmpty());
    QVERIFY(!progressBar()->isVisible());
}

void tst_TalvixHelper::threeFailedStarts()
{
    // A time-out that outlasts the test: only the refusal itself can end the scan.
    writeIni("[Scan]\nTimeOut=600000\n");
    startConnected();
    // Exactly three refusals are set up. They use up the scan's tries to start, and the next scan
    // finds the reader willing again without any change to the simulator.
    reader->sim->failCommand(QzelZel::CyclicInventory, ZelReaderSimulator::StatusUnknown, 3);
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QCOMPARE(finished.first(), (QVariantList{false, QStringLiteral("Could not start scanning.")}));
    QCOMPARE(balloonTexts(), QStringList{"Warning|Could not start scanning.|2|1000"});
    QVERIFY(!progressBar()->isVisible());
    QVERIFY(output().isEmpty());
    QCOMPARE(helper->state(), AppState::Ready);

    // The scan has ended: the next one starts and hands out its tag.
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, WaitMs);
    QCOMPARE(finished.last(), (QVariantList{true, TagAText}));
    QCOMPARE(output(), QStringList{"paste " + TagAText});
}

void tst_TalvixHelper::busScanRefusedWhileHotKeyScanRuns()
{
    startConnected();
    // Wired as the program wires its bus object.
    TalvixAppService service;
    // The same wiring as between controller and bus object in use: the query tells whether a scan
    // runs, and the signals carry request, outcome and state. start() is needed here too, as
    // requests are held until then.
    service.setScanQuery([this] { return helper->isScanning(); });
    connect(&service, &TalvixAppService::scanRequested, helper.get(), &TalvixHelper::startScan);
    connect(helper.get(), &TalvixHelper::scanFinished, &service, &TalvixAppService::finishScan);
    connect(helper.get(), &TalvixHelper::stateChanged, &service, &TalvixAppService::setState);
    service.start();
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);

    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    // The hot-key goes with the layout during the scan: the state shows that, not the scan.
    platform->setMissingKeys({Qt::Key_I});
    platform->changeKeyboardMapping();
    // Two facts that must not be mixed up: the state shows one thing at a time and now shows the
    // lost key, while the scan goes on. A service that judged by the state would let a second scan
    // through.
    QCOMPARE(helper->state(), AppState::HotKeyProblem);
    QCOMPARE(service.state(), QStringLiteral("hot-key problem"));

    QString textOrReason;
    // Called directly and not over a bus, so the refusal comes back as the return value and the
    // reason in the reference argument.
    QVERIFY(!service.Scan(textOrReason));
    QCOMPARE(textOrReason, QStringLiteral("A scan is already running."));
    QCOMPARE(scans.count(), 1);

    // The hot-key's scan goes on to its own end.
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QCOMPARE(finished.first(), (QVariantList{true, TagAText}));
    QCOMPARE(output(), QStringList{"paste " + TagAText});
}

void tst_TalvixHelper::newScanEndsResultDisplay()
{
    reader->sim->setReaderType(QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1,
                                                         QzelZel::ReaderType::StatusOutputHardware));
    // The second scan ends by its time-out, later than the first result's display would have.
    writeIni(QStringLiteral("[Scan]\nTimeOut=%1\n").arg(TalvixHelper::ResultDisplayMs + 1000));
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    // The next scan starts as soon as the first has handed out its tag.
    connect(helper.get(), &TalvixHelper::scanFinished, this, [this, &finished] {
        if (finished.count() == 1)
            pressHotKey();
    });
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, WaitMs);
    QCOMPARE(finished.last(), (QVariantList{false, QStringLiteral("Timeout while scanning for tag.")}));
    // Scanning stays lit until the second scan's own result.
    QCOMPARE(reader->gpioCommands(), (QStringList{"clear 7", "set 2", "clear 7", "set 4",
                                                  "clear 7", "set 2", "clear 7", "set 1"}));
    // That result's display ends as usual.
    QTRY_COMPARE_WITH_TIMEOUT(reader->gpioCommands().size(), 9, WaitMs);
    QCOMPARE(reader->gpioCommands().last(), QStringLiteral("clear 7"));
}

void tst_TalvixHelper::statusWindowShowsHotKey_data()
{
    QTest::addColumn<QString>("ini");
    // Set in the settings dialog, as released with Ctrl held; none: the file's stays.
    QTest::addColumn<int>("dialogKey");
    // Empty: the Meta and I pictures.
    QTest::addColumn<QString>("shown");

    QTest::newRow("default") << "" << 0 << "";
    QTest::newRow("Meta+I in the file") << "[Trigger]\nKeySequence=Meta+I\n" << 0 << "";
    QTest::newRow("another in the file") << "[Trigger]\nKeySequence=Ctrl+Shift+F5\n" << 0 << "Ctrl+Shift+F5";
    QTest::newRow("set in the dialog") << "" << int(Qt::Key_F5) << "Ctrl+F5";
}

void tst_TalvixHelper::statusWindowShowsHotKey()
{
    QFETCH(QString, ini);
    QFETCH(int, dialogKey);
    QFETCH(QString, shown);

    if (!ini.isEmpty())
        writeIni(ini);
    makeHelper();
    helper->registerTrigger();
    if (dialogKey) {
        auto* dialog = helper->settingsDialog();
        auto* edit = dialog->findChild<KeySequenceLineEdit*>();
        QVERIFY(edit);
        // Set up before the dialog opens, because the signal below returns only when the dialog
        // has closed. The timer fires inside the dialog's event loop, enters the key and accepts.
        QTimer::singleShot(0, dialog, [dialog, edit, dialogKey] {
            QTRY_VERIFY(dialog->isVisible());
            QTest::keyRelease(edit, Qt::Key(dialogKey), Qt::ControlModifier);
            dialog->accept();
        });
        QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
    }
    // Asks whether the picture would be seen if the window were shown. isVisible() would be false
    // for all of them, as the window itself is hidden in this test.
    const auto picture = [this](const char* name) {
        auto* label = window()->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisibleTo(window());
    };
    auto* text = window()->findChild<QLabel*>(QStringLiteral("hotKeyText"));
    QVERIFY(text);
    // The pictures and the text exclude each other: the default combination is drawn, any other
    // one is written out, and the text is empty whenever the pictures show.
    QCOMPARE(picture("label_4"), shown.isEmpty());
    QCOMPARE(picture("label_5"), shown.isEmpty());
    QCOMPARE(picture("label_3"), shown.isEmpty());
    QCOMPARE(text->isVisibleTo(window()), !shown.isEmpty());
    QCOMPARE(text->text(), shown);
}

void tst_TalvixHelper::hotKeyDuringScanIgnored()
{
    startConnected();
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    // The second press arrives (queued) while the scan runs.
    pressHotKey();
    // Leaves time for the queued press to be delivered. It must be dropped and not kept for later:
    // one announcement and one paste are all that come.
    QTest::qWait(300);
    QVERIFY(scanner()->isScanning());
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(scans.count(), 1);
    QCOMPARE(output(), QStringList{"paste " + TagAText});
    QCOMPARE(reader->commandCount(QzelZel::CyclicInventory), 2); // one start, one stop
}

void tst_TalvixHelper::hotKeyBeforeHandOutEnded_data()
{
    QTest::addColumn<QString>("when");

    // The scan state the second press is queued in; "pasting" is inside the first paste's wait.
    QTest::newRow("tenth read, stop queued") << "stopping";
    QTest::newRow("stopped, result queued") << "result";
    QTest::newRow("pasting") << "pasting";
}

// Covers the gap between the last needed read and the end of the hand-out, where the reader is
// already stopping but the scan is not over. A press there must neither start a scan nor be
// remembered.
void tst_TalvixHelper::hotKeyBeforeHandOutEnded()
{
    QFETCH(QString, when);

    // The tag stays in the field: a second scan would find it and paste it again.
    reader->sim->setTags({ZelSimTag(TagA)});
    startConnected();
    // Makes the target take 300 ms to fetch the text. The paste waits in an event loop meanwhile,
    // which gives the timer below the chance to press the key inside it.
    platform->setFetchDelay(300);
    QSignalSpy scans(helper.get(), &TalvixHelper::aboutToScan);
    bool pressed = false;
    // Ensures a single extra press, although the state handler and the fast timer can both run
    // many times.
    const auto pressOnce = [&] {
        if (!pressed) {
            pressed = true;
            pressHotKey();
        }
    };
    connect(scanner(), &ScanController::stateChanged, this, [&](ScanState state) {
        if ((when == "stopping" && state == ScanState::Stopping)
            || (when == "result" && state == ScanState::ResultPending))
            pressOnce();
    });
    QTimer presser;
    if (when == "pasting") {
        presser.setInterval(1);
        connect(&presser, &QTimer::timeout, this, [&] {
            if (!output().isEmpty())
                pressOnce();
        });
        presser.start();
    }

    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    presser.stop();
    QVERIFY(pressed);
    QCOMPARE(balloonTexts(), QStringList{"Success|Successfully scanned the tag: " + TagAText + "|1|500"});
    QCOMPARE(output(), QStringList{"paste " + TagAText});
    QCOMPARE(scans.count(), 1);
    QCOMPARE(reader->commandCount(QzelZel::CyclicInventory), 2); // one start, one stop
    QVERIFY(!scanner()->isScanning());

    // Once the result is out, the hot-key scans again.
    disconnect(scanner(), &ScanController::stateChanged, this, nullptr);
    platform->clearEvents();
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(output(), QStringList{"paste " + TagAText}, WaitMs);
    QCOMPARE(scans.count(), 2);
}

void tst_TalvixHelper::dialogsRefusedDuringScan_data()
{
    QTest::addColumn<QString>("request");

    QTest::newRow("Settings") << "settingsRequested";
    QTest::newRow("About") << "aboutRequested";
}

void tst_TalvixHelper::dialogsRefusedDuringScan()
{
    QFETCH(QString, request);

    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    // Any dialog that opens is closed again by the test, and counted.
    int opened = 0;
    QTimer closer;
    // Keeps a failure from hanging the test: if a dialog did open, the invokeMethod() below would
    // not return until somebody closed it. Rejecting it here turns that into a count.
    connect(&closer, &QTimer::timeout, this, [&] {
        const QList<QDialog*> dialogs = window()->findChildren<QDialog*>();
        for (QDialog* dialog : dialogs) {
            if (dialog->isVisible()) {
                ++opened;
                dialog->reject();
            }
        }
    });
    closer.start(20);
    QVERIFY(QMetaObject::invokeMethod(tray(), request.toLatin1().constData()));
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    closer.stop();
    QCOMPARE(opened, 0);
    QCOMPARE(output(), QStringList{"paste " + TagAText});
    // The hot-key was not let go for the dialog either.
    QCOMPARE(platform->grabs(), QList<QKeyCombination>{QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
}

void tst_TalvixHelper::pasteNotFetched()
{
    startConnected();
    // From the first paste on, the target never takes the text. The tag was read correctly, yet
    // the scan must be told as an error, since the user's window received nothing.
    platform->setUnfetchedPastesFrom(0);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(balloonTexts(), QStringList{"Error|Could not forward tag Id to application!|3|1000"});
}

void tst_TalvixHelper::openUrl_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("handled");

    QTest::newRow("handled") << "talvixtest" << true;
    QTest::newRow("no program for it") << "talvixnone" << false;
}

void tst_TalvixHelper::openUrl()
{
    QFETCH(QString, scheme);
    QFETCH(bool, handled);

    // The desktop's opener is started whether or not a program takes the URL.
    if (handled)
        QVERIFY(desktopPrograms->install({"x-scheme-handler/" + scheme}));
    const QString prefix = scheme + QStringLiteral("://tags.example/");
    // Uses the old OpenURL key to choose the mode. The prefix and the ID form the address;
    // AppendNewLine has no effect here, as the URL is opened and not entered, and the list of
    // pastes stays empty.
    writeIni("[Output]\nOpenURL=true\nPrependText=" + prefix + "\nAppendNewLine=true\n");
    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);

    const QString url = prefix + TagAText;
    if (handled) {
        QCOMPARE(balloonTexts(), QStringList{"Success|Opened the URL " + url + "|1|500"});
        // The program runs as a process of its own and writes its record some time after the
        // balloon, hence the wait. It must have got the URL as a single argument.
        QTRY_COMPARE_WITH_TIMEOUT(desktopPrograms->opened(), QStringList{url}, WaitMs);
    } else {
        QCOMPARE(balloonTexts(), QStringList{"Error|Could not open the URL " + url + "|3|1000"});
    }
    QVERIFY(output().isEmpty());
}

void tst_TalvixHelper::readerLostMidScanAndBack()
{
    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    // Three reads of one tag are too few for a result, so the loss of the reader is what ends the
    // scan. Only the loss is told; there is no second balloon for the scan that failed with it.
    reader->read(TagA, 3);
    reader->sim->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(balloonTexts(), QStringList{LostBalloon});
    QCOMPARE(icon(), QStringLiteral("grey"));
    QVERIFY(!progressBar()->isVisible());
    QVERIFY(!scanner()->isScanning());
    QVERIFY(output().isEmpty());

    balloons->clear();
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{NoReaderBalloon}, WaitMs);

    // Back: init connects again by itself, and the hot-key scans.
    balloons->clear();
    QVERIFY(reader->plugIn());
    // init() is not called again: the supervisor kept searching after the loss, and a full scan
    // afterwards shows that nothing of the broken one was left behind.
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    QCOMPARE(icon(), QStringLiteral("normal"));
    balloons->clear();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(output(), QStringList{"paste " + TagAText});
}

void tst_TalvixHelper::templateOutput_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("textOrReason");
    QTest::addColumn<QString>("balloon");
    QTest::addColumn<QStringList>("pasted");

    // The template takes the place of the ID in what is entered, with the prefix still put before
    // it. The balloon and the outcome go on naming the ID itself.
    QTest::newRow("gtin and serial") << "[Output]\nTemplate={gtin} {serial}\nPrependText=\"> \"\n" << true << TagAText
                                     << "Success|Successfully scanned the tag: " + TagAText + "|1|500"
                                     << QStringList{"paste > 00867360217055 1"};
    const QString noSscc = QStringLiteral("The tag holds no SSCC: it is not an SSCC (header 0x30, SGTIN-96)");
    // The tag holds an SGTIN, so {sscc} cannot be filled. The reason is the scan's outcome, and
    // not even the Enter of AppendNewLine is sent.
    QTest::newRow("a field the tag cannot fill")
        << "[Output]\nTemplate={gtin} {sscc}\nAppendNewLine=true\n" << false << noSscc << "Error|" + noSscc + "|3|1000"
        << QStringList();
}

// The template's text is entered; a template the tag cannot fill is the scan's failure, with nothing
// entered.
void tst_TalvixHelper::templateOutput()
{
    QFETCH(QString, ini);
    QFETCH(QString, balloon);
    QFETCH(QStringList, pasted);
    writeIni(ini);
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);

    helper->startScan();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    // QTEST compares with the column of that name in the current row, which is why these two
    // columns are not fetched above.
    QTEST(finished.first().at(0).toBool(), "success");
    QTEST(finished.first().at(1).toString(), "textOrReason");
    QCOMPARE(balloonTexts(), QStringList{balloon});
    QCOMPARE(output(), pasted);
}

void tst_TalvixHelper::scanFinishedTellsEveryOutcome_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<int>>("readsOfAandB");
    // "", "during the scan", or "at the stop": the reader stops answering once the scan is decided
    // and is gone while its stop is awaited.
    QTest::addColumn<QString>("unplug");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("textOrReason");
    // The states told on the way, after the first one.
    QTest::addColumn<QList<AppState>>("states");
    QTest::addColumn<QStringList>("balloonsShown");
    QTest::addColumn<QStringList>("pasted");

    const QString success = QStringLiteral("Success|Successfully scanned the tag: ") + TagAText + QStringLiteral("|1|500");
    QTest::newRow("handed out") << true << QList<int>{10, 0} << "" << true << TagAText
                                << QList<AppState>{AppState::Scanning, AppState::Ready} << QStringList{success}
                                << QStringList{"paste " + TagAText};
    QTest::newRow("two tags") << true << QList<int>{3, 1} << "" << false
                              << QStringLiteral("Detected at least two tags. No clear search possible.")
                              << QList<AppState>{AppState::Scanning, AppState::Ready}
                              << QStringList{QStringLiteral("Warning|Detected at least two tags. No clear search possible.|2|1000")}
                              << QStringList();
    // Told at once: the scan never started.
    QTest::newRow("no reader") << false << QList<int>{0, 0} << "" << false
                               << QStringLiteral("No reader connected.\nCan not scan for tags.") << QList<AppState>()
                               << QStringList{NoReaderBalloon} << QStringList();
    // No result comes from the scan controller for this one.
    QTest::newRow("reader pulled out") << true << QList<int>{3, 0} << "during the scan" << false
                                       << QStringLiteral("Lost connection to reader.\nApplication can not scan for tags.")
                                       << QList<AppState>{AppState::Scanning, AppState::Searching}
                                       << QStringList{LostBalloon} << QStringList();
    // The result was decided before the reader went: the ID is entered, and that is the outcome.
    // The loss is told as well, since the reader is gone for the next scan.
    QTest::newRow("reader pulled out at the stop")
        << true << QList<int>{10, 0} << "at the stop" << true << TagAText
        << QList<AppState>{AppState::Scanning, AppState::Searching} << QStringList{LostBalloon, success}
        << QStringList{"paste " + TagAText};
}

// The rule under test: each scan asked for ends with one scanFinished, whatever happens to it,
// since a caller on the bus waits for exactly that.
void tst_TalvixHelper::scanFinishedTellsEveryOutcome()
{
    QFETCH(bool, connected);
    QFETCH(QList<int>, readsOfAandB);
    QFETCH(QString, unplug);
    QFETCH(bool, success);
    QFETCH(QString, textOrReason);
    QFETCH(QList<AppState>, states);
    QFETCH(QStringList, balloonsShown);
    QFETCH(QStringList, pasted);

    if (connected) {
        startConnected();
    } else {
        makeHelper();
        helper->registerTrigger();
    }
    QCOMPARE(helper->state(), connected ? AppState::Ready : AppState::Searching);
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    QList<AppState> told;
    connect(helper.get(), &TalvixHelper::stateChanged, this, [&](AppState state) { told << state; });

    helper->startScan();
    if (connected) {
        QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
        // Armed before the reads are fed, because the tenth read is what decides the scan and
        // starts the stop. Set any later, the stop could already have been answered.
        if (unplug == QLatin1String("at the stop"))
            reader->unplugAtTheStop();
        reader->read(TagA, readsOfAandB.at(0));
        reader->read(TagB, readsOfAandB.at(1));
        if (unplug == QLatin1String("during the scan"))
            reader->sim->unplug();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
    QCOMPARE(finished.first().at(0).toBool(), success);
    QCOMPARE(finished.first().at(1).toString(), textOrReason);
    // Only the "at the stop" row shows two balloons, and those may come in either order. Sorting
    // both lists makes the check depend on what was told, not on which thread was faster.
    const auto sorted = [](QStringList texts) {
        texts.sort();
        return texts;
    };
    if (unplug == QLatin1String("at the stop")) {
        // The loss is told by the reader's thread, the result by the controller's: which comes
        // first is theirs to decide, and with the result handed out first Ready is told between.
        QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty() && told.last() == states.last(), WaitMs);
        // Example: Scanning, Ready, Searching becomes Scanning, Searching, the same as when the
        // loss came first. The last state has been waited for already, so removing Ready cannot
        // hide an unfinished run.
        told.removeAll(AppState::Ready);
    }
    QTRY_COMPARE_WITH_TIMEOUT(told, states, WaitMs);
    QCOMPARE(helper->state(), states.isEmpty() ? AppState::Searching : states.last());
    QTRY_COMPARE_WITH_TIMEOUT(sorted(balloonTexts()), sorted(balloonsShown), WaitMs);
    QCOMPARE(output(), pasted);
    // Exactly one answer per scan.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

void tst_TalvixHelper::settingsAskedForWhileOpen()
{
    startConnected();
    ConfigDialog* dialog = helper->settingsDialog();
    QVERIFY(dialog);
    int opened = 0;
    // Fires inside the event loop of the first showSettings(), where a second request would come
    // from. It has to return at once, or the dialog would never be rejected and the outer call
    // would not end.
    QTimer::singleShot(0, this, [&] {
        opened = dialog->isVisible() ? 1 : 0;
        // A second start's --settings while the dialog is open.
        helper->showSettings();
        dialog->reject();
    });
    helper->showSettings();
    QCOMPARE(opened, 1);
    // Only the one registration after the dialog, as before: no message box, the hot-key is there.
    QVERIFY(helper->boxes.isEmpty());
    // One grab, not two: a second run through the dialog would have let go of the key and
    // registered it on its own, getting in the way of the first.
    QCOMPARE(platform->grabs().size(), 1);
    QCOMPARE(trayPicture(tray()), QStringLiteral("normal"));
}

void tst_TalvixHelper::resultDisplayEnds()
{
    // Chosen because this type has status outputs; the sequences of commands below are the trace
    // of what the user sees on the reader.
    reader->sim->setReaderType(QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1, QzelZel::ReaderType::StatusOutputHardware));
    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    // One pair for the running scan and one for its success. The clearing that ends the display
    // comes as a fifth command of its own.
    QCOMPARE(reader->gpioCommands(), (QStringList{"clear 7", "set 2", "clear 7", "set 4"}));
    // Two seconds later the status outputs are cleared.
    QTRY_COMPARE_WITH_TIMEOUT(reader->gpioCommands().size(), 5, WaitMs);
    QCOMPARE(reader->gpioCommands().last(), QStringLiteral("clear 7"));
    QCOMPARE(icon(), QStringLiteral("normal"));
}

void tst_TalvixHelper::iconAfterResultDisplay_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("expected");

    // What happens while the result is shown, and the icon once its display has ended.
    QTest::newRow("nothing") << "" << "normal";
    QTest::newRow("reader lost") << "unplug" << "grey";
    QTest::newRow("hot-key declined in the settings") << "decline" << "red";
}

void tst_TalvixHelper::iconAfterResultDisplay()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, expected);

    startConnected();
    QTimer* display = nullptr;
    const QList<QTimer*> timers = helper->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    // The timer carries no name, so it is found by its interval among the controller's direct
    // children. Another direct child with the same interval would make this ambiguous.
    for (QTimer* timer : timers) {
        if (timer->interval() == TalvixHelper::ResultDisplayMs)
            display = timer;
    }
    QVERIFY(display);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    reader->read(TagA, 10);
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QVERIFY(display->isActive());
    if (meanwhile == "unplug") {
        reader->sim->unplug();
        QTRY_VERIFY_WITH_TIMEOUT(balloonTexts().contains(LostBalloon), WaitMs);
    } else if (meanwhile == "decline") {
        // Refuses the key from now on, so that closing the settings dialog fails to get it back,
        // and answers No to the question whether to set another one. The controller is then left
        // without a hot-key while the result still shows.
        platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
        helper->answers = {QMessageBox::No};
        auto* dialog = helper->settingsDialog();
        QTimer::singleShot(0, dialog, [dialog] {
            QTRY_VERIFY(dialog->isVisible());
            dialog->reject();
        });
        QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
        QCOMPARE(helper->boxes.size(), 1);
    }
    // Checked twice, while the display timer runs and after it has ended. An ending that simply
    // put the normal icon back would hide the lost reader or hot-key.
    QCOMPARE(icon(), expected);
    // The result display ends two seconds after the result, and changes nothing of this.
    QTRY_VERIFY_WITH_TIMEOUT(!display->isActive(), WaitMs);
    QCOMPARE(icon(), expected);
}

void tst_TalvixHelper::trayToolTipFollowsTheProgram()
{
    // Finds the tray icon anew on each call, as the controller is replaced by another one near the
    // end of this test.
    const auto toolTip = [this] { return tray()->findChild<QSystemTrayIcon*>()->toolTip(); };
    // The journal of the test cases before holds their IDs.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ScanJournal::defaultPath() + suffix);
    platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    reader->sim->setTags({ZelSimTag(TagA)});
    makeHelper();
    QCOMPARE(toolTip(), QStringLiteral("TalvixApp\nReader: searching\nHot-key: Meta+I\nLast ID: none yet"));

    helper->registerTrigger();
    const QString problem =
        QStringLiteral("Hot-key Meta+I does not work: The desktop or another program refused it; it is tried again.");
    // The tool tip changes line by line and independently: first the hot-key, then the reader,
    // then the last ID. The checks build on each other, so their order is part of the test.
    QCOMPARE(toolTip(), QStringLiteral("TalvixApp\nReader: searching\n") + problem + QStringLiteral("\nLast ID: none yet"));

    QVERIFY(reader->plugIn());
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    const QString connected = QStringLiteral("TalvixApp\nReader: connected on %1\n").arg(reader->sim->ptySlavePath());
    QCOMPARE(toolTip(), connected + problem + QStringLiteral("\nLast ID: none yet"));

    // The other program lets go of the key.
    platform->setRefusedGrabs({});
    // Nothing is pressed or opened here: the trigger asks for the refused key again by itself and
    // finds it free.
    QTRY_COMPARE_WITH_TIMEOUT(toolTip(), connected + QStringLiteral("Hot-key: Meta+I\nLast ID: none yet"), WaitMs);

    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    helper->startScan();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs);
    QCOMPARE(toolTip(), connected + QStringLiteral("Hot-key: Meta+I\nLast ID: ") + TagAText);

    // A failed scan leaves the last ID; the lost reader is searched for again.
    reader->sim->setTags({});
    helper->startScan();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, WaitMs);
    QCOMPARE(finished.last().first().toBool(), false);
    reader->sim->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(toolTip(), QStringLiteral("TalvixApp\nReader: searching\nHot-key: Meta+I\nLast ID: ") + TagAText,
                              WaitMs);

    // The next start knows the last ID from the journal.
    QTRY_VERIFY_WITH_TIMEOUT(helper->scanJournal()->latest(10).size() == 2, WaitMs);
    balloons.reset();
    // Without this the assignment in makeHelper() would build the new controller while the old one
    // still lives, and the old one would save its settings after the new one had read them.
    helper.reset();
    makeHelper();
    QCOMPARE(toolTip(), QStringLiteral("TalvixApp\nReader: searching\nHot-key: Meta+I\nLast ID: ") + TagAText);
}

void tst_TalvixHelper::scanNowFromTheTrayMenu()
{
    reader->sim->setTags({ZelSimTag(TagA)});
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    QAction* scanNow = nullptr;
    const QList<QAction*> entries = window()->findChild<QMenu*>()->actions();
    for (QAction* entry : entries) {
        // The entry is found by its label with the mnemonic's ampersand in it, so renaming the
        // entry or moving its shortcut letter has to be followed here.
        if (entry->text() == QStringLiteral("Scan &now"))
            scanNow = entry;
    }
    QVERIFY(scanNow);
    scanNow->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs);
    QCOMPARE(finished.first(), (QVariantList{true, TagAText}));
    QCOMPARE(output(), QStringList{"paste " + TagAText});
}

void tst_TalvixHelper::sendAgainFromTrayAndWindow_data()
{
    QTest::addColumn<bool>("fromWindow");
    QTest::newRow("tray menu, Send last ID again") << false;
    QTest::newRow("recent scans window, Send again") << true;
}

void tst_TalvixHelper::sendAgainFromTrayAndWindow()
{
    QFETCH(bool, fromWindow);

    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ScanJournal::defaultPath() + suffix);
    // A prefix makes the difference visible between sending the ID again and sending the text
    // again: only the latter starts with "ID: ".
    writeIni(QStringLiteral("[Output]\nPrependText=\"ID: \"\n"));
    reader->sim->setTags({ZelSimTag(TagA)});
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    helper->startScan();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs);
    ScanJournal* journal = helper->scanJournal();
    // The entry may be written after scanFinished has been sent. Waiting for it ensures that there
    // is something to send again when the menu or the window is used.
    QTRY_COMPARE_WITH_TIMEOUT(journal->latest(10).size(), 1, WaitMs);
    platform->clearEvents();

    if (fromWindow) {
        helper->showRecentScans();
        auto* recent = window()->findChild<RecentScansWindow*>();
        QVERIFY(recent);
        QVERIFY(QTest::qWaitForWindowExposed(recent));
        // The newest entry is chosen as the window opens.
        QTest::mouseClick(recent->findChild<QPushButton*>(QStringLiteral("sendAgain")), Qt::LeftButton);
    } else {
        QAction* resend = nullptr;
        const QList<QAction*> entries = window()->findChild<QMenu*>()->actions();
        for (QAction* entry : entries) {
            if (entry->text() == QStringLiteral("Send &last ID again"))
                resend = entry;
        }
        QVERIFY(resend && resend->isEnabled());
        resend->trigger();
    }
    // The text as it was handed out, prefix and all, and a new entry for it.
    QTRY_COMPARE_WITH_TIMEOUT(output(), QStringList{"paste ID: " + TagAText}, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(journal->latest(10).size(), 2, WaitMs);
    const JournalEntry again = journal->latest(1).first();
    // Both ways are recorded under the same trigger, "tray", and not under that of the scan whose
    // text is repeated.
    QCOMPARE(again.trigger, QStringLiteral("tray"));
    QCOMPARE(again.text, QStringLiteral("ID: ") + TagAText);
    QVERIFY(again.success);
}

void tst_TalvixHelper::sendAgainRefusalTold_data()
{
    QTest::addColumn<bool>("fromWindow");
    // "scan": a scan runs; "sending": a text is being sent again over the bus.
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("balloon");

    const QString scanRuns = QStringLiteral("Warning|A scan is running.|2|2000");
    const QString sending = QStringLiteral("Warning|The last ID is being sent again already.|2|2000");
    QTest::newRow("tray menu during a scan") << false << "scan" << scanRuns;
    QTest::newRow("recent scans window during a scan") << true << "scan" << scanRuns;
    QTest::newRow("tray menu while sending again") << false << "sending" << sending;
    QTest::newRow("recent scans window while sending again") << true << "sending" << sending;
}

// The tray's menu has closed and the window may have hidden: nothing but the balloon tells the
// user why nothing came.
void tst_TalvixHelper::sendAgainRefusalTold()
{
    QFETCH(bool, fromWindow);
    QFETCH(QString, busy);
    QFETCH(QString, balloon);

    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ScanJournal::defaultPath() + suffix);
    // Keeps the scan started further down from timing out before the test feeds its reads, however
    // slow the machine is.
    writeIni(QStringLiteral("[Scan]\nTimeOut=600000\n"));
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    helper->startScan();
    QTRY_VERIFY_WITH_TIMEOUT(scanner()->isScanning(), WaitMs);
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs);
    ScanJournal* journal = helper->scanJournal();
    QTRY_COMPARE_WITH_TIMEOUT(journal->latest(10).size(), 1, WaitMs);
    const JournalEntry last = journal->latest(1).first();
    // The outcome is announced before the controller has quite finished with the scan. Asking any
    // earlier would get the refusal for a running scan in the rows meant for the other one.
    QTRY_VERIFY_WITH_TIMEOUT(!scanner()->isScanning(), WaitMs);
    balloons->clear();
    platform->clearEvents();

    RecentScansWindow* recent = nullptr;
    // Reports failure instead of checking by itself, since a QVERIFY inside a lambda would leave
    // only the lambda and let the test go on with a null window.
    const auto openWindow = [&] {
        helper->showRecentScans();
        recent = window()->findChild<RecentScansWindow*>();
        return recent && QTest::qWaitForWindowExposed(recent);
    };
    const auto ask = [&] {
        if (fromWindow) {
            // The newest entry is chosen as the window opens.
            QTest::mouseClick(recent->findChild<QPushButton*>(QStringLiteral("sendAgain")), Qt::LeftButton);
            return;
        }
        const QList<QAction*> entries = window()->findChild<QMenu*>()->actions();
        for (QAction* entry : entries) {
            if (entry->text() == QStringLiteral("Send &last ID again"))
                entry->trigger();
        }
        // The entry reaches the controller queued, once the menu has closed.
        QCoreApplication::sendPostedEvents(helper.get(), QEvent::MetaCall);
    };
    QStringList sent;
    if (busy == QLatin1String("scan")) {
        helper->startScanAs(QStringLiteral("hotkey"));
        QTRY_VERIFY_WITH_TIMEOUT(scanner()->isScanning(), WaitMs);
        QVERIFY(!fromWindow || openWindow());
        ask();
    } else {
        QVERIFY(!fromWindow || openWindow());
        // Asked for while the first text waits for its target to fetch it.
        platform->setFetchDelay(300);
        // sendAgain() waits for its target in an event loop, for 300 ms here, and this timer fires
        // inside that wait. The second request thus arrives in the middle of the first, which goes
        // on to succeed.
        QTimer::singleShot(0, this, ask);
        QVERIFY(helper->sendAgain(last, QStringLiteral("dbus")).isOk());
        platform->setFetchDelay(0);
        sent.append("paste " + TagAText);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(balloonTexts().contains(balloon), qPrintable(balloonTexts().join(QLatin1Char('\n'))),
                              WaitMs);
    QCOMPARE(output(), sent);
    if (busy == QLatin1String("scan")) {
        // Ends the scan that was the reason for the refusal, so that both kinds of rows finish
        // with the same count: the first scan and one more entry. A third one would belong to the
        // refused request.
        reader->read(TagA, 10);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, WaitMs);
        sent.append("paste " + TagAText);
    }
    // Nothing went out for the refused one, and nothing was recorded for it.
    QTRY_COMPARE_WITH_TIMEOUT(journal->latest(10).size(), 2, WaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(journal->latest(10).size(), 2);
    QCOMPARE(output(), sent);
}

// In this mode the hot-key is a switch: the first press turns presence on, the next one off. In
// between, tags are handed out without further presses until it is switched off.
void tst_TalvixHelper::presenceByHotKey()
{
    writeIni("[Scan]\nMode=Presence\n");
    startConnected();
    QSignalSpy switched(helper.get(), &TalvixHelper::presenceChanged);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(helper->isPresenceOn(), WaitMs);
    QCOMPARE(icon(), QStringLiteral("presence"));
    QCOMPARE(helper->state(), AppState::Scanning);
    QCOMPARE(balloonTexts(),
             QStringList{"Information|Presence mode on: tags entering the field are handed out.|1|1000"});
    // Nothing waits for a single scan's progress: the mode runs until it is switched off.
    QVERIFY(!progressBar() || !progressBar()->isVisible());

    // Each arrival once, in the order they reach the threshold, A staying in the field meanwhile.
    reader->read(TagA, 10);
    reader->read(TagB, 10);
    // A is still in the field and was not away for the 1500 ms that make it absent, so twenty more
    // reads give no second paste.
    reader->read(TagA, 20);
    const QString tagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
    QTRY_COMPARE_WITH_TIMEOUT(output(), (QStringList{"paste " + TagAText, "paste " + tagBText}), WaitMs);

    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(!helper->isPresenceOn(), WaitMs);
    QCOMPARE(icon(), QStringLiteral("normal"));
    // The mode counts as off at once, while the reader needs a moment to stop; the two are
    // therefore checked separately.
    QTRY_VERIFY_WITH_TIMEOUT(!reader->sim->isInventoryRunning(), WaitMs);
    QCOMPARE(switched.count(), 2);
    QCOMPARE(switched.at(0).at(0).toBool(), true);
    QCOMPARE(switched.at(1).at(0).toBool(), false);
    QCOMPARE(balloonTexts().last(), QStringLiteral("Information|Presence mode off.|1|1000"));
    QCOMPARE(output().size(), 2);

    // On again: a tag handed out in the last run is new to this one.
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(helper->isPresenceOn(), WaitMs);
    // The list of tags present starts empty with each run. A is handed out a third time in all,
    // though little time has passed since its last read.
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(output().size(), 3, WaitMs);
    QCOMPARE(output().last(), "paste " + TagAText);
}

void tst_TalvixHelper::presenceFailedHandOutGoesOn()
{
    writeIni("[Scan]\nMode=Presence\n");
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    // The first paste is never fetched; from the failure on they are again.
    platform->setUnfetchedPastesFrom(0);
    // Lets the pastes through again as soon as the first failure has been told, so B is handed out
    // normally. The failure must not end the mode or swallow the tag that was waiting behind it.
    connect(helper.get(), &TalvixHelper::scanFinished, this, [this](bool success) {
        if (!success)
            platform->setUnfetchedPastesFrom(-1);
    });
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(helper->isPresenceOn(), WaitMs);
    reader->read(TagA, 10);
    reader->read(TagB, 10);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, WaitMs);
    QCOMPARE(finished.at(0), (QVariantList{false, QStringLiteral("Could not forward tag Id to application!")}));
    QCOMPARE(finished.at(1), (QVariantList{true, QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C")}));
    QVERIFY(balloonTexts().contains(QStringLiteral("Error|Could not forward tag Id to application!|3|1000")));
    QVERIFY(helper->isPresenceOn());
}

void tst_TalvixHelper::presenceOffWhenFocusMoves()
{
    writeIni("[Scan]\nMode=Presence\n");
    // The window that is active as the mode goes on is the one the IDs are meant for; it has to be
    // set before the hot-key is pressed.
    platform->setActiveWindow(0x400001);
    startConnected();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(helper->isPresenceOn(), WaitMs);
    reader->read(TagA, 10);
    // Makes sure that A has gone to the first window before the focus moves. Otherwise the change
    // could overtake the hand-out and the test would depend on timing.
    QTRY_COMPARE_WITH_TIMEOUT(output(), QStringList{"paste " + TagAText}, WaitMs);

    platform->setActiveWindow(0x600001);
    QTRY_VERIFY_WITH_TIMEOUT(!helper->isPresenceOn(), WaitMs);
    QCOMPARE(balloonTexts().last(),
             QStringLiteral("Information|Presence mode switched itself off: the focus moved to another window.|1|2000"));
    QTRY_VERIFY_WITH_TIMEOUT(!reader->sim->isInventoryRunning(), WaitMs);
    reader->read(TagB, 10);
    // The reads arrive and go nowhere: the next single scan's reads are its own.
    QVERIFY(!helper->isScanning());
    QCOMPARE(output(), QStringList{"paste " + TagAText});
}

void tst_TalvixHelper::presenceRefusedWithoutReader()
{
    writeIni("[Scan]\nMode=Presence\n");
    makeHelper();
    helper->registerTrigger();
    QString reason;
    // Called as the bus object would call it: the reason is handed back for the caller, and the
    // balloon still tells the user at the machine. Asking for "off" below succeeds, because that
    // is already so.
    QVERIFY(!helper->setPresence(true, &reason));
    QCOMPARE(reason, QStringLiteral("No reader connected.\nCan not scan for tags."));
    QCOMPARE(balloonTexts(), QStringList{NoReaderBalloon});
    QVERIFY(!helper->isPresenceOn());
    // Off is off already.
    QVERIFY(helper->setPresence(false));
}

void tst_TalvixHelper::presenceFromTheTrayMenu_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("scanRunning");
    QTest::newRow("reader connected: on, a tag, off") << true << false;
    QTest::newRow("no reader: refused, the entry stays unchecked") << false << false;
    QTest::newRow("a single scan runs: refused and told") << true << true;
}

void tst_TalvixHelper::presenceFromTheTrayMenu()
{
    QFETCH(bool, connected);
    QFETCH(bool, scanRunning);

    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(ScanJournal::defaultPath() + suffix);
    writeIni("[Scan]\nMode=Presence\n");
    if (connected) {
        startConnected();
    } else {
        makeHelper();
        helper->registerTrigger();
    }
    QAction* presence = nullptr;
    const QList<QAction*> entries = window()->findChild<QMenu*>()->actions();
    for (QAction* entry : entries) {
        if (entry->text() == QStringLiteral("&Presence mode"))
            presence = entry;
    }
    QVERIFY(presence);
    QVERIFY(presence->isCheckable());
    QVERIFY(!presence->isChecked());
    QSignalSpy switched(helper.get(), &TalvixHelper::presenceChanged);

    if (scanRunning) {
        // An empty field: the scan runs until its time-out.
        helper->startScan();
        QVERIFY(helper->isScanning());
        balloons->clear();
        // A checkable action switches its mark by itself when triggered. A refusal therefore has
        // to take the mark back, or the menu would show a mode that is not on.
        presence->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{"Warning|A scan is running.|2|2000"}, WaitMs);
        QVERIFY(!helper->isPresenceOn());
        QVERIFY(!presence->isChecked());
        QCOMPARE(switched.count(), 0);
        return;
    }
    presence->trigger();
    if (!connected) {
        QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{NoReaderBalloon}, WaitMs);
        QVERIFY(!helper->isPresenceOn());
        QVERIFY(!presence->isChecked());
        QCOMPARE(switched.count(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(helper->isPresenceOn(), WaitMs);
    QVERIFY(presence->isChecked());
    QCOMPARE(icon(), QStringLiteral("presence"));
    reader->read(TagA, 10);
    QTRY_COMPARE_WITH_TIMEOUT(output(), QStringList{"paste " + TagAText}, WaitMs);
    ScanJournal* journal = helper->scanJournal();
    QTRY_COMPARE_WITH_TIMEOUT(journal->latest(10).size(), 1, WaitMs);
    // The journal names the way the mode was switched on as the trigger of the tags it hands out.
    QCOMPARE(journal->latest(1).first().trigger, QStringLiteral("tray"));

    presence->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!helper->isPresenceOn(), WaitMs);
    QVERIFY(!presence->isChecked());
    QCOMPARE(switched.count(), 2);
    // Switched on elsewhere, the entry shows it too.
    QVERIFY(helper->setPresence(true));
    // The mark follows the controller's own signal and not just the user's click, so switching
    // from the command line or the bus shows up in the menu too.
    QVERIFY(presence->isChecked());
    QVERIFY(helper->setPresence(false));
    QVERIFY(!presence->isChecked());
}

void tst_TalvixHelper::batchByHotKey_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    const QString tagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
    // The IDs come in the order in which the tags were first seen, B before A, with one Enter
    // between them and none at the end.
    QTest::newRow("one Enter between IDs") << QString() << QStringList{"paste " + tagBText, "enter", "paste " + TagAText};
    // Here each ID brings its own line break, which already separates them. Another Enter between
    // the two would leave an empty line.
    QTest::newRow("line break after each: none added")
        << "AppendNewLine=true\n" << QStringList{"paste " + tagBText, "enter", "paste " + TagAText, "enter"};
    QTest::newRow("prefix and suffix on each") << "PrependText=<\nAppendText=>\n"
                                               << QStringList{"paste <" + tagBText + ">", "enter", "paste <" + TagAText + ">"};
}

void tst_TalvixHelper::batchByHotKey()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);

    // The column is named like the method output(), so the local variable hides it; the call
    // further down therefore goes through this->output().
    writeIni("[Scan]\nMode=Batch\n[Output]\n" + output);
    startConnected();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(progressBar()->isVisible(), WaitMs);
    // B first seen; once is not enough for the third.
    reader->read(TagB, 2);
    reader->read(TagA, 3);
    // A tag counts from two reads on by default. B with two and A with three are in, this one with
    // a single read is left out. The batch then closes by its time, 2000 ms by default, with no
    // tag needed to end it.
    reader->read(QByteArray::fromHex("E2801160600002054C1A2B3D"), 1);
    QVERIFY(finished.wait(WaitMs));
    const QString tagBText = QStringLiteral("E2-80-11-60-60-00-02-05-4C-1A-2B-3C");
    // The outcome joins the IDs with line breaks, whatever is entered between them on the
    // platform. The balloon names only how many there were.
    QCOMPARE(finished.at(0), (QVariantList{true, tagBText + QLatin1Char('\n') + TagAText}));
    QCOMPARE(this->output(), expected);
    QCOMPARE(balloonTexts(), QStringList{"Success|2 tags|1|1000"});
    QVERIFY(!helper->isScanning());
}

void tst_TalvixHelper::refusedHotKeyAtStart()
{
    const QKeyCombination metaI(Qt::MetaModifier, Qt::Key_I);
    platform->setRefusedGrabs({metaI});
    reader->sim->setTags({ZelSimTag(TagA)});
    QVERIFY(reader->plugIn());
    makeHelper();
    QSignalSpy states(helper.get(), &TalvixHelper::stateChanged);
    helper->registerTrigger();
    // A refusal known at start is told in a box, since the user has to act. %2 stands twice in the
    // pattern because OK is both the only button and the default one.
    QCOMPARE(helper->boxes,
             QStringList{QStringLiteral("%1|Error|Could not register hotkey Meta+I .\nPlease set an other hotkey to "
                                        "trigger scanning.|%2|%2")
                             .arg(int(QMessageBox::Warning))
                             .arg(int(QMessageBox::Ok))});
    QCOMPARE(helper->boxParents.first(), window());
    QCOMPARE(icon(), QStringLiteral("red"));
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    // The reader is connected all the same; icon and state still show the hot-key problem.
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    // The connection must not paint over the problem: a program whose hot-key does not work would
    // otherwise look ready.
    QCOMPARE(icon(), QStringLiteral("red"));
    QCOMPARE(helper->state(), AppState::HotKeyProblem);

    // A scan asked for without the hot-key (--scan, the bus) is handed out.
    balloons->clear();
    QSignalSpy finished(helper.get(), &TalvixHelper::scanFinished);
    helper->startScan();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, WaitMs);
    QCOMPARE(finished.first(), (QVariantList{true, TagAText}));
    QCOMPARE(output(), QStringList{"paste " + TagAText});

    // The other program lets go of Meta+I: taken and told, without a restart.
    platform->setRefusedGrabs({});
    // Recovery comes from the trigger's repeated tries. The balloon tells it once, and icon and
    // state return to what the connected reader calls for.
    QTRY_COMPARE_WITH_TIMEOUT(icon(), QStringLiteral("normal"), WaitMs);
    QVERIFY(balloonTexts().contains(QStringLiteral("Information|Hotkey Meta+I works again.|1|2000")));
    QCOMPARE(helper->state(), AppState::Ready);
    QCOMPARE(states.last().first().value<AppState>(), AppState::Ready);
    platform->clearEvents();
    // A hot-key pressed while the earlier scan is still being wound up would be ignored, and the
    // wait below would run out.
    QTRY_VERIFY_WITH_TIMEOUT(!scanner()->isScanning(), WaitMs);
    pressHotKey();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, WaitMs);
    QCOMPARE(output(), QStringList{"paste " + TagAText});
    QCOMPARE(helper->boxes.size(), 1);
}

void tst_TalvixHelper::refusedHotKeyReplacedInSettings()
{
    platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    reader->sim->setTags({ZelSimTag(TagA)});
    QVERIFY(reader->plugIn());
    makeHelper();
    helper->registerTrigger();
    QTimer::singleShot(0, helper.get(), &TalvixHelper::init);
    QTRY_COMPARE_WITH_TIMEOUT(balloonTexts(), QStringList{ConnectedBalloon}, WaitMs);
    QCOMPARE(icon(), QStringLiteral("red"));

    // Another hot-key set in the dialog is taken at once.
    auto* dialog = helper->settingsDialog();
    auto* edit = dialog->findChild<KeySequenceLineEdit*>();
    QVERIFY(edit);
    // Placed before the request for the dialog, which blocks until the dialog is closed; the key
    // is entered and accepted from inside it.
    QTimer::singleShot(0, dialog, [dialog, edit] {
        QTRY_VERIFY(dialog->isVisible());
        // As the user sets it: the key released with Ctrl held.
        QTest::keyRelease(edit, Qt::Key_F5, Qt::ControlModifier);
        dialog->accept();
    });
    QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
    QCOMPARE(platform->grabs(), QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier, Qt::Key_F5)});
    QCOMPARE(icon(), QStringLiteral("normal"));
    QCOMPARE(helper->state(), AppState::Ready);
    platform->clearEvents();
    platform->pressKey(Qt::Key_F5, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(output(), QStringList{"paste " + TagAText}, WaitMs);
    QCOMPARE(helper->boxes.size(), 1);
}

void tst_TalvixHelper::hotKeyAnsweredLater_data()
{
    // What the desktop answers to the hot-key asked for at start: 1 granted, 0 declined, 2 failed,
    // -1 nothing within the confirm time; then what the user sees.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QStringList>("balloons");
    QTest::addColumn<QStringList>("boxes");

    const QString refusedBox = QStringLiteral("%1|Error|Could not register hotkey Meta+I .\nPlease set an other hotkey "
                                              "to trigger scanning.|%2|%2")
                                   .arg(int(QMessageBox::Warning))
                                   .arg(int(QMessageBox::Ok));
    // With no reader connected a working hot-key shows the grey icon, so grey stands for "no
    // hot-key problem" here. A deliberate "no" of the user opens a box, a failure that may pass is
    // told by a balloon and tried again.
    QTest::newRow("granted") << 1 << "grey" << QStringList() << QStringList();
    QTest::newRow("declined") << 0 << "red" << QStringList() << QStringList{refusedBox};
    QTest::newRow("failed")
        << 2 << "red"
        << QStringList{QStringLiteral("Warning|Could not register hotkey Meta+I .\nThe desktop or another program "
                                      "refused it; it is tried again.|2|2000")}
        << QStringList();
    QTest::newRow("unanswered")
        << -1 << "red"
        << QStringList{QStringLiteral("Warning|Could not register hotkey Meta+I .\nThe desktop's shortcut service did "
                                      "not confirm it; it is asked for again.|2|2000")}
        << QStringList();
}

void tst_TalvixHelper::hotKeyAnsweredLater()
{
    QFETCH(int, answer);
    QFETCH(QString, icon);
    QFETCH(QStringList, balloons);
    QFETCH(QStringList, boxes);

    // Registering now only asks; the answer is given below by the test or not at all. Until then
    // neither a success nor a problem may be shown.
    platform->setGrabsPending(true);
    makeHelper();
    helper->registerTrigger();
    QVERIFY(helper->boxes.isEmpty());
    // Asked for, not yet answered: no problem to show.
    QCOMPARE(this->icon(), QStringLiteral("grey"));
    QCOMPARE(helper->state(), AppState::Searching);
    if (answer >= 0) {
        const PlatformResult::Status status = answer == 1 ? PlatformResult::Status::Ok
            : answer == 0                                 ? PlatformResult::Status::Declined
                                                          : PlatformResult::Status::Failed;
        QVERIFY(platform->answerGrab(QKeyCombination(Qt::MetaModifier, Qt::Key_I), status));
    } else {
        // Silence counts as a problem once ConfirmMs has passed. The allowance of three times
        // RetryMs on top is slack for the check that notices it.
        QTRY_COMPARE_WITH_TIMEOUT(this->icon(), icon,
                                  KeyCombinationTrigger::ConfirmMs + 3 * KeyCombinationTrigger::RetryMs);
        // Asked for again.
        QCOMPARE(platform->pendingGrabs(), QList<QKeyCombination>{QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    }
    QCOMPARE(this->icon(), icon);
    // State and icon must tell the same: HotKeyProblem exactly when the icon is red.
    QCOMPARE(helper->state() == AppState::HotKeyProblem, icon == QLatin1String("red"));
    QCOMPARE(balloonTexts(), balloons);
    QCOMPARE(helper->boxes, boxes);
}

void tst_TalvixHelper::hotKeyTakenByAnotherProgramAfterLayoutChange()
{
    makeHelper();
    helper->registerTrigger();
    // With the new layout another program got in first.
    platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    platform->changeKeyboardMapping();
    // Checked without waiting, as the platform reports the change of layout within the call. The
    // user gets a balloon and no box, since nobody was just dealing with the hot-key.
    QCOMPARE(icon(), QStringLiteral("red"));
    QCOMPARE(balloonTexts().last(),
             QStringLiteral("Warning|Could not register hotkey Meta+I .\nThe desktop or another program refused it; "
                            "it is tried again.|2|2000"));
}

void tst_TalvixHelper::settingsDialogCancelledReRegisters()
{
    startConnected();
    auto* dialog = helper->settingsDialog();
    QVERIFY(dialog);
    QTimer::singleShot(0, dialog, [dialog] {
        QTRY_VERIFY(dialog->isVisible());
        dialog->reject();
    });
    QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
    // The key is let go while the dialog is open and taken again afterwards. That has to happen on
    // Cancel as well, or the user would lose the hot-key just by looking at the settings.
    QCOMPARE(platform->eventTexts(), (QStringList{"ungrab Meta+I", "grab Meta+I"}));
    QVERIFY(helper->boxes.isEmpty());
    QCOMPARE(icon(), QStringLiteral("normal"));
}

void tst_TalvixHelper::hotKeyLostWithLayoutAndBack()
{
    makeHelper();
    helper->registerTrigger();
    // A layout without the hot-key's key, then one with it again.
    platform->setMissingKeys({Qt::Key_I});
    platform->changeKeyboardMapping();
    QCOMPARE(icon(), QStringLiteral("red"));
    QCOMPARE(balloonTexts().last(),
             QStringLiteral("Warning|Could not register hotkey Meta+I .\nThe keyboard layout has no key for it.|2|2000"));

    platform->setMissingKeys({});
    platform->changeKeyboardMapping();
    // Grey and not normal, because no reader is connected in this test; what matters is that red
    // is gone. The layout's change itself brings the key back, with no dialog and no box.
    QCOMPARE(icon(), QStringLiteral("grey"));
    QCOMPARE(balloonTexts().last(), QStringLiteral("Information|Hotkey Meta+I works again.|1|2000"));
    QVERIFY(helper->boxes.isEmpty());
}

void tst_TalvixHelper::settingsRefusedHotKey_data()
{
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<int>("dialogs");

    QTest::newRow("No") << QList<QMessageBox::StandardButton>{QMessageBox::No} << 1;
    // Yes opens the dialog once more, and rejecting it leads to the same refusal and the same
    // question. No ends the round, so two answers mean two dialogs.
    QTest::newRow("Yes, then No") << QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No} << 2;
}

void tst_TalvixHelper::settingsRefusedHotKey()
{
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(int, dialogs);

    makeHelper();
    helper->registerTrigger();
    platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    helper->answers = answers;
    auto* dialog = helper->settingsDialog();
    int shown = 0;
    QTimer closer;
    // Rejects the dialog each time it appears, however often the answers bring it back, and counts
    // the rounds. A single-shot timer would leave the second dialog open for ever.
    connect(&closer, &QTimer::timeout, dialog, [&] {
        if (dialog->isVisible()) {
            ++shown;
            dialog->reject();
        }
    });
    closer.start(20);
    QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
    closer.stop();

    QCOMPARE(shown, dialogs);
    const QString question = QStringLiteral("%1|Error|Could not register hotkey Meta+I .\nDo you want to set an "
                                            "other hotkey to trigger scanning?|%2|%3")
                                 .arg(int(QMessageBox::Question))
                                 .arg(int(QMessageBox::Yes | QMessageBox::No))
                                 .arg(int(QMessageBox::Yes));
    // The same question once per dialog. It has no parent window, unlike the box at the start, and
    // after the last No the program goes on without a hot-key.
    QCOMPARE(helper->boxes, QList<QString>(dialogs, question));
    QCOMPARE(helper->boxParents.first(), nullptr);
    QCOMPARE(icon(), QStringLiteral("red"));
    QVERIFY(platform->grabs().isEmpty());
}

void tst_TalvixHelper::userManual_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<bool>("box");

    QTest::newRow("opened") << true << true << false;
    QTest::newRow("no manual") << false << true << true;
    QTest::newRow("no PDF viewer") << true << false << true;
}

void tst_TalvixHelper::userManual()
{
    QFETCH(bool, fileThere);
    QFETCH(bool, viewer);
    QFETCH(bool, box);

    const QString path = ProgramFiles::userManualPath();
    // The test writes a file to the real path and deletes it afterwards. A manual that is already
    // there must stop it, or it would be overwritten and removed.
    QVERIFY(!QFile::exists(path));
    if (fileThere) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n%%EOF\n");
    }
    // The viewer is a script that notes its argument. Without it no program is known for PDF
    // files, which has to be told just like a manual that is not there.
    if (viewer)
        QVERIFY(desktopPrograms->install({QStringLiteral("application/pdf")}));

    makeHelper();
    QVERIFY(QMetaObject::invokeMethod(tray(), "helpRequested"));
    if (!box)
        QTRY_COMPARE_WITH_TIMEOUT(desktopPrograms->opened().size(), 1, WaitMs);
    // Removed before the checks below, so that a failing one does not leave the file behind for
    // the next row. rmdir() only takes an empty folder and leaves one with other content.
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).absolutePath());

    if (box) {
        QCOMPARE(helper->boxes, QStringList{QStringLiteral("%1|User Manual|Could not open User Manual. Please ensure "
                                                           "that a PDF reader is installed!|%2|%2")
                                                .arg(int(QMessageBox::Warning))
                                                .arg(int(QMessageBox::Ok))});
        QCOMPARE(helper->boxParents.first(), window());
    } else {
        QVERIFY(helper->boxes.isEmpty());
        // The viewer was started with the manual.
        const QString opened = desktopPrograms->opened().first();
        // Openers differ in what they pass on: the plain path or a file URL. Either is fine as
        // long as it leads to the manual.
        QVERIFY2(opened == path || QUrl(opened).toLocalFile() == path, qPrintable(opened));
    }
}

void tst_TalvixHelper::userManualPath_data()
{
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");

    const QString beside = QStringLiteral("usr/lib/talvixapp/doc/EN_UM - TalvixApp - User Manual.pdf");
    const QString installed = QStringLiteral("usr/share/doc/talvixapp/EN_UM - TalvixApp - User Manual.pdf");
    // The build tree: the manual is built beside the program.
    QTest::newRow("beside the program") << true << false << beside;
    QTest::newRow("beside wins") << true << true << beside;
    // The package keeps it with the other documentation.
    QTest::newRow("installed") << false << true << installed;
    // Nowhere: the place beside the program, named in the trace and the message box.
    QTest::newRow("nowhere") << false << false << beside;
}

void tst_TalvixHelper::userManualPath()
{
    QFETCH(bool, besideProgram);
    QFETCH(bool, installed);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString programDir = root.filePath(QStringLiteral("usr/lib/talvixapp"));
    QVERIFY(QDir().mkpath(programDir));
    // An empty file will do, as only its existence is asked for. The folders on the way are made
    // first.
    const auto touch = [&](const QString& relative) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(relative)).absolutePath()));
        QFile file(root.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    if (besideProgram)
        touch(QStringLiteral("usr/lib/talvixapp/doc/EN_UM - TalvixApp - User Manual.pdf"));
    if (installed)
        touch(QStringLiteral("usr/share/doc/talvixapp/EN_UM - TalvixApp - User Manual.pdf"));

    // The folder of the program is given as an argument here, so the search runs inside the
    // temporary root. The place beside the program comes first and is also the answer when neither
    // exists.
    QCOMPARE(ProgramFiles::userManualPath(programDir), root.filePath(expected));
}

void tst_TalvixHelper::statusWindowFades()
{
    makeHelper();
    QVERIFY(QMetaObject::invokeMethod(tray(), "trayClicked"));
    QVERIFY(window()->isVisible());
    QCOMPARE(window()->windowOpacity(), 1.0);

    // A click fades it out.
    QTest::mouseClick(window(), Qt::LeftButton);
    QVERIFY(!window()->isVisible());
    QCOMPARE(window()->windowOpacity(), 1.0);

    // Shown again by the tray, hidden at once by the hot-key, full opacity next time.
    QVERIFY(QMetaObject::invokeMethod(tray(), "trayClicked"));
    QVERIFY(window()->isVisible());
    helper->registerTrigger();
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), WaitMs);
    QCOMPARE(window()->windowOpacity(), 1.0);

    // Left alone, it goes by itself after three seconds.
    QVERIFY(QMetaObject::invokeMethod(tray(), "trayClicked"));
    // After one second it must still be there in full; only then does the wait for it to go by
    // itself say anything about the delay.
    QTest::qWait(1000);
    QVERIFY(window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window()->isVisible(), WaitMs);
    QCOMPARE(window()->windowOpacity(), 1.0);
}

void tst_TalvixHelper::secondClickRunsNoSecondFade()
{
    makeHelper();
    QVERIFY(QMetaObject::invokeMethod(tray(), "trayClicked"));
    QVERIFY(window()->isVisible());

    // The opacity as the fade goes; a second fade would start again from the top.
    QList<qreal> opacities;
    QTimer sampler;
    // With an interval of 0 the sampler runs whenever the fade's event loop is idle, so it records
    // the opacity between the steps of the fade.
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (window()->isVisible())
            opacities.append(window()->windowOpacity());
    });
    sampler.start();
    // Falls into the running fade, which is possible only because that fade turns the event loop.
    // The click must be ignored there.
    QTimer::singleShot(200, this, [&] { QTest::mouseClick(window(), Qt::LeftButton); });

    QTest::mouseClick(window(), Qt::LeftButton);
    sampler.stop();

    QVERIFY(!window()->isVisible());
    QCOMPARE(window()->windowOpacity(), 1.0);
    // Makes sure that the fade was really observed. With no or few samples the comparison below
    // would pass without having checked anything.
    QVERIFY(opacities.size() > 10);
    // The opacity may stay or fall from one sample to the next but not rise. A second fade
    // starting at the top would show as one step upwards.
    for (int i = 1; i < opacities.size(); ++i)
        QVERIFY2(opacities.at(i) <= opacities.at(i - 1),
                 qPrintable(QStringLiteral("opacity rose from %1 to %2").arg(opacities.at(i - 1)).arg(opacities.at(i))));

    // Shown again, at full opacity.
    QVERIFY(QMetaObject::invokeMethod(tray(), "trayClicked"));
    QVERIFY(window()->isVisible());
    QCOMPARE(window()->windowOpacity(), 1.0);
}

void tst_TalvixHelper::fadeStopsWhenWindowDestroyed()
{
    // Held by a plain pointer on purpose of the scenario: the timer below deletes the window while
    // its own hideSlowly() is still running. Nothing may use it after that call.
    auto* window = new StatusWindow(platform.get());
    window->show();
    QElapsedTimer clock;
    qint64 destroyedAt = -1;
    connect(window, &QObject::destroyed, this, [&] { destroyedAt = clock.elapsed(); });
    // About a fifth of a second into the fade the window goes, from within the event loop that
    // hideSlowly() turns. That function then has to leave without touching its object.
    QTimer::singleShot(200, window, [window] { delete window; });

    clock.start();
    window->hideSlowly();
    const qint64 returnedAt = clock.elapsed();

    // The fade ended with the window, about a second before its last step.
    QVERIFY(destroyedAt >= 0);
    // Both times are taken from the same clock. The 300 ms leave room for one step of the fade and
    // a slow machine, but not for running on to the end.
    QVERIFY2(returnedAt - destroyedAt < 300,
             qPrintable(QStringLiteral("destroyed at %1 ms, fade returned at %2 ms").arg(destroyedAt).arg(returnedAt)));
}

// Three things decide about the sound: whether the file is there, the switch in GSettings and the
// platform's own, which may be unset. "eventSounds" is the result: the platform's value if it has
// one, otherwise that of GSettings.
void tst_TalvixHelper::soundBesideProgram_data()
{
    QTest::addColumn<bool>("soundThere");
    // GSettings' switch, and the one the platform reads (XSETTINGS), which comes first.
    QTest::addColumn<bool>("gsettingsSwitch");
    QTest::addColumn<std::optional<bool>>("platformSwitch");
    QTest::addColumn<bool>("eventSounds");

    const std::optional<bool> none;
    QTest::newRow("sound beside the program") << true << true << none << true;
    QTest::newRow("sound missing") << false << true << none << true;
    // Turned off in the desktop's settings: no sound, and no sound server connection for it.
    QTest::newRow("event sounds off in GSettings") << true << false << none << false;
    QTest::newRow("event sounds off in XSETTINGS") << true << true << std::optional<bool>(false) << false;
    QTest::newRow("XSETTINGS on before GSettings off") << true << false << std::optional<bool>(true) << true;
}

void tst_TalvixHelper::soundBesideProgram()
{
    QFETCH(bool, soundThere);
    QFETCH(bool, gsettingsSwitch);
    QFETCH(std::optional<bool>, platformSwitch);
    QFETCH(bool, eventSounds);

    // A sound server of this test's own, with a sink that plays into nothing.
    QTemporaryDir serverDir;
    QVERIFY(serverDir.isValid());
    // Home and runtime folder of its own keep this server apart from the one of the user's
    // session, so the test neither plays aloud nor finds a server by accident.
    QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
    serverEnv.insert(QStringLiteral("HOME"), serverDir.path());
    serverEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), serverDir.path());
    const QString socket = serverDir.filePath(QStringLiteral("pulse/native"));
    QProcess server;
    server.setProcessEnvironment(serverEnv);
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--load=module-null-sink"), QStringLiteral("--load=module-native-protocol-unix"),
                  QStringLiteral("--log-target=stderr")});
    QVERIFY2(server.waitForStarted(WaitMs), "pulseaudio is not installed");
    // The guards run in the reverse order of their making, also after a failed check: the listener
    // goes first, then the switch, the sound file and the variable, and the server last.
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished(WaitMs);
    });
    // A started process is not yet a listening one; the socket shows that clients can connect.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), WaitMs);
    const QByteArray serverAddress = "unix:" + QFile::encodeName(socket);
    qputenv("PULSE_SERVER", serverAddress);
    serverEnv.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(serverAddress));
    const auto forgetServer = qScopeGuard([] { qunsetenv("PULSE_SERVER"); });

    // The chime beside the program, as the build puts it beside talvixapp.
    const QString sound = ProgramFiles::soundPath();
    // A run that was killed may have left one behind.
    QFile::remove(sound);
    if (soundThere)
        QVERIFY(QFile::copy(QStringLiteral(TALVIX_SOUND_SOURCE), sound));
    const auto removeSound = qScopeGuard([&] { QFile::remove(sound); });

    const auto setEventSounds = [](const QString& value) {
        // Goes through the command-line tool, so the value lands in the private settings file that
        // the variables set in initTestCase() lead to. The controller then reads it as it would a
        // user's choice.
        return QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.sound"),
                                                               QStringLiteral("event-sounds"), value});
    };
    QCOMPARE(setEventSounds(gsettingsSwitch ? QStringLiteral("true") : QStringLiteral("false")), 0);
    const auto resetEventSounds = qScopeGuard([&] { setEventSounds(QStringLiteral("true")); });
    platform->setEventSounds(platformSwitch);

    reader->sim->setTags({ZelSimTag(TagA)});
    startConnected();
    // Waiting in the tray, the program has not brought up the sound library's backend.
    QVERIFY(!mappedFiles().contains(QStringLiteral("libcanberra-pulse")));

    // Every stream the server gets.
    QProcess streams;
    streams.setProcessEnvironment(serverEnv);
    // Must listen before the scan, since the server reports only what happens from then on and
    // does not repeat earlier streams.
    streams.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    QVERIFY(streams.waitForStarted(WaitMs));
    const auto stopStreams = qScopeGuard([&] {
        streams.kill();
        streams.waitForFinished(WaitMs);
    });

    readertest::TraceCapture trace(1);
    pressHotKey();
    QTRY_VERIFY_WITH_TIMEOUT(!balloonTexts().isEmpty(), WaitMs);
    QCOMPARE(balloonTexts(), QStringList{"Success|Successfully scanned the tag: " + TagAText + "|1|500"});
    // The warning names the file that could not be played, so it is told apart from other lines
    // about sound.
    const QString failure = QStringLiteral("Could not play ") + sound + QStringLiteral(": ");
    const auto warned = [&] {
        for (const QString& line : trace.lines()) {
            if (line.contains(failure))
                return true;
        }
        return false;
    };
    // With event sounds off the scan still succeeds and says so in the balloon. The sound is
    // skipped with a single line in the trace, before the backend is loaded, even though the file
    // is there.
    if (!eventSounds) {
        QVERIFY(!warned());
        QVERIFY2(trace.lines().filter(QStringLiteral("Event sounds are off on this desktop")).size() == 1,
                 qPrintable(trace.lines().join(QLatin1Char('\n'))));
        QVERIFY(!mappedFiles().contains(QStringLiteral("libcanberra-pulse")));
        return;
    }
    if (soundThere) {
        // The sound reached the server as a stream of its own.
        QByteArray events;
        // The output is collected in a variable, since the awaited line may arrive in pieces over
        // several reads, and each read takes away what it returns.
        QTRY_VERIFY_WITH_TIMEOUT((events += streams.readAllStandardOutput()).contains("'new' on sink-input"), WaitMs);
        QVERIFY(!warned());
    } else {
        QVERIFY2(warned(), qPrintable(trace.lines().join(QLatin1Char('\n'))));
    }
    // Holds with and without the file: the backend is brought up first, and the lack of the file
    // comes out only when it is asked to play.
    QVERIFY(mappedFiles().contains(QStringLiteral("libcanberra-pulse")));
}

void tst_TalvixHelper::desktopHintInSettings_data()
{
    QTest::addColumn<QString>("desktopWord");
    QTest::addColumn<QString>("hint");

    QTest::newRow("the program takes the hot-key") << "" << "";
    // The settings dialog's hot-key does nothing there unless the desktop binds it: its word for
    // the saved hot-key (Ctrl+Alt+K here), not for the default one.
    QTest::newRow("the desktop owns the keys")
        << "bindsym --to-code %1 exec talvixapp --scan" << "bindsym --to-code Ctrl+Alt+K exec talvixapp --scan";
}

void tst_TalvixHelper::desktopHintInSettings()
{
    QFETCH(QString, desktopWord);
    QFETCH(QString, hint);

    // Set before the controller is built. The word has a place for the hot-key, which is filled
    // with the combination of the settings file, Ctrl+Alt+K, and not with the default.
    platform->setDesktopHint(desktopWord);
    writeIni(QStringLiteral("[Trigger]\nKeySequence=Ctrl+Alt+K\n"));
    startConnected();
    auto* dialog = helper->settingsDialog();
    QVERIFY(dialog);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("desktopHintLabel"));
    QVERIFY(label);
    QString shown;
    bool visible = false;
    QTimer::singleShot(0, dialog, [&] {
        QTRY_VERIFY(dialog->isVisible());
        // Not hidden: the label may sit on a tab other than the one shown.
        visible = !label->isHidden();
        shown = label->text();
        dialog->reject();
    });
    QVERIFY(QMetaObject::invokeMethod(tray(), "settingsRequested"));
    QCOMPARE(visible, !hint.isEmpty());
    // An empty hint is contained in any text, so for the first row only the check on visibility
    // above says something. In the second the label may have more text around the hint.
    QVERIFY2(shown.contains(hint), qPrintable(shown));
}

void tst_TalvixHelper::unservedDesktopInSettings()
{
    // A Wayland session whose compositor gives no backend of ours what it needs (here: none
    // answers): X11 serves its XWayland programs, and the user learns which desktops are served,
    // at start (the end-to-end test sees the notification) and on the settings dialog's Trigger page.
    QTemporaryDir runtime;
    // The socket named by WAYLAND_DISPLAY lies in an empty folder, so connecting to it fails at
    // once and no real compositor of the machine is reached.
    const QList<QPair<const char*, QByteArray>> session = {
        {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "X-Unknown"},
        {"WAYLAND_DISPLAY", QFile::encodeName(runtime.filePath(QStringLiteral("wayland-0")))}};
    for (const auto& variable : session)
        qputenv(variable.first, variable.second);
    const auto restore = qScopeGuard([&] {
        for (const auto& variable : session)
            qunsetenv(variable.first);
    });
    // No platform is passed in, unlike in makeHelper(), so the controller has to find one for the
    // session described by the variables. The spy is set up by hand for the same reason.
    helper = std::make_unique<TestHelper>(nullptr);
    balloons = std::make_unique<QSignalSpy>(tray(), &TrayIconManager::messageShown);
    // Said once at start...
    helper->init();
    // A second call must not repeat the notice; the count of one below covers both.
    helper->init();
    QCOMPARE(balloons->count(), 1);
    QCOMPARE(balloons->first().at(0).toString(), QStringLiteral("Warning"));
    const QString notice = balloons->first().at(1).toString();
    QVERIFY2(notice.startsWith(QStringLiteral("This Wayland desktop (X-Unknown) is not served yet")), qPrintable(notice));

    // ...and in the settings, opened after the start.
    auto* label = helper->settingsDialog()->findChild<QLabel*>(QStringLiteral("desktopHintLabel"));
    QVERIFY(label);
    QVERIFY(!label->isHidden());
    // The settings show the very text of the balloon, so a user who missed the one can read it in
    // the other.
    QCOMPARE(label->text(), notice);
    QVERIFY2(label->text().contains(QStringLiteral("Served are X11 desktops, GNOME, KDE Plasma, and the wlroots compositors")),
             qPrintable(label->text()));
}

// The test needs a display for its windows and tray icon. Running it on an X server of its own
// keeps it from the user's desktop and its hot-keys.
int main(int argc, char* argv[])
{
    return runOnPrivateXServer<tst_TalvixHelper>(argc, argv);
}

#include "tst_TalvixHelper.moc"
