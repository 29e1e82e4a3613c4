#ifndef ZELSIMREPLY_H
#define ZELSIMREPLY_H

#include "QzelZelProtocol.h"
#include "ZelSimFrame.h"

#include <QList>

#include <functional>

// Status bytes the simulator answers with besides those asked for with a fault.
namespace ZelSimStatus {
constexpr quint8 Ok = QzelZel::Status::Ok;
constexpr quint8 Pending = QzelZel::Status::Pending;
// The reader cannot see the tag named in a tag command.
constexpr quint8 TagNotFound = QzelZel::Status::TagA0;
// The memory range of a read or write lies outside the tag's memory bank.
constexpr quint8 MemoryOverrun = QzelZel::Status::TagA3;
// The request payload does not have the command's layout.
constexpr quint8 BadPayload = 0xF1;
// Command group and code unknown; also Get Param of an address never set.
constexpr quint8 Unknown = 0xF2;
} // namespace ZelSimStatus

// What one command causes: frames sent at once in this order, an action once they are out, and
// operation results that follow after the pending delay.
struct ZelSimReply
{
    QList<ZelSimFrame> frames;
    std::function<void()> afterSent;
    QList<ZelSimFrame> later;
};

// What a responder may ask of the running simulator beyond its state.
class ZelSimControl
{
public:
    virtual ~ZelSimControl() = default;
    // Cyclic inventory: state interrupt, first round at once, then rounds until stopped or
    // runTimeMs (0: no end) is over.
    virtual void startInventory(quint32 runTimeMs) = 0;
    virtual void stopInventory() = 0;
    // No further round, but no state change yet either.
    virtual void stopInventoryRounds() = 0;
    virtual void updateHeartbeatTimer() = 0;
};

#endif // ZELSIMREPLY_H
