// The recent scans window through its widgets, over a real journal file, on an X server of its own:
// a real target editor in its own process, the clipboard read by another program, clicks by xdotool.
#include "RecentScansModel.h"
#include "RecentScansWindow.h"

#include "DesktopTargets.h"
#include "ScanJournal.h"
#include "runOnPrivateXServer.h"
#include "test_support/RecordingPlatform.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
constexpr int WaitMs = 15000;

JournalEntry entry(const QString& at, const QString& id, bool success, const QString& reason = QString())
{
    JournalEntry made;
    made.time = QDateTime::fromString(at, Qt::ISODate);
    made.trigger = QStringLiteral("hotkey");
    made.id = id;
    made.text = success ? id : QString();
    made.mode = QStringLiteral("paste");
    made.success = success;
    made.reason = reason;
    return made;
}

// A desktop where every window of ours that takes clicks takes the keyboard focus too.
class FocusTakingPlatform : public RecordingPlatform
{
public:
    bool showClickableWithoutFocus(QWidget* window) override
    {
        Q_UNUSED(window);
        return false;
    }
};

// Answers the next modal box or dialog once it is up.
void whenModal(const std::function<void(QWidget*)>& answer)
{
    QTimer::singleShot(0, [answer] {
        QWidget* modal = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((modal = QApplication::activeModalWidget()) != nullptr, WaitMs);
        answer(modal);
    });
}

// The X clipboard as another program reads it; this process serves it meanwhile.
QString clipboardOfTheDisplay()
{
    QProcess xsel;
    xsel.start(QStringLiteral("xsel"), {QStringLiteral("--clipboard"), QStringLiteral("--output")});
    if (!QTest::qWaitFor([&xsel] { return xsel.state() == QProcess::NotRunning; }, WaitMs)) {
        xsel.kill();
        xsel.waitForFinished();
        return QStringLiteral("<xsel did not end>");
    }
    return QString::fromUtf8(xsel.readAllStandardOutput());
}

WId focusedWindow()
{
    QByteArray window;
    return xdotool({QStringLiteral("getwindowfocus")}, &window) ? WId(window.trimmed().toULongLong()) : 0;
}
} // namespace

class tst_RecentScansWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScanJournal> journal;
    std::unique_ptr<RecordingPlatform> platform;
    std::unique_ptr<RecentScansWindow> window;

    void makeWindow(RecordingPlatform* desktop = nullptr);
    QTableView* table() const { return window->findChild<QTableView*>(QStringLiteral("entries")); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString statusText() const { return window->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    QStringList shownRows() const;
    void choose(const QList<int>& rows);
    // A click on the button as the user's mouse makes it, through the X server.
    bool clickOnScreen(QPushButton* target);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsNewestFirst_data();
    void rowsNewestFirst();
    void buttonsFollowTheChoice_data();
    void buttonsFollowTheChoice();
    void copyPutsTheIdsOnTheClipboard_data();
    void copyPutsTheIdsOnTheClipboard();
    void newEntryOnTop();
    void olderEntriesAsTheUserScrolls();
    void clearAsksFirst_data();
    void clearAsksFirst();
    void exportWritesTheJournal();
    void opensWithoutTakingTheFocus();
    void handOutCancelsTheOpenDialog_data();
    void handOutCancelsTheOpenDialog();
    void sendAgainGivesTheFocusBackFirst();
};

void tst_RecentScansWindow::initTestCase()
{
    QCOMPARE(QDateTime::fromString(QStringLiteral("2027-01-02T08:00:00Z"), Qt::ISODate).toLocalTime().offsetFromUtc(),
             3600);
}

void tst_RecentScansWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    journal = std::make_unique<ScanJournal>(dir->filePath(QStringLiteral("journal.sqlite")));
    QVERIFY(journal->isOpen());
    platform = std::make_unique<RecordingPlatform>();
}

void tst_RecentScansWindow::cleanup()
{
    window.reset();
    journal.reset();
    platform.reset();
    dir.reset();
}

void tst_RecentScansWindow::makeWindow(RecordingPlatform* desktop)
{
    window = std::make_unique<RecentScansWindow>(journal.get(), desktop ? desktop : platform.get());
    window->open();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

QStringList tst_RecentScansWindow::shownRows() const
{
    QStringList rows;
    QAbstractItemModel* model = table()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void tst_RecentScansWindow::choose(const QList<int>& rows)
{
    table()->clearSelection();
    for (int row : rows) {
        const QRect cell = table()->visualRect(table()->model()->index(row, RecentScansModel::IdColumn));
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
}

bool tst_RecentScansWindow::clickOnScreen(QPushButton* target)
{
    const QPoint middle = target->mapToGlobal(target->rect().center());
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(middle.x()),
                    QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void tst_RecentScansWindow::rowsNewestFirst_data()
{
    QTest::addColumn<QList<JournalEntry>>("recorded");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("empty") << QList<JournalEntry>{} << QStringList{};
    QTest::newRow("success, then failures")
        << QList<JournalEntry>{entry("2027-01-02T09:15:03+01:00", "30-08-33-B2", true),
                               entry("2027-01-02T09:16:00+01:00", QString(), false,
                                     "Detected at least two tags.\nNo clear search possible."),
                               entry("2027-01-02T09:17:30+01:00", "E2-80-11", false, "Could not forward tag Id to application!")}
        << QStringList{"2027-01-02 09:17:30|E2-80-11|Failed|Could not forward tag Id to application!",
                       "2027-01-02 09:16:00||Failed|Detected at least two tags. No clear search possible.",
                       "2027-01-02 09:15:03|30-08-33-B2|Success|"};
    // Recorded in another zone (a session started with another TZ): shown in the user's.
    QTest::newRow("other zone") << QList<JournalEntry>{entry("2027-01-02T08:00:00Z", "01-02", true)}
                                << QStringList{"2027-01-02 09:00:00|01-02|Success|"};
}

void tst_RecentScansWindow::rowsNewestFirst()
{
    QFETCH(QList<JournalEntry>, recorded);
    QFETCH(QStringList, rows);

    for (const JournalEntry& scan : recorded)
        QVERIFY(journal->record(scan));
    makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Recent scans"));
    QStringList headers;
    for (int column = 0; column < table()->model()->columnCount(); ++column)
        headers << table()->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Time", "ID", "Result", "Reason"}));
    QCOMPARE(shownRows(), rows);
}

void tst_RecentScansWindow::buttonsFollowTheChoice_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("sendAgain");

    // Rows: a failure without ID, a failure with one, a success.
    QTest::newRow("nothing chosen") << QList<int>{} << false << false;
    QTest::newRow("failure without ID") << QList<int>{0} << false << false;
    QTest::newRow("failure with ID") << QList<int>{1} << true << false;
    QTest::newRow("success") << QList<int>{2} << true << true;
    QTest::newRow("two rows") << QList<int>{1, 2} << true << false;
}

void tst_RecentScansWindow::buttonsFollowTheChoice()
{
    QFETCH(QList<int>, chosen);
    QFETCH(bool, copy);
    QFETCH(bool, sendAgain);

    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "30-08", true)));
    QVERIFY(journal->record(entry("2027-01-02T09:01:00+01:00", "E2-80", false, "Could not forward tag Id to application!")));
    QVERIFY(journal->record(entry("2027-01-02T09:02:00+01:00", QString(), false, "Timeout while scanning for tag.")));
    makeWindow();
    choose(chosen);
    QCOMPARE(button("copy")->isEnabled(), copy);
    QCOMPARE(button("sendAgain")->isEnabled(), sendAgain);
    QVERIFY(button("exportCsv")->isEnabled());
    QVERIFY(button("clear")->isEnabled());
}

void tst_RecentScansWindow::copyPutsTheIdsOnTheClipboard_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QString>("clipboard");

    // Rows: 03, a failure without ID, 01.
    QTest::newRow("one") << QList<int>{2} << "30-08-33-B2-01";
    QTest::newRow("two, in the table's order") << QList<int>{2, 0} << "30-08-33-B2-03\n30-08-33-B2-01";
    QTest::newRow("a row without ID is left out") << QList<int>{1, 2} << "30-08-33-B2-01";
}

void tst_RecentScansWindow::copyPutsTheIdsOnTheClipboard()
{
    QFETCH(QList<int>, chosen);
    QFETCH(QString, clipboard);

    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "30-08-33-B2-01", true)));
    QVERIFY(journal->record(entry("2027-01-02T09:01:00+01:00", QString(), false, "Timeout while scanning for tag.")));
    QVERIFY(journal->record(entry("2027-01-02T09:02:00+01:00", "30-08-33-B2-03", true)));
    makeWindow();
    choose(chosen);
    QTest::mouseClick(button("copy"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOfTheDisplay(), clipboard, WaitMs);
}

void tst_RecentScansWindow::newEntryOnTop()
{
    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "01", true)));
    makeWindow();
    QVERIFY(button("clear")->isEnabled());
    QVERIFY(journal->record(entry("2027-01-02T09:05:00+01:00", "02", true)));
    QCOMPARE(shownRows(), (QStringList{"2027-01-02 09:05:00|02|Success|", "2027-01-02 09:00:00|01|Success|"}));
}

void tst_RecentScansWindow::olderEntriesAsTheUserScrolls()
{
    const int total = RecentScansModel::FirstBatch * 5 + 7;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2027-01-02T08:00:00+01:00"), Qt::ISODate);
    for (int i = 0; i < total; ++i) {
        JournalEntry scan = entry(QString(), QString::number(i), true);
        scan.time = start.addSecs(i);
        QVERIFY(journal->record(scan));
    }
    makeWindow();
    // Only the newest at first: a long journal opens at once.
    QCOMPARE(table()->model()->rowCount(), RecentScansModel::FirstBatch);
    QTRY_VERIFY_WITH_TIMEOUT((table()->scrollToBottom(), table()->model()->rowCount() == total), WaitMs);
    QStringList ids;
    for (int row = 0; row < total; ++row)
        ids << table()->model()->index(row, RecentScansModel::IdColumn).data().toString();
    QStringList expected;
    for (int i = total - 1; i >= 0; --i)
        expected << QString::number(i);
    QCOMPARE(ids, expected);
}

void tst_RecentScansWindow::clearAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");

    QTest::newRow("yes") << int(QMessageBox::Yes) << 0;
    QTest::newRow("no") << int(QMessageBox::No) << 2;
}

void tst_RecentScansWindow::clearAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, left);

    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "01", true)));
    QVERIFY(journal->record(entry("2027-01-02T09:01:00+01:00", "02", true)));
    makeWindow();
    QString asked;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        asked = box->text();
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    QTest::mouseClick(button("clear"), Qt::LeftButton);
    QCOMPARE(asked, QStringLiteral("Delete every entry of the journal?"));
    QCOMPARE(table()->model()->rowCount(), left);
    QCOMPARE(journal->latest(10).size(), left);
    QCOMPARE(button("clear")->isEnabled(), left > 0);
    QCOMPARE(button("exportCsv")->isEnabled(), left > 0);
}

void tst_RecentScansWindow::exportWritesTheJournal()
{
    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "30-08", true)));
    QVERIFY(journal->record(entry("2027-01-02T09:01:00+01:00", QString(), false,
                                  "Detected at least two tags.\nNo clear search possible.")));
    makeWindow();
    const QString path = dir->filePath(QStringLiteral("day.csv"));
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(button("exportCsv"), Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY2(written.startsWith(QStringLiteral("time,trigger,id,text,mode,success,reason,target")), qPrintable(written));
    // The reason's line break is kept inside its quotes; every entry, newest first.
    QVERIFY2(written.contains(QStringLiteral("\"Detected at least two tags.\nNo clear search possible.\"")), qPrintable(written));
    QVERIFY2(written.indexOf(QStringLiteral("Detected")) < written.indexOf(QStringLiteral("30-08")), qPrintable(written));
    QVERIFY2(statusText().contains(path), qPrintable(statusText()));
}

void tst_RecentScansWindow::opensWithoutTakingTheFocus()
{
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));
    QCOMPARE(focusedWindow(), editor.window());
    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "30-08", true)));
    makeWindow();
    QVERIFY(window->keepsFocusAway());
    // Clicked with the mouse, as the user does: the editor keeps the keyboard, and is where the
    // entry goes.
    QSignalSpy sent(window.get(), &RecentScansWindow::sendRequested);
    choose({0});
    QVERIFY(clickOnScreen(button("sendAgain")));
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, WaitMs);
    QCOMPARE(sent.first().first().value<JournalEntry>().text, QStringLiteral("30-08"));
    QCOMPARE(focusedWindow(), editor.window());
    QVERIFY(window->isVisible());
    QVERIFY(!window->isActiveWindow());
}

void tst_RecentScansWindow::handOutCancelsTheOpenDialog_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::newRow("the question before clearing") << QByteArray("clear");
    QTest::newRow("the file dialog of the export") << QByteArray("exportCsv");
}

void tst_RecentScansWindow::handOutCancelsTheOpenDialog()
{
    QFETCH(QByteArray, buttonName);

    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "01", true)));
    makeWindow();
    // A scan starts (or Send last ID again is chosen in the tray) while the dialog waits.
    QList<bool> given;
    bool leftOpen = false;
    whenModal([&](QWidget*) {
        given << window->giveFocusBack();
        // Closed here all the same, so that a dialog left open fails the test rather than hangs it.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            leftOpen = true;
            dialog->reject();
        }
    });
    QTest::mouseClick(button(buttonName.constData()), Qt::LeftButton);
    QVERIFY(!leftOpen);
    QCOMPARE(given, QList<bool>{true});
    QCOMPARE(journal->latest(10).size(), 1);
    QCOMPARE(QDir(dir->path()).entryList({QStringLiteral("*.csv")}), QStringList());
}

void tst_RecentScansWindow::sendAgainGivesTheFocusBackFirst()
{
    FocusTakingPlatform desktop;
    QVERIFY(journal->record(entry("2027-01-02T09:00:00+01:00", "30-08", true)));
    makeWindow(&desktop);
    QVERIFY(!window->keepsFocusAway());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // At the moment the entry is asked for, no window of ours has the keyboard any more.
    QList<bool> oursFocused;
    connect(window.get(), &RecentScansWindow::sendRequested, this,
            [&] { oursFocused << (QGuiApplication::focusWindow() != nullptr || window->isVisible()); });
    choose({0});
    QTest::mouseClick(button("sendAgain"), Qt::LeftButton);
    QCOMPARE(oursFocused, QList<bool>{false});
}

int main(int argc, char* argv[])
{
    // The times are shown in the user's zone; here one hour east of UTC in January.
    qputenv("TZ", "Europe/Berlin");
    return runOnPrivateXServer<tst_RecentScansWindow>(argc, argv);
}
#include "tst_RecentScansWindow.moc"
