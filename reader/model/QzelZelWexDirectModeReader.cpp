#include "QzelZelWexDirectModeReader.h"

namespace {
enum DirectMessageType : uchar { TypeCC110X = 0, TypeMac = 1 };
// Shortest messages: type, header fields and at least one byte more.
constexpr int MinCC110XSize = 7;
constexpr int MinMacSize = 14;

short word(const QByteArray& d, int index)
{
    return short(uchar(d.at(index)) * 256 + uchar(d.at(index + 1)));
}

const int registeredTypes = [] {
    qRegisterMetaType<WEX_DIRECT_CC110X_MESSAGE>("WEX_DIRECT_CC110X_MESSAGE");
    qRegisterMetaType<WEX_DIRECT_MAC_MESSAGE>("WEX_DIRECT_MAC_MESSAGE");
    return 0;
}();
} // namespace

QzelZelWexDirectModeReader::QzelZelWexDirectModeReader(QzelProtocolHandlerZEL* handler,
                                                       QObject* parent)
    : QzelZelWexReader(handler, parent)
{
    Q_UNUSED(registeredTypes);
}

QzelZelWexDirectModeReader::~QzelZelWexDirectModeReader() = default;

bool QzelZelWexDirectModeReader::decodeCC110XMessage(const QByteArray& d,
                                                     WEX_DIRECT_CC110X_MESSAGE& msg)
{
    const int n = d.size();
    if (n < MinCC110XSize || uchar(d.at(0)) != TypeCC110X)
        return false;
    msg.address = uchar(d.at(1));
    msg.kind = uchar(d.at(2));
    msg.value = word(d, n - 3);
    msg.status = uchar(d.at(n - 1));
    msg.payload = d.mid(3, n - 5);
    for (char& c : msg.payload)
        c = char(uchar(c) ^ PayloadMask);
    msg.raw = d;
    return true;
}

bool QzelZelWexDirectModeReader::decodeMacMessage(const QByteArray& d, WEX_DIRECT_MAC_MESSAGE& msg)
{
    if (d.size() < MinMacSize || uchar(d.at(0)) != TypeMac)
        return false;
    msg.length = uchar(d.at(1));
    msg.value = word(d, 2);
    msg.kind = uchar(d.at(4));
    msg.idA = d.mid(5, 4);
    msg.flag = d.at(9) != 0;
    msg.idB = d.mid(10, 4);
    msg.payload = d.right(msg.length);
    msg.raw = d;
    return true;
}

bool QzelZelWexDirectModeReader::handleApplicationInterrupt(const QByteArray& data)
{
    WEX_DIRECT_MAC_MESSAGE mac;
    WEX_DIRECT_CC110X_MESSAGE radio;
    if (decodeMacMessage(data, mac))
        emit newMacMessage(mac);
    else if (decodeCC110XMessage(data, radio))
        emit newCC110XMessage(radio);
    return false;
}
