#ifndef ZELSIMGPIORESPONDER_H
#define ZELSIMGPIORESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QByteArray>

// Answers the general purpose I/O group.
//
// Threads: the simulator's thread.
class ZelSimGpioResponder
{
public:
    // The answer payload; known false for a code the group does not have.
    static QByteArray answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known);
};

#endif // ZELSIMGPIORESPONDER_H
