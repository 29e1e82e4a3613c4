#ifndef QZELSLEEPER_H
#define QZELSLEEPER_H

#include <QEventLoop>

// Small static waits.
class QzelSleeper
{
public:
    // Blocks the calling thread; no events run.
    static void MSleep(unsigned ms);
    // Keeps the calling thread's event loop running for at least ms milliseconds, in 1 ms steps.
    // The caller's slots, timers and queued calls run inside it. Runs at least one step, so
    // MSleepAlive(0) still processes events once.
    static void MSleepAlive(unsigned ms,
                            QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    QzelSleeper() = delete;
};

#endif // QZELSLEEPER_H
