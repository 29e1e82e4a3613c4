#ifndef ZELSIMANTENNARESPONDER_H
#define ZELSIMANTENNARESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QByteArray>

// Answers the antenna selection group.
//
// Threads: the simulator's thread.
class ZelSimAntennaResponder
{
public:
    // The answer payload; known false for a code the group does not have.
    static QByteArray answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known);
};

#endif // ZELSIMANTENNARESPONDER_H
