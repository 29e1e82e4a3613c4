// Unplugging and plugging the reader's pseudo-terminal again and again under a reader manager:
// every loss must be noticed and every reader come back, quickly, without the process gathering
// file descriptors or threads.
//
//   soak_unplug [CYCLES]        1000 cycles unless given

#include "SoakFigures.h"

#include "QzelSleeper.h"

#include <QPointer>

using namespace QzelGlobal;

// Takes one simulated reader through repeated unplug and plug cycles and compares the descriptors
// and threads of the process before and after. Signals of the manager advance two counters; the
// loop waits on the loss counter, times each step and lets deferred deletions run before the next
// cycle. The exit code is 0 when no loss and no return was missed and both figures end where they
// began, 2 otherwise, and 1 when the set-up fails.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    soak::Environment environment;
    const int cycles = soak::countArgument(argc, argv, 1000);

    auto* sim = new ZelReaderSimulator;
    sim->runInOwnThread();
    QString error;
    if (!sim->servePty(QStringLiteral("soak-unplug"), &error)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }

    auto* manager = new QzelReaderManager;
    int losses = 0;
    int returns = 0;
    QObject::connect(manager, &QzelReaderManager::lostReader, manager, [&losses] { ++losses; });
    QObject::connect(manager, &QzelReaderManager::gotReader, manager, [&returns] { ++returns; });

    // As the application does: try the port until a reader is there.
    const auto addReader = [&](int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        // The path is asked for anew on each try, so a port that has a new path after plug() is
        // still found.
        while (manager->addSerialReader(sim->ptySlavePath()) != READER_OK) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QzelSleeper::MSleepAlive(100);
        }
        return true;
    };
    if (!addReader(10000)) {
        std::fprintf(stderr, "no reader at the start\n");
        return 1;
    }
    soak::settle();
    // Taken with the first reader already up, so that its own descriptors and threads are part of
    // both figures.
    const int fdsAtStart = soak::openFileDescriptors();
    const int threadsAtStart = soak::threads();

    std::vector<qint64> detection;
    std::vector<qint64> recovery;
    int missedLosses = 0;
    int missedReturns = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // The counter runs on over all cycles, so a loss shows only against its value from before
        // unplug().
        const int lossesBefore = losses;
        QElapsedTimer clock;
        clock.start();
        sim->unplug();
        if (!soak::waitUntil([&] { return losses > lossesBefore; }, 10000)) {
            ++missedLosses;
            continue;
        }
        detection.push_back(clock.elapsed());
        if (!sim->plug(&error) || !addReader(10000)) {
            ++missedReturns;
            continue;
        }
        // The clock still runs from unplug(), so this time includes the detection. A failed cycle
        // adds no time here.
        recovery.push_back(clock.elapsed());
        manager->cleanUp();
        soak::settle();
        if ((cycle + 1) % 100 == 0)
            std::fprintf(stderr, "%d cycles\n", cycle + 1);
    }
    soak::settle();
    const int fdsAtEnd = soak::openFileDescriptors();
    const int threadsAtEnd = soak::threads();

    soak::printCount("cycles", cycles);
    soak::printCount("losses detected", losses);
    soak::printCount("losses missed", missedLosses);
    // The first reader at the start is not a return: 1001 signals after 1000 good cycles print
    // 1000.
    soak::printCount("readers back", returns - 1);
    soak::printCount("readers not back", missedReturns);
    soak::printSpread("loss detected after", detection);
    soak::printSpread("reader back after unplug", recovery);
    soak::printCount("file descriptors at start", fdsAtStart);
    soak::printCount("file descriptors at end", fdsAtEnd);
    soak::printCount("threads at start", threadsAtStart);
    soak::printCount("threads at end", threadsAtEnd);

    delete manager;
    delete sim;
    return missedLosses == 0 && missedReturns == 0 && fdsAtStart == fdsAtEnd && threadsAtStart == threadsAtEnd ? 0 : 2;
}
