/*
 * Decodes an antenna selection command straight from its payload bytes, reads or changes the
 * simulator's state, and returns a status byte with any data behind it. A payload of the wrong
 * length is turned down before the state is touched.
 */
#include "ZelSimAntennaResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

QByteArray ZelSimAntennaResponder::answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a = ZelSimBytes::status(ZelSimStatus::Ok);
    switch (code) {
    case QzelZel::SetAntennaSequence.code: {
        // One count byte, then five bytes per entry: a count of 2 needs 11 bytes. A lone 0 passes
        // and empties the sequence.
        if (p.isEmpty() || p.size() != 1 + 5 * quint8(p.at(0)))
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.antennaSequence.clear();
        for (int i = 0; i < quint8(p.at(0)); ++i)
            s.antennaSequence.append(qMakePair(quint8(p.at(1 + 5 * i)), ZelSimBytes::take(p, 2 + 5 * i, 4)));
        return a;
    }
    case QzelZel::GetAntennaSequence.code:
        a.append(char(s.antennaSequence.size()));
        for (const auto& entry : s.antennaSequence) {
            a.append(char(entry.first));
            ZelSimBytes::put32(a, entry.second);
        }
        return a;
    case QzelZel::SetWorkingAntenna.code:
        if (p.size() != 1)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.workingAntenna = quint8(p.at(0));
        return a;
    case QzelZel::GetWorkingAntenna.code:
        return a + QByteArray(1, char(s.workingAntenna));
    default:
        known = false;
        return QByteArray();
    }
}
