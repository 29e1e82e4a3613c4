// Idle cost and memory: with the simulated reader connected and nothing happening, the program's
// wake-ups per second (all threads, voluntary context switches) and CPU time over a span; then the
// peak resident memory of the idle program beside a bare Qt 6 tray program in the same desktop.
//   bench_idle [SECONDS]
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

struct ThreadSample
{
    quint64 wakeUps = 0;
    quint64 preempted = 0;
    quint64 cpuTicks = 0;
};

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

quint64 statusValue(const QString& status, const QString& key)
{
    for (const QString& line : status.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toULongLong();
    }
    return 0;
}

// Per thread, keyed "tid name".
QMap<QString, ThreadSample> sampleThreads(qint64 pid)
{
    QMap<QString, ThreadSample> threads;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = taskDir + QLatin1Char('/') + tid;
        const QString status = readFile(base + QStringLiteral("/status"));
        // utime and stime are fields 14 and 15; the name before them may hold blanks, so count
        // from the closing parenthesis.
        const QString stat = readFile(base + QStringLiteral("/stat"));
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        ThreadSample sample;
        sample.wakeUps = statusValue(status, QStringLiteral("voluntary_ctxt_switches"));
        sample.preempted = statusValue(status, QStringLiteral("nonvoluntary_ctxt_switches"));
        if (fields.size() > 12)
            sample.cpuTicks = fields.at(11).toULongLong() + fields.at(12).toULongLong();
        threads.insert(tid + QLatin1Char(' ') + readFile(base + QStringLiteral("/comm")).trimmed(), sample);
    }
    return threads;
}

quint64 peakRssKb(qint64 pid)
{
    return statusValue(readFile(QStringLiteral("/proc/%1/status").arg(pid)), QStringLiteral("VmHWM"));
}

// Where the resident pages are now: mapped files (libraries, plugins, fonts), anonymous (heap,
// thread stacks, malloc arenas), shared memory (the X server's image buffers).
void printRssParts(const char* who, qint64 pid)
{
    const QString rollup = readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    const quint64 rss = statusValue(rollup, QStringLiteral("Rss"));
    const quint64 anonymous = statusValue(rollup, QStringLiteral("Anonymous"));
    const quint64 shmem = statusValue(rollup, QStringLiteral("Pss_Shmem"));
    const QString status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    std::printf("  %-28s RSS now %6llu KiB: files %6llu, anonymous %6llu, shared memory %5llu; "
                "%llu threads\n",
                who, static_cast<unsigned long long>(rss),
                static_cast<unsigned long long>(rss - anonymous - shmem),
                static_cast<unsigned long long>(anonymous), static_cast<unsigned long long>(shmem),
                static_cast<unsigned long long>(statusValue(status, QStringLiteral("Threads"))));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;

    DesktopSession session;
    if (!session.start() || !session.startSimulator({}, 100) || !session.startProgram()
        || !session.waitForReaderConnected()) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(session.error()));
        return 1;
    }
    // The status window shown on connecting hides after 3 s and fades for about 1 s.
    DesktopSession::waitUntil([] { return false; }, 6000, 100);

    const qint64 pid = session.programPid();
    const QMap<QString, ThreadSample> before = sampleThreads(pid);
    DesktopSession::waitUntil([] { return false; }, seconds * 1000, 200);
    const QMap<QString, ThreadSample> after = sampleThreads(pid);

    const double tick = double(::sysconf(_SC_CLK_TCK));
    quint64 wakeUps = 0;
    quint64 preempted = 0;
    quint64 ticks = 0;
    std::printf("idle for %d s with the reader connected (heartbeat every 1 s):\n", seconds);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadSample start = before.value(it.key());
        const quint64 w = it->wakeUps - start.wakeUps;
        const quint64 p = it->preempted - start.preempted;
        const quint64 t = it->cpuTicks - start.cpuTicks;
        wakeUps += w;
        preempted += p;
        ticks += t;
        std::printf("  thread %-28s %6.2f wake-ups/s, %6.3f s CPU\n", qPrintable(it.key()), w / double(seconds),
                    t / tick);
    }
    std::printf("program: %.2f wake-ups/s (+%.2f preempted/s), %.3f s CPU in %d s (%.3f %%)\n",
                wakeUps / double(seconds), preempted / double(seconds), ticks / tick, seconds,
                100.0 * ticks / tick / seconds);

    // Memory, with the bare tray program in the same desktop and tray.
    QProcess bare;
    bare.start(QStringLiteral(TALVIX_BARE_TRAY), {});
    if (!bare.waitForStarted() || !DesktopSession::waitUntil([&] { return bare.readAll().contains("ready"); }, 30000)) {
        std::fprintf(stderr, "bench_idle: the bare tray program did not start\n");
        return 1;
    }
    const quint64 program = peakRssKb(pid);
    const quint64 reference = peakRssKb(bare.processId());
    printRssParts("program", pid);
    printRssParts("bare Qt 6 tray program", bare.processId());
    bare.kill();
    bare.waitForFinished();
    std::printf("peak RSS: program %llu KiB, bare Qt 6 tray program %llu KiB, ratio %.2f (goal: at most 1.3)\n",
                static_cast<unsigned long long>(program), static_cast<unsigned long long>(reference),
                reference ? double(program) / double(reference) : 0.0);
    return 0;
}
