#include "QzelZelDovI2CtoUARTbridgeReader.h"

namespace {
enum BridgeReport : uchar {
    ReportLinkLost = 0x00,
    ReportLinkEstablished = 0x01,
    ReportLinkQuality = 0x02,
    ReportData = 0x10
};
} // namespace

QzelZelDovI2CtoUARTbridgeReader::QzelZelDovI2CtoUARTbridgeReader(QzelProtocolHandlerZEL* handler,
                                                                 QObject* parent)
    : QzelZelDovReader(handler, parent)
{
}

QzelZelDovI2CtoUARTbridgeReader::~QzelZelDovI2CtoUARTbridgeReader() = default;

bool QzelZelDovI2CtoUARTbridgeReader::handleApplicationInterrupt(const QByteArray& data)
{
    if (data.isEmpty())
        return false;
    switch (uchar(data.at(0))) {
    case ReportLinkLost:
        emit linkLost();
        break;
    case ReportLinkEstablished:
        emit linkEstablished();
        break;
    case ReportLinkQuality:
        if (data.size() > 1)
            emit linkQuality(uchar(data.at(1)));
        break;
    case ReportData:
        emit dataReceived(data.mid(1));
        break;
    default:
        break;
    }
    return false;
}
