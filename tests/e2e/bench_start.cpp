// Start: from launching the program to the simulated reader set up (the attenuation command, the
// last step of connecting, has reached it), in a fresh desktop each round.
//   bench_start [ROUNDS]
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 10;

    QList<double> times;
    for (int round = 1; round <= rounds; ++round) {
        DesktopSession session;
        if (!session.start() || !session.startSimulator({}, 100)) {
            std::fprintf(stderr, "bench_start: %s\n", qPrintable(session.error()));
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        if (!session.startProgram() || !session.waitForReaderConnected(30000, 1)) {
            std::fprintf(stderr, "bench_start: round %d did not connect\n", round);
            return 1;
        }
        times << clock.nsecsElapsed() / 1e6;
        std::printf("round %2d: launch to reader connected %7.1f ms\n", round, times.last());
        session.stopProgram(SIGTERM);
    }
    std::sort(times.begin(), times.end());
    std::printf("launch to reader connected: median %.1f ms, min %.1f ms, max %.1f ms (goal: under 1000 ms)\n",
                times.at(times.size() / 2), times.first(), times.last());
    return 0;
}
