#ifndef ZELSIMIDENTITYRESPONDER_H
#define ZELSIMIDENTITYRESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QByteArray>

// Answers the reader identity and status group: reads only, from the state.
//
// Threads: the simulator's thread.
class ZelSimIdentityResponder
{
public:
    // The answer payload; known false for a code the group does not have.
    static QByteArray answer(const ZelSimState& s, quint8 code, bool& known);
};

#endif // ZELSIMIDENTITYRESPONDER_H
