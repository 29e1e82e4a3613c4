#include "QzelProtocolHandlerZEL.h"

#include "QzelMessageQueue.h"
#include "QzelZelFrame.h"

#include <utility>

using QzelGlobal::RES_OK;

namespace {

// One below the level 6 the base class uses for raw bytes, so assembled frames and raw reads have
// separate trace levels.
constexpr int TraceFrame = 5;

// Both values are in milliseconds. This one equals the value the base class starts with; TCP gets
// twice as long.
constexpr int DefaultResponseTimeout = 1000;
constexpr int TcpResponseTimeout = 2000;

} // namespace

// The base constructor has already started the worker when the members below are built, so bytes
// may arrive before the parser exists; the base drops them with a warning while the initialized
// flag is false. The initializer of m_engine dereferences m_pendingResults, and members are built
// in the order of their declaration, so the queue has to stay declared before the engine. The Link
// lambdas capture this, which also gives the engine access to the protected writeToDevice().
QzelProtocolHandlerZEL::QzelProtocolHandlerZEL(QIODevice* device, QzelGlobal::DeviceType type, QObject* parent)
    : QzelProtocolHandler(device, type, parent)
    , m_pendingResults(std::make_unique<QzelMessageQueue>())
    , m_engine(*this, responseQueue(), *m_pendingResults,
               QzelZelEngine::Link{ [this] { return deviceRemoved(); },
                                    [this](const QByteArray& bytes) { return writeToDevice(bytes); },
                                    [this] { return responseTimeout(); } })
    , m_parser(*this)
    , m_dispatcher(m_engine, *this, this,
                   [this](QzelZelInterruptDispatcher::Emission&& e) { emitInterrupt(std::move(e)); })
    , m_readerCommands(m_engine, *this)
    , m_ioCommands(m_engine, *this)
    , m_tagCommands(m_engine, *this)
{
    // The base constructor gives the response queue the same mode. Both queues are set up before
    // the first frame can reach the engine.
    m_pendingResults->setPolling(false);
    // For DEVICE_TCP this stores 2000, for every other type 1000. The Link lambda calls
    // responseTimeout() anew each time instead of holding a copy, so a later setResponseTimeout()
    // also reaches the engine.
    setResponseTimeout(type == QzelGlobal::DEVICE_TCP ? TcpResponseTimeout : DefaultResponseTimeout);

    // Has to stay the last step. The flag is atomic, so a worker that sees true also sees the
    // finished members; from then on it calls parseReceivedData and maskForTrace. Set any earlier,
    // it would let a frame in before the setup above is complete.
    setInitialized(true);
}

// The wait for the worker has no time limit: a slot that runs directly in the worker thread and
// blocks there also blocks this destructor.
QzelProtocolHandlerZEL::~QzelProtocolHandlerZEL()
{
    // Reads that start from now on are dropped, but a parse already under way runs on. Only the
    // release below, which waits for the thread to end, makes it certain that nobody uses the
    // members any more.
    setInitialized(false);
    // The worker thread parses into the members of this class: it has to be gone before they are.
    releaseDeviceImmediatly();
}

QString QzelProtocolHandlerZEL::stateName(int state)
{
    // Uses the state numbers of QzelZelFrame, the ones parserError compares with CHECKSUM.
    return QzelZelFrame::stateName(state);
}

// ---------------------------------------------------------------------------------------------
// Receiving, in the worker thread

void QzelProtocolHandlerZEL::parseReceivedData(const QByteArray& data)
{
    // The begin and end calls bracket one device read, not one frame. A read may start or end
    // inside a frame, so none, one or several frames can be completed between them, and endRead()
    // runs in each case.
    m_dispatcher.beginRead();
    // Reads have to be passed on whole and in order, since a frame may continue in the next one.
    m_parser.parse(data);
    m_dispatcher.endRead();
}

void QzelProtocolHandlerZEL::frameReceived(const QByteArray& frame)
{
    // Tested first so that the hex text is built only when it will be traced.
    if (m_engine.tracing(TraceFrame))
        trace(TraceFrame, QStringLiteral("Received ") + m_engine.traceHex(frame));
    // Goes through the virtual handleMessage rather than straight to the dispatcher, so an
    // override sees each frame as well.
    handleMessage(frame);
}

void QzelProtocolHandlerZEL::handleMessage(const QByteArray& frame)
{
    m_dispatcher.handleMessage(frame);
}

void QzelProtocolHandlerZEL::parserError(int state, const QByteArray& buffer, uchar group, uchar code)
{
    // The engine is told of every parser error, whatever the state; the extra error line is for
    // checksum failures alone.
    m_engine.parserError(state, buffer, group, code);
    if (state == QzelZelFrame::CHECKSUM)
        error(QStringLiteral("CHECKSUM NOK!!"));
}

QBitArray QzelProtocolHandlerZEL::maskForTrace(const QByteArray& bytes, bool outgoing) const
{
    // Only sent frames carry passwords.
    if (!outgoing)
        return QBitArray();
    // The bytes are everything taken from the send FIFO at once, possibly several frames, and bit
    // i stands for byte i of that whole batch. With two queued frames of 10 bytes each, hiding
    // byte 3 of the second means setting bit 13. Bytes beyond the end of the mask are printed.
    return m_engine.secretMask(bytes);
}

void QzelProtocolHandlerZEL::emitInterrupt(QzelZelInterruptDispatcher::Emission&& e)
{
    using Emission = QzelZelInterruptDispatcher::Emission;
    switch (e.kind) {
    case Emission::HeartBeat: emit heartBeat(); break;
    case Emission::CyclicInventory: emit cyclicInventory(std::move(e.event)); break;
    case Emission::StateChanged: emit stateChanged(int(e.number)); break;
    case Emission::StatusRegisterChanged: emit statusRegisterChanged(e.number); break;
    case Emission::BootUpFinished: emit bootUpFinished(e.number != 0); break;
    case Emission::Notification: emit notification(uchar(e.number), e.data); break;
    case Emission::ApplicationInterrupt: emit applicationInterrupt(e.data); break;
    case Emission::GpioValuesChanged: emit gpioValuesChanged(ulong(e.number)); break;
    case Emission::OperationResult: emit operationResult(uchar(e.number), e.data); break;
    }
}

// Reached by callers only. Removals the worker notices call the base version directly, so anything
// added here would not run for them.
void QzelProtocolHandlerZEL::deviceWasRemoved()
{
    QzelProtocolHandler::deviceWasRemoved();
}

// ---------------------------------------------------------------------------------------------
// Engine

int QzelProtocolHandlerZEL::sendFrame(uchar group, uchar code, const QByteArray& payload)
{
    return m_engine.sendFrame(group, code, payload);
}

// Meant for the thread that sends commands. The worker both writes the request and reads the
// answer, so waiting in the worker would hold up the very answer waited for.
int QzelProtocolHandlerZEL::sendAndWait(uchar group, uchar code, const QByteArray& payload, int timeoutMs,
                                        const QString& name, QByteArray& response)
{
    // The empty Secrets names no payload byte as secret. A payload with a password has to take a
    // route that tells the engine where it is.
    return m_engine.sendAndWait(group, code, payload, QzelZelFrame::Secrets(), timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::sendAndWait(uchar group, uchar code, int timeoutMs, const QString& name,
                                        QByteArray& response)
{
    // An empty payload stands for a command without parameters.
    return m_engine.sendAndWait(group, code, QByteArray(), QzelZelFrame::Secrets(), timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::sendOnly(uchar group, uchar code, const QByteArray& payload, const QString& name)
{
    return m_engine.sendOnly(group, code, payload, name);
}

int QzelProtocolHandlerZEL::sendOnly(uchar group, uchar code, const QString& name)
{
    return m_engine.sendOnly(group, code, QByteArray(), name);
}

int QzelProtocolHandlerZEL::waitForResponse(uchar group, uchar code, int timeoutMs, const QString& name,
                                            QByteArray& response)
{
    // Answers are matched by group and code here, whereas waitForPendingResult goes by an id.
    return m_engine.waitForResponse(group, code, timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::waitForPendingResult(uchar id, int timeoutMs, const QString& name, QByteArray& result)
{
    return m_engine.waitForPendingResult(id, timeoutMs, name, result);
}

int QzelProtocolHandlerZEL::sendHeartBeat()
{
    return m_readerCommands.sendHeartBeat();
}

int QzelProtocolHandlerZEL::lastReaderStatus() const
{
    // Comes from the one engine all command objects share, so it is not kept per command group.
    return m_engine.lastReaderStatus();
}

void QzelProtocolHandlerZEL::setUseDeprecatedRfFunctions(bool use)
{
    m_readerCommands.setUseDeprecatedRfFunctions(use);
}

bool QzelProtocolHandlerZEL::useDeprecatedRfFunctions() const
{
    return m_readerCommands.useDeprecatedRfFunctions();
}

int QzelProtocolHandlerZEL::pendingResultTimeout() const
{
    return m_engine.pendingResultTimeout();
}

// ---------------------------------------------------------------------------------------------
// Command set

int QzelProtocolHandlerZEL::getReaderID(ulong& id)
{
    // The trace name changes only on success; after a failure the old one stays. The id is written
    // in hex, padded to at least 8 digits: 0x1a2b gives "ProtclHndl-00001a2b".
    const int r = m_readerCommands.getReaderID(id);
    // From here on the trace lines name the reader.
    if (r == RES_OK)
        setModuleName(QStringLiteral("ProtclHndl-") + 
                      QStringLiteral("%1").arg(qulonglong(id), 8, 16, QLatin1Char('0')));
    return r;
}

int QzelProtocolHandlerZEL::getReaderType(ulong& type)
{
    // As in the forwards that follow, the result code is returned unchanged, so callers compare it
    // with RES_OK.
    return m_readerCommands.getReaderType(type);
}

int QzelProtocolHandlerZEL::getHardwareRevision(ulong& rev)
{
    return m_readerCommands.getHardwareRevision(rev);
}

int QzelProtocolHandlerZEL::getSoftwareRevision(ulong& rev)
{
    return m_readerCommands.getSoftwareRevision(rev);
}

int QzelProtocolHandlerZEL::getBootloaderRevision(ulong& rev)
{
    return m_readerCommands.getBootloaderRevision(rev);
}

int QzelProtocolHandlerZEL::getCurrentSystem(QString& system)
{
    return m_readerCommands.getCurrentSystem(system);
}

int QzelProtocolHandlerZEL::getCurrentState(int& state)
{
    return m_readerCommands.getCurrentState(state);
}

int QzelProtocolHandlerZEL::getStatusRegister(qulonglong& reg)
{
    // The register is a qulonglong because ulong has only 32 bits on some platforms.
    return m_readerCommands.getStatusRegister(reg);
}

int QzelProtocolHandlerZEL::getAntennaCount(uchar& count)
{
    return m_readerCommands.getAntennaCount(count);
}

int QzelProtocolHandlerZEL::getAttenuation(ushort& max, ushort& current)
{
    return m_readerCommands.getAttenuation(max, current);
}

int QzelProtocolHandlerZEL::getFrequency(uchar& mode, uchar& maxCount, QList<uint>& freqs)
{
    return m_readerCommands.getFrequency(mode, maxCount, freqs);
}

int QzelProtocolHandlerZEL::getSensitivity(short& max, short& min, short& current)
{
    return m_readerCommands.getSensitivity(max, min, current);
}

int QzelProtocolHandlerZEL::getLBTParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime,
                                         short& rssiThreshold)
{
    return m_readerCommands.getLBTParams(listenTime, idleTime, maxAllocTime, rssiThreshold);
}

int QzelProtocolHandlerZEL::setAttenuation(ushort value)
{
    return m_readerCommands.setAttenuation(value);
}

int QzelProtocolHandlerZEL::setFrequency(uchar mode, QList<uint> freqs)
{
    // Lists, strings and byte arrays are taken by value in these commands; Qt shares their data
    // until one side writes, so no contents are copied.
    return m_readerCommands.setFrequency(mode, freqs);
}

int QzelProtocolHandlerZEL::setSensitivity(short wanted, short& set)
{
    // The first argument is the request, the second is filled in through the reference.
    return m_readerCommands.setSensitivity(wanted, set);
}

int QzelProtocolHandlerZEL::setLBTParams(ushort listenTime, ushort idleTime, ushort maxAllocTime, short rssiThreshold)
{
    return m_readerCommands.setLBTParams(listenTime, idleTime, maxAllocTime, rssiThreshold);
}

int QzelProtocolHandlerZEL::reboot()
{
    return m_readerCommands.reboot();
}

int QzelProtocolHandlerZEL::setHeartBeat(uchar type, ushort interval)
{
    return m_readerCommands.setHeartBeat(type, interval);
}

int QzelProtocolHandlerZEL::setAntennaPower(bool on)
{
    return m_readerCommands.setAntennaPower(on);
}

int QzelProtocolHandlerZEL::restoreSettings()
{
    return m_readerCommands.restoreSettings();
}

int QzelProtocolHandlerZEL::saveSettings()
{
    return m_readerCommands.saveSettings();
}

int QzelProtocolHandlerZEL::setParam(ushort address, QByteArray value)
{
    return m_readerCommands.setParam(address, value);
}

int QzelProtocolHandlerZEL::getParam(ushort address, QByteArray& value)
{
    return m_readerCommands.getParam(address, value);
}

int QzelProtocolHandlerZEL::setReaderName(QString name)
{
    return m_readerCommands.setReaderName(name);
}

int QzelProtocolHandlerZEL::getReaderName(QString& name)
{
    return m_readerCommands.getReaderName(name);
}

int QzelProtocolHandlerZEL::setReaderLocation(QString location)
{
    return m_readerCommands.setReaderLocation(location);
}

int QzelProtocolHandlerZEL::getReaderLocation(QString& location)
{
    return m_readerCommands.getReaderLocation(location);
}

int QzelProtocolHandlerZEL::switchCommBaudrate(ulong baudrate)
{
    return m_readerCommands.switchCommBaudrate(baudrate);
}

int QzelProtocolHandlerZEL::switchCommInterface(uchar interface)
{
    return m_readerCommands.switchCommInterface(interface);
}

int QzelProtocolHandlerZEL::switchSystem()
{
    return m_readerCommands.switchSystem();
}

int QzelProtocolHandlerZEL::bootloaderCommand(QByteArray request, QByteArray& answer)
{
    return m_readerCommands.bootloaderCommand(request, answer);
}

int QzelProtocolHandlerZEL::getGPIOCaps(ulong& mask, ulong& output, ulong& input)
{
    return m_ioCommands.getGPIOCaps(mask, output, input);
}

int QzelProtocolHandlerZEL::getGPIODirection(ulong& direction)
{
    return m_ioCommands.getGPIODirection(direction);
}

int QzelProtocolHandlerZEL::setGPIODirection(ulong direction)
{
    return m_ioCommands.setGPIODirection(direction);
}

int QzelProtocolHandlerZEL::getGPIO(ulong& values)
{
    return m_ioCommands.getGPIO(values);
}

int QzelProtocolHandlerZEL::setGPIO(ulong mask)
{
    return m_ioCommands.setGPIO(mask);
}

int QzelProtocolHandlerZEL::clearGPIO(ulong mask)
{
    return m_ioCommands.clearGPIO(mask);
}

int QzelProtocolHandlerZEL::setAntennaSequence(QList<QPair<uchar, ulong> > sequence)
{
    return m_ioCommands.setAntennaSequence(sequence);
}

int QzelProtocolHandlerZEL::getAntennaSequence(QList<QPair<uchar, ulong> >& sequence)
{
    return m_ioCommands.getAntennaSequence(sequence);
}

int QzelProtocolHandlerZEL::setWorkingAntenna(uchar antenna)
{
    return m_ioCommands.setWorkingAntenna(antenna);
}

int QzelProtocolHandlerZEL::getWorkingAntenna(uchar& antenna)
{
    return m_ioCommands.getWorkingAntenna(antenna);
}

int QzelProtocolHandlerZEL::activateNotification(uchar id)
{
    return m_ioCommands.activateNotification(id);
}

int QzelProtocolHandlerZEL::deactivateNotification(uchar id)
{
    return m_ioCommands.deactivateNotification(id);
}

int QzelProtocolHandlerZEL::doSingleInventory(QList<QzelGlobal::TagEvent>& tags)
{
    return m_tagCommands.doSingleInventory(tags);
}

int QzelProtocolHandlerZEL::setCyclicInventory(bool on, ulong time)
{
    // Returns only a result code; tags found later are reported by the cyclicInventory signal.
    return m_tagCommands.setCyclicInventory(on, time);
}

int QzelProtocolHandlerZEL::requestReadFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd,
                                               uchar count, int timeoutMs, QByteArray& data, int& pendingId)
{
    return m_tagCommands.requestReadFromTag(tagId, bank, address, passwd, count, timeoutMs, data, pendingId);
}

int QzelProtocolHandlerZEL::readFromTagResult(const QByteArray& result, QByteArray& data)
{
    return m_tagCommands.readFromTagResult(result, data);
}

int QzelProtocolHandlerZEL::readFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                                        QByteArray& data)
{
    return m_tagCommands.readFromTag(tagId, bank, address, passwd, count, data);
}

int QzelProtocolHandlerZEL::writeToTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, QByteArray data)
{
    return m_tagCommands.writeToTag(tagId, bank, address, passwd, data);
}

int QzelProtocolHandlerZEL::lockTag(QByteArray tagId, uchar mode, uchar memory, QByteArray passwd)
{
    return m_tagCommands.lockTag(tagId, mode, memory, passwd);
}

int QzelProtocolHandlerZEL::killTag(QByteArray tagId, uchar rfu, uchar recom, QByteArray passwd)
{
    return m_tagCommands.killTag(tagId, rfu, recom, passwd);
}

int QzelProtocolHandlerZEL::customTagCommand(uchar commandId, QByteArray data, QByteArray& result, int passwdOffset)
{
    // There is no separate password argument as in the tag commands above; passwdOffset travels
    // along with the data instead.
    return m_tagCommands.customTagCommand(commandId, data, result, passwdOffset);
}

int QzelProtocolHandlerZEL::readMultipleFromTag(QByteArray tagId, QList<uchar> banks, QList<ushort> addresses,
                                                QList<QByteArray> passwds, QList<uchar> counts, QList<QByteArray>& data)
{
    // Takes lists where readFromTag takes single values. They are handed on as they come, without
    // comparing their lengths at this level.
    return m_tagCommands.readMultipleFromTag(tagId, banks, addresses, passwds, counts, data);
}

int QzelProtocolHandlerZEL::applicationCommand(QByteArray data, QByteArray& result)
{
    return m_tagCommands.applicationCommand(data, result);
}

int QzelProtocolHandlerZEL::applicationCommand(QByteArray data)
{
    return m_tagCommands.applicationCommand(data);
}

int QzelProtocolHandlerZEL::acknowledgeStatusBit(uchar bit)
{
    // Belongs to the I/O commands, although the status register itself is read through the reader
    // commands.
    return m_ioCommands.acknowledgeStatusBit(bit);
}
