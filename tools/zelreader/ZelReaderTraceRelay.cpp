#include "ZelReaderTraceRelay.h"

#include "QzelTrace.h"

#include <cstdio>

ZelReaderTraceRelay::ZelReaderTraceRelay(QObject* parent)
    : QObject(parent)
{
}

ZelReaderTraceRelay::~ZelReaderTraceRelay()
{
    if (m_started)
        QzelTrace::setTraceLevel(-1, QzelTrace::TraceToSignal);
}

void ZelReaderTraceRelay::start(int level)
{
    // Direct: lines from the handler's worker thread must not wait for the main thread's loop,
    // which is blocked while a command waits for its answer.
    connect(QzelTrace::instance(), &QzelTrace::traceSignal, this, &ZelReaderTraceRelay::writeLine,
            Qt::DirectConnection);
    // Error lines also go to standard error straight from the sink, with its terminator.
    QzelTrace::setLineTerminator(QStringLiteral("\n"));
    QzelTrace::setTraceLevel(level, QzelTrace::TraceToSignal);
    m_started = true;
}

void ZelReaderTraceRelay::writeLine(const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}
