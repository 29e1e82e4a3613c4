#include "ZelSimTag.h"

ZelSimTag::ZelSimTag(const QByteArray& epc, quint8 antenna, const QByteArray& rssi, const QByteArray& extraElements)
    : epc(epc)
    , rssi(rssi)
    , antenna(antenna)
    , extraElements(extraElements)
{
}

QByteArray ZelSimTag::elementList() const
{
    QByteArray list;
    list.append(char(0x01)).append(char(epc.size())).append(epc);
    if (antenna != 0)
        list.append(char(0x05)).append(char(antenna));
    if (rssi.size() == 2)
        list.append(char(0x02)).append(rssi);
    list.append(extraElements);
    return list;
}

bool ZelSimTag::operator==(const ZelSimTag& other) const
{
    return epc == other.epc && rssi == other.rssi && antenna == other.antenna && extraElements == other.extraElements;
}
