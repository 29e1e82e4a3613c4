#include "QzelReaderInterface.h"

#include "QzelProtocolHandler.h"

#include <QTimer>

using namespace QzelGlobal;

QzelReaderInterface::QzelReaderInterface(QzelProtocolHandler* handler, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("QzelReaderInterface"), 6)
    , m_protocolHandler(handler)
    , m_readerId(QStringLiteral("Unknown"))
    , m_serialNumber(QStringLiteral("00-00-00-00"))
    , m_readerTypeString(QStringLiteral("00-00-00-00"))
    , m_hardwareRevisionString(QStringLiteral("v0.00"))
    , m_softwareRevisionString(QStringLiteral("v0.00"))
    , m_bootloaderRevisionString(QStringLiteral("v0.00"))
    , m_currentSystemString(QStringLiteral("Unknown"))
    , m_state(STATE_OFFLINE)
    , m_action(ACTION_IDLE)
    , m_heartBeatTimer(new QTimer(this))
{
    m_heartBeatTimer->setSingleShot(true);

    connect(m_heartBeatTimer, &QTimer::timeout, this, &QzelReaderInterface::heartBeatTimeOut);
    connect(m_protocolHandler, &QzelProtocolHandler::deviceClosed,
            this, &QzelReaderInterface::deviceWasRemoved);
    // Queued, so that a command's success restarts supervision after the command has returned.
    connect(this, &QzelReaderInterface::resetHeartBeat,
            m_heartBeatTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);

    m_protocolHandler->setParent(this);
}

QzelReaderInterface::~QzelReaderInterface()
{
    m_heartBeatTimer->stop();
    delete m_heartBeatTimer;
    m_heartBeatTimer = nullptr;
    delete m_protocolHandler;
    m_protocolHandler = nullptr;
}

QStringList QzelReaderInterface::infoTexts() const
{
    return { m_infoTexts[0], m_infoTexts[1], m_infoTexts[2] };
}

QString QzelReaderInterface::deviceName() const
{
    return m_protocolHandler ? m_protocolHandler->deviceName() : QString();
}

QzelTagManipulatorInterface* QzelReaderInterface::getTagManipulator()
{
    return nullptr;
}

QStringList QzelReaderInterface::getDiagnostics()
{
    return {};
}

void QzelReaderInterface::setState(int newState)
{
    if (newState == m_state)
        return;
    m_state = newState;
    emit changedState(newState);
    if (newState != STATE_OFFLINE)
        return;
    if (m_action != ACTION_OFFLINE) {
        emit inventoryStoped();
        m_action = ACTION_OFFLINE;
        emit changedAction(ACTION_OFFLINE);
    }
    // Once the device is marked removed, deviceWasRemoved() reports the loss itself. Otherwise the
    // reader itself said it is gone (or a command found the device broken): it is finished all
    // the same, so supervision stops, the device is let go and the loss is reported once.
    if (!m_protocolHandler->deviceRemoved())
        deviceWasRemoved();
}

void QzelReaderInterface::setAction(int newAction)
{
    if (newAction == m_action)
        return;
    if ((m_action == ACTION_SCANNING && newAction == ACTION_IDLE)
        || newAction == ACTION_OFFLINE)
        emit inventoryStoped();
    else if (m_action == ACTION_IDLE && newAction == ACTION_SCANNING)
        emit inventoryStarted();
    m_action = newAction;
    emit changedAction(newAction);
}

void QzelReaderInterface::handleProtocolHandlerState(int handlerState)
{
    switch (handlerState) {
    case 0:
        setAction(ACTION_IDLE);
        break;
    case 1:
        setAction(ACTION_SCANNING);
        break;
    case 2:
        setState(STATE_OFFLINE);
        break;
    default:
        break;
    }
}

void QzelReaderInterface::handleCommandResult(int result)
{
    switch (result) {
    case RES_OK:
    case RES_NA:
        if (m_heartBeatTimer->isActive())
            emit resetHeartBeat();
        setState(STATE_ONLINE);
        break;
    case RES_ERROR:
        setState(STATE_ONLINE);
        break;
    case RES_COMMERROR:
        setState(STATE_OFFLINE);
        break;
    case RES_NORESPONSE:
        setState(STATE_NOT_RESPONDING);
        break;
    default:
        break;
    }
}

void QzelReaderInterface::heartBeatTimeOut()
{
    if (!m_supervisionArmed)
        return;
    if (m_protocolHandler->deviceRemoved())
        return;
    if (!m_heartBeatSeen) {
        const qint64 silentMs = m_lastHeartBeat.isValid() ? m_lastHeartBeat.elapsed() : 0;
        warning(QStringLiteral("HeartBeat Check ERROR"));
        warning(m_readerId + QStringLiteral(" - Did not receive heartbeat for ")
                + QString::number(silentMs) + QStringLiteral("ms -> going offline"));
        deviceWasRemoved();
        return;
    }
    trace(4, QStringLiteral("HeartBeat Check OK"));
    m_heartBeatSeen = false;
    m_heartBeatTimer->start();
}

void QzelReaderInterface::handOverTo(QThread* target)
{
    // A timer that runs as its object changes threads is registered again by a queued call in the
    // new thread; stopped or restarted before that call runs, it would stay registered there after
    // its deletion. So the supervision timer crosses stopped and is started again over there.
    const bool supervising = m_heartBeatTimer->isActive();
    m_heartBeatTimer->stop();
    moveToThread(target);
    if (supervising)
        QMetaObject::invokeMethod(m_heartBeatTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void QzelReaderInterface::deviceWasRemoved()
{
    if (m_offlineHandled)
        return;
    m_offlineHandled = true;
    m_heartBeatTimer->stop();
    m_protocolHandler->deviceWasRemoved();
    m_protocolHandler->releaseDeviceImmediatly();
    setState(STATE_OFFLINE);
    emit lostConnection();
}

void QzelReaderInterface::destroy()
{
    m_protocolHandler->releaseDeviceImmediatly();
    // Interrupts already on their way to this thread (a heartbeat) would bring the reader back.
    m_protocolHandler->blockSignals(true);
    m_heartBeatTimer->stop();
    if (m_state != STATE_OFFLINE) {
        m_state = STATE_OFFLINE;
        emit changedState(STATE_OFFLINE);
        if (m_action != ACTION_OFFLINE) {
            emit inventoryStoped();
            m_action = ACTION_OFFLINE;
            emit changedAction(ACTION_OFFLINE);
        }
    }
    emit requestForDelete();
}
