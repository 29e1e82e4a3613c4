#ifndef SCANJOURNAL_H
#define SCANJOURNAL_H

#include "JournalEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The journal of scans: an SQLite file of the user's own (mode 0600, write-ahead log), newest entry
// last, the oldest dropped beyond maxEntries. The program keeps one writer; any number of readers
// (--history, another program) open the same file at the same time, each seeing whole entries only.
// A file that is no journal of ours is moved aside and a new one started; when the file cannot be
// written (disk full, folder not writable) the journal turns itself off and says so once.
// Threading: each object on the thread that made it (its database connection is that thread's);
// several objects, in one process or in several, may use the same file at once.
class ScanJournal : public QObject
{
    Q_OBJECT

public:
    enum class Access { ReadWrite, ReadOnly };

    // <per-user data location>/journal.sqlite
    static QString defaultPath();
    // Opens (creates) the file; a ReadOnly journal neither creates nor changes nor moves it.
    explicit ScanJournal(const QString& path = defaultPath(), int maxEntries = 100000, QObject* parent = nullptr);
    ScanJournal(const QString& path, Access access, QObject* parent = nullptr);
    ~ScanJournal() override;

    QString path() const;
    // False once the journal is off (folder unwritable, disk full, ...) or for a reader that found
    // no journal; problem() then says why.
    bool isOpen() const;
    QString problem() const;

    // Appends; drops the oldest beyond maxEntries. An entry without a time gets the present one.
    bool record(const JournalEntry& entry);
    // Newest first.
    QList<JournalEntry> latest(int limit) const;
    std::optional<JournalEntry> lastSuccess() const;
    bool clear();

signals:
    void recorded(const JournalEntry& entry);
    void cleared();
    // Once per run, with a translated text for the user.
    void turnedOff(const QString& reason);
    // A file that was no journal has been moved aside and a new one started (translated text).
    void movedAside(const QString& message);

private:
    enum class Check { Usable, NotAJournal, Failed };
    bool open();
    bool openConnection();
    void closeConnection();
    Check check();
    bool createSchema();
    bool moveAside();
    void turnOff(const QString& englishCause);
    QList<JournalEntry> select(const QString& condition, int limit) const;

    const QString m_path;
    const Access m_access;
    const int m_maxEntries;
    const QString m_connection;
    // Null while the journal works.
    QString m_problem;
};

#endif // SCANJOURNAL_H
