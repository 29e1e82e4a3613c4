#ifndef ZELSIMREADER_H
#define ZELSIMREADER_H

#include "ZelSimFaultPlan.h"
#include "ZelSimFrame.h"
#include "ZelSimFrameParser.h"
#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>

class QTimer;
class ZelSimPort;

// The simulated reader at work on its port: cuts the bytes that arrive into frames, answers each
// through the responders unless the fault plan says otherwise, holds answers back for the answer
// delay, sends them over the line the fault plan may damage, and runs the cyclic inventory and
// the heartbeat on their timers. Keeps what went in and out for observation.
//
// Threads: the simulator's thread; it is the simulator's child and moves with it.
class ZelSimReader : public QObject, public ZelSimControl
{
    Q_OBJECT

public:
    // Frames kept of each direction for observation; older ones are forgotten, so that a reader
    // sending hundreds of thousands of reads a second does not grow without end.
    static constexpr int KeptFrames = 100000;

    ZelSimReader(ZelSimPort* port, QObject* parent = nullptr);
    ~ZelSimReader() override;

    ZelSimState& state() { return m_state; }
    const ZelSimState& state() const { return m_state; }
    ZelSimFaultPlan& faults() { return m_faults; }
    const ZelSimFaultPlan& faults() const { return m_faults; }
    const ZelSimFrameParser& parser() const { return m_parser; }

    // Frames written to the host, answers and interrupts (as meant, before any damage).
    QList<ZelSimFrame>& sent() { return m_sent; }
    QList<ZelSimFrame>& received() { return m_received; }

    void send(const ZelSimFrame& frame);
    // Keeps a running inventory on the new interval.
    void setInventoryInterval(int ms);
    // Stops every timer; for the end of the simulator.
    void stopTimers();

    // ZelSimControl
    void startInventory(quint32 runTimeMs) override;
    void stopInventory() override;
    void stopInventoryRounds() override;
    void updateHeartbeatTimer() override;

Q_SIGNALS:
    void frameReceived(quint8 group, quint8 code, const QByteArray& payload);
    void frameSent(quint8 group, quint8 code, const QByteArray& payload);
    void badFrameReceived();
    void inventoryStarted();
    void inventoryStopped();

private:
    void onReadyRead();
    void onAttached();
    void onDetached();
    void handleFrame(const ZelSimFrame& frame);
    void queueReply(const ZelSimReply& reply);
    void flushDueReplies();
    void dispatch(const ZelSimReply& reply);
    void inventoryRound();

    ZelSimPort* const m_port;
    ZelSimState m_state;
    ZelSimFaultPlan m_faults;
    ZelSimFrameParser m_parser;

    QTimer* m_heartbeatTimer;
    QTimer* m_inventoryTimer;
    QTimer* m_inventoryEndTimer;
    // Answers waiting for the answer delay, oldest first.
    QList<QPair<qint64, ZelSimReply>> m_delayed;
    QTimer* m_delayTimer;
    QElapsedTimer m_clock;

    QList<ZelSimFrame> m_received;
    QList<ZelSimFrame> m_sent;
};

#endif // ZELSIMREADER_H
