// Prints hand-over latency of the message queue and cross-thread throughput of the byte FIFO.
#include "QzelFifo.h"
#include "QzelMessageQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

QByteArray stamp()
{
    const qint64 t = nowNs();
    return QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
}

qint64 age(const QByteArray& message)
{
    qint64 t = 0;
    std::memcpy(&t, message.constData(), sizeof t);
    return nowNs() - t;
}

void printPercentiles(const char* what, std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    const auto at = [&](double q) { return double(ns[size_t(q * double(ns.size() - 1))]) / 1000.0; };
    std::printf("%-44s n=%zu  median %.1f us  p90 %.1f us  p99 %.1f us  max %.1f us\n", what, ns.size(),
                at(0.5), at(0.9), at(0.99), double(ns.back()) / 1000.0);
}

// Ping-pong between two threads: each side adds a time-stamped message under the id the other
// side waits for; every hand-over's latency is measured from addMessage to the waiter's return.
void queueLatency(int handOvers)
{
    QzelMessageQueue queue;
    const int rounds = handOvers / 2;
    std::vector<qint64> there, back;
    there.reserve(size_t(rounds));
    back.reserve(size_t(rounds));

    QThread* echo = QThread::create([&] {
        bool ok = false;
        for (int i = 0; i < rounds; ++i) {
            const QByteArray m = queue.waitForMessage(1, 10000, &ok);
            if (!ok)
                return;
            there.push_back(age(m));
            queue.addMessage(2, stamp());
        }
    });
    echo->start();
    bool ok = false;
    for (int i = 0; i < rounds; ++i) {
        queue.addMessage(1, stamp());
        const QByteArray m = queue.waitForMessage(2, 10000, &ok);
        if (!ok) {
            std::printf("hand-over lost at round %d\n", i);
            break;
        }
        back.push_back(age(m));
    }
    echo->wait();
    delete echo;

    std::vector<qint64> all = there;
    all.insert(all.end(), back.begin(), back.end());
    printPercentiles("message queue hand-over (both directions)", all);
    printPercentiles("  main -> worker", there);
    printPercentiles("  worker -> main", back);
}

// A writer thread writes into a FIFO that belongs to a thread with an event loop; a reader there
// takes everything on each readyRead. Time runs from the first write to the last byte read.
void fifoThroughput(int chunkSize, qint64 totalBytes)
{
    QThread owner;
    auto* fifo = new QzelFifo;
    fifo->open(QIODevice::ReadWrite);
    fifo->moveToThread(&owner);
    std::atomic<qint64> received{0};
    std::atomic<qint64> notifications{0};
    QObject::connect(fifo, &QIODevice::readyRead, fifo, [fifo, &received, &notifications] {
        ++notifications;
        received += fifo->read(fifo->bytesAvailable()).size();
    });
    QObject::connect(&owner, &QThread::finished, fifo, &QObject::deleteLater);
    owner.start();

    const QByteArray chunk(chunkSize, 'x');
    const qint64 writes = totalBytes / chunkSize;
    const qint64 expected = writes * chunkSize;
    QElapsedTimer stopwatch;
    QThread* writer = QThread::create([&] {
        stopwatch.start();
        for (qint64 i = 0; i < writes; ++i)
            fifo->write(chunk);
    });
    writer->start();
    writer->wait();
    while (received.load() < expected)
        QThread::usleep(50);
    const double seconds = double(stopwatch.nsecsElapsed()) / 1e9;
    delete writer;
    owner.quit();
    owner.wait();

    std::printf("FIFO %6d-byte writes: %8.1f MB/s  %10.0f writes/s  (%lld writes, %lld readyRead)\n",
                chunkSize, double(expected) / 1e6 / seconds, double(writes) / seconds,
                static_cast<long long>(writes), static_cast<long long>(notifications.load()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    queueLatency(20000);
    fifoThroughput(16, 16LL << 20);
    fifoThroughput(256, 64LL << 20);
    fifoThroughput(4096, 256LL << 20);
    return 0;
}
