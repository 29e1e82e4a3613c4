#ifndef ZELSIMRESPONDERS_H
#define ZELSIMRESPONDERS_H

#include "ZelSimFrame.h"
#include "ZelSimReply.h"
#include "ZelSimState.h"

// Carries out one command: hands it to the responder of its group and puts the answer frame in
// front of whatever the responder added. The notification, application and status bit groups,
// a few lines each, are answered here.
//
// Threads: the simulator's thread.
class ZelSimResponders
{
public:
    // False when the reader does not answer the command (reboot, system switch, anything in the
    // interrupt group).
    static bool execute(ZelSimState& s, ZelSimControl& control, const ZelSimFrame& frame, ZelSimReply& reply);

private:
    static QByteArray notificationAnswer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known);
    static QByteArray applicationAnswer(ZelSimState& s, quint8 code, const QByteArray& p, ZelSimReply& reply,
                                        bool& known);
    static QByteArray statusBitAnswer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known);
};

#endif // ZELSIMRESPONDERS_H
