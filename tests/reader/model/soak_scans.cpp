// Scans over a bad line: the simulated reader damages about 1% of its frames (checksum) and puts
// random noise bytes behind about 1% more. Each scan runs the cyclic inventory until one tag has
// been read ten times, as the application does, then stops it. Nothing wrong may come through:
// no tag ID the reader did not send, no read delivered twice, and every scan ends in exactly one
// result.
//
//   soak_scans [SCANS]          10000 scans unless given

#include "SoakFigures.h"

#include "QzelReaderGlobal.h"

using namespace QzelGlobal;

namespace {
constexpr int ReadsForResult = 10;
constexpr int ScanTimeoutMs = 6000;
constexpr int Attempts = 3;
const QByteArray Epc = QByteArray::fromHex("300833B2");
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    soak::Environment environment;
    const int scans = soak::countArgument(argc, argv, 10000);

    auto* sim = new ZelReaderSimulator;
    sim->runInOwnThread();
    sim->addTag(ZelSimTag(Epc, 1, QByteArray::fromHex("d5c1")));
    sim->setInventoryInterval(5);
    QString error;
    if (!sim->servePty(QStringLiteral("soak-scans"), &error)) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    QzelReaderManager manager;
    if (manager.addSerialReader(sim->ptySlavePath()) != READER_OK) {
        std::fprintf(stderr, "no reader\n");
        return 1;
    }
    QzelReaderInterface* reader = manager.readerInterface(manager.readerList().value(0));
    sim->setLineNoise(10, 10, 2024);

    const QString expectedId = bytesToString(Epc);
    int reads = 0;
    qint64 totalReads = 0;
    qint64 wrongIds = 0;
    int results = 0;
    QObject::connect(reader, &QzelReaderInterface::cyclicInventory, reader, [&](const TagReadEvent& tag) {
        ++totalReads;
        if (tag.tagId != expectedId) {
            ++wrongIds;
            return;
        }
        if (++reads == ReadsForResult)
            ++results;
    });
    bool lost = false;
    QObject::connect(reader, &QzelReaderInterface::lostConnection, reader, [&lost] { lost = true; });

    const auto retried = [](const std::function<int()>& operation) {
        int result = RES_ERROR;
        for (int attempt = 0; attempt < Attempts && result != RES_OK; ++attempt)
            result = operation();
        return result;
    };

    int notExactlyOne = 0;
    int startFailures = 0;
    int stopFailures = 0;
    std::vector<qint64> scanTimes;
    sim->clearSent();
    for (int scan = 0; scan < scans && !lost; ++scan) {
        reads = 0;
        results = 0;
        QElapsedTimer clock;
        clock.start();
        if (retried([reader] { return reader->startCyclicInventory(0); }) != RES_OK)
            ++startFailures;
        soak::waitUntil([&] { return results > 0 || lost; }, ScanTimeoutMs);
        if (retried([reader] { return reader->stopCyclicInventory(); }) != RES_OK)
            ++stopFailures;
        scanTimes.push_back(clock.elapsed());
        // Reads that were already on their way when the stop was acknowledged still count for
        // this scan: a second result would show here.
        QCoreApplication::processEvents();
        if (results != 1)
            ++notExactlyOne;
        if ((scan + 1) % 500 == 0)
            std::fprintf(stderr, "%d scans\n", scan + 1);
    }
    soak::waitUntil([] { return false; }, 200);

    // Every report the reader sent, damaged ones included; a read delivered twice would make the
    // host see more than the reader sent.
    qint64 sentReports = 0;
    for (const ZelSimFrame& frame : sim->sentFrames())
        sentReports += (frame.key() == QzelZel::CyclicInventoryInterrupt.key()) ? 1 : 0;

    soak::printCount("scans", scans);
    soak::printCount("reader lost", lost ? 1 : 0);
    soak::printCount("tag reports sent by the reader", sentReports);
    soak::printCount("reads received", totalReads);
    soak::printCount("reads lost on the line", sentReports - totalReads);
    soak::printCount("wrong IDs", wrongIds);
    soak::printCount("doubled reads", qMax<qint64>(0, totalReads - sentReports));
    soak::printCount("scans without exactly one result", notExactlyOne);
    soak::printCount("inventory starts failed (3 tries)", startFailures);
    soak::printCount("inventory stops failed (3 tries)", stopFailures);
    soak::printSpread("scan time", scanTimes);

    delete sim;
    return wrongIds == 0 && totalReads <= sentReports && notExactlyOne == 0 && !lost ? 0 : 2;
}
