#include "ZelSimRssi.h"

#include "QzelZelProtocol.h"

#include <QtGlobal>

namespace {

constexpr int ChannelFullScale = 32;
constexpr int WeakestDbm = -120;
constexpr int StrongestDbm = -30;

QByteArray passiveRaw(int channel)
{
    return QByteArray(2, char(channel));
}

QByteArray activeRaw(int dbm)
{
    const quint16 word = quint16(qint16(dbm));
    QByteArray raw;
    raw.append(char(word >> 8)).append(char(word & 0xFF));
    return raw;
}

} // namespace

bool ZelSimRssi::isActive(quint32 readerType)
{
    const uint family = QzelZel::ReaderType::family(readerType);
    return family == QzelZel::ReaderType::Family::ActiveRm1 || family == QzelZel::ReaderType::Family::ActiveRm2;
}

int ZelSimRssi::percentOf(quint32 readerType, const QByteArray& raw)
{
    if (raw.size() != 2)
        return -1;
    if (isActive(readerType)) {
        const int dbm = qint16(quint16(quint8(raw.at(0)) << 8 | quint8(raw.at(1))));
        if (dbm <= WeakestDbm)
            return 0;
        if (dbm >= StrongestDbm)
            return 100;
        return (dbm - WeakestDbm) * 100 / (StrongestDbm - WeakestDbm);
    }
    const int strongest = qMax(quint8(raw.at(0)), quint8(raw.at(1)));
    return qMin(strongest * 100 / ChannelFullScale, 100);
}

bool ZelSimRssi::rawForPercent(quint32 readerType, int percent, QByteArray& raw, QString& error)
{
    if (percent < 0 || percent > 100) {
        error = tr("rssi is a percentage from 0 to 100");
        return false;
    }
    const bool active = isActive(readerType);
    const int first = active ? WeakestDbm : 0;
    const int last = active ? StrongestDbm : ChannelFullScale;
    int below = -1;
    int above = -1;
    // The scale is monotonic and short: walk it.
    for (int value = first; value <= last; ++value) {
        const QByteArray candidate = active ? activeRaw(value) : passiveRaw(value);
        const int shown = percentOf(readerType, candidate);
        if (shown == percent) {
            raw = candidate;
            return true;
        }
        if (shown < percent)
            below = shown;
        else if (above < 0)
            above = shown;
    }
    error = tr("this reader reports %1 or %2 percent, not %3").arg(below).arg(above).arg(percent);
    return false;
}
