#include "ZelSimReader.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"
#include "ZelSimPort.h"
#include "ZelSimResponders.h"

#include <QIODevice>
#include <QTimer>

#include <limits>

namespace {

constexpr quint8 NotificationInventoryEnd = 2;

constexpr quint16 DefaultHeartbeatInterval = 1000;

void keep(QList<ZelSimFrame>& frames, const ZelSimFrame& frame)
{
    frames.append(frame);
    if (frames.size() > ZelSimReader::KeptFrames)
        frames.removeFirst();
}

} // namespace

ZelSimReader::ZelSimReader(ZelSimPort* port, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_heartbeatTimer(new QTimer(this))
    , m_inventoryTimer(new QTimer(this))
    , m_inventoryEndTimer(new QTimer(this))
    , m_delayTimer(new QTimer(this))
{
    connect(m_heartbeatTimer, &QTimer::timeout, this, [this] {
        send(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::HeartBeat, QByteArray(1, '\x00')));
    });
    connect(m_inventoryTimer, &QTimer::timeout, this, &ZelSimReader::inventoryRound);
    m_inventoryEndTimer->setSingleShot(true);
    connect(m_inventoryEndTimer, &QTimer::timeout, this, &ZelSimReader::stopInventory);
    m_delayTimer->setSingleShot(true);
    connect(m_delayTimer, &QTimer::timeout, this, &ZelSimReader::flushDueReplies);
    m_clock.start();

    connect(port, &ZelSimPort::readyRead, this, &ZelSimReader::onReadyRead);
    connect(port, &ZelSimPort::attached, this, &ZelSimReader::onAttached);
    connect(port, &ZelSimPort::detached, this, &ZelSimReader::onDetached);
}

ZelSimReader::~ZelSimReader() = default;

void ZelSimReader::stopTimers()
{
    m_heartbeatTimer->stop();
    m_inventoryTimer->stop();
    m_inventoryEndTimer->stop();
    m_delayTimer->stop();
}

void ZelSimReader::onAttached()
{
    m_parser.reset();
    updateHeartbeatTimer();
}

void ZelSimReader::onDetached()
{
    m_parser.reset();
    m_delayed.clear();
    m_delayTimer->stop();
    if (m_state.inventoryRunning) {
        m_state.inventoryRunning = false;
        m_inventoryTimer->stop();
        m_inventoryEndTimer->stop();
        emit inventoryStopped();
    }
    updateHeartbeatTimer();
}

// --- Receiving -----------------------------------------------------------------------------

void ZelSimReader::onReadyRead()
{
    QIODevice* device = m_port->device();
    if (!device)
        return;
    const QByteArray bytes = device->readAll();
    const int badBefore = m_parser.checksumErrors() + m_parser.framingErrors();
    const QList<ZelSimFrame> frames = m_parser.feed(bytes);
    const int bad = m_parser.checksumErrors() + m_parser.framingErrors() - badBefore;
    for (int i = 0; i < bad; ++i)
        emit badFrameReceived();
    for (const ZelSimFrame& frame : frames) {
        // The host may have unplugged us while we handled an earlier frame.
        if (!m_port->device())
            break;
        handleFrame(frame);
    }
}

void ZelSimReader::handleFrame(const ZelSimFrame& frame)
{
    keep(m_received, frame);
    emit frameReceived(frame.group, frame.code, frame.payload);

    const quint16 key = frame.key();
    if (m_faults.isSilent(key))
        return;
    ZelSimReply reply;
    quint8 failure = 0;
    if (m_faults.takeFailure(key, &failure))
        reply.frames.append(ZelSimFrame(frame.group, frame.code, ZelSimBytes::status(failure)));
    else if (!ZelSimResponders::execute(m_state, *this, frame, reply))
        return;
    queueReply(reply);
}

// --- Sending -------------------------------------------------------------------------------

void ZelSimReader::queueReply(const ZelSimReply& reply)
{
    if (m_faults.answerDelay() <= 0 && m_delayed.isEmpty()) {
        dispatch(reply);
        return;
    }
    m_delayed.append(qMakePair(m_clock.elapsed() + qMax(0, m_faults.answerDelay()), reply));
    if (!m_delayTimer->isActive())
        flushDueReplies();
}

void ZelSimReader::flushDueReplies()
{
    while (!m_delayed.isEmpty() && m_delayed.first().first <= m_clock.elapsed())
        dispatch(m_delayed.takeFirst().second);
    if (!m_delayed.isEmpty())
        m_delayTimer->start(int(qMax<qint64>(1, m_delayed.first().first - m_clock.elapsed())));
}

void ZelSimReader::dispatch(const ZelSimReply& reply)
{
    for (const ZelSimFrame& frame : reply.frames)
        send(frame);
    if (reply.afterSent)
        reply.afterSent();
    for (const ZelSimFrame& frame : reply.later) {
        QTimer::singleShot(qMax(0, m_state.pendingDelay), this, [this, frame] { send(frame); });
    }
}

void ZelSimReader::send(const ZelSimFrame& frame)
{
    QIODevice* device = m_port->device();
    if (!device || !device->isOpen())
        return;
    const QByteArray bytes = frame.encode();
    if (bytes.isEmpty())
        return;
    device->write(m_faults.onTheLine(bytes));
    keep(m_sent, frame);
    emit frameSent(frame.group, frame.code, frame.payload);
}

// --- Inventory and heartbeat ---------------------------------------------------------------

void ZelSimReader::startInventory(quint32 runTimeMs)
{
    const bool wasRunning = m_state.inventoryRunning;
    m_state.inventoryRunning = true;
    if (!wasRunning && m_state.stateInterrupts)
        send(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::StateChanged,
                         QByteArray(1, char(QzelZel::ReaderState::Running))));
    m_inventoryTimer->start(qMax(1, m_state.inventoryInterval));
    if (runTimeMs > 0)
        m_inventoryEndTimer->start(int(qMin<quint32>(runTimeMs, quint32(std::numeric_limits<int>::max()))));
    else
        m_inventoryEndTimer->stop();
    if (!wasRunning)
        emit inventoryStarted();
    // The first round follows at once, as the reader starts reading on the command.
    inventoryRound();
}

void ZelSimReader::stopInventoryRounds()
{
    m_inventoryTimer->stop();
    m_inventoryEndTimer->stop();
}

void ZelSimReader::stopInventory()
{
    stopInventoryRounds();
    if (!m_state.inventoryRunning)
        return;
    m_state.inventoryRunning = false;
    if (m_state.stateInterrupts)
        send(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::StateChanged,
                         QByteArray(1, char(QzelZel::ReaderState::Idle))));
    emit inventoryStopped();
}

void ZelSimReader::setInventoryInterval(int ms)
{
    m_state.inventoryInterval = qMax(1, ms);
    if (m_inventoryTimer->isActive())
        m_inventoryTimer->start(m_state.inventoryInterval);
}

void ZelSimReader::inventoryRound()
{
    if (!m_state.inventoryRunning)
        return;
    // A reader sends no faster than its line takes the bytes: while the last round is still on
    // its way, this one is left out. A host that reads slowly, or not at all, gets fewer rounds
    // rather than an ever longer queue of reads from the past.
    const QIODevice* device = m_port->device();
    if (device && device->bytesToWrite() > 0)
        return;
    for (const ZelSimTag& tag : m_state.tags)
        send(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::CyclicInventory, tag.elementList()));
    if (m_state.notifications.contains(NotificationInventoryEnd))
        send(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::Notification,
                         QByteArray(1, char(NotificationInventoryEnd))));
}

void ZelSimReader::updateHeartbeatTimer()
{
    const bool on = m_port->device() && m_state.heartbeatsEnabled && m_state.heartbeatType != 0;
    const int interval = m_state.heartbeatInterval ? m_state.heartbeatInterval : DefaultHeartbeatInterval;
    if (!on)
        m_heartbeatTimer->stop();
    else if (!m_heartbeatTimer->isActive() || m_heartbeatTimer->interval() != interval)
        m_heartbeatTimer->start(interval);
}
