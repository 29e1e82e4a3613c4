#ifndef QZELZELDOVI2CTOUARTBRIDGEREADER_H
#define QZELZELDOVI2CTOUARTBRIDGEREADER_H

#include "QzelZelDovReader.h"

// Passive reader variant with a serial bridge whose link reports arrive as application
// interrupts.
class QzelZelDovI2CtoUARTbridgeReader : public QzelZelDovReader
{
    Q_OBJECT

public:
    QzelZelDovI2CtoUARTbridgeReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelDovI2CtoUARTbridgeReader() override;

signals:
    void linkEstablished();
    void linkLost();
    void linkQuality(uchar percent);
    void dataReceived(QByteArray msg);

protected:
    bool handleApplicationInterrupt(const QByteArray& data) override;
};

#endif // QZELZELDOVI2CTOUARTBRIDGEREADER_H
