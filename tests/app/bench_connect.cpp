// How much of the time the program's event loop is held up while the supervisor tries a device
// with the reader's ids that never answers (a reader in its boot loader, hung firmware). A 10 ms timer
// ticks in the program's thread; every gap between two ticks beyond 50 ms counts as blocked, all of it
// but the tick interval. Prints the share over two whole attempts and the retry pause between them.

#include "ConnectionSupervisor.h"
#include "ScanController.h"
#include "SimulatedReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace apptest;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    PrivatePortFolder ports;
    if (!ports.isValid())
        return 1;

    SimulatedReader reader;
    reader.sim->setSilentAll(true);
    QString error;
    if (!reader.plugIn(&error)) {
        std::fprintf(stderr, "bench_connect: %s\n", qPrintable(error));
        return 1;
    }

    ScanController controller(10);
    ConnectionSupervisor supervisor(&controller, [] { return quint16(8); });

    constexpr int TickMs = 10;
    constexpr qint64 BlockedAfterMs = 50;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 blockedMs = 0;
    qint64 longestMs = 0;
    QTimer ticker;
    ticker.setInterval(TickMs);
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.elapsed();
        const qint64 gap = now - lastTick;
        lastTick = now;
        longestMs = qMax(longestMs, gap);
        if (gap > BlockedAfterMs)
            blockedMs += gap - TickMs;
    });

    int attemptsEnded = 0;
    QObject::connect(&supervisor, &ConnectionSupervisor::stateChanged, &app,
                     [&](ConnectionSupervisor::State state) {
                         if (state != ConnectionSupervisor::Connecting && ++attemptsEnded == 2)
                             QTimer::singleShot(0, &app, &QCoreApplication::quit);
                     });

    clock.start();
    ticker.start();
    QTimer::singleShot(0, &supervisor, &ConnectionSupervisor::start);
    app.exec();
    // The last stretch up to the end of the second attempt.
    const qint64 total = clock.elapsed();
    const qint64 tail = total - lastTick;
    if (tail > BlockedAfterMs)
        blockedMs += tail - TickMs;
    longestMs = qMax(longestMs, tail);

    std::printf("two attempts with a device that never answers: %lld ms, event loop blocked %lld ms "
                "(%.1f %%), longest gap between ticks %lld ms, commands received by the device %d\n",
                static_cast<long long>(total), static_cast<long long>(blockedMs), 100.0 * double(blockedMs) / double(total),
                static_cast<long long>(longestMs), int(reader.sim->receivedFrames().size()));
    return 0;
}
