// Every command of the command set, answered with whatever the input says: answers of any length
// and content, answers in several frames, promised results that come later.
//
// Input: command number, split position, then the bytes of the answers: the first answer is the
// part before the split, the rest is a second answer under the same key or, when the first
// answer promises a result, the operation result.

#include "FuzzSupport.h"

#include "QzelProtocolHandlerZEL.h"
#include "QzelZelFrame.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <functional>
#include <utility>
#include <vector>

namespace {

// The reader: answers each frame written to it from the worker thread, at once, with the answers
// the current input prescribes, and tells before it sends the last of them.
class ScriptedReader : public QIODevice
{
public:
    explicit ScriptedReader(std::function<void()> lastFrameComing)
        : m_lastFrameComing(std::move(lastFrameComing))
    {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    void script(const QByteArray& first, const QByteArray& second)
    {
        QMutexLocker locker(&m_lock);
        m_first = first;
        m_second = second;
        m_answered = false;
    }

    // True once a frame written since script() is answered and its answers parsed.
    bool waitAnswered(int timeoutMs)
    {
        QMutexLocker locker(&m_lock);
        QDeadlineTimer deadline(timeoutMs);
        while (!m_answered) {
            if (!m_answeredCondition.wait(&m_lock, deadline))
                return m_answered;
        }
        return true;
    }

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        QMutexLocker locker(&m_lock);
        return m_out.size() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        QMutexLocker locker(&m_lock);
        const qint64 n = qMin<qint64>(maxSize, m_out.size());
        memcpy(data, m_out.constData(), size_t(n));
        m_out.remove(0, n);
        return n;
    }

    qint64 writeData(const char* data, qint64 size) override
    {
        QByteArrayList frames;
        {
            QMutexLocker locker(&m_lock);
            // Several frames may come in one write; each is a command (the host's heartbeat
            // gets no answer).
            for (qint64 at = 0; at + 9 <= size;) {
                const uchar group = uchar(data[at + 4]);
                const uchar code = uchar(data[at + 5]);
                const int length = uchar(data[at + 7]);
                at += length > 0 ? 11 + length : 10;
                if (group == 0x90 && code == 0x01)
                    continue;
                frames += QzelZelFrame::build(group, code, m_first);
                if (m_first.size() == 2 && m_first.at(0) == 0x01) {
                    const QByteArray result = m_first.mid(1, 1) + (m_second.isEmpty() ? QByteArray(1, '\0') : m_second);
                    frames += QzelZelFrame::build(0x90, 0x08, result.left(QzelZelFrame::MaxPayload));
                } else if (!m_second.isEmpty()) {
                    frames += QzelZelFrame::build(group, code, m_second);
                }
            }
        }
        // The handler parses in say(). A command that waits once more after the last frame waits
        // for nothing; it has to be told before that frame goes out, as right after it the command
        // may already be waiting.
        const QByteArray last = frames.isEmpty() ? QByteArray() : frames.takeLast();
        say(frames.join());
        m_lastFrameComing();
        say(last);
        {
            QMutexLocker locker(&m_lock);
            m_answered = true;
        }
        m_answeredCondition.wakeAll();
        return size;
    }

private:
    void say(const QByteArray& frames)
    {
        if (frames.isEmpty())
            return;
        {
            QMutexLocker locker(&m_lock);
            m_out += frames;
        }
        emit readyRead();
    }

    const std::function<void()> m_lastFrameComing;
    mutable QMutex m_lock;
    QWaitCondition m_answeredCondition;
    bool m_answered = false;
    QByteArray m_first;
    QByteArray m_second;
    QByteArray m_out;
};

using Command = std::function<int(QzelProtocolHandlerZEL&)>;

const QByteArray tagId = QByteArray::fromHex("300833b2");
const QByteArray password(4, '\0');

std::vector<Command> commands()
{
    using H = QzelProtocolHandlerZEL;
    return {
        [](H& h) { ulong v; return h.getReaderID(v); },
        [](H& h) { ulong v; return h.getReaderType(v); },
        [](H& h) { ulong v; return h.getHardwareRevision(v); },
        [](H& h) { ulong v; return h.getSoftwareRevision(v); },
        [](H& h) { ulong v; return h.getBootloaderRevision(v); },
        [](H& h) { QString s; return h.getCurrentSystem(s); },
        [](H& h) { int s; return h.getCurrentState(s); },
        [](H& h) { qulonglong r; return h.getStatusRegister(r); },
        [](H& h) { uchar c; return h.getAntennaCount(c); },
        [](H& h) { ushort a, b; return h.getAttenuation(a, b); },
        [](H& h) { uchar m, c; QList<uint> f; return h.getFrequency(m, c, f); },
        [](H& h) { short a, b, c; return h.getSensitivity(a, b, c); },
        [](H& h) { ushort a, b, c; short d; return h.getLBTParams(a, b, c, d); },
        [](H& h) { return h.setAttenuation(3); },
        [](H& h) { return h.setFrequency(1, { 865700, 866300 }); },
        [](H& h) { short s; return h.setSensitivity(-70, s); },
        [](H& h) { return h.setLBTParams(1, 2, 3, -4); },
        [](H& h) { return h.setHeartBeat(2, 1000); },
        [](H& h) { return h.setAntennaPower(true); },
        [](H& h) { return h.restoreSettings(); },
        [](H& h) { return h.saveSettings(); },
        [](H& h) { return h.setParam(2, QByteArray::fromHex("0102")); },
        [](H& h) { QByteArray v; return h.getParam(0xFFF0, v); },
        [](H& h) { return h.setReaderName(QStringLiteral("fuzz")); },
        [](H& h) { QString s; return h.getReaderName(s); },
        [](H& h) { return h.setReaderLocation(QStringLiteral("here")); },
        [](H& h) { QString s; return h.getReaderLocation(s); },
        [](H& h) { return h.switchCommBaudrate(115200); },
        [](H& h) { return h.switchCommInterface(1); },
        [](H& h) { QByteArray a; return h.bootloaderCommand(QByteArray::fromHex("0102"), a); },
        [](H& h) { ulong a, b, c; return h.getGPIOCaps(a, b, c); },
        [](H& h) { ulong v; return h.getGPIODirection(v); },
        [](H& h) { return h.setGPIODirection(3); },
        [](H& h) { ulong v; return h.getGPIO(v); },
        [](H& h) { return h.setGPIO(1); },
        [](H& h) { return h.clearGPIO(1); },
        [](H& h) { return h.setAntennaSequence({ { 1, 100 }, { 2, 200 } }); },
        [](H& h) { QList<QPair<uchar, ulong>> s; return h.getAntennaSequence(s); },
        [](H& h) { return h.setWorkingAntenna(1); },
        [](H& h) { uchar a; return h.getWorkingAntenna(a); },
        [](H& h) { return h.activateNotification(2); },
        [](H& h) { return h.deactivateNotification(2); },
        [](H& h) { QList<QzelGlobal::TagEvent> t; return h.doSingleInventory(t); },
        [](H& h) { return h.setCyclicInventory(true, 0); },
        [](H& h) { return h.setCyclicInventory(false, 0); },
        [](H& h) { QByteArray d; return h.readFromTag(tagId, 3, 0, password, 2, d); },
        [](H& h) { return h.writeToTag(tagId, 3, 0, password, QByteArray::fromHex("abcd")); },
        [](H& h) { return h.lockTag(tagId, 1, 2, password); },
        [](H& h) { return h.killTag(tagId, 0, 0, password); },
        [](H& h) { QByteArray r; return h.customTagCommand(4, QByteArray::fromHex("0102"), r); },
        [](H& h) {
            QList<QByteArray> d;
            return h.readMultipleFromTag(tagId, { 1, 3 }, { 0, 2 }, { password, password }, { 2, 1 }, d);
        },
        [](H& h) { QByteArray r; return h.applicationCommand(QByteArray::fromHex("0102"), r); },
        [](H& h) { return h.acknowledgeStatusBit(3); },
    };
}

// Time the worker thread has to answer a command on a busy machine.
constexpr int AnswerTime = 1000;
// A wait that starts while the reader's last frame is on its way, or after it: enough for the
// worker to parse that frame, short enough not to count for the many inputs that end in a wait
// for more than the reader says.
constexpr int LastFrameTime = 1;

// One handler, worker thread and reader for all inputs: building them costs more than most inputs.
struct Rig
{
    Rig()
        : reader(new ScriptedReader([this] { handler.setResponseTimeout(LastFrameTime); }))
        , handler(reader, QzelGlobal::DEVICE_Pipe)
        , table(commands())
    {
    }

    int run(const Command& command, const QByteArray& first, const QByteArray& second)
    {
        reader->script(first, second);
        // The reader shortens it once it is about to say its last.
        handler.setResponseTimeout(AnswerTime);
        const int result = command(handler);
        // The worker may still be parsing what came after the answer the command took (a second
        // frame, a promised result): all of it is through before the next input starts, so that
        // none of it is taken for the next command's answer. Usually it is through already; when
        // not even the frame was answered in time, a call queued behind it waits for the worker.
        if (!reader->waitAnswered(AnswerTime))
            QMetaObject::invokeMethod(reader, [] {}, Qt::BlockingQueuedConnection);
        return result;
    }

    ScriptedReader* reader;
    QzelProtocolHandlerZEL handler;
    std::vector<Command> table;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    if (size < 2)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const int split = qMin<int>(data[1], int(rest.size()));
    const int result = rig.run(rig.table[data[0] % rig.table.size()], rest.left(qMin(split, QzelZelFrame::MaxPayload)),
                               rest.mid(split).left(QzelZelFrame::MaxPayload));
    fuzz::check(result >= QzelGlobal::RES_OK && result <= QzelGlobal::RES_NORESPONSE, "result code out of range");
    return 0;
}
