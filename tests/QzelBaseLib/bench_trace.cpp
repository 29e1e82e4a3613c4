// Cost of one trace call in the common situations: tracing off, a line no target takes, and a
// line written to the trace file.
#include "QzelTrace.h"
#include "QzelTraceModule.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {
constexpr int Calls = 200000;

double nanosecondsPerCall(const std::function<void(int)>& call)
{
    for (int i = 0; i < 1000; ++i) // warm-up
        call(i);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Calls; ++i)
        call(i);
    return double(timer.nsecsElapsed()) / Calls;
}

void report(const char* what, double ns)
{
    std::fprintf(stderr, "  %-55s %10.1f ns/call\n", what, ns);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QzelTrace::setTraceFilePath(dir.path())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QzelTrace::setTraceFileName(QStringLiteral("bench"));
    QzelTrace::setLineTerminator(QStringLiteral("\n"));

    const QzelTraceModule module(QStringLiteral("ScanController"));
    const QzelTraceModule readerModule(QStringLiteral("QzelReaderInterface"), 6);
    const QByteArray frame = QByteArray::fromHex("5a454c0150020001ab3c");
    const QString text = QStringLiteral("Hotkey #1 pressed.");

    std::fprintf(stderr, "Trace cost over %d calls each (standard output off):\n", Calls);

    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile
                                     | QzelTrace::TraceToSignal | QzelTrace::TraceToHtmlSignal);
    report("tracing off: trace(1, text)", nanosecondsPerCall([&](int) { module.trace(1, text); }));
    report("tracing off: traceBytes(1, 10 bytes)",
           nanosecondsPerCall([&](int) { readerModule.traceBytes(1, "Sent", frame, "0x%1 "); }));

    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    report("file at 3: offset-6 line not taken", nanosecondsPerCall([&](int) { readerModule.trace(1, text); }));
    report("file at 3: trace(1, text) written",
           nanosecondsPerCall([&](int i) { module.trace(1, text + QString::number(i)); }));
    report("file at 3: traceBytes(1, 10 bytes) written",
           nanosecondsPerCall([&](int) { module.traceBytes(1, "Sent", frame, "0x%1 "); }));
    report("file at 3: line prefix only",
           nanosecondsPerCall([&](int) { (void)QzelTraceModule::linePrefix(module.moduleName()); }));
    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToFile);

    qint64 bytes = 0;
    for (int n = 1; n <= 4; ++n)
        bytes += QFileInfo(dir.filePath(QStringLiteral("bench%1.txt").arg(n))).size();
    std::fprintf(stderr, "  (trace files hold %lld bytes after the run; 4 files of 1 MiB at most)\n",
                 static_cast<long long>(bytes));
    return 0;
}
