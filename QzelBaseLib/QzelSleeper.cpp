#include "QzelSleeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

void QzelSleeper::MSleep(unsigned ms)
{
    QThread::msleep(ms);
}

void QzelSleeper::MSleepAlive(unsigned ms, QEventLoop::ProcessEventsFlags flags)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    do {
        QThread::msleep(1);
        QCoreApplication::processEvents(flags);
    } while (stopwatch.elapsed() < qint64(ms));
}
