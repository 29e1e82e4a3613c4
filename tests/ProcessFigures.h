#ifndef PROCESSFIGURES_H
#define PROCESSFIGURES_H

// What the soak programs measure of a process (this one or another) and how they print it:
// "name: value" lines, and the spread of a series.

#include <QDir>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace soak {

// pid 0 is this process.
inline QString procFolder(qint64 pid)
{
    return pid ? QStringLiteral("/proc/%1").arg(pid) : QStringLiteral("/proc/self");
}

// -1 when the process is gone.
inline int openFileDescriptors(qint64 pid = 0)
{
    const QDir folder(procFolder(pid) + QStringLiteral("/fd"));
    return folder.exists() ? int(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) : -1;
}

inline int threads(qint64 pid = 0)
{
    const QDir folder(procFolder(pid) + QStringLiteral("/task"));
    return folder.exists() ? int(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) : -1;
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

} // namespace soak

#endif // PROCESSFIGURES_H
