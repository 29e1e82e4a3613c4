#include "ScanJournal.h"

#include "QzelPrivateFile.h"
#include "QzelTraceModule.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {
// Marks the file as this program's journal: another program's SQLite file is not taken for one.
constexpr qint64 ApplicationId = 0x54564a31; // "TVJ1"
constexpr int SchemaVersion = 1;
const QString TraceName = QStringLiteral("ScanJournal");

// SQLite's primary result codes, as the driver reports them in nativeErrorCode().
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

int sqliteCode(const QSqlError& error)
{
    // Extended codes carry the primary one in their low byte.
    return error.nativeErrorCode().toInt() & 0xff;
}

bool isForeignOrBroken(const QSqlError& error)
{
    const int code = sqliteCode(error);
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

QString connectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("ScanJournal-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The driver stores a null QString as NULL; the columns hold text, empty where there is none.
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

const QString Columns = QStringLiteral("time, trigger, tag, text, mode, success, reason, target");
} // namespace

QString ScanJournal::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/journal.sqlite");
}

ScanJournal::ScanJournal(const QString& path, int maxEntries, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_access(Access::ReadWrite)
    , m_maxEntries(qMax(1, maxEntries))
    , m_connection(connectionName())
{
    qRegisterMetaType<JournalEntry>();
    open();
}

ScanJournal::ScanJournal(const QString& path, Access access, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_access(access)
    , m_maxEntries(0)
    , m_connection(connectionName())
{
    qRegisterMetaType<JournalEntry>();
    open();
}

ScanJournal::~ScanJournal()
{
    closeConnection();
}

QString ScanJournal::path() const
{
    return m_path;
}

bool ScanJournal::isOpen() const
{
    return m_problem.isNull();
}

QString ScanJournal::problem() const
{
    return m_problem;
}

bool ScanJournal::openConnection()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // A reader waits out a writer's checkpoint instead of failing at once.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
    if (m_access == Access::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    return db.open();
}

void ScanJournal::closeConnection()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool ScanJournal::open()
{
    if (m_access == Access::ReadOnly) {
        if (!QFileInfo::exists(m_path)) {
            m_problem = tr("No scan has been recorded yet.");
            return false;
        }
        if (!openConnection() || check() != Check::Usable) {
            const QString cause = QSqlDatabase::database(m_connection, false).lastError().text();
            m_problem = tr("The scan journal %1 cannot be read.").arg(m_path);
            QzelTraceModule::staticWarning(TraceName, QStringLiteral("Cannot read ") + m_path + QStringLiteral(": ") + cause);
            return false;
        }
        return true;
    }

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        turnOff(QStringLiteral("cannot make the folder ") + folder);
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Made private before SQLite writes the first byte; its log files take the file's mode.
        if (!QFileInfo::exists(m_path)) {
            QFile file(m_path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QzelPrivateFile::FilePermissions)) {
                turnOff(file.errorString());
                return false;
            }
        }
        QzelPrivateFile::restrict(m_path);
        if (!openConnection()) {
            turnOff(QSqlDatabase::database(m_connection, false).lastError().text());
            return false;
        }
        switch (check()) {
        case Check::Usable:
            return true;
        case Check::Failed:
            turnOff(QSqlDatabase::database(m_connection, false).lastError().text());
            return false;
        case Check::NotAJournal:
            closeConnection();
            if (attempt > 0 || !moveAside()) {
                turnOff(QStringLiteral("the file is no journal and cannot be moved aside"));
                return false;
            }
            break;
        }
    }
    return false;
}

ScanJournal::Check ScanJournal::check()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // The first read of the file: garbage fails here ("file is not a database").
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return isForeignOrBroken(query.lastError()) ? Check::NotAJournal : Check::Failed;
    const qint64 applicationId = query.value(0).toLongLong();
    query.finish();
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return isForeignOrBroken(query.lastError()) ? Check::NotAJournal : Check::Failed;
    const int objects = query.value(0).toInt();
    query.finish();

    if (m_access == Access::ReadOnly)
        return applicationId == ApplicationId ? Check::Usable : Check::NotAJournal;

    if (applicationId != ApplicationId) {
        // An empty file (the one just made) becomes the journal; anything else is somebody else's.
        if (applicationId != 0 || objects != 0)
            return Check::NotAJournal;
        const bool wal = query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.finish();
        if (!wal || !createSchema())
            return isForeignOrBroken(query.lastError()) ? Check::NotAJournal : Check::Failed;
    } else {
        // A cut-off file reads its first page well and fails further in.
        if (!query.exec(QStringLiteral("PRAGMA quick_check(1)")) || !query.next())
            return isForeignOrBroken(query.lastError()) ? Check::NotAJournal : Check::Failed;
        const bool whole = query.value(0).toString() == QLatin1String("ok");
        query.finish();
        if (!whole)
            return Check::NotAJournal;
        const bool wal = query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.finish();
        if (!wal)
            return isForeignOrBroken(query.lastError()) ? Check::NotAJournal : Check::Failed;
    }
    // In the write-ahead log a commit needs no sync of its own; a crash loses at most the last entries.
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    query.finish();
    return Check::Usable;
}

bool ScanJournal::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (!db.transaction())
        return false;
    const bool made =
        query.exec(QStringLiteral("CREATE TABLE entries (number INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "time TEXT NOT NULL, trigger TEXT NOT NULL, tag TEXT NOT NULL, "
                                  "text TEXT NOT NULL, mode TEXT NOT NULL, success INTEGER NOT NULL, "
                                  "reason TEXT NOT NULL, target TEXT NOT NULL)"))
        && query.exec(QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId))
        && query.exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    if (!made) {
        db.rollback();
        return false;
    }
    return db.commit();
}

bool ScanJournal::moveAside()
{
    const QString aside = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = aside;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = aside + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_path, target))
        return false;
    // A log left beside the old file would otherwise be played into the new one.
    QFile::rename(m_path + QStringLiteral("-wal"), target + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    QzelTraceModule::staticWarning(TraceName, m_path + QStringLiteral(" is no journal; moved to ") + target);
    const QString message =
        tr("The scan journal %1 could not be read. It has been moved to %2 and a new one started.")
            .arg(m_path, target);
    QMetaObject::invokeMethod(this, [this, message] { emit movedAside(message); }, Qt::QueuedConnection);
    return true;
}

void ScanJournal::turnOff(const QString& englishCause)
{
    if (!m_problem.isNull())
        return;
    m_problem = tr("The scan journal %1 cannot be written (%2).\nScans go on; they are no longer recorded.")
                    .arg(m_path, englishCause);
    QzelTraceModule::staticWarning(TraceName, QStringLiteral("Journal off: ") + m_path + QStringLiteral(": ") + englishCause);
    // Queued: a journal that fails as it is made tells whoever connects right after.
    const QString reason = m_problem;
    QMetaObject::invokeMethod(this, [this, reason] { emit turnedOff(reason); }, Qt::QueuedConnection);
}

bool ScanJournal::record(const JournalEntry& given)
{
    if (!isOpen() || m_access == Access::ReadOnly)
        return false;
    JournalEntry entry = given;
    if (!entry.time.isValid())
        entry.time = QDateTime::currentDateTime();
    // The zone travels as the offset of the moment: the text reads back to the same instant and offset.
    entry.time = entry.time.toOffsetFromUtc(entry.time.offsetFromUtc());

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    bool written = db.transaction();
    if (written) {
        query.prepare(QStringLiteral("INSERT INTO entries (") + Columns
                      + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        query.addBindValue(entry.time.toString(Qt::ISODateWithMs));
        query.addBindValue(text(entry.trigger));
        query.addBindValue(text(entry.id));
        query.addBindValue(text(entry.text));
        query.addBindValue(text(entry.mode));
        query.addBindValue(entry.success ? 1 : 0);
        query.addBindValue(text(entry.reason));
        query.addBindValue(text(entry.target));
        written = query.exec();
    }
    QSqlError failure = query.lastError();
    if (written) {
        const qint64 number = query.lastInsertId().toLongLong();
        QSqlQuery trim(db);
        trim.prepare(QStringLiteral("DELETE FROM entries WHERE number <= ?"));
        trim.addBindValue(number - m_maxEntries);
        written = trim.exec() && db.commit();
        failure = trim.lastError().isValid() ? trim.lastError() : db.lastError();
    }
    if (!written) {
        const QString cause = failure.isValid() ? failure.text() : db.lastError().text();
        db.rollback();
        turnOff(cause);
        return false;
    }
    emit recorded(entry);
    return true;
}

QList<JournalEntry> ScanJournal::select(const QString& condition, int limit) const
{
    QList<JournalEntry> entries;
    if (!isOpen() || limit <= 0)
        return entries;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // One statement: a reader sees the journal as it was at one moment, whatever a writer does.
    query.prepare(QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM entries ") + condition
                  + QStringLiteral(" ORDER BY number DESC LIMIT ?"));
    query.addBindValue(limit);
    if (!query.exec()) {
        QzelTraceModule::staticWarning(TraceName, QStringLiteral("Cannot read ") + m_path + QStringLiteral(": ")
                                                      + query.lastError().text());
        return entries;
    }
    while (query.next()) {
        JournalEntry entry;
        entry.time = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
        entry.trigger = query.value(1).toString();
        entry.id = query.value(2).toString();
        entry.text = query.value(3).toString();
        entry.mode = query.value(4).toString();
        entry.success = query.value(5).toInt() != 0;
        entry.reason = query.value(6).toString();
        entry.target = query.value(7).toString();
        entries.append(entry);
    }
    return entries;
}

QList<JournalEntry> ScanJournal::latest(int limit) const
{
    return select(QString(), limit);
}

std::optional<JournalEntry> ScanJournal::lastSuccess() const
{
    const QList<JournalEntry> found = select(QStringLiteral("WHERE success = 1"), 1);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

bool ScanJournal::clear()
{
    if (!isOpen() || m_access == Access::ReadOnly)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("DELETE FROM entries"))) {
        turnOff(query.lastError().text());
        return false;
    }
    emit cleared();
    return true;
}
