// The scan journal against real SQLite files: what goes in comes out newest first with its zone,
// the oldest go beyond the limit, the file is the user's alone, a file that is no journal is moved
// aside, a full disk or a folder that cannot be written turn it off once, and a reader beside the
// writer sees whole entries only. File modes mean nothing to root, so run as root this program
// drops to an unprivileged user first.

#include "ScanJournal.h"
#include "common/FileMode.h"
#include "test_support/UnprivilegedUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Upper bound for signals that arrive through the event loop; a wait ends as soon as the signal is
// there.
constexpr int WaitMs = 15000;

using testsupport::modeOf;

// Builds an entry with a fixed date, so that two calls with the same arguments compare equal and a
// test can build the expected entry anew instead of keeping it.
JournalEntry entry(const QString& trigger, const QString& id, const QString& text, const QString& mode,
                   bool success, const QString& reason, const QString& target, int second = 0)
{
    JournalEntry e;
    // A zone that is not the machine's: the offset must survive the file.
    e.time = QDateTime(QDate(2027, 1, 2), QTime(9, 15, second, 250), QTimeZone(5 * 3600 + 1800));
    e.trigger = trigger;
    e.id = id;
    e.text = text;
    e.mode = mode;
    e.success = success;
    e.reason = reason;
    e.target = target;
    return e;
}

// Makes an entry that can be rebuilt from its number alone: 255 gives id 30-08-00ff, text "id:255"
// and second 255 % 60 = 15. The number can be read back from the hexadecimal end of the id, which
// readerBesideWriter() does.
JournalEntry numbered(int n)
{
    return entry(QStringLiteral("hotkey"), QStringLiteral("30-08-%1").arg(n, 4, 16, QLatin1Char('0')),
                 QStringLiteral("id:%1\n").arg(n), QStringLiteral("paste"), true, QString(),
                 QStringLiteral("kwrite"), n % 60);
}

// What a second program sees in the file, through a connection of its own.
QString pragma(const QString& path, const QString& name)
{
    const QString connection = QStringLiteral("inspect-") + name;
    QString value;
    {
        // The database and query objects must be gone before removeDatabase() is called, since Qt
        // complains about a connection still in use. The inner block sees to that.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Opened read-only so that the inspection cannot create or change the file. If opening or
        // the query fails, the returned string stays empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA ") + name) && query.next())
                value = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison with
    // real content fails visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList asideFiles(const QString& folder)
{
    // The expression after the wildcard accepts only names that end in digits and hyphens, so
    // companions with endings such as -wal or -shm are not counted as journals moved aside.
    return QDir(folder).entryList({QStringLiteral("journal.sqlite.unreadable-*")}, QDir::Files, QDir::Name)
        .filter(QRegularExpression(QStringLiteral("unreadable-[0-9-]+$")));
}
} // namespace

// The tests share no state: each one works in a temporary folder of its own, which is removed with
// everything in it at the end.
class tst_ScanJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void lastSuccess();
    void maxEntries_data();
    void maxEntries();
    void privateWalFile();
    void clear();
    void notAJournal_data();
    void notAJournal();
    void readerLeavesForeignFile();
    void unwritableFolder();
    void diskFull();
    void readerBesideWriter();
};

void tst_ScanJournal::initTestCase()
{
    // main() has changed the user before this point; if that did not take effect, the tests built
    // on file modes would prove nothing.
    QVERIFY2(geteuid() != 0, "runs as an unprivileged user");
    // A new Debian account: what is made without a mode of its own is readable by all.
    ::umask(022);
}

void tst_ScanJournal::roundTrip_data()
{
    QTest::addColumn<JournalEntry>("recorded");

    QTest::newRow("success") << entry("hotkey", "30-08-33-B2", "id:300833B2\n", "paste", true, "", "kwrite");
    QTest::newRow("two tags") << entry("cli", "", "", "paste", false,
                                       "Detected at least two tags. No clear search possible.", "");
    QTest::newRow("time-out") << entry("dbus", "", "", "type", false, "Timeout while scanning for tag.", "");
    QTest::newRow("lost reader") << entry("tray", "", "", "paste", false,
                                          "Lost connection to reader.\nApplication can not scan for tags.", "");
    QTest::newRow("failed paste") << entry("hotkey", "E2-00-68-94", "", "paste", false,
                                           "Could not forward tag Id to application!", "org.kde.kate");
    QTest::newRow("printed") << entry("cli", "E2-00", "E2-00", "print", true, "", "");
    // Quotes, a line break and a complete SQL statement in the text would damage a command pieced
    // together from strings; they must come back as plain text.
    QTest::newRow("quotes and commas") << entry("hotkey", "AA", "a \"b\", 'c';\r\nDROP TABLE entries;--", "url",
                                                true, "", "firefox");
}

void tst_ScanJournal::roundTrip()
{
    QFETCH(JournalEntry, recorded);
    QTemporaryDir dir;
    // The folder "data" does not exist yet, so the journal has to create it along with the file.
    const QString path = dir.filePath(QStringLiteral("data/journal.sqlite"));
    {
        ScanJournal journal(path);
        QVERIFY(journal.isOpen());
        QSignalSpy spy(&journal, &ScanJournal::recorded);
        // An older entry goes in first, so that reading back also proves the order: the entry of
        // the row must come before it.
        QVERIFY(journal.record(numbered(1)));
        QVERIFY(journal.record(recorded));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<JournalEntry>(), recorded);
    }
    // Read back by another object, as --history does after the program has gone.
    ScanJournal reader(path, ScanJournal::Access::ReadOnly);
    QVERIFY2(reader.isOpen(), qPrintable(reader.problem()));
    const QList<JournalEntry> entries = reader.latest(10);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0), recorded);
    // Comparing two QDateTime values compares moments, so a time stored as UTC would still be
    // equal. The offset of 19800 seconds therefore needs a check of its own.
    QCOMPARE(entries.at(0).time.offsetFromUtc(), 5 * 3600 + 1800);
    QCOMPARE(entries.at(1), numbered(1));
}

void tst_ScanJournal::lastSuccess()
{
    QTemporaryDir dir;
    ScanJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    // An empty journal gives an empty optional, not an entry with empty fields.
    QVERIFY(!journal.lastSuccess());
    QVERIFY(journal.record(numbered(1)));
    QVERIFY(journal.record(numbered(2)));
    const JournalEntry failed = entry("hotkey", "", "", "paste", false, "Timeout while scanning for tag.", "");
    QVERIFY(journal.record(failed));
    const std::optional<JournalEntry> last = journal.lastSuccess();
    QVERIFY(last);
    // The newer failure is passed over here, while latest() still puts it first.
    QCOMPARE(*last, numbered(2));
    QCOMPARE(journal.latest(1).value(0), failed);
}

void tst_ScanJournal::maxEntries_data()
{
    QTest::addColumn<int>("firstLimit");
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<int>("secondLimit");
    QTest::addColumn<int>("secondCount");
    QTest::addColumn<int>("kept");

    QTest::newRow("below the limit") << 5 << 4 << 5 << 0 << 4;
    QTest::newRow("at the limit") << 5 << 5 << 5 << 0 << 5;
    QTest::newRow("beyond the limit") << 3 << 7 << 3 << 0 << 3;
    // Eight entries fit the first limit. The ninth is recorded under a limit of 2, and that must
    // drop all the older surplus, not just one entry: 8 and 9 remain.
    QTest::newRow("limit lowered between runs") << 10 << 8 << 2 << 1 << 2;
    // The first run keeps 3 and 4 of its four entries. The second adds 5 to 7 under a limit of 10,
    // so five are left; a higher limit does not bring back what was dropped.
    QTest::newRow("limit raised between runs") << 2 << 4 << 10 << 3 << 5;
}

void tst_ScanJournal::maxEntries()
{
    QFETCH(int, firstLimit);
    QFETCH(int, firstCount);
    QFETCH(int, secondLimit);
    QFETCH(int, secondCount);
    QFETCH(int, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // Runs on through both journals, so that at the end it is the number of the newest entry and
    // numbered(n - i) is the one expected at place i.
    int n = 0;
    {
        ScanJournal journal(path, firstLimit);
        for (int i = 0; i < firstCount; ++i)
            QVERIFY(journal.record(numbered(++n)));
    }
    ScanJournal journal(path, secondLimit);
    for (int i = 0; i < secondCount; ++i)
        QVERIFY(journal.record(numbered(++n)));
    const QList<JournalEntry> entries = journal.latest(100);
    QCOMPARE(entries.size(), kept);
    // The newest are kept, newest first.
    for (int i = 0; i < kept; ++i)
        QCOMPARE(entries.at(i), numbered(n - i));
}

void tst_ScanJournal::privateWalFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    ScanJournal journal(path);
    QVERIFY(journal.record(numbered(1)));
    QCOMPARE(modeOf(path), QStringLiteral("0600"));
    // SQLite keeps these two files beside the database while it is open in WAL mode, and they hold
    // entries as well. They must be checked while the journal is still open, since the last
    // connection to close normally removes them.
    QCOMPARE(modeOf(path + QStringLiteral("-wal")), QStringLiteral("0600"));
    QCOMPARE(modeOf(path + QStringLiteral("-shm")), QStringLiteral("0600"));
    QCOMPARE(pragma(path, QStringLiteral("journal_mode")), QStringLiteral("wal"));

    // An earlier journal that others could read is made private.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    ScanJournal again(path);
    QVERIFY(again.isOpen());
    QCOMPARE(modeOf(path), QStringLiteral("0600"));
}

void tst_ScanJournal::clear()
{
    QTemporaryDir dir;
    ScanJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    QSignalSpy cleared(&journal, &ScanJournal::cleared);
    QVERIFY(journal.record(numbered(1)));
    QVERIFY(journal.clear());
    QCOMPARE(cleared.count(), 1);
    QVERIFY(journal.latest(10).isEmpty());
    // Clearing empties the journal but does not close it; the next entry is recorded as usual.
    QVERIFY(journal.record(numbered(2)));
    QCOMPARE(journal.latest(10), QList<JournalEntry>{numbered(2)});
}

void tst_ScanJournal::notAJournal_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("garbage") << "garbage";
    QTest::newRow("text file") << "text";
    QTest::newRow("another program's database") << "foreign";
    QTest::newRow("journal cut off in the middle") << "truncated";
    QTest::newRow("journal cut off in its header") << "header";
}

void tst_ScanJournal::notAJournal()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));

    if (kind == QLatin1String("garbage") || kind == QLatin1String("text")) {
        // The file object ends with this branch, which writes out its buffer and closes it before
        // the content is read for comparison.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 8192; ++i)
            bytes.append(kind == QLatin1String("text") ? char('a' + i % 26) : char((i * 7919) >> 3));
        file.write(bytes);
    } else if (kind == QLatin1String("foreign")) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE bookmarks (url TEXT)")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO bookmarks VALUES ('https://example.org')")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    } else {
        {
            ScanJournal journal(path);
            // Enough entries to spread the file over many pages, so that cutting it in half takes
            // away real data and leaves an intact header.
            for (int i = 0; i < 2000; ++i)
                QVERIFY(journal.record(numbered(i)));
        }
        // Closed: the log has gone into the file.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QFile file(path);
        // 60 bytes is less than the 100-byte header of an SQLite file, so not even that is
        // complete.
        QVERIFY(file.resize(kind == QLatin1String("header") ? 60 : file.size() / 2));
    }
    // Has to be read before the journal is opened, because the constructor moves the file away.
    const QByteArray before = contentOf(path);

    ScanJournal journal(path);
    // The spies can only be attached after the constructor has done its work, so the signal must
    // come later through the event loop. Sent from within the constructor it would reach nobody.
    QSignalSpy moved(&journal, &ScanJournal::movedAside);
    QSignalSpy off(&journal, &ScanJournal::turnedOff);
    QVERIFY2(journal.isOpen(), qPrintable(journal.problem()));
    QVERIFY(moved.wait(WaitMs));
    QCOMPARE(moved.count(), 1);
    const QStringList aside = asideFiles(dir.path());
    QCOMPARE(aside.size(), 1);
    // Kept as it was for whoever wants to look into it, and named in the message.
    QCOMPARE(contentOf(dir.filePath(aside.first())), before);
    QVERIFY2(moved.at(0).at(0).toString().contains(aside.first()), qPrintable(moved.at(0).at(0).toString()));
    // A new journal in its place.
    QVERIFY(journal.latest(10).isEmpty());
    QVERIFY(journal.record(numbered(1)));
    QCOMPARE(journal.latest(10), QList<JournalEntry>{numbered(1)});
    // Moving a file aside is no reason to turn the journal off; the two signals exclude each other
    // here.
    QCOMPARE(off.count(), 0);
    QCOMPARE(modeOf(path), QStringLiteral("0600"));
}

void tst_ScanJournal::readerLeavesForeignFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    // A reader only reports that the file is no journal. Moving it aside is left to the writer, so
    // the content and the name stay as they were.
    ScanJournal reader(path, ScanJournal::Access::ReadOnly);
    QVERIFY(!reader.isOpen());
    QVERIFY(!reader.problem().isEmpty());
    QVERIFY(reader.latest(10).isEmpty());
    QCOMPARE(contentOf(path), QByteArray(4096, 'x'));
    QVERIFY(asideFiles(dir.path()).isEmpty());

    // Opening a missing journal for reading fails too, and must not leave an empty file behind.
    ScanJournal missing(dir.filePath(QStringLiteral("none.sqlite")), ScanJournal::Access::ReadOnly);
    QVERIFY(!missing.isOpen());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
}

void tst_ScanJournal::unwritableFolder()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkdir(folder));
    // Without the write permission the folder can be entered and listed, but no file can be
    // created in it.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Declared after the temporary folder, so it runs before that one is removed and gives the
    // permission back, even when a check returns early.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });

    ScanJournal journal(folder + QStringLiteral("/journal.sqlite"));
    // Attached after the constructor has failed; as with movedAside, turnedOff has to arrive
    // through the event loop to be seen.
    QSignalSpy off(&journal, &ScanJournal::turnedOff);
    QSignalSpy recorded(&journal, &ScanJournal::recorded);
    QVERIFY(!journal.isOpen());
    QVERIFY(off.wait(WaitMs));
    QVERIFY(!journal.record(numbered(1)));
    QVERIFY(!journal.record(numbered(2)));
    QVERIFY(journal.latest(10).isEmpty());
    // Once is enough: every later scan would otherwise say it again.
    QCoreApplication::processEvents();
    QCOMPARE(off.count(), 1);
    QCOMPARE(recorded.count(), 0);
    QVERIFY(off.at(0).at(0).toString().contains(folder));
}

void tst_ScanJournal::diskFull()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    ScanJournal journal(path);
    QVERIFY(journal.record(numbered(0)));
    QSignalSpy off(&journal, &ScanJournal::turnedOff);

    // No file of this process may grow beyond 64 KiB from here: the log fills up as a disk would.
    // The signal the kernel sends then would end the process; the write fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    rlimit small = before;
    // Only the soft limit is lowered. The hard one stays, so the unprivileged process is allowed
    // to raise the limit again afterwards.
    small.rlim_cur = 64 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    // Covers the early return of a failed check; on the normal path the limit is lifted right
    // after the loop, and setting it twice does no harm.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &before); });

    // Entry 0 is already recorded. After the loop this is the number of the first entry refused:
    // if 500 fails, 499 is the newest one in the file.
    int written = 1;
    while (written < 100000 && journal.record(numbered(written)))
        ++written;
    ::setrlimit(RLIMIT_FSIZE, &before);
    QVERIFY2(written < 100000, "the file limit was never reached");
    QVERIFY(!journal.isOpen());
    // The limit is lifted by now, yet the journal stays off: one failed write turns it off for the
    // life of the object.
    QVERIFY(!journal.record(numbered(written + 1)));
    QVERIFY(off.wait(WaitMs));
    QCoreApplication::processEvents();
    QCOMPARE(off.count(), 1);

    // What was written before stays readable.
    ScanJournal reader(path, ScanJournal::Access::ReadOnly);
    QVERIFY2(reader.isOpen(), qPrintable(reader.problem()));
    const QList<JournalEntry> entries = reader.latest(1);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first(), numbered(written - 1));
}

void tst_ScanJournal::readerBesideWriter()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    constexpr int Total = 600;
    constexpr int Limit = 200;
    ScanJournal journal(path, Limit);
    // Recorded before the thread starts, so the reader finds an existing journal and may treat an
    // empty result as a fault.
    QVERIFY(journal.record(numbered(0)));

    std::atomic<bool> done {false};
    std::atomic<int> reads {0};
    // Written by the reader before it ends; read here once it has.
    QString fault;
    std::atomic<bool> failed {false};
    // The journal is opened inside the thread because a Qt database connection belongs to the
    // thread that created it. Faults are noted in a string and checked in the main thread after
    // the end.
    QThread* reader = QThread::create([&] {
        ScanJournal readOnly(path, ScanJournal::Access::ReadOnly);
        if (!readOnly.isOpen()) {
            fault = readOnly.problem();
            failed = true;
            return;
        }
        // Goes on until the writer is done and at least three reads have succeeded, so a fast
        // writer cannot end the test before anything was compared.
        while (!done.load() || reads.load() < 3) {
            const QList<JournalEntry> entries = readOnly.latest(Limit);
            // Whole entries, newest first, without gaps: a snapshot of one moment.
            const int newest = entries.isEmpty() ? -1 : entries.first().id.mid(6).toInt(nullptr, 16);
            if (entries.isEmpty() || entries.size() > Limit) {
                fault = QStringLiteral("%1 entries").arg(entries.size());
                failed = true;
                return;
            }
            for (int i = 0; i < entries.size(); ++i) {
                // The newest id fixes all the others: if it stands for 450, place i must hold
                // numbered(450 - i). A gap, a doubled entry or a half-written one breaks the
                // comparison.
                if (entries.at(i) != numbered(newest - i)) {
                    fault = QStringLiteral("entry %1 of a read beginning at %2").arg(i).arg(newest);
                    failed = true;
                    return;
                }
            }
            // Checks the trimming as seen from outside: with 49 as the newest there must be 50
            // entries, with 450 exactly 200. Any other number would show the journal between an
            // insert and its clean-up.
            if (entries.size() != qMin(Limit, newest + 1)) {
                fault = QStringLiteral("%1 entries up to %2").arg(entries.size()).arg(newest);
                failed = true;
                return;
            }
            ++reads;
        }
    });
    reader->start();
    for (int n = 1; n < Total && !failed.load(); ++n)
        QVERIFY(journal.record(numbered(n)));
    done = true;
    // Has to come before `fault` is read: the string is not protected by a lock, and only the end
    // of the thread makes it fit to be read here.
    QVERIFY(reader->wait(WaitMs * 4));
    delete reader;
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(reads.load() >= 3);
}

int main(int argc, char* argv[])
{
    // Stands before the application object so that everything after it, including the temporary
    // folders, belongs to the unprivileged user. This order is why the program has a main() of its
    // own instead of QTEST_MAIN.
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    tst_ScanJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ScanJournal.moc"
