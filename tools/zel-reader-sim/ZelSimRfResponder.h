#ifndef ZELSIMRFRESPONDER_H
#define ZELSIMRFRESPONDER_H

#include "ZelSimReply.h"
#include "ZelSimState.h"

#include <QByteArray>

// Answers the RF settings group with its current codes; the older codes of the four setters in the
// configuration group come here translated.
//
// Threads: the simulator's thread.
class ZelSimRfResponder
{
public:
    // The answer payload; known false for a code the group does not have.
    static QByteArray answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known);
};

#endif // ZELSIMRFRESPONDER_H
