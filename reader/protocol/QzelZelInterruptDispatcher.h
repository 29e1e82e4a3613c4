#ifndef QZELZELINTERRUPTDISPATCHER_H
#define QZELZELINTERRUPTDISPATCHER_H

#include "QzelTagEvent.h"

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

#include <functional>
#include <vector>

class QObject;
class QzelTraceModule;
class QzelZelEngine;

// Routes every checked frame: answers to the engine, interrupts through their decoders and, as
// emissions, over to the thread that owns the handler, in the order they arrived. Operation
// results go to the engine's pending results, and as emissions too, for those who do not block.
//
// Threads: handleMessage and the read brackets run in the parsing thread (the handler's worker);
// the emitter runs in the owner's thread, from its event loop.
class QzelZelInterruptDispatcher
{
public:
    // One interrupt signal with its arguments, copied for the owner's thread.
    struct Emission
    {
        enum Kind : uchar {
            HeartBeat,
            CyclicInventory,
            StateChanged,
            StatusRegisterChanged,
            BootUpFinished,
            Notification,
            ApplicationInterrupt,
            GpioValuesChanged,
            OperationResult
        };
        Kind kind = HeartBeat;
        QzelGlobal::TagEvent event;
        qulonglong number = 0;
        QByteArray data;
    };
    using Emitter = std::function<void(Emission&&)>;

    // owner: the object whose thread emits; emitter: turns an emission into its signal.
    QzelZelInterruptDispatcher(QzelZelEngine& engine, const QzelTraceModule& trace, QObject* owner,
                               Emitter emitter);

    // One frame without its checksum, as the parser hands it on.
    void handleMessage(const QByteArray& frame);

    // The interrupts of one read go to the owner's thread together.
    void beginRead();
    void endRead();

private:
    Q_DISABLE_COPY(QzelZelInterruptDispatcher)

    void heartBeatISR(const QByteArray& payload);
    void cyclicInventoryISR(const QByteArray& payload);
    void stateChangedISR(const QByteArray& payload);
    void statusRegChangedISR(const QByteArray& payload);
    void bootUpFinishedISR(const QByteArray& payload);
    void notificationISR(const QByteArray& payload);
    void applicationISR(const QByteArray& payload);
    void operationResultISR(const QByteArray& payload);
    void gpioValuesChangedISR(const QByteArray& payload);

    void queueEmission(Emission&& emission);
    void flushEmissions();
    // Emits everything queued, in the owner's thread.
    void emitQueued();

    QzelZelEngine& m_engine;
    const QzelTraceModule& m_trace;
    QObject* const m_owner;
    const Emitter m_emitter;

    // Interrupt signals waiting for the owner's thread.
    QMutex m_emissionLock;
    std::vector<Emission> m_emissions;
    bool m_emitterQueued = false;
    // Interrupts of the read being parsed, parsing thread only.
    std::vector<Emission> m_collected;
    bool m_collecting = false;
    // The burst being emitted, owner's thread only.
    std::vector<Emission> m_emitting;
    size_t m_emitNext = 0;
};

#endif // QZELZELINTERRUPTDISPATCHER_H
