#ifndef ZELSIMTAGRESPONDER_H
#define ZELSIMTAGRESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"
#include <QList>

#include <QByteArray>

// Answers the tag group and the application command: inventories over the tags in the field,
// tag memory, lock and kill, custom tag commands; with pending results on, reads, writes and
// application commands answer 01 <operation id> and deliver their answer later.
//
// Threads: the simulator's thread.
class ZelSimTagResponder
{
public:
    // The answer payload; known false for a code the group does not have. Cyclic inventory starts
    // or stops once the answer is out.
    static QByteArray answer(ZelSimState& s, ZelSimControl& control, quint8 code, const QByteArray& p,
                             ZelSimReply& reply, bool& known);
    // The payloads of the Single Inventory answer frames.
    static QList<QByteArray> singleInventoryAnswers(const ZelSimState& s);
    static QByteArray appCommandAnswer(const ZelSimState& s, const QByteArray& p);
    // Turns the answer into 01 <operation id> and the real one into a later operation result.
    static QByteArray makePending(ZelSimState& s, const QByteArray& answer, ZelSimReply& reply);

private:
    static QByteArray readFromTagAnswer(const ZelSimState& s, const QByteArray& p);
    static QByteArray writeToTagAnswer(ZelSimState& s, const QByteArray& p);
    static QByteArray readMultipleAnswer(const ZelSimState& s, const QByteArray& p);
    static QByteArray customCommandAnswer(const ZelSimState& s, const QByteArray& p);
};

#endif // ZELSIMTAGRESPONDER_H
