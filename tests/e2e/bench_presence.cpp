// Presence mode's throughput: tags entering the simulated reader's field a few at a time and leaving
// it once their ID is in a Qt editor, the simulator reading at its fastest interval, until COUNT
// distinct tags have gone through. Prints the tags per second and checks the editor's text: every ID
// once, none lost, none doubled, in the order the tags entered.
//   bench_presence [COUNT] [IN_FIELD]
#include "DesktopSession.h"
#include "DesktopTargets.h"
#include "PresenceStream.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

QString epc(int n)
{
    return numberedEpc(QStringLiteral("E2801160600002"), n);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int inField = argc > 2 ? QByteArray(argv[2]).toInt() : 8;

    DesktopSession session;
    if (!session.start()
        || !session.writeSettings({{QStringLiteral("Scan/Mode"), QStringLiteral("Presence")},
                                   {QStringLiteral("Output/AppendNewLine"), true}})
        || !session.startSimulator({}, 1) || !session.startProgram() || !session.waitForReaderConnected()) {
        std::fprintf(stderr, "bench_presence: %s\n", qPrintable(session.error()));
        return 1;
    }
    EditorTarget editor;
    if (!editor.start(QStringLiteral("Qt target"))) {
        std::fprintf(stderr, "bench_presence: no editor\n");
        return 1;
    }
    session.pressKeys();
    if (!session.waitForOutput(QStringLiteral("| - Presence mode on"))) {
        std::fprintf(stderr, "bench_presence: presence mode did not come on\n");
        return 1;
    }

    PresenceStream stream;
    stream.epc = epc;
    stream.line = [](int n) { return dashedId(epc(n)); };
    stream.targetText = [&editor] { return editor.text(); };
    stream.count = count;
    stream.inField = inField;
    const PresenceStream::Tally tally = stream.run(session.simulator());
    if (tally.simulatorFailed) {
        std::fprintf(stderr, "bench_presence: simulator: %s\n", qPrintable(session.simulator().error()));
        return 1;
    }
    if (tally.stuck)
        std::fprintf(stderr, "bench_presence: stuck at %d of %d tags\n", tally.lines, count);
    std::printf("presence, X11, Qt editor: %d tags (%d in the field at a time), simulator every 1 ms\n", count,
                inField);
    std::printf("  handed out:     %8.1f tags/s (%.1f s; goal: at least 20 tags/s)\n", tally.lines / tally.seconds,
                tally.seconds);
    std::printf("  lost %d, doubled %d, out of order %d, not ours %d\n", tally.lost, tally.doubled, tally.outOfOrder,
                tally.unknown);
    return tally.clean() ? 0 : 2;
}
