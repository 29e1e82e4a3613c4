// The frame receive parser fed whatever a reader or a broken line may send, in chunks of any size.
// The frames found must not depend on how the bytes were split.

#include "FuzzSupport.h"

#include "QzelPipeDevice.h"
#include "QzelProtocolHandlerZEL.h"
#include "QzelZelFrame.h"

#include <QCoreApplication>

#include <vector>

namespace {

// The handler with its parser opened up; records every frame the parser hands on.
class ParserProbe : public QzelProtocolHandlerZEL
{
public:
    ParserProbe()
        : QzelProtocolHandlerZEL(makeDevice(), QzelGlobal::DEVICE_Pipe)
    {
    }

    void feed(const QByteArray& bytes) { parseReceivedData(bytes); }

    // Any parser state ends with these: a payload takes at most 255 of them, and no fixed byte
    // of a frame is 0.
    void reset()
    {
        parseReceivedData(QByteArray(QzelZelFrame::MaxPayload + 16, '\0'));
        frames.clear();
    }

    std::vector<QByteArray> frames;

protected:
    void handleMessage(const QByteArray& frame) override
    {
        frames.emplace_back(frame.constData(), frame.size());
        QzelProtocolHandlerZEL::handleMessage(frame);
    }

private:
    static QIODevice* makeDevice()
    {
        // The far end stays open and silent, so the worker never reads anything itself.
        static QzelPipeDevice* peer = nullptr;
        const auto pair = QzelPipeDevice::createPair(QStringLiteral("fuzz"), QStringLiteral("fuzz-peer"));
        peer = pair.second;
        (void)peer;
        return pair.first;
    }
};

void checkFrame(const QByteArray& f)
{
    fuzz::check(f.size() >= 9, "frame shorter than its head");
    fuzz::check(uchar(f[0]) == 0x5A && uchar(f[1]) == 0x45 && uchar(f[2]) == 0x4C && uchar(f[3]) == 0x01,
                "frame without its start bytes");
    fuzz::check(uchar(f[6]) == 0x02, "frame without its length start byte");
    const int length = uchar(f[7]);
    if (length == 0) {
        fuzz::check(f.size() == 9 && uchar(f[8]) == 0x04, "empty frame of the wrong shape");
        return;
    }
    fuzz::check(f.size() == 10 + length, "frame size does not match its length byte");
    fuzz::check(uchar(f[8]) == 0x03 && uchar(f[9 + length]) == 0x04, "frame without its payload markers");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ParserProbe* whole = new ParserProbe;
    static ParserProbe* chunked = new ParserProbe;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    whole->feed(input);
    fuzz::Chunker chunker(input);
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype n = qMin<qsizetype>(chunker.next(), input.size() - at);
        chunked->feed(input.mid(at, n));
        at += n;
    }
    fuzz::check(whole->frames == chunked->frames, "frames depend on how the bytes were split");
    for (const QByteArray& frame : whole->frames)
        checkFrame(frame);

    // Interrupt signals go out through the event queue; responses nobody waits for are dropped.
    QCoreApplication::sendPostedEvents();
    whole->reset();
    chunked->reset();
    return 0;
}
