// Every command of the command set, answered with whatever the input says: answers of any length
// and content, answers in several frames, promised results that come later. The reader answers
// inside the engine's write, so every answer is parsed and stored before the command waits: no
// thread, and a wait for more than the reader said ends at once.
//
// Input: command number, split position, then the bytes of the answers: the first answer is the
// part before the split, the rest is a second answer under the same key or, when the first
// answer promises a result, the operation result.

#include "FuzzSupport.h"

#include "QzelMessageQueue.h"
#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"
#include "QzelZelEngine.h"
#include "QzelZelFrame.h"
#include "QzelZelFrameParser.h"
#include "QzelZelInterruptDispatcher.h"
#include "QzelZelIoCommands.h"
#include "QzelZelProtocol.h"
#include "QzelZelReaderCommands.h"
#include "QzelZelTagCommands.h"

#include <QObject>

#include <functional>
#include <vector>

namespace {

// The command set over an engine whose device is the scripted reader below.
struct Rig : QzelZelFrameParser::Receiver
{
    Rig()
        : engine(trace, responses, results,
                 QzelZelEngine::Link{ [] { return false; }, [this](const QByteArray& frames) { return answer(frames); },
                                      [] { return 0; } })
        , parser(*this)
        , dispatcher(engine, trace, &owner, [](QzelZelInterruptDispatcher::Emission&&) {})
        , reader(engine, trace)
        , io(engine, trace)
        , tag(engine, trace)
    {
        // Polling waits of 0 ms look once and do not sleep.
        responses.setPolling(true);
        results.setPolling(true);
        engine.setPendingResultTimeout(0);
    }

    // The reader: answers each frame written with the answers the current input prescribes.
    bool answer(const QByteArray& written)
    {
        // A resend after a damaged answer is not answered again.
        if (answering)
            return true;
        answering = true;
        QByteArray frames;
        // Several frames may come in one write; each is a command (the host's heartbeat gets no
        // answer).
        for (qsizetype at = 0; at + 9 <= written.size();) {
            const QzelZel::Code code{ uchar(written[at + 4]), uchar(written[at + 5]) };
            const int length = uchar(written[at + 7]);
            at += length > 0 ? 11 + length : 10;
            if (code == QzelZel::HostHeartBeat)
                continue;
            frames += QzelZelFrame::build(code.group, code.code, first);
            if (first.size() == 2 && uchar(first.at(0)) == QzelZel::Status::Pending) {
                const QByteArray result = first.mid(1, 1) + (second.isEmpty() ? QByteArray(1, '\0') : second);
                const QzelZel::Code operationResult = QzelZel::interrupt(QzelZel::Interrupt::OperationResult);
                frames += QzelZelFrame::build(operationResult.group, operationResult.code,
                                              result.left(QzelZelFrame::MaxPayload));
            } else if (!second.isEmpty()) {
                frames += QzelZelFrame::build(code.group, code.code, second);
            }
        }
        parser.parse(frames);
        answering = false;
        return true;
    }

    void frameReceived(const QByteArray& frame) override { dispatcher.handleMessage(frame); }
    void parserError(int state, const QByteArray& buffer, uchar group, uchar code) override
    {
        engine.parserError(state, buffer, group, code);
    }

    QzelTraceModule trace{ QStringLiteral("fuzz"), 6 };
    QzelMessageQueue responses;
    QzelMessageQueue results;
    QzelZelEngine engine;
    QzelZelFrameParser parser;
    QObject owner;
    QzelZelInterruptDispatcher dispatcher;
    QzelZelReaderCommands reader;
    QzelZelIoCommands io;
    QzelZelTagCommands tag;

    QByteArray first;
    QByteArray second;
    bool answering = false;
};

using C = Rig;
using Command = std::function<int(C&)>;

const QByteArray tagId = QByteArray::fromHex("300833b2");
const QByteArray password(4, '\0');

std::vector<Command> commands()
{
    return {
        [](C& c) { ulong v; return c.reader.getReaderID(v); },
        [](C& c) { ulong v; return c.reader.getReaderType(v); },
        [](C& c) { ulong v; return c.reader.getHardwareRevision(v); },
        [](C& c) { ulong v; return c.reader.getSoftwareRevision(v); },
        [](C& c) { ulong v; return c.reader.getBootloaderRevision(v); },
        [](C& c) { QString s; return c.reader.getCurrentSystem(s); },
        [](C& c) { int s; return c.reader.getCurrentState(s); },
        [](C& c) { qulonglong r; return c.reader.getStatusRegister(r); },
        [](C& c) { uchar c; return c.reader.getAntennaCount(c); },
        [](C& c) { ushort a, b; return c.reader.getAttenuation(a, b); },
        [](C& c) { uchar m, c; QList<uint> f; return c.reader.getFrequency(m, c, f); },
        [](C& c) { short a, b, c; return c.reader.getSensitivity(a, b, c); },
        [](C& c) { ushort a, b, c; short d; return c.reader.getLBTParams(a, b, c, d); },
        [](C& c) { return c.reader.setAttenuation(3); },
        [](C& c) { return c.reader.setFrequency(1, { 865700, 866300 }); },
        [](C& c) { short s; return c.reader.setSensitivity(-70, s); },
        [](C& c) { return c.reader.setLBTParams(1, 2, 3, -4); },
        [](C& c) { return c.reader.setHeartBeat(2, 1000); },
        [](C& c) { return c.reader.setAntennaPower(true); },
        [](C& c) { return c.reader.restoreSettings(); },
        [](C& c) { return c.reader.saveSettings(); },
        [](C& c) { return c.reader.setParam(2, QByteArray::fromHex("0102")); },
        [](C& c) { QByteArray v; return c.reader.getParam(0xFFF0, v); },
        [](C& c) { return c.reader.setReaderName(QStringLiteral("fuzz")); },
        [](C& c) { QString s; return c.reader.getReaderName(s); },
        [](C& c) { return c.reader.setReaderLocation(QStringLiteral("here")); },
        [](C& c) { QString s; return c.reader.getReaderLocation(s); },
        [](C& c) { return c.reader.switchCommBaudrate(115200); },
        [](C& c) { return c.reader.switchCommInterface(1); },
        [](C& c) { QByteArray a; return c.reader.bootloaderCommand(QByteArray::fromHex("0102"), a); },
        [](C& c) { ulong a, b, c; return c.io.getGPIOCaps(a, b, c); },
        [](C& c) { ulong v; return c.io.getGPIODirection(v); },
        [](C& c) { return c.io.setGPIODirection(3); },
        [](C& c) { ulong v; return c.io.getGPIO(v); },
        [](C& c) { return c.io.setGPIO(1); },
        [](C& c) { return c.io.clearGPIO(1); },
        [](C& c) { return c.io.setAntennaSequence({ { 1, 100 }, { 2, 200 } }); },
        [](C& c) { QList<QPair<uchar, ulong>> s; return c.io.getAntennaSequence(s); },
        [](C& c) { return c.io.setWorkingAntenna(1); },
        [](C& c) { uchar a; return c.io.getWorkingAntenna(a); },
        [](C& c) { return c.io.activateNotification(2); },
        [](C& c) { return c.io.deactivateNotification(2); },
        [](C& c) { QList<QzelGlobal::TagEvent> t; return c.tag.doSingleInventory(t); },
        [](C& c) { return c.tag.setCyclicInventory(true, 0); },
        [](C& c) { return c.tag.setCyclicInventory(false, 0); },
        [](C& c) { QByteArray d; return c.tag.readFromTag(tagId, 3, 0, password, 2, d); },
        [](C& c) { return c.tag.writeToTag(tagId, 3, 0, password, QByteArray::fromHex("abcd")); },
        [](C& c) { return c.tag.lockTag(tagId, 1, 2, password); },
        [](C& c) { return c.tag.killTag(tagId, 0, 0, password); },
        [](C& c) { QByteArray r; return c.tag.customTagCommand(4, QByteArray::fromHex("0102"), r); },
        [](C& c) {
            QList<QByteArray> d;
            return c.tag.readMultipleFromTag(tagId, { 1, 3 }, { 0, 2 }, { password, password }, { 2, 1 }, d);
        },
        [](C& c) { QByteArray r; return c.tag.applicationCommand(QByteArray::fromHex("0102"), r); },
        [](C& c) { return c.io.acknowledgeStatusBit(3); },
    };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig* rig = new Rig;
    static const std::vector<Command> table = commands();
    if (size < 2)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const int split = qMin<int>(data[1], int(rest.size()));
    rig->first = rest.left(qMin(split, QzelZelFrame::MaxPayload));
    rig->second = rest.mid(split).left(QzelZelFrame::MaxPayload);
    const int result = table[data[0] % table.size()](*rig);
    fuzz::check(result >= QzelGlobal::RES_OK && result <= QzelGlobal::RES_NORESPONSE, "result code out of range");
    return 0;
}
