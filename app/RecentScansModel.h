#ifndef RECENTSCANSMODEL_H
#define RECENTSCANSMODEL_H

#include "JournalEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class ScanJournal;

// The journal's entries as a table, newest first: time, ID, result and reason. Only the newest
// entries are read at first; the view asks for older ones as the user scrolls down, in batches
// that double, so that a long journal opens at once and is still read only a few times over. A new
// entry appears at the top when the journal records it; a cleared journal empties the table.
// Threading: main thread only, with the journal it reads.
class RecentScansModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, IdColumn, ResultColumn, ReasonColumn, ColumnCount };
    static constexpr int FirstBatch = 200;

    // Without a journal (switched off in the settings) the table stays empty.
    explicit RecentScansModel(ScanJournal* journal, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The entry shown in the row; row must be valid.
    const JournalEntry& entry(int row) const;
    // Reads the newest entries again, as many as are shown (at least the first batch).
    void reload();

private slots:
    void recorded(const JournalEntry& entry);
    void cleared();

private:
    QPointer<ScanJournal> journal;
    QList<JournalEntry> entries;
    // The journal had no more than this model asked for at the last read.
    bool complete = false;
};

#endif // RECENTSCANSMODEL_H
