#ifndef SOAKFIGURES_H
#define SOAKFIGURES_H

// What the soak programs share: process resources, a wait on the event loop, the simulated
// reader on a pseudo-terminal, and figures printed as "name: value" lines.

#include "QzelReaderInterface.h"
#include "QzelReaderManager.h"
#include "QzelTrace.h"
#include "ZelReaderSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace soak {

inline int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

inline int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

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

inline void printFigure(const char* name, double value, const char* unit = "")
{
    std::printf("%-34s %10.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

inline void printCount(const char* name, qint64 value)
{
    std::printf("%-34s %10lld\n", name, static_cast<long long>(value));
    std::fflush(stdout);
}

// Median, 99th percentile and maximum of a series in milliseconds.
inline void printSpread(const char* name, std::vector<qint64> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    std::printf("%-34s median %6lld  p99 %6lld  max %6lld ms\n", name, static_cast<long long>(at(0.5)),
                static_cast<long long>(at(0.99)), static_cast<long long>(values.back()));
    std::fflush(stdout);
}

// The count from the first argument, or the default.
inline int countArgument(int argc, char** argv, int fallback)
{
    if (argc < 2)
        return fallback;
    bool ok = false;
    const int n = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    return ok && n > 0 ? n : fallback;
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
