#include "QzelZelInterruptDispatcher.h"

#include "QzelTraceModule.h"
#include "QzelZelEngine.h"
#include "QzelZelFrame.h"
#include "QzelZelProtocol.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QtEndian>

#include <utility>

namespace {

constexpr int TraceCommand = 1;
constexpr size_t EmissionBunch = 32;

} // namespace

QzelZelInterruptDispatcher::QzelZelInterruptDispatcher(QzelZelEngine& engine, const QzelTraceModule& trace,
                                                       QObject* owner, Emitter emitter)
    : m_engine(engine)
    , m_trace(trace)
    , m_owner(owner)
    , m_emitter(std::move(emitter))
{
}

void QzelZelInterruptDispatcher::handleMessage(const QByteArray& frame)
{
    if (frame.size() < QzelZelFrame::PayloadOffset - 1)
        return;
    const uchar group = uchar(frame.at(4));
    const uchar code = uchar(frame.at(5));
    const int length = qBound(0, int(uchar(frame.at(7))), int(frame.size()) - QzelZelFrame::PayloadOffset);
    const char* const data = length > 0 ? frame.constData() + QzelZelFrame::PayloadOffset : "";
    // Decoders that only read their payload get a view into the frame; whatever is kept gets a copy.
    const QByteArray view = QByteArray::fromRawData(data, length);

    if (group != QzelZel::Group::Interrupt) {
        m_engine.storeAnswer(QzelZel::Code{ group, code }.key(), data, length);
        return;
    }

    namespace I = QzelZel::Interrupt;
    switch (code) {
    case I::HeartBeat: heartBeatISR(view); break;
    case I::CyclicInventory: cyclicInventoryISR(view); break;
    case I::StateChanged: stateChangedISR(view); break;
    case I::StatusRegisterChanged: statusRegChangedISR(view); break;
    case I::BootUpFinished: bootUpFinishedISR(view); break;
    case I::Notification: notificationISR(QByteArray(data, length)); break;
    case I::ApplicationInterrupt: applicationISR(QByteArray(data, length)); break;
    case I::OperationResult: operationResultISR(QByteArray(data, length)); break;
    case I::GpioValuesChanged: gpioValuesChangedISR(view); break;
    default:
        m_engine.storeAnswer(QzelZel::interrupt(code).key(), data, length);
        break;
    }
}

void QzelZelInterruptDispatcher::heartBeatISR(const QByteArray& payload)
{
    if (payload.size() == 1 && payload.at(0) == 0)
        queueEmission(Emission{ Emission::HeartBeat, {}, 0, {} });
}

void QzelZelInterruptDispatcher::cyclicInventoryISR(const QByteArray& payload)
{
    bool ok = false;
    QzelGlobal::TagEvent event = QzelGlobal::TagEvent::fromElementList(payload, &ok);
    if (ok)
        queueEmission(Emission{ Emission::CyclicInventory, std::move(event), 0, {} });
}

void QzelZelInterruptDispatcher::stateChangedISR(const QByteArray& payload)
{
    if (payload.size() != 1)
        return;
    int state;
    switch (uchar(payload.at(0))) {
    case QzelZel::ReaderState::Idle: state = 0; break;
    case QzelZel::ReaderState::Running: state = 1; break;
    case QzelZel::ReaderState::Leaving: state = 2; break;
    default: return;
    }
    queueEmission(Emission{ Emission::StateChanged, {}, qulonglong(state), {} });
}

void QzelZelInterruptDispatcher::statusRegChangedISR(const QByteArray& payload)
{
    if (payload.size() != 8)
        return;
    const qulonglong value = qFromBigEndian<quint64>(payload.constData());
    queueEmission(Emission{ Emission::StatusRegisterChanged, {}, value, {} });
}

void QzelZelInterruptDispatcher::bootUpFinishedISR(const QByteArray& payload)
{
    if (payload.size() != 1)
        return;
    const bool finished = payload.at(0) != 0;
    queueEmission(Emission{ Emission::BootUpFinished, {}, finished ? 1u : 0u, {} });
}

void QzelZelInterruptDispatcher::notificationISR(const QByteArray& payload)
{
    // Without an id there is nothing to tell.
    if (payload.isEmpty())
        return;
    const uchar id = uchar(payload.at(0));
    queueEmission(Emission{ Emission::Notification, {}, id, payload.mid(1) });
}

void QzelZelInterruptDispatcher::applicationISR(const QByteArray& payload)
{
    queueEmission(Emission{ Emission::ApplicationInterrupt, {}, 0, payload });
}

void QzelZelInterruptDispatcher::operationResultISR(const QByteArray& payload)
{
    m_trace.trace(TraceCommand, QStringLiteral("Operation Result"));
    if (payload.size() <= 1)
        return;
    const uchar id = uchar(payload.at(0));
    m_trace.trace(TraceCommand, QStringLiteral("Operation Result for id ") + QString::number(id));
    m_engine.storeOperationResult(id, payload.mid(1));
    queueEmission(Emission{ Emission::OperationResult, {}, id, payload.mid(1) });
}

void QzelZelInterruptDispatcher::gpioValuesChangedISR(const QByteArray& payload)
{
    if (payload.size() != 4)
        return;
    const ulong values = qFromBigEndian<quint32>(payload.constData());
    queueEmission(Emission{ Emission::GpioValuesChanged, {}, values, {} });
}

void QzelZelInterruptDispatcher::beginRead()
{
    m_collecting = true;
}

void QzelZelInterruptDispatcher::endRead()
{
    m_collecting = false;
    flushEmissions();
}

// Interrupts reach the owner's thread through one queue, in arrival order. Only the first of a
// burst posts an event: a posted event per interrupt costs a wake-up of the owner's event loop
// each, which limits a cyclic inventory to well below what a reader can send.
void QzelZelInterruptDispatcher::queueEmission(Emission&& emission)
{
    m_collected.push_back(std::move(emission));
    // Handed over in small bunches, so that the owner's thread can start on a long read early.
    if (!m_collecting || m_collected.size() >= EmissionBunch)
        flushEmissions();
}

void QzelZelInterruptDispatcher::flushEmissions()
{
    if (m_collected.empty())
        return;
    bool post = false;
    {
        QMutexLocker locker(&m_emissionLock);
        if (m_emissions.empty()) {
            m_emissions.swap(m_collected);
        } else {
            for (Emission& e : m_collected)
                m_emissions.push_back(std::move(e));
        }
        if (!m_emitterQueued) {
            m_emitterQueued = true;
            post = true;
        }
    }
    m_collected.clear();
    // Queued on the owner: a call still waiting when the owner goes is dropped with it.
    if (post)
        QMetaObject::invokeMethod(m_owner, [this] { emitQueued(); }, Qt::QueuedConnection);
}

void QzelZelInterruptDispatcher::emitQueued()
{
    // A whole burst is taken at once; the batch is a member, so that a receiver that runs a
    // nested event loop (and with it this function again) keeps the order. Once a burst is taken,
    // the next interrupt posts a call of its own: a receiver's nested event loop (a modal dialog,
    // a long alive sleep) delivers it instead of holding everything back until it returns.
    for (;;) {
        if (m_emitNext >= m_emitting.size()) {
            m_emitting.clear();
            m_emitNext = 0;
            QMutexLocker locker(&m_emissionLock);
            m_emitterQueued = false;
            if (m_emissions.empty())
                return;
            m_emitting.swap(m_emissions);
        }
        // Moved out first: a nested call may clear the batch while this emission is out.
        Emission e(std::move(m_emitting[m_emitNext++]));
        m_emitter(std::move(e));
    }
}
