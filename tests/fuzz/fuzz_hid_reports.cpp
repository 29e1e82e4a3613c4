// HID reports from the reader: whole reports reassembled from a stream split anywhere, and the
// data carried in them.

#include "FuzzSupport.h"

#include "QzelHidReportDevice.h"
#include "QzelPipeDevice.h"

#include <QCoreApplication>

namespace {

struct Stream
{
    Stream()
    {
        const auto pair = QzelPipeDevice::createPair(QStringLiteral("hid-fuzz"), QStringLiteral("hid-fuzz-peer"));
        peer = pair.second;
        device = new QzelHidReportDevice(pair.first);
        device->open(QIODevice::ReadWrite);
    }
    QzelPipeDevice* peer;
    QzelHidReportDevice* device;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Stream stream;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const int report = QzelHidReportDevice::ReportSize;

    // Reports of any content, split into chunks anywhere: only whole reports come out, in order.
    fuzz::Chunker chunker(input);
    QByteArray read;
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype n = qMin<qsizetype>(chunker.next(), input.size() - at);
        stream.peer->write(input.constData() + at, n);
        at += n;
        QCoreApplication::sendPostedEvents();
        const QByteArray got = stream.device->readAll();
        fuzz::check(got.size() % report == 0, "a read that is not whole reports");
        read += got;
    }
    const qsizetype whole = input.size() / report * report;
    fuzz::check(read == input.left(whole), "reports changed on their way");
    // The rest of a report stays behind: complete it so the next input starts clean.
    if (input.size() != whole) {
        stream.peer->write(QByteArray(report - int(input.size() - whole), '\0'));
        QCoreApplication::sendPostedEvents();
        fuzz::check(stream.device->readAll().size() == report, "completed report not read");
    }

    // The data the reports carry, whatever their count bytes say.
    const QByteArray carried = QzelHidReportDevice::dataOf(input);
    fuzz::check(carried.size() <= whole / report * QzelHidReportDevice::MaxReportData, "more data than reports hold");
    // Data sent as reports comes back unchanged.
    fuzz::check(QzelHidReportDevice::dataOf(QzelHidReportDevice::reportsFor(input)) == input,
                "data does not survive its reports");
    return 0;
}
