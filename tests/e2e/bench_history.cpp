// talvixapp --history as a whole process on a journal of 100,000 entries (the default MaxEntries):
// from the start of the process to its end, for the plain, JSON and CSV forms, and the time one
// more entry takes to be recorded at that size.
//   bench_history [ROUNDS] [ENTRIES]
#include "ScanJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(p * values.size())));
}

JournalEntry entry(int n)
{
    JournalEntry e;
    // One second apart and ascending with n; the times stay in the past as long as n is below
    // 200000.
    e.time = QDateTime::currentDateTime().addSecs(n - 200000);
    e.trigger = n % 3 ? QStringLiteral("hotkey") : QStringLiteral("cli");
    // The number fills the last eight hex digits, so each n has its own ID: 255 ends in 000000FF.
    e.id = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-%1").arg(n, 8, 16, QLatin1Char('0')).toUpper();
    // Every tenth entry, starting with 0, is a failure that carries a reason instead of a text and
    // a target.
    e.success = n % 10 != 0;
    e.text = e.success ? QStringLiteral("ID:") + e.id + QStringLiteral(";\n") : QString();
    e.mode = QStringLiteral("paste");
    e.reason = e.success ? QString() : QStringLiteral("Detected at least two tags. No clear search possible.");
    e.target = e.success ? QStringLiteral("kwrite") : QString();
    return e;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int entries = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;

    QTemporaryDir home;
    // Set before the journal is first opened; the processes started further down inherit it, so
    // they look in the same temporary directory, which is deleted when main returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    // The program's names: the journal where the program keeps it.
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    {
        // The block ends this writer's life before the file is measured and opened again below.
        ScanJournal journal(ScanJournal::defaultPath(), entries);
        QElapsedTimer filling;
        filling.start();
        for (int n = 0; n < entries; ++n) {
            if (!journal.record(entry(n))) {
                std::fprintf(stderr, "bench_history: %s\n", qPrintable(journal.problem()));
                return 1;
            }
        }
        std::printf("%d entries recorded in %.1f s\n", entries, filling.nsecsElapsed() / 1e9);
        QList<double> one;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            // Numbering goes on after the filling, so the times keep ascending while the journal
            // already holds its limit of entries.
            journal.record(entry(entries + i));
            one << clock.nsecsElapsed() / 1e6;
        }
        std::printf("one more entry at that size: median %6.2f ms, p90 %6.2f ms\n", percentile(one, 0.5),
                    percentile(one, 0.9));
    }
    std::printf("journal file: %.1f MB\n", QFileInfo(ScanJournal::defaultPath()).size() / 1e6);
    {
        // What the program's start spends on it: the writer checks the whole file once.
        QList<double> opening;
        // A quarter of the rounds, but at least three: 20 rounds open it 5 times, 4 rounds 3
        // times.
        for (int round = 0; round < qMax(3, rounds / 4); ++round) {
            QElapsedTimer clock;
            clock.start();
            const ScanJournal journal(ScanJournal::defaultPath(), entries);
            // Read before the journal goes out of scope, so closing it is not part of the figure.
            opening << clock.nsecsElapsed() / 1e6;
            if (!journal.isOpen())
                return 1;
        }
        std::printf("opened for writing (at the program's start): median %6.1f ms, max %6.1f ms\n",
                    percentile(opening, 0.5), percentile(opening, 1.0));
    }

    // The empty list is the plain form, without a format option.
    const QList<QStringList> forms{{}, {QStringLiteral("--json")}, {QStringLiteral("--csv")}};
    for (const QStringList& form : forms) {
        const QStringList arguments = QStringList{QStringLiteral("--history"), QStringLiteral("--limit"), QStringLiteral("20")} + form;
        QList<double> times;
        for (int round = 0; round < rounds; ++round) {
            QProcess process;
            QElapsedTimer clock;
            // Started before the process is, so creating it and loading its libraries count too.
            clock.start();
            process.start(QStringLiteral(TALVIX_PROGRAM), arguments);
            // False after 60 s as well as when the program could not be started, so either ends
            // the benchmark.
            if (!process.waitForFinished(60000) || process.exitCode() != 0) {
                std::fprintf(stderr, "bench_history: %s failed: %s\n", qPrintable(arguments.join(' ')),
                             process.readAllStandardError().constData());
                return 1;
            }
            times << clock.nsecsElapsed() / 1e6;
            // CSV records end in CR LF; the texts' own line breaks are quoted inside them.
            const bool csv = form.contains(QStringLiteral("--csv"));
            const int lines = process.readAllStandardOutput().count(csv ? "\r\n" : "\n");
            // The limit of 20 entries must give 20 lines, and one more in CSV. A run that printed
            // too little would otherwise pass as a fast one.
            if (lines != (csv ? 21 : 20)) {
                std::fprintf(stderr, "bench_history: %d lines from %s\n", lines, qPrintable(arguments.join(' ')));
                return 1;
            }
        }
        std::printf("talvixapp %-30s median %6.1f ms, p90 %6.1f ms, max %6.1f ms (%d runs; goal: below 200 ms)\n",
                    qPrintable(arguments.join(' ')), percentile(times, 0.5), percentile(times, 0.9),
                    percentile(times, 1.0), rounds);
    }
    return 0;
}
