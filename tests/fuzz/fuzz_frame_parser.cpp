// The frame receive parser fed whatever a reader or a broken line may send, in chunks of any size.
// The frames and errors found must not depend on how the bytes were split. The frames go on to
// the dispatcher and its interrupt decoders.

#include "FuzzSupport.h"

#include "QzelMessageQueue.h"
#include "QzelTraceModule.h"
#include "QzelZelEngine.h"
#include "QzelZelFrameParser.h"
#include "QzelZelInterruptDispatcher.h"

#include <QCoreApplication>
#include <QObject>

#include <utility>
#include <vector>

namespace {

// Records what one parser hands on.
struct Recorder : QzelZelFrameParser::Receiver
{
    void frameReceived(const QByteArray& frame) override { frames.emplace_back(frame.constData(), frame.size()); }
    void parserError(int state, const QByteArray& buffer, uchar, uchar) override
    {
        errors.emplace_back(state, int(buffer.size()));
    }

    std::vector<QByteArray> frames;
    std::vector<std::pair<int, int>> errors;
};

// Where the frames go in the handler: the engine keeps answers nobody waits for from piling up,
// the dispatcher decodes interrupts and hands their signals to the owner's event loop.
struct Dispatch
{
    Dispatch()
        : engine(trace, responses, results,
                 QzelZelEngine::Link{ [] { return false; }, [](const QByteArray&) { return true; }, [] { return 0; } })
        , dispatcher(engine, trace, &owner, [this](QzelZelInterruptDispatcher::Emission&&) { ++emitted; })
    {
    }

    QzelTraceModule trace{ QStringLiteral("fuzz"), 6 };
    QzelMessageQueue responses;
    QzelMessageQueue results;
    QzelZelEngine engine;
    QObject owner;
    QzelZelInterruptDispatcher dispatcher;
    long emitted = 0;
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
    static Dispatch* dispatch = new Dispatch;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    Recorder whole;
    QzelZelFrameParser(whole).parse(input);

    Recorder chunked;
    QzelZelFrameParser chunkedParser(chunked);
    fuzz::Chunker chunker(input);
    for (qsizetype at = 0; at < input.size();) {
        const qsizetype n = qMin<qsizetype>(chunker.next(), input.size() - at);
        chunkedParser.parse(input.mid(at, n));
        at += n;
    }
    fuzz::check(whole.frames == chunked.frames, "frames depend on how the bytes were split");
    fuzz::check(whole.errors == chunked.errors, "errors depend on how the bytes were split");

    dispatch->dispatcher.beginRead();
    for (const QByteArray& frame : whole.frames) {
        checkFrame(frame);
        dispatch->dispatcher.handleMessage(frame);
    }
    dispatch->dispatcher.endRead();
    // Interrupt signals go out through the owner's event queue.
    QCoreApplication::sendPostedEvents(&dispatch->owner);
    return 0;
}
