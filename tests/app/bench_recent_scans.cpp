// Opening the recent scans window over a journal of 100,000 entries: from the window's construction
// until it is on the screen with its rows, the first time and again (the file in the page cache).
// Also the journal's read of the newest entries alone.
//
//   bench_recent_scans [entries] [runs]      (default 100000 and 20; starts its own Xvfb)

#include "PrivateXServer.h"
#include "QzelTrace.h"
#include "RecentScansModel.h"
#include "RecentScansWindow.h"
#include "ScanJournal.h"
#include "test_support/RecordingPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
void printFigure(const char* name, double value, const char* unit)
{
    std::printf("%-40s %10.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
} // namespace

int main(int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    QzelTrace::setTraceLevel(0, QzelTrace::TraceToStdOut);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QElapsedTimer filling;
    filling.start();
    {
        ScanJournal journal(path, entries);
        const QDateTime start = QDateTime::currentDateTime().addSecs(-entries);
        for (int i = 0; i < entries; ++i) {
            JournalEntry scan;
            scan.time = start.addSecs(i);
            scan.trigger = QStringLiteral("hotkey");
            scan.id = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-%1").arg(i, 6, 16, QLatin1Char('0'));
            scan.success = i % 10 != 0;
            scan.text = scan.success ? scan.id + QLatin1Char('\n') : QString();
            scan.mode = QStringLiteral("paste");
            scan.reason = scan.success ? QString() : QStringLiteral("Timeout while scanning for tag.");
            if (!journal.record(scan)) {
                std::fprintf(stderr, "The journal took no entry %d: %s\n", i, qPrintable(journal.problem()));
                return 1;
            }
        }
    }
    std::printf("journal of %d entries filled in %.1f s\n", entries, filling.elapsed() / 1000.0);

    RecordingPlatform platform;
    std::vector<double> opening;
    std::vector<double> reading;
    for (int run = 0; run < runs; ++run) {
        ScanJournal journal(path, entries);
        QElapsedTimer clock;
        clock.start();
        const QList<JournalEntry> newest = journal.latest(RecentScansModel::FirstBatch);
        reading.push_back(clock.nsecsElapsed() / 1e6);
        if (newest.size() != RecentScansModel::FirstBatch)
            return 1;

        clock.restart();
        RecentScansWindow window(&journal, &platform);
        window.open();
        const QDeadlineTimer deadline(30000);
        while (!(window.windowHandle() && window.windowHandle()->isExposed())) {
            if (deadline.hasExpired())
                return 1;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // Painted with its rows.
        QCoreApplication::processEvents();
        opening.push_back(clock.nsecsElapsed() / 1e6);
        if (window.model()->rowCount() != RecentScansModel::FirstBatch)
            return 1;
    }
    printFigure("journal.latest(first batch), median", median(reading), "ms");
    printFigure("window opened, first run", opening.front(), "ms");
    printFigure("window opened, median", median(opening), "ms");
    printFigure("window opened, slowest", *std::max_element(opening.begin(), opening.end()), "ms");
    return 0;
}
