// Reads through the reader library of a full simulated field on a pseudo-terminal: how many tag
// reads per second come through, how far the reads lag behind the field (the time from emptying
// the field until the last read of it arrives), and how many bytes wait in the simulator's line.
//
//   bench_simfield [TAGS] [SECONDS] [INTERVAL_MS]     500 tags, 5 s, 1 ms unless given

#include "QzelReaderManager.h"
#include "QzelReaderInterface.h"
#include "QzelZelProtocol.h"
#include "ZelReaderSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace QzelGlobal;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const int tags = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int interval = argc > 3 ? std::atoi(argv[3]) : 1;

    auto* sim = new ZelReaderSimulator;
    sim->runInOwnThread();
    QList<ZelSimTag> field;
    for (int i = 0; i < tags; ++i) {
        QByteArray id = QByteArray::fromHex("30395DFA8300000000000000");
        id[10] = char(i >> 8);
        id[11] = char(i & 0xFF);
        field << ZelSimTag(id);
    }
    sim->setTags(field);
    sim->setInventoryInterval(interval);
    QString error;
    if (!sim->servePty(QStringLiteral("bench-field"), &error)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    QzelReaderManager manager;
    if (manager.addSerialReader(sim->ptySlavePath()) != READER_OK) {
        std::fprintf(stderr, "no reader\n");
        return 1;
    }
    QzelReaderInterface* reader = manager.readerInterface(manager.readerList().value(0));
    std::atomic<qint64> sent{0};
    QObject::connect(sim, &ZelReaderSimulator::frameSent, sim, [&sent](quint8 group, quint8 code, const QByteArray&) {
        if (group == QzelZel::Group::Interrupt && code == QzelZel::Interrupt::CyclicInventory)
            ++sent;
    }, Qt::DirectConnection);
    qint64 reads = 0;
    qint64 lastRead = 0;
    QElapsedTimer clock;
    QObject::connect(reader, &QzelReaderInterface::cyclicInventory, reader, [&](const TagReadEvent&) {
        ++reads;
        lastRead = clock.elapsed();
    });
    clock.start();
    reader->startCyclicInventory(0);
    qint64 emptied = 0;
    qint64 readsWhenEmptied = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        emptied = clock.elapsed();
        readsWhenEmptied = reads;
        sim->clearTags();
    });
    // Done once no read came for a second after the field was emptied.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (emptied && clock.elapsed() - qMax(lastRead, emptied) > 1000)
            app.quit();
    });
    poll.start(50);
    app.exec();
    const qint64 rounds = sent.load();
    std::printf("tags in the field          %d\n", tags);
    std::printf("interval                   %d ms\n", interval);
    std::printf("reads sent by the reader   %lld (%.1f rounds)\n", rounds, double(rounds) / tags);
    std::printf("reads through the library  %lld\n", reads);
    std::printf("reads per second           %.0f\n", readsWhenEmptied * 1000.0 / double(emptied));
    std::printf("reads after the field left %lld\n", reads - readsWhenEmptied);
    std::printf("lag of the last read       %lld ms\n", qMax<qint64>(0, lastRead - emptied));
    reader->stopCyclicInventory();
    delete sim;
    return 0;
}
