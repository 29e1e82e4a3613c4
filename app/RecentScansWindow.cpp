#include "RecentScansWindow.h"

#include "JournalFormat.h"

#include "RecentScansModel.h"
#include "SvgIconEngine.h"
#include "ScanJournal.h"
#include "platform/PlatformInterface.h"
#include "windowControl.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <limits>

namespace {
// The same file as talvixapp --history --csv prints.
QByteArray csvOf(const QList<JournalEntry>& entries)
{
    QString csv = JournalFormat::csvHeader() + QStringLiteral("\r\n");
    for (const JournalEntry& entry : entries)
        csv += JournalFormat::csvLine(entry) + QStringLiteral("\r\n");
    return csv.toUtf8();
}
} // namespace

RecentScansWindow::RecentScansWindow(ScanJournal* journal, PlatformInterface* platform, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , journal(journal)
    , entries(new RecentScansModel(journal, this))
    , table(new QTableView(this))
    , copyButton(new QPushButton(tr("&Copy"), this))
    , sendButton(new QPushButton(tr("&Send again"), this))
    , exportButton(new QPushButton(tr("&Export CSV…"), this))
    , clearButton(new QPushButton(tr("C&lear"), this))
    , status(new QLabel(this))
{
    setObjectName(QStringLiteral("RecentScansWindow"));
    setWindowTitle(tr("Recent scans"));
    setWindowIcon(SvgIconEngine::icon(QStringLiteral(":/logo-icon/zel-wave-icon")));
    table->setObjectName(QStringLiteral("entries"));
    copyButton->setObjectName(QStringLiteral("copy"));
    sendButton->setObjectName(QStringLiteral("sendAgain"));
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    clearButton->setObjectName(QStringLiteral("clear"));
    status->setObjectName(QStringLiteral("status"));

    table->setModel(entries);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Rows of one height need not be measured one by one: a long journal opens at once.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    const QString sampleTime = QStringLiteral("2027-01-02 12:00:00");
    const QString sampleId = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
    table->setColumnWidth(RecentScansModel::TimeColumn, table->fontMetrics().horizontalAdvance(sampleTime) + 16);
    table->setColumnWidth(RecentScansModel::IdColumn, table->fontMetrics().horizontalAdvance(sampleId) + 16);
    table->setColumnWidth(RecentScansModel::ResultColumn,
                          table->fontMetrics().horizontalAdvance(tr("Success")) + 24);
    status->setWordWrap(true);

    // Send again first, in the corner: the button reached for most.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sendButton);
    buttons->addWidget(copyButton);
    buttons->addStretch();
    buttons->addWidget(exportButton);
    buttons->addWidget(clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(status);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(copyButton, &QPushButton::clicked, this, &RecentScansWindow::copy);
    connect(sendButton, &QPushButton::clicked, this, &RecentScansWindow::sendAgain);
    connect(exportButton, &QPushButton::clicked, this, &RecentScansWindow::exportCsv);
    connect(clearButton, &QPushButton::clicked, this, &RecentScansWindow::clear);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RecentScansWindow::updateButtons);
    connect(entries, &QAbstractItemModel::modelReset, this, &RecentScansWindow::updateButtons);
    connect(entries, &QAbstractItemModel::rowsInserted, this, &RecentScansWindow::updateButtons);
    if (journal)
        connect(journal, &ScanJournal::turnedOff, this, &RecentScansWindow::tell);
    if (!journal)
        tell(tr("The journal is switched off in the settings (Journal/Enabled): scans are not recorded."));
    else if (!journal->isOpen())
        tell(tr("The journal is off: scans are not recorded."));

    // Clicked, not typed into: the user's window keeps the keyboard where the desktop allows it.
    focusKeptAway = platform->showClickableWithoutFocus(this);
    updateButtons();
}

RecentScansModel* RecentScansWindow::model() const
{
    return entries;
}

bool RecentScansWindow::keepsFocusAway() const
{
    return focusKeptAway;
}

void RecentScansWindow::open()
{
    if (!isVisible()) {
        entries->reload();
        // The newest scan chosen: Send again right after opening sends the last one.
        if (entries->rowCount() > 0)
            table->selectRow(0);
    }
    show();
    raiseWhereSupported(this);
}

bool RecentScansWindow::giveFocusBack()
{
    // Keys typed into a dialog of ours would go nowhere the user means.
    if (openDialog)
        openDialog->reject();
    if (isActiveWindow())
        hide();
    // The desktop moves the focus on: Wayland lets no program give it to another one's window.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(qApp, &QGuiApplication::focusWindowChanged, &loop, [&loop] {
        if (!QGuiApplication::focusWindow())
            loop.quit();
    });
    if (QGuiApplication::focusWindow()) {
        timeout.start(FocusReturnMs);
        loop.exec();
    }
    return !QGuiApplication::focusWindow();
}

QList<int> RecentScansWindow::chosenRows() const
{
    QList<int> rows;
    const QModelIndexList chosen = table->selectionModel()->selectedRows();
    for (const QModelIndex& index : chosen)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void RecentScansWindow::updateButtons()
{
    const QList<int> rows = chosenRows();
    bool anyId = false;
    for (int row : rows)
        anyId = anyId || !entries->entry(row).id.isEmpty();
    copyButton->setEnabled(anyId);
    sendButton->setEnabled(rows.size() == 1 && !entries->entry(rows.first()).text.isEmpty());
    const bool any = entries->rowCount() > 0;
    exportButton->setEnabled(any);
    clearButton->setEnabled(any);
}

void RecentScansWindow::tell(const QString& text)
{
    status->setText(text);
}

void RecentScansWindow::copy()
{
    QStringList ids;
    const QList<int> rows = chosenRows();
    for (int row : rows) {
        if (!entries->entry(row).id.isEmpty())
            ids.append(entries->entry(row).id);
    }
    if (ids.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(ids.join(QLatin1Char('\n')));
    tell(ids.size() == 1 ? tr("Copied %1.").arg(ids.first()) : tr("Copied %n IDs.", nullptr, int(ids.size())));
}

void RecentScansWindow::sendAgain()
{
    const QList<int> rows = chosenRows();
    if (rows.size() != 1 || entries->entry(rows.first()).text.isEmpty())
        return;
    // Taken before the wait: entries may come and go while events run.
    const JournalEntry chosen = entries->entry(rows.first());
    if (!giveFocusBack()) {
        show();
        tell(tr("The desktop kept the keyboard focus with this window: nothing was sent."));
        return;
    }
    emit sendRequested(chosen);
}

void RecentScansWindow::exportCsv()
{
    const QString suggested = QDir::home().filePath(
        QStringLiteral("talvixapp-scans-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    QFileDialog dialog(this, tr("Export CSV"), suggested, tr("CSV files (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    openDialog = &dialog;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !journal)
        return;
    const QString path = dialog.selectedFiles().first();
    const QList<JournalEntry> all = journal->latest(std::numeric_limits<int>::max());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csvOf(all)) < 0 || !file.commit()) {
        tell(tr("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    tell(tr("Exported %n scans to %1.", nullptr, int(all.size())).arg(QDir::toNativeSeparators(path)));
}

void RecentScansWindow::clear()
{
    QMessageBox box(QMessageBox::Question, tr("Recent scans"), tr("Delete every entry of the journal?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    openDialog = &box;
    if (box.exec() != QMessageBox::Yes || !journal)
        return;
    if (!journal->clear())
        tell(tr("The journal could not be cleared."));
}
