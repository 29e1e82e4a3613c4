#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A finding: printed with the input's size and the program aborts, so that the fuzzer keeps the
// input and the replay test fails.
void check(bool condition, const char* what);

// Marks a kind of input as reached, for harnesses whose input is parsed by code without coverage
// (Qt's): libFuzzer counts these marks as coverage, so it keeps and grows inputs of each kind
// instead of the few tiny ones that cover the instrumented code. Kinds run from 0 to 1023.
void reached(int kind);
inline void reachedIf(int kind, bool condition)
{
    if (condition)
        reached(kind);
}

// The Qt application the harnesses need for event delivery, made once, with tracing off.
void setUp(int* argc, char*** argv);

// Small deterministic generator for chunk sizes, seeded from the input.
class Chunker
{
public:
    explicit Chunker(const QByteArray& input);
    // Next chunk size, 1 to 64.
    int next();

private:
    quint32 m_state;
};

} // namespace fuzz

#endif // FUZZSUPPORT_H
