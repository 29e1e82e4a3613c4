#ifndef PRESENCESTREAM_H
#define PRESENCESTREAM_H

#include <QString>

#include <functional>

class SimulatorProcess;

// Numbered tags for the scan-mode benchmarks: the EPC of tag n under a prefix that keeps one
// benchmark's tags apart from another's, and the ID as the program writes it ("E2-80-...").
QString numberedEpc(const QString& prefix, int n);
QString dashedId(const QString& epcHex);

// Presence mode's stream: tags enter the simulator's field inField at a time and leave it once
// their line is in the target's text, until count distinct tags have gone through; then the
// target's text is checked against the order the tags entered.
// Threading: main thread; runs the event loop while it waits.
struct PresenceStream
{
    std::function<QString(int)> epc;
    // The target's line for tag n, without the line break.
    std::function<QString(int)> line;
    std::function<QString()> targetText;
    int count = 0;
    int inField = 0;
    // Without a new line for this long the stream counts as stuck and ends.
    int stuckMs = 30000;

    struct Tally
    {
        bool simulatorFailed = false;
        bool stuck = false;
        int lines = 0;
        double seconds = 0;
        int lost = 0;
        int doubled = 0;
        int outOfOrder = 0;
        int unknown = 0;
        bool clean() const { return !simulatorFailed && !lost && !doubled && !outOfOrder && !unknown; }
    };
    Tally run(SimulatorProcess& simulator) const;
};

#endif // PRESENCESTREAM_H
