#include "RecentScansModel.h"

#include "ScanJournal.h"

#include <QLocale>

RecentScansModel::RecentScansModel(ScanJournal* journal, QObject* parent)
    : QAbstractTableModel(parent)
    , journal(journal)
{
    if (journal) {
        connect(journal, &ScanJournal::recorded, this, &RecentScansModel::recorded);
        connect(journal, &ScanJournal::cleared, this, &RecentScansModel::cleared);
    }
    reload();
}

void RecentScansModel::reload()
{
    beginResetModel();
    const int wanted = std::max<int>(FirstBatch, int(entries.size()));
    entries = journal ? journal->latest(wanted) : QList<JournalEntry>();
    complete = entries.size() < wanted;
    endResetModel();
}

int RecentScansModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries.size());
}

int RecentScansModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const JournalEntry& RecentScansModel::entry(int row) const
{
    return entries.at(row);
}

QVariant RecentScansModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries.size())
        return QVariant();
    const JournalEntry& shown = entries.at(index.row());
    if (role == Qt::ToolTipRole && index.column() == ReasonColumn)
        return shown.reason;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case TimeColumn:
        // Seconds count when two scans follow each other; the date when the journal spans days.
        return shown.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case IdColumn:
        return shown.id;
    case ResultColumn:
        return shown.success ? tr("Success") : tr("Failed");
    case ReasonColumn:
        // A reason of two lines would make its row twice as high.
        return QString(shown.reason).replace(QLatin1Char('\n'), QLatin1Char(' '));
    default:
        return QVariant();
    }
}

QVariant RecentScansModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case IdColumn:
        return tr("ID");
    case ResultColumn:
        return tr("Result");
    case ReasonColumn:
        return tr("Reason");
    default:
        return QVariant();
    }
}

bool RecentScansModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !complete && journal;
}

void RecentScansModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // The journal hands out its newest entries only: the ones shown are read again with the next
    // batch, which is as large as all of them.
    const int shown = int(entries.size());
    const int wanted = std::max(FirstBatch, shown * 2);
    const QList<JournalEntry> read = journal->latest(wanted);
    complete = read.size() < wanted;
    if (read.size() <= shown)
        return;
    beginInsertRows(QModelIndex(), shown, int(read.size()) - 1);
    entries.append(read.mid(shown));
    endInsertRows();
}

void RecentScansModel::recorded(const JournalEntry& entry)
{
    beginInsertRows(QModelIndex(), 0, 0);
    entries.prepend(entry);
    endInsertRows();
}

void RecentScansModel::cleared()
{
    beginResetModel();
    entries.clear();
    complete = true;
    endResetModel();
}
