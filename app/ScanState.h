#ifndef SCANSTATE_H
#define SCANSTATE_H

#include <QMetaType>

// Where one scan stands, from the hot-key to the end of its hand-out. Busy is every state but Idle:
// a scan is not over until its result has been handed out, so that a hot-key in between cannot
// start a second one that replaces or doubles the first one's result.
enum class ScanState {
    Idle,
    // The inventory is being started.
    Starting,
    // Reads are counted; the time-out runs.
    Collecting,
    // A stop condition was met, or the time-out expired: the inventory is being stopped.
    Stopping,
    // The result has been told; the controller is handing it out.
    ResultPending,
    // Presence mode: the inventory runs and tags go out as they arrive, until it is switched off.
    Presence,
};
Q_DECLARE_METATYPE(ScanState)

#endif // SCANSTATE_H
