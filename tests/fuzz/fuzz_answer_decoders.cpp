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
        [](C& rig) { ulong v; return rig.reader.getReaderID(v); },
        [](C& rig) { ulong v; return rig.reader.getReaderType(v); },
        [](C& rig) { ulong v; return rig.reader.getHardwareRevision(v); },
        [](C& rig) { ulong v; return rig.reader.getSoftwareRevision(v); },
        [](C& rig) { ulong v; return rig.reader.getBootloaderRevision(v); },
        [](C& rig) { QString s; return rig.reader.getCurrentSystem(s); },
        [](C& rig) { int s; return rig.reader.getCurrentState(s); },
        [](C& rig) { qulonglong r; return rig.reader.getStatusRegister(r); },
        [](C& rig) { uchar c; return rig.reader.getAntennaCount(c); },
        [](C& rig) { ushort a, b; return rig.reader.getAttenuation(a, b); },
        [](C& rig) { uchar m, c; QList<uint> f; return rig.reader.getFrequency(m, c, f); },
        [](C& rig) { short a, b, c; return rig.reader.getSensitivity(a, b, c); },
        [](C& rig) { ushort a, b, c; short d; return rig.reader.getLBTParams(a, b, c, d); },
        [](C& rig) { return rig.reader.setAttenuation(3); },
        [](C& rig) { return rig.reader.setFrequency(1, { 865700, 866300 }); },
        [](C& rig) { short s; return rig.reader.setSensitivity(-70, s); },
        [](C& rig) { return rig.reader.setLBTParams(1, 2, 3, -4); },
        [](C& rig) { return rig.reader.setHeartBeat(2, 1000); },
        [](C& rig) { return rig.reader.setAntennaPower(true); },
        [](C& rig) { return rig.reader.restoreSettings(); },
        [](C& rig) { return rig.reader.saveSettings(); },
        [](C& rig) { return rig.reader.setParam(2, QByteArray::fromHex("0102")); },
        [](C& rig) { QByteArray v; return rig.reader.getParam(0xFFF0, v); },
        [](C& rig) { return rig.reader.setReaderName(QStringLiteral("fuzz")); },
        [](C& rig) { QString s; return rig.reader.getReaderName(s); },
        [](C& rig) { return rig.reader.setReaderLocation(QStringLiteral("here")); },
        [](C& rig) { QString s; return rig.reader.getReaderLocation(s); },
        [](C& rig) { return rig.reader.switchCommBaudrate(115200); },
        [](C& rig) { return rig.reader.switchCommInterface(1); },
        [](C& rig) { QByteArray a; return rig.reader.bootloaderCommand(QByteArray::fromHex("0102"), a); },
        [](C& rig) { ulong a, b, c; return rig.io.getGPIOCaps(a, b, c); },
        [](C& rig) { ulong v; return rig.io.getGPIODirection(v); },
        [](C& rig) { return rig.io.setGPIODirection(3); },
        [](C& rig) { ulong v; return rig.io.getGPIO(v); },
        [](C& rig) { return rig.io.setGPIO(1); },
        [](C& rig) { return rig.io.clearGPIO(1); },
        [](C& rig) { return rig.io.setAntennaSequence({ { 1, 100 }, { 2, 200 } }); },
        [](C& rig) { QList<QPair<uchar, ulong>> s; return rig.io.getAntennaSequence(s); },
        [](C& rig) { return rig.io.setWorkingAntenna(1); },
        [](C& rig) { uchar a; return rig.io.getWorkingAntenna(a); },
        [](C& rig) { return rig.io.activateNotification(2); },
        [](C& rig) { return rig.io.deactivateNotification(2); },
        [](C& rig) { QList<QzelGlobal::TagEvent> t; return rig.tag.doSingleInventory(t); },
        [](C& rig) { return rig.tag.setCyclicInventory(true, 0); },
        [](C& rig) { return rig.tag.setCyclicInventory(false, 0); },
        [](C& rig) { QByteArray d; return rig.tag.readFromTag(tagId, 3, 0, password, 2, d); },
        [](C& rig) { return rig.tag.writeToTag(tagId, 3, 0, password, QByteArray::fromHex("abcd")); },
        [](C& rig) { return rig.tag.lockTag(tagId, 1, 2, password); },
        [](C& rig) { return rig.tag.killTag(tagId, 0, 0, password); },
        [](C& rig) { QByteArray r; return rig.tag.customTagCommand(4, QByteArray::fromHex("0102"), r); },
        [](C& rig) {
            QList<QByteArray> d;
            return rig.tag.readMultipleFromTag(tagId, { 1, 3 }, { 0, 2 }, { password, password }, { 2, 1 }, d);
        },
        [](C& rig) { QByteArray r; return rig.tag.applicationCommand(QByteArray::fromHex("0102"), r); },
        [](C& rig) { return rig.io.acknowledgeStatusBit(3); },
    };
}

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
