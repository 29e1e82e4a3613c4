#ifndef SOAKFIGURES_H
#define SOAKFIGURES_H

// What the soak programs of the reader library share: a wait on the event loop, the simulated
// reader on a pseudo-terminal; and the process figures of every soak program.

#include "../../ProcessFigures.h"

#include "QzelReaderInterface.h"
#include "QzelReaderManager.h"
#include "QzelTrace.h"
#include "ZelReaderSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace soak {

// Runs the event loop until done() or the time is up; true when done.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Deferred deletions and queued calls of the finished work.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// A private runtime folder for the virtual serial port links, and the trace kept quiet.
struct Environment
{
    Environment()
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QzelTrace::setTraceLevel(-1, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile | QzelTrace::TraceToSignal
                                         | QzelTrace::TraceToHtmlSignal);
    }
    QTemporaryDir runtime;
};

} // namespace soak

#endif // SOAKFIGURES_H
