#include "ZelSimRfResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

QByteArray ZelSimRfResponder::answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a = ZelSimBytes::status(ZelSimStatus::Ok);
    switch (code) {
    case QzelZel::GetAttenuation.code:
        ZelSimBytes::put16(a, s.maxAttenuation);
        ZelSimBytes::put16(a, s.attenuation);
        return a;
    case QzelZel::GetFrequency.code:
        a.append(char(s.frequencyMode)).append(char(s.maxFrequencyCount)).append(char(s.frequencies.size()));
        for (quint32 f : s.frequencies)
            ZelSimBytes::put24(a, f);
        return a;
    case QzelZel::GetSensitivity.code:
        ZelSimBytes::put16(a, quint16(s.maxSensitivity));
        ZelSimBytes::put16(a, quint16(s.minSensitivity));
        ZelSimBytes::put16(a, quint16(s.sensitivity));
        return a;
    case QzelZel::GetLBTParams.code:
        ZelSimBytes::put16(a, s.lbtListenTime);
        ZelSimBytes::put16(a, s.lbtIdleTime);
        ZelSimBytes::put16(a, s.lbtMaxAllocTime);
        ZelSimBytes::put16(a, quint16(s.lbtRssiThreshold));
        return a;
    case QzelZel::SetAttenuation.code:
        if (p.size() != 2)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        if (ZelSimBytes::take(p, 0, 2) > s.maxAttenuation)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.attenuation = quint16(ZelSimBytes::take(p, 0, 2));
        return a;
    case QzelZel::SetFrequency.code: {
        if (p.size() < 2 || p.size() != 2 + 3 * quint8(p.at(1)) || quint8(p.at(1)) > s.maxFrequencyCount)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.frequencyMode = quint8(p.at(0));
        s.frequencies.clear();
        for (int i = 0; i < quint8(p.at(1)); ++i)
            s.frequencies.append(ZelSimBytes::take(p, 2 + 3 * i, 3));
        return a;
    }
    case QzelZel::SetSensitivity.code: {
        if (p.size() != 2)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.setSensitivity(qint16(ZelSimBytes::take(p, 0, 2)));
        ZelSimBytes::put16(a, quint16(s.sensitivity));
        return a;
    }
    case QzelZel::SetLBTParams.code:
        if (p.size() != 8)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        s.lbtListenTime = quint16(ZelSimBytes::take(p, 0, 2));
        s.lbtIdleTime = quint16(ZelSimBytes::take(p, 2, 2));
        s.lbtMaxAllocTime = quint16(ZelSimBytes::take(p, 4, 2));
        s.lbtRssiThreshold = qint16(ZelSimBytes::take(p, 6, 2));
        return a;
    default:
        known = false;
        return QByteArray();
    }
}
