/*
 * Drives a TrayIconManager built on a bare QWidget and checks what a user would meet: the icon's
 * picture, the tool tip, the menu, the signals and the balloons. init() makes a fresh window and
 * manager for each test row and cleanup() drops them, while a trayer process, once started, stays
 * up until cleanupTestCase(). The order of the test slots therefore matters: the first needs a
 * desktop without a tray, and those that start one come last. The tests before them work on the
 * QSystemTrayIcon and QMenu found inside the objects, so they need no tray; the last ones use real
 * mouse clicks and visible windows.
 */
#include "TrayIconManager.h"

#include "../reader/model/SimReaderBench.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {
// Brings an icon to one size and one pixel format, because QImage's comparison also fails on a
// different size or format. An icon whose file cannot be loaded gives a null image, and two null
// images compare equal; picturesExistAndDiffer() keeps that from passing as a match.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourcePicture(const QString& path)
{
    return picture(QIcon(path));
}

const QString Normal = QStringLiteral(":/logo-icon/zel-wave-icon");
const QString Grey = QStringLiteral(":/logo-icon/zel-wave-icon_bw");
const QString Red = QStringLiteral(":/logo-icon/zel-wave-icon_red");
const QString Presence = QStringLiteral(":/logo-icon/zel-wave-icon_presence");

// Whole-desktop actions by xdotool, as a user's mouse.
bool xdotool(const QStringList& arguments)
{
    // execute() blocks until xdotool has ended and runs no event loop meanwhile, so a click it
    // makes reaches the icon only when the caller processes events again. A program that cannot
    // start or crashes gives a negative number and so counts as false, as does a non-zero exit
    // code.
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
} // namespace

class tst_TrayIconManager : public QObject
{
    Q_OBJECT

private:
    // Declared before tray, so that without a cleanup() the members would still be destroyed tray
    // first.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TrayIconManager> tray;
    // Belongs to the whole run, not to one test: init() and cleanup() leave it alone.
    QProcess trayer;

    // Looked up at each call, as init() replaces the objects; a pointer kept across cleanup()
    // would dangle. The menu hangs below the window, not below the manager.
    QSystemTrayIcon* icon() const { return tray->findChild<QSystemTrayIcon*>(); }
    QMenu* menu() const { return window->findChild<QMenu*>(); }
    // A tray on the test's X server, from now until the end of the test program.
    bool startTrayer();

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    // Must stay the first test. Qt Test runs the slots in the order of their declaration, and
    // after startTrayer() a tray is there for the rest of the run.
    void withoutTrayOneWarning();
    void picturesExistAndDiffer();
    void startsGrey();
    void iconStates_data();
    void iconStates();
    void menuEntries();
    void menuSignals_data();
    void menuSignals();
    void presenceEntry_data();
    void presenceEntry();
    void toolTip_data();
    void toolTip();
    void activation_data();
    void activation();
    // From here on a tray is running, so tests that must do without one belong above.
    void clicksOnTheRealTray();
    void balloonOnTheRealTray_data();
    void balloonOnTheRealTray();
};

// A test that wants a second manager calls cleanup() first. Without it, the assignment to window
// would destroy the old window while the old manager, built on it, still exists.
void tst_TrayIconManager::init()
{
    window = std::make_unique<QWidget>();
    tray = std::make_unique<TrayIconManager>(window.get());
}

// The manager was given the window's raw pointer, so it goes before the window does.
void tst_TrayIconManager::cleanup()
{
    tray.reset();
    window.reset();
}

// Asks trayer to end, and kills it if it has not done so within 5 s. The last wait collects the
// killed process; after a normal end it returns at once. If no test started trayer, nothing
// happens.
void tst_TrayIconManager::cleanupTestCase()
{
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        if (!trayer.waitForFinished(5000))
            trayer.kill();
        trayer.waitForFinished(5000);
    }
}

void tst_TrayIconManager::withoutTrayOneWarning()
{
    // The manager made by init() before this test has already had its chance to warn. It is
    // dropped and built anew under the trace, so that the count covers exactly one construction.
    cleanup();
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    readertest::TraceCapture trace(1);
    init();
    QCOMPARE(trace.count(QStringLiteral("No system tray found")), 1);
    // The warning is also the sole line traced, so constructing without a tray reports nothing
    // else.
    QCOMPARE(trace.lines().size(), 1);
    // Still usable: states and messages go on.
    tray->setIconState(0);
    QCOMPARE(picture(icon()->icon()), resourcePicture(Normal));
}

// Backs the other picture tests: if two resources were alike or missing, a comparison with the
// wrong one would pass unnoticed.
void tst_TrayIconManager::picturesExistAndDiffer()
{
    const QImage normal = resourcePicture(Normal);
    const QImage grey = resourcePicture(Grey);
    const QImage red = resourcePicture(Red);
    QVERIFY(!normal.isNull());
    QVERIFY(!grey.isNull());
    QVERIFY(!red.isNull());
    QVERIFY(normal != grey);
    QVERIFY(normal != red);
    QVERIFY(grey != red);
    const QImage presence = resourcePicture(Presence);
    QVERIFY(!presence.isNull());
    QVERIFY(presence != normal && presence != grey && presence != red);
}

void tst_TrayIconManager::startsGrey()
{
    QCOMPARE(picture(icon()->icon()), resourcePicture(Grey));
    QVERIFY(icon()->isVisible());
    // Nothing is known yet: the reader is being looked for, and there is no ID to send again.
    QVERIFY2(icon()->toolTip().contains(QStringLiteral("Reader: searching")), qPrintable(icon()->toolTip()));
    // Entry 1 is "Send last ID again".
    QVERIFY(!menu()->actions().at(1)->isEnabled());
}

void tst_TrayIconManager::iconStates_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("expectedPicture");

    // The states are 0 normal, 1 grey, 2 red and 3 presence; other numbers must change nothing. A
    // new manager is already grey, which is why the grey row sets 0 first: with 1 alone it would
    // pass even if 1 did nothing.
    QTest::newRow("normal") << QList<int>{0} << Normal;
    QTest::newRow("grey") << QList<int>{0, 1} << Grey;
    QTest::newRow("red") << QList<int>{2} << Red;
    QTest::newRow("red, then normal") << QList<int>{2, 0} << Normal;
    QTest::newRow("5 leaves the icon") << QList<int>{2, 5} << Red;
    QTest::newRow("-1 leaves the icon") << QList<int>{0, -1} << Normal;
    // No state was set before, so the picture that must survive is the grey one from the start.
    QTest::newRow("4 leaves the icon") << QList<int>{4} << Grey;
    QTest::newRow("presence") << QList<int>{0, 3} << Presence;
    QTest::newRow("presence, then normal") << QList<int>{3, 0} << Normal;
}

void tst_TrayIconManager::iconStates()
{
    QFETCH(QList<int>, states);
    QFETCH(QString, expectedPicture);

    // Applied in turn to the same manager; the checks look at the result of the last. For {2, 5}
    // the icon turns red at 2 and must still be red after 5.
    for (int state : states)
        tray->setIconState(state);
    QCOMPARE(picture(icon()->icon()), resourcePicture(expectedPicture));
    // Presence mode is said in words as well, beside what the tool tip always tells.
    QCOMPARE(icon()->toolTip().contains(QStringLiteral("Presence mode")), expectedPicture == Presence);
    QVERIFY2(icon()->toolTip().startsWith(QStringLiteral("TalvixApp\n")), qPrintable(icon()->toolTip()));
}

void tst_TrayIconManager::menuEntries()
{
    QVERIFY(menu());
    QCOMPARE(icon()->contextMenu(), menu());
    QStringList entries;
    const QList<QAction*> actions = menu()->actions();
    for (QAction* action : actions)
        entries.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    // Separators take up an index too: "About" is 5, "Settings" 8 and "Quit" 10. The other tests
    // reach entries by these positions, so a new or moved entry means changing their numbers as
    // well.
    QCOMPARE(entries, (QStringList{"Scan &now", "Send &last ID again", "&Recent scans…", "&Presence mode",
                                   "--", "&About", "&User Manual", "--", "&Settings", "--", "&Quit"}));
    QCOMPARE(picture(actions.at(6)->icon()), resourcePicture(QStringLiteral(":/button/about")));
    QCOMPARE(picture(actions.at(8)->icon()), resourcePicture(QStringLiteral(":/button/settings")));
    QCOMPARE(picture(actions.at(10)->icon()), resourcePicture(QStringLiteral(":/button/quit")));
    QVERIFY(actions.at(3)->isCheckable());
    QVERIFY(!actions.at(3)->isChecked());
}

void tst_TrayIconManager::menuSignals_data()
{
    // The expected signal is kept as the text the SIGNAL macro makes. It is compared byte for byte
    // with the list in menuSignals(), so both must spell the signature alike.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Scan now") << 0 << QByteArray(SIGNAL(scanRequested()));
    QTest::newRow("Send last ID again") << 1 << QByteArray(SIGNAL(resendRequested()));
    QTest::newRow("Recent scans") << 2 << QByteArray(SIGNAL(recentScansRequested()));
    QTest::newRow("Presence mode") << 3 << QByteArray(SIGNAL(presenceRequested(bool)));
    QTest::newRow("About") << 5 << QByteArray(SIGNAL(aboutRequested()));
    QTest::newRow("User Manual") << 6 << QByteArray(SIGNAL(helpRequested()));
    QTest::newRow("Settings") << 8 << QByteArray(SIGNAL(settingsRequested()));
    QTest::newRow("Quit") << 10 << QByteArray(SIGNAL(quitRequested()));
}

void tst_TrayIconManager::menuSignals()
{
    QFETCH(int, entry);
    QFETCH(QByteArray, expected);

    // trayClicked() belongs to no entry; it is watched to show that using the menu does not count
    // as a click on the icon.
    const QList<QByteArray> all{SIGNAL(trayClicked()), SIGNAL(scanRequested()), SIGNAL(resendRequested()),
                                SIGNAL(recentScansRequested()), SIGNAL(presenceRequested(bool)),
                                SIGNAL(aboutRequested()),
                                SIGNAL(helpRequested()), SIGNAL(settingsRequested()),
                                SIGNAL(quitRequested())};
    // Offered only once there is an ID to send.
    tray->setStatus(TrayStatus{TrayStatus::Reader::Connected, "/dev/ttyACM0", "Meta+I", QString(), "30-08"});
    // Held by pointer because a QSignalSpy, being a QObject, can be neither copied nor moved into
    // a vector. Spy i listens to signal i of the list above.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QByteArray& signal : all)
        spies.push_back(std::make_unique<QSignalSpy>(tray.get(), signal.constData()));

    // Each spy is checked, so the test fails as well when an entry sends a second signal besides
    // its own.
    menu()->actions().at(entry)->trigger();
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(spies[size_t(i)]->count(), all.at(i) == expected ? 1 : 0);
}

void tst_TrayIconManager::presenceEntry_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("modeSwitches");

    QTest::newRow("off, switched on") << false << true;
    QTest::newRow("off, refused") << false << false;
    QTest::newRow("on, switched off") << true << true;
    QTest::newRow("on, refused") << true << false;
}

void tst_TrayIconManager::presenceEntry()
{
    QFETCH(bool, on);
    QFETCH(bool, modeSwitches);

    QAction* entry = menu()->actions().at(3);
    // Set before the spy exists, so a request sent by this call would not be counted below.
    tray->setPresenceChecked(on);
    QCOMPARE(entry->isChecked(), on);
    QSignalSpy requested(tray.get(), &TrayIconManager::presenceRequested);
    // Plays the owner of the mode who agrees and reports the new state back. Without this
    // connection the request is refused by silence.
    if (modeSwitches)
        connect(tray.get(), &TrayIconManager::presenceRequested, tray.get(), &TrayIconManager::setPresenceChecked);

    // The request is the other state; the check tells only what the mode's owner says.
    entry->trigger();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toBool(), !on);
    // Triggering a checkable QAction flips its check by itself, so a refused request must end with
    // the check put back. With on = true and a refusal, the request carries false and the entry
    // stays checked.
    QCOMPARE(entry->isChecked(), modeSwitches ? !on : on);
}

void tst_TrayIconManager::toolTip_data()
{
    QTest::addColumn<QList<TrayStatus>>("statuses");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("resendOffered");

    using Reader = TrayStatus::Reader;
    // The fields are the reader's state, its port, the hot-key, the hot-key's problem and the last
    // ID. An empty problem means the key works, and an empty ID shows as "none yet".
    const TrayStatus searching{Reader::Searching, QString(), "Meta+I", QString(), QString()};
    const TrayStatus connected{Reader::Connected, "/dev/ttyACM0", "Meta+I", QString(), "30-08-33-B2"};
    QTest::newRow("searching, nothing read")
        << QList<TrayStatus>{searching}
        << "TalvixApp\nReader: searching\nHot-key: Meta+I\nLast ID: none yet" << false;
    QTest::newRow("connected, an ID read")
        << QList<TrayStatus>{connected}
        << "TalvixApp\nReader: connected on /dev/ttyACM0\nHot-key: Meta+I\nLast ID: 30-08-33-B2" << true;
    QTest::newRow("port closed to the user")
        << QList<TrayStatus>{{Reader::AccessDenied, "/dev/ttyUSB3", "Ctrl+F9", QString(), QString()}}
        << "TalvixApp\nReader: found on /dev/ttyUSB3, which you may not open\nHot-key: Ctrl+F9\nLast ID: none yet"
        << false;
    QTest::newRow("hot-key problem")
        << QList<TrayStatus>{{Reader::Connected, "/dev/ttyACM1", "Meta+I", "Another program holds it.", "E2-80"}}
        << "TalvixApp\nReader: connected on /dev/ttyACM1\nHot-key Meta+I does not work: Another program holds it.\n"
           "Last ID: E2-80"
        << true;
    // The reader goes, the last ID stays.
    QTest::newRow("connected, then lost")
        << QList<TrayStatus>{connected, {Reader::Searching, QString(), "Meta+I", QString(), "30-08-33-B2"}}
        << "TalvixApp\nReader: searching\nHot-key: Meta+I\nLast ID: 30-08-33-B2" << true;
}

void tst_TrayIconManager::toolTip()
{
    QFETCH(QList<TrayStatus>, statuses);
    QFETCH(QString, expected);
    QFETCH(bool, resendOffered);

    // Each status stands for itself: in the row where the reader is lost, the second status brings
    // the last ID along again, so the manager need not remember it.
    for (const TrayStatus& status : statuses)
        tray->setStatus(status);
    QCOMPARE(icon()->toolTip(), expected);
    // Sending again depends on there being an ID, not on the reader: it is still offered after the
    // reader is lost.
    QCOMPARE(menu()->actions().at(1)->isEnabled(), resendOffered);
}

void tst_TrayIconManager::activation_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("clicks");

    QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << 1;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 1;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
}

void tst_TrayIconManager::activation()
{
    QFETCH(int, reason);
    QFETCH(int, clicks);

    QSignalSpy clicked(tray.get(), &TrayIconManager::trayClicked);
    // Signals are public in Qt, so the test can send the icon's own signal in the tray's place; no
    // tray or mouse is needed.
    emit icon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(clicked.count(), clicks);
}

// Can be called by several tests: a trayer already running is kept and just the tray's presence is
// checked. Returns false if the program does not start within 10 s or no tray shows up within
// another 15 s.
bool tst_TrayIconManager::startTrayer()
{
    if (trayer.state() == QProcess::NotRunning) {
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                QStringLiteral("--align"), QStringLiteral("left"),
                                                QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                QStringLiteral("--width"), QStringLiteral("200"),
                                                QStringLiteral("--height"), QStringLiteral("32")});
        if (!trayer.waitForStarted(10000))
            return false;
    }
    // A started process is not yet a tray, as trayer still has to announce itself on the X server.
    // qWaitFor() handles events between its looks, so Qt can notice that.
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 15000);
}

void tst_TrayIconManager::clicksOnTheRealTray()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("trayer is not installed");
    QVERIFY(startTrayer());

    // A new icon docks into the tray that is now there.
    cleanup();
    init();
    // A width above 1 is taken as the sign that the icon has docked; before that there is no place
    // to click.
    QTRY_VERIFY_WITH_TIMEOUT(icon()->geometry().width() > 1, 15000);

    // The tray may still be placing the icon when it first reports a geometry: a click is tried
    // again only when the icon has moved away from under it, never because the answer is slow.
    QSignalSpy clicked(tray.get(), &TrayIconManager::trayClicked);
    QStringList moveThere;
    // Each round aims at the centre of the geometry as it is now. If the icon moves after the
    // first click without having received it, the wait below ends on the move and the second round
    // aims at the new place. If neither a click nor a move comes, the wait fails the test after 15
    // s.
    for (int attempt = 0; attempt < 5 && clicked.isEmpty(); ++attempt) {
        const QRect where = icon()->geometry();
        moveThere = QStringList{QStringLiteral("mousemove"), QString::number(where.center().x()),
                                QString::number(where.center().y())};
        QVERIFY(xdotool(moveThere + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_VERIFY_WITH_TIMEOUT(!clicked.isEmpty() || icon()->geometry() != where, 15000);
        // A click that did land is dispatched before the icon's move is judged a miss.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Exactly one: a repeated click after a slow but successful first one would make it two.
    QCOMPARE(clicked.count(), 1);

    // The right button opens the menu and says nothing.
    QVERIFY(xdotool(moveThere + QStringList{QStringLiteral("click"), QStringLiteral("3")}));
    // The right click went to the point of the last round, which is where the left click landed.
    QTRY_VERIFY_WITH_TIMEOUT(menu()->isVisible(), 10000);
    QCOMPARE(clicked.count(), 1);
    // An open popup menu holds the mouse, so it is closed before the test ends.
    menu()->hide();
}

void tst_TrayIconManager::balloonOnTheRealTray_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");

    // The kinds are numbered as in QSystemTrayIcon::MessageIcon: 1 information, 2 warning, 3
    // critical. The test passes them on but checks the texts alone.
    QTest::newRow("information") << "Success" << "Successfully scanned the tag: 30-08-33-B2" << 1;
    QTest::newRow("warning, two lines") << "Warning" << "Lost connection to reader.\nApplication can not scan for tags." << 2;
    QTest::newRow("critical") << "Error" << "Could not forward tag Id to application!" << 3;
}

void tst_TrayIconManager::balloonOnTheRealTray()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, kind);

    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        QSKIP("trayer is not installed");
    QVERIFY(startTrayer());
    cleanup();
    init();
    // The balloon is placed beside the icon, so the icon has to be docked before the message is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(icon()->geometry().width() > 1, 15000);

    // Shown far longer than the look for it takes on a loaded machine: a balloon gone after 2 s
    // was missed when the test waited that long for its turn. The icon takes it along when it goes.
    tray->showMessage(title, text, kind, 60000);
    // The balloon the tray icon shows beside itself, with the title and every line of the text.
    QStringList shown;
    // Asked again and again until it is true, so it empties the list first; otherwise texts from
    // an earlier look would pile up.
    const auto balloonShown = [&] {
        shown.clear();
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            // QBalloonTip is private to Qt and cannot be named as a type here, so the window is
            // known by its class name. qstrcmp() gives 0 for equal names.
            if (!window->isVisible() || qstrcmp(window->metaObject()->className(), "QBalloonTip") != 0)
                continue;
            const QList<QLabel*> labels = window->findChildren<QLabel*>();
            for (QLabel* label : labels)
                shown.append(label->text());
        }
        return !shown.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(balloonShown(), 10000);
    const QString all = shown.join(QLatin1Char('\n'));
    // The title must be the whole text of one label, whereas the lines of the message are looked
    // for as parts of the joined text, however the labels divide them. The warning's text is split
    // at its line break into two lines, and both must be found.
    QVERIFY2(shown.contains(title), qPrintable(all));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        QVERIFY2(all.contains(line), qPrintable(all));
}

QTEST_MAIN(tst_TrayIconManager)
#include "tst_TrayIconManager.moc"
