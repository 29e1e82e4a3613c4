#ifndef ZELSIMCONFIGRESPONDER_H
#define ZELSIMCONFIGRESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QByteArray>

// Answers the configuration and control group, but for reboot and system switch, which the
// reader does not answer, and the older RF codes.
//
// Threads: the simulator's thread.
class ZelSimConfigResponder
{
public:
    // The answer payload; known false for a code the group does not have. A heartbeat setting
    // takes effect once the answer is out.
    static QByteArray answer(ZelSimState& s, ZelSimControl& control, quint8 code, const QByteArray& p,
                             ZelSimReply& reply, bool& known);
};

#endif // ZELSIMCONFIGRESPONDER_H
