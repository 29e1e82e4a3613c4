// Batch mode: from the hot-key pressed with xdotool to the last of COUNT distinct tags in the
// simulated reader's field complete in a Qt editor, one ID a line, at the default BatchMs. Each
// round checks the editor's text: every ID once, in the order the reader reports them.
//   bench_batch [COUNT] [ROUNDS]
#include "DesktopSession.h"
#include "DesktopTargets.h"
#include "PresenceStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

QString epc(int n)
{
    return numberedEpc(QStringLiteral("E2801160600003"), n);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    QStringList tags;
    QString batch;
    for (int n = 0; n < count; ++n) {
        tags << epc(n);
        batch += dashedId(epc(n)) + QLatin1Char('\n');
    }
    DesktopSession session;
    if (!session.start()
        || !session.writeSettings({{QStringLiteral("Scan/Mode"), QStringLiteral("Batch")},
                                   {QStringLiteral("Output/AppendNewLine"), true}})
        || !session.startSimulator(tags, 20) || !session.startProgram() || !session.waitForReaderConnected()) {
        std::fprintf(stderr, "bench_batch: %s\n", qPrintable(session.error()));
        return 1;
    }
    EditorTarget editor;
    if (!editor.start(QStringLiteral("Qt target"))) {
        std::fprintf(stderr, "bench_batch: no editor\n");
        return 1;
    }

    QList<double> times;
    for (int round = 1; round <= rounds; ++round) {
        const QString expected = batch.repeated(round);
        QElapsedTimer clock;
        clock.start();
        session.pressKeys();
        const bool done = DesktopSession::waitUntil([&] { return editor.text().size() >= expected.size(); }, 60000, 2);
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (!done || editor.text() != expected) {
            std::fprintf(stderr, "bench_batch: round %d: the editor does not hold the %d IDs once each, in order\n",
                         round, count);
            return 2;
        }
        // The program is ready for the next press once the batch has been handed out.
        DesktopSession::waitUntil([&] { return session.output().count(QStringLiteral("tags seen in the batch")) >= round; },
                                  30000);
        times << elapsed;
        std::printf("round %d: hot-key to the last line %7.1f ms\n", round, elapsed);
    }
    std::sort(times.begin(), times.end());
    std::printf("batch, X11, Qt editor, %d tags, BatchMs 2000: median %.1f ms, worst %.1f ms (goal: at most 3000 ms)\n",
                count, times.at(times.size() / 2), times.last());
    return 0;
}
