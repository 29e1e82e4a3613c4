// Hot-key to text: from the hot-key pressed with xdotool to the tag ID complete in a Qt editor, with
// the simulator reading at its fastest interval; and the part after the tenth read, taken from the
// moment the stop of the inventory reaches the reader to the text in the editor (the program's own
// overhead: stopping, deciding, giving up the focus, pasting).
// The scan journal is written after every hand-out; run once with it on (the default) and once
// off to see that it costs the output nothing.
//   bench_hotkey [ROUNDS] [on|off]
#include "DesktopSession.h"
#include "DesktopTargets.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

const QString Tag = QStringLiteral("300833B2DDD9014000000001");
const QString TagText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01\n");

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, int(p * values.size())));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const bool journal = argc <= 2 || QByteArray(argv[2]) != "off";

    DesktopSession session;
    if (!session.start()
        || !session.writeSettings({{QStringLiteral("Output/AppendNewLine"), true},
                                   {QStringLiteral("Journal/Enabled"), journal}})
        || !session.startSimulator({Tag}, 1) || !session.startProgram() || !session.waitForReaderConnected()) {
        std::fprintf(stderr, "bench_hotkey: %s\n", qPrintable(session.error()));
        return 1;
    }
    EditorTarget editor;
    if (!editor.start(QStringLiteral("Qt target"))) {
        std::fprintf(stderr, "bench_hotkey: no editor\n");
        return 1;
    }

    QList<double> total;
    QList<double> overhead;
    for (int round = 1; round <= rounds; ++round) {
        session.simulator().command(QStringLiteral("clear"));
        const QString expected = TagText.repeated(round);
        QElapsedTimer clock;
        clock.start();
        session.pressKeys();
        double stopped = -1;
        // Tight polling of the simulator's received frames: each poll is one line exchange (~1 ms).
        const bool done = DesktopSession::waitUntil(
            [&] {
                if (stopped < 0 && session.simulator().receivedFrames().contains(QStringLiteral("50 02 00")))
                    stopped = clock.nsecsElapsed() / 1e6;
                return editor.text() == expected;
            },
            30000, 1);
        const double elapsed = clock.nsecsElapsed() / 1e6;
        if (!done || stopped < 0) {
            std::fprintf(stderr, "bench_hotkey: round %d did not complete\n", round);
            return 1;
        }
        total << elapsed;
        overhead << elapsed - stopped;
        std::printf("round %2d: hot-key to text %7.1f ms, after the tenth read %6.1f ms\n", round, elapsed,
                    elapsed - stopped);
    }
    std::printf("scan journal %s\n", journal ? "on" : "off");
    std::printf("hot-key to text:       median %7.1f ms, p90 %7.1f ms (%d rounds)\n", percentile(total, 0.5),
                percentile(total, 0.9), rounds);
    std::printf("after the tenth read:  median %7.1f ms, p90 %7.1f ms (goal: median below 30 ms)\n",
                percentile(overhead, 0.5), percentile(overhead, 0.9));
    return 0;
}
