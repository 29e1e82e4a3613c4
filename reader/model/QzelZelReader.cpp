#include "QzelZelReader.h"

#include "QzelProtocolHandlerZEL.h"
#include "QzelReaderFamily.h"
#include "QzelReaderTexts.h"

#include <QMetaMethod>
#include <QTimer>

using namespace QzelGlobal;

namespace {
constexpr ushort InitialHeartBeatInterval = 1000;
// From this kernel revision on the reader takes the current RF setter codes.
constexpr ulong CurrentRfFunctionsRevision = 0x108;
constexpr ulong TestBuildBit = 0x8000;
const ushort InfoTextParams[3] = { 0xFFF0, 0xFFF1, 0xFFF2 };

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}
} // namespace

QzelZelReader::QzelZelReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelReaderInterface(handler, parent)
    , m_zelProtocolHandler(handler)
{
    // The handler re-emits its interrupts in the main thread. deviceClosed() alone may come from
    // the worker thread (transport gone), so it takes an automatic connection.
    connect(handler, &QzelProtocolHandler::deviceClosed, this, &QzelZelReader::deviceClosed);
    connect(handler, &QzelProtocolHandlerZEL::heartBeat, this, &QzelZelReader::heartBeatSlot,
            Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::cyclicInventory,
            this, &QzelZelReader::cyclicInventorySlot, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::stateChanged,
            this, &QzelZelReader::handleProtocolHandlerState, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::statusRegisterChanged,
            this, &QzelZelReader::statusRegisterChanged, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::bootUpFinished,
            this, &QzelZelReader::bootUpFinished, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::notification,
            this, &QzelZelReader::notificationSlot, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::applicationInterrupt,
            this, &QzelZelReader::applicationInterruptSlot, Qt::DirectConnection);
    connect(handler, &QzelProtocolHandlerZEL::gpioValuesChanged,
            this, &QzelZelReader::gpioValuesChanged, Qt::DirectConnection);
}

QzelZelReader::~QzelZelReader()
{
    setState(STATE_OFFLINE);
}

int QzelZelReader::commandResult(int result)
{
    handleCommandResult(result);
    return result;
}

int QzelZelReader::initDevice()
{
    QzelProtocolHandlerZEL* h = m_zelProtocolHandler;
    h->setHeartBeat(0, 250);

    int result = commandResult(h->getReaderID(m_serialNumberValue));
    if (result != RES_OK)
        return result;
    result = commandResult(h->getReaderType(m_readerType));
    if (result != RES_OK)
        return result;

    m_serialNumber = revisionToString(m_serialNumberValue);
    setModuleName(QStringLiteral("ReaderIf-%1")
                      .arg(m_serialNumberValue & 0xFFFFFFFFUL, 8, 16, QLatin1Char('0')));

    const ReaderFamily family = readerFamily(quint32(m_readerType));
    m_readerKind = family.readerKind;
    if (family.kind != ReaderFamily::Unknown) {
        m_readerModule = family.readerModule;
        m_tagType = family.tagType;
    }
    if (family.simulator)
        m_readerId = QStringLiteral("DOV RM1 Simulator @ ") + deviceName();
    else
        m_readerId = readerTypeName(m_readerModule) + QStringLiteral(" - ") + m_serialNumber
            + QStringLiteral(" @ ") + deviceName();
    m_readerTypeString = revisionToString(m_readerType);

    result = commandResult(h->getHardwareRevision(m_hardwareRevision));
    if (result != RES_OK)
        return result;
    result = commandResult(h->getSoftwareRevision(m_softwareRevision));
    if (result != RES_OK)
        return result;
    result = commandResult(h->getBootloaderRevision(m_bootloaderRevision));
    if (result != RES_OK)
        return result;
    m_hardwareRevisionString = hardwareRevisionToString(m_hardwareRevision);
    m_softwareRevisionString = softwareRevisionToString(m_softwareRevision);
    m_bootloaderRevisionString = bootloaderRevisionToString(m_bootloaderRevision);

    result = commandResult(h->getCurrentSystem(m_currentSystemString));
    if (result != RES_OK)
        return result;

    int readerState = 0;
    if (h->getCurrentState(readerState) == RES_OK)
        handleProtocolHandlerState(readerState);

    if (h->getStatusRegister(m_statusRegister) != RES_OK)
        m_statusRegister = 0;
    if (h->getGPIO(m_gpioValues) != RES_OK)
        m_gpioValues = 0;
    uchar antennas = 1;
    if (h->getAntennaCount(antennas) != RES_OK)
        antennas = 1;
    m_antennaCount = antennas;
    if (h->getReaderName(m_readerName) != RES_OK)
        m_readerName.clear();
    if (h->getReaderLocation(m_readerLocation) != RES_OK)
        m_readerLocation.clear();

    if (m_currentSystemString == QLatin1String("Firmware")) {
        m_currentSystem = 1;
        setHeartBeat(true, InitialHeartBeatInterval);
    } else {
        m_currentSystem = 0;
    }

    if ((m_softwareRevision & ~TestBuildBit) >= CurrentRfFunctionsRevision)
        h->setUseDeprecatedRfFunctions(false);

    for (int i = 0; i < 3; ++i) {
        QByteArray value;
        if (h->getParam(InfoTextParams[i], value) == RES_OK)
            m_infoTexts[i] = QString::fromLatin1(value);
    }

    m_supervisionArmed = true;
    readSettings();
    return RES_OK;
}

int QzelZelReader::setReaderName(const QString& name)
{
    const int result = commandResult(m_zelProtocolHandler->setReaderName(name));
    if (result == RES_OK) {
        m_readerName = name;
        emit changedReaderName(name);
    }
    return result;
}

int QzelZelReader::setReaderLocation(const QString& location)
{
    const int result = commandResult(m_zelProtocolHandler->setReaderLocation(location));
    if (result == RES_OK) {
        m_readerLocation = location;
        emit changedReaderLocation(location);
    }
    return result;
}

int QzelZelReader::getMaxAttenuation(ushort& max)
{
    ushort current = 0;
    return getAttenuation(max, current);
}

int QzelZelReader::getCurrentAttenuation(ushort& current)
{
    ushort max = 0;
    return getAttenuation(max, current);
}

int QzelZelReader::getMaxSensitivity(short& max)
{
    short min = 0, current = 0;
    return getSensitivity(max, min, current);
}

int QzelZelReader::getMinSensitivity(short& min)
{
    short max = 0, current = 0;
    return getSensitivity(max, min, current);
}

int QzelZelReader::getCurrentSensitivity(short& current)
{
    short max = 0, min = 0;
    return getSensitivity(max, min, current);
}

int QzelZelReader::getFrequency(uchar& mode, uchar& maxCount, QList<uint>& frequencies)
{
    return commandResult(m_zelProtocolHandler->getFrequency(mode, maxCount, frequencies));
}

int QzelZelReader::reboot()
{
    // No state update: the reader goes away by design. A frame that never left is no reboot.
    return m_zelProtocolHandler->reboot();
}

int QzelZelReader::setHeartBeat(bool on, ushort intervalMs)
{
    const int result = commandResult(m_zelProtocolHandler->setHeartBeat(2, intervalMs));
    m_answerHeartBeats = true;
    if (result != RES_OK)
        return result;
    m_heartBeatInterval = intervalMs;
    m_heartBeatTimer->setInterval(int(intervalMs) * 4);
    if (on)
        m_heartBeatTimer->start();
    else
        m_heartBeatTimer->stop();
    m_lastHeartBeat.restart();
    return RES_OK;
}

int QzelZelReader::setAntennaPower(bool on)
{
    return commandResult(m_zelProtocolHandler->setAntennaPower(on));
}

int QzelZelReader::setAttenuation(ushort value)
{
    return commandResult(m_zelProtocolHandler->setAttenuation(value));
}

int QzelZelReader::setSensitivity(short wanted, short& set)
{
    return commandResult(m_zelProtocolHandler->setSensitivity(wanted, set));
}

int QzelZelReader::switchSystem()
{
    m_zelProtocolHandler->switchSystem();
    return RES_OK;
}

int QzelZelReader::setFrequency(uchar mode, QList<uint> frequencies)
{
    return commandResult(m_zelProtocolHandler->setFrequency(mode, frequencies));
}

int QzelZelReader::getParam(ushort address, QByteArray& value)
{
    return commandResult(m_zelProtocolHandler->getParam(address, value));
}

int QzelZelReader::setParam(ushort address, const QByteArray& value)
{
    return commandResult(m_zelProtocolHandler->setParam(address, value));
}

int QzelZelReader::setAntennaSequence(QList<QPair<uchar, ulong> > sequence)
{
    if (m_antennaCount == 1)
        return RES_OK;
    return commandResult(m_zelProtocolHandler->setAntennaSequence(sequence));
}

int QzelZelReader::getAntennaSequence(QList<QPair<uchar, ulong> >& sequence)
{
    if (m_antennaCount == 1)
        return RES_OK;
    return commandResult(m_zelProtocolHandler->getAntennaSequence(sequence));
}

int QzelZelReader::setWorkingAntenna(uchar antenna)
{
    if (m_antennaCount == 1)
        return RES_OK;
    return commandResult(m_zelProtocolHandler->setWorkingAntenna(antenna));
}

int QzelZelReader::getWorkingAntenna(uchar& antenna)
{
    if (m_antennaCount == 1)
        return RES_OK;
    return commandResult(m_zelProtocolHandler->getWorkingAntenna(antenna));
}

int QzelZelReader::reservedOperation(int)
{
    return RES_NA;
}

int QzelZelReader::doSingleInventory(QList<QzelGlobal::TagReadEvent>& tags)
{
    QList<TagEvent> events;
    const int result = commandResult(m_zelProtocolHandler->doSingleInventory(events));
    if (result != RES_OK)
        return result;
    tags.clear();
    for (const TagEvent& event : std::as_const(events))
        tags.append(toTagReadEvent(event));
    return RES_OK;
}

int QzelZelReader::startCyclicInventory(ulong time)
{
    const int result = commandResult(m_zelProtocolHandler->setCyclicInventory(true, time));
    if (result == RES_OK) {
        emit inventoryStarted();
        setAction(ACTION_SCANNING);
    }
    return result;
}

int QzelZelReader::stopCyclicInventory()
{
    const int result = commandResult(m_zelProtocolHandler->setCyclicInventory(false, 0));
    if (result == RES_OK) {
        emit inventoryStoped();
        setAction(ACTION_IDLE);
    }
    return result;
}

int QzelZelReader::getAttenuation(ushort& max, ushort& current)
{
    return commandResult(m_zelProtocolHandler->getAttenuation(max, current));
}

int QzelZelReader::getSensitivity(short& max, short& min, short& current)
{
    return commandResult(m_zelProtocolHandler->getSensitivity(max, min, current));
}

int QzelZelReader::getLbtParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime,
                                short& rssiThreshold)
{
    return commandResult(
        m_zelProtocolHandler->getLBTParams(listenTime, idleTime, maxAllocTime, rssiThreshold));
}

int QzelZelReader::setLbtParams(ushort listenTime, ushort idleTime, ushort maxAllocTime,
                                short rssiThreshold)
{
    return commandResult(
        m_zelProtocolHandler->setLBTParams(listenTime, idleTime, maxAllocTime, rssiThreshold));
}

int QzelZelReader::switchCommBaudrate(ulong baudrate)
{
    return commandResult(m_zelProtocolHandler->switchCommBaudrate(baudrate));
}

int QzelZelReader::switchCommInterface(uchar interface)
{
    return commandResult(m_zelProtocolHandler->switchCommInterface(interface));
}

int QzelZelReader::bootloaderCommand(const QByteArray& request, QByteArray& answer)
{
    return commandResult(m_zelProtocolHandler->bootloaderCommand(request, answer));
}

int QzelZelReader::saveSettingsPermanent()
{
    return commandResult(m_zelProtocolHandler->saveSettings());
}

int QzelZelReader::restoreFactorySettings()
{
    const int result = commandResult(m_zelProtocolHandler->restoreSettings());
    // The factory settings do not include the heartbeat that supervision relies on.
    if (result == RES_OK)
        setHeartBeat(true, InitialHeartBeatInterval);
    return result;
}

int QzelZelReader::getGPIOCaps(ulong& mask, ulong& output, ulong& input)
{
    return commandResult(m_zelProtocolHandler->getGPIOCaps(mask, output, input));
}

int QzelZelReader::getGPIODirection(ulong& direction)
{
    return commandResult(m_zelProtocolHandler->getGPIODirection(direction));
}

int QzelZelReader::setGPIODirection(ulong direction)
{
    return commandResult(m_zelProtocolHandler->setGPIODirection(direction));
}

int QzelZelReader::getGPIO(ulong& values)
{
    return commandResult(m_zelProtocolHandler->getGPIO(values));
}

int QzelZelReader::setGPIO(ulong mask)
{
    return commandResult(m_zelProtocolHandler->setGPIO(mask));
}

int QzelZelReader::clearGPIO(ulong mask)
{
    return commandResult(m_zelProtocolHandler->clearGPIO(mask));
}

int QzelZelReader::activateNotification(uchar id)
{
    return commandResult(m_zelProtocolHandler->activateNotification(id));
}

int QzelZelReader::deactivateNotification(uchar id)
{
    return commandResult(m_zelProtocolHandler->deactivateNotification(id));
}

int QzelZelReader::applicationCommand(const QByteArray& command, QByteArray& answer)
{
    return commandResult(m_zelProtocolHandler->applicationCommand(command, answer));
}

int QzelZelReader::applicationCommand(const QByteArray& command)
{
    return commandResult(m_zelProtocolHandler->applicationCommand(command));
}

void QzelZelReader::deviceClosed()
{
    setState(STATE_OFFLINE);
}

void QzelZelReader::heartBeatSlot()
{
    const qint64 ms = m_lastHeartBeat.isValid() ? m_lastHeartBeat.elapsed() : 0;
    m_lastHeartBeat.restart();
    m_heartBeatSeen = true;
    setState(STATE_ONLINE);
    trace(4, QStringLiteral("[E] Heartbeat - after ") + QString::number(ms) + QStringLiteral("ms"));
    if (m_answerHeartBeats)
        m_zelProtocolHandler->sendHeartBeat();
    if (handleHeartBeat())
        emit heartBeat();
}

QzelGlobal::TagReadEvent QzelZelReader::toTagReadEvent(const QzelGlobal::TagEvent& event)
{
    // One record serves both: the reader adds what only it knows.
    TagReadEvent tag = event;
    tag.tagType = m_tagType;
    tag.tagId = bytesToString(event.tagIdBytes);
    if (event.rssi)
        tag.rssi = convertRssi(tag.tagIdBytes, *event.rssi);
    if (event.trigger)
        tag.triggerName = getTriggerName(tag.tagIdBytes, uchar(*event.trigger));
    if (event.state)
        tag.stateName = getStateName(tag.tagIdBytes, *event.state);
    return tag;
}

void QzelZelReader::cyclicInventorySlot(const QzelGlobal::TagEvent& event)
{
    // Every tag read passes here; its text form is only built when the line is written.
    if (isTraced(3))
        trace(3, QStringLiteral("[E] CyclicInventory ") + event.toString());
    if (!handleCyclicInventory(event))
        return;
    const TagReadEvent tag = toTagReadEvent(event);
    static const QMetaMethod exclusiveSignal =
        QMetaMethod::fromSignal(&QzelReaderInterface::exclusive_cyclicInventory);
    if (isSignalConnected(exclusiveSignal))
        emit exclusive_cyclicInventory(tag);
    else
        emit cyclicInventory(tag);
}

void QzelZelReader::statusRegisterChanged(qulonglong value)
{
    trace(3, QStringLiteral("[E] StatusRegisterChanged ")
                 + QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0')));
    if (handleStatusRegister(value)) {
        m_statusRegister = value;
        emit changedStatusRegister(value);
    }
}

void QzelZelReader::bootUpFinished(bool finished)
{
    trace(3, QStringLiteral("[E] bootUp ")
                 + (finished ? QStringLiteral("Finished") : QStringLiteral("Started")));
}

void QzelZelReader::notificationSlot(uchar id, const QByteArray& data)
{
    trace(3, QStringLiteral("[E] Notification ")
                 + QStringLiteral("[%1]").arg(uint(id), 2, 16, QLatin1Char('0'))
                 + QLatin1Char(' ') + hex(data));
}

void QzelZelReader::applicationInterruptSlot(const QByteArray& data)
{
    trace(3, QStringLiteral("[E] Application Interrupt ") + hex(data));
    handleApplicationInterrupt(data);
}

void QzelZelReader::gpioValuesChanged(ulong values)
{
    trace(3, QStringLiteral("[E] GpioValuesChanged ")
                 + QStringLiteral("%1").arg(values & 0xFFFFFFFFUL, 8, 16, QLatin1Char('0')));
    if (handleGpioValues(values)) {
        m_gpioValues = values;
        emit changedGpioValues(values);
    }
}

bool QzelZelReader::handleHeartBeat()
{
    return true;
}

bool QzelZelReader::handleCyclicInventory(const QzelGlobal::TagEvent&)
{
    return true;
}

bool QzelZelReader::handleStatusRegister(qulonglong)
{
    return true;
}

bool QzelZelReader::handleBootUp(bool)
{
    return true;
}

bool QzelZelReader::handleNotification(uchar, const QByteArray&)
{
    return true;
}

bool QzelZelReader::handleApplicationInterrupt(const QByteArray&)
{
    return true;
}

bool QzelZelReader::handleGpioValues(ulong)
{
    return true;
}

int QzelZelReader::translateTagResult(int handlerResult) const
{
    switch (handlerResult) {
    case RES_OK:
    case RES_COMMERROR:
    case RES_NORESPONSE:
        return handlerResult;
    case RES_ERROR:
        switch (m_zelProtocolHandler->lastReaderStatus()) {
        case QzelZel::Status::TagA0:
            return RES_TAG_A0;
        case QzelZel::Status::TagA1:
            return RES_TAG_A1;
        case QzelZel::Status::TagA2:
            return RES_TAG_A2;
        case QzelZel::Status::TagA3:
            return RES_TAG_A3;
        case QzelZel::Status::TagA4:
            return RES_TAG_A4;
        default:
            return RES_ERROR;
        }
    default:
        return RES_ERROR;
    }
}

bool QzelZelReader::mayMendBySending(int result)
{
    return result != RES_OK && result != RES_TAG_A1 && result != RES_TAG_A2 && result != RES_TAG_A4;
}

int QzelZelReader::runTagCommand(const std::function<int()>& send, int maxSends)
{
    int handlerResult = RES_ERROR;
    int translated = RES_ERROR;
    for (int sends = 0; sends < maxSends; ++sends) {
        handlerResult = send();
        translated = translateTagResult(handlerResult);
        // Success, and failures that another attempt cannot mend, end the retries.
        if (translated == RES_OK || !mayMendBySending(translated))
            break;
    }
    handleCommandResult(handlerResult);
    return translated;
}

int QzelZelReader::runTagCommand(const QString& tagId,
                                 const std::function<int(const QByteArray&)>& send, int maxSends)
{
    bool ok = false;
    const QByteArray id = stringToBytes(tagId, &ok);
    if (!ok)
        return RES_ERROR;
    return runTagCommand([&] { return send(id); }, maxSends);
}
