/*
 * Gives the fuzz harnesses their start-up, failure report, coverage marks and chunk sizes.
 * LLVMFuzzerInitialize runs before the first input and creates the application; harnesses then
 * call check and reached on each input. Chunker draws on its input alone, so a replay splits the
 * bytes the same way.
 */
#include "FuzzSupport.h"

#include "QzelTrace.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// libFuzzer reads and clears this section around every input; elsewhere it is plain memory.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t kindsReached[1024];

} // namespace

namespace fuzz {

void reached(int kind)
{
    // The unsigned cast keeps a negative kind inside the array; kind 1024 would share mark 0.
    kindsReached[unsigned(kind) % sizeof kindsReached] = 1;
}

void check(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

void setUp(int* argc, char*** argv)
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc, so the fallbacks must live as long as it does.
    static int fallbackArgc = 1;
    static char name[] = "fuzz";
    static char* fallbackArgv[] = { name, nullptr };
    static QCoreApplication* app = (argc && argv) ? new QCoreApplication(*argc, *argv)
                                                  : new QCoreApplication(fallbackArgc, fallbackArgv);
    (void)app;
    // Millions of inputs: no trace line may reach a target.
    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile | QzelTrace::TraceToSignal
                                     | QzelTrace::TraceToHtmlSignal);
}

Chunker::Chunker(const QByteArray& input)
    : m_state(2166136261u ^ quint32(input.size()))
{
    for (int i = 0; i < qMin<qsizetype>(input.size(), 8); ++i)
        m_state = (m_state ^ uchar(input.at(i))) * 16777619u;
    // The shifts and xors in next() turn 0 into 0, so every chunk would be 1 byte.
    if (m_state == 0)
        m_state = 1;
}

int Chunker::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // A state of 127 leaves 63 and gives 64.
    return int(m_state % 64) + 1;
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::setUp(argc, argv);
    return 0;
}
