#ifndef QZELZELWEXDIRECTMODEREADER_H
#define QZELZELWEXDIRECTMODEREADER_H

#include "QzelZelWexReader.h"

#include <QByteArray>
#include <QMetaType>

// A radio frame of the transceiver, passed on as the reader received it.
struct WEX_DIRECT_CC110X_MESSAGE
{
    uchar address = 0;
    uchar kind = 0;
    short value = 0;
    uchar status = 0;
    QByteArray payload;
    QByteArray raw;
};

// A frame of the radio's MAC layer.
struct WEX_DIRECT_MAC_MESSAGE
{
    uchar length = 0;
    short value = 0;
    uchar kind = 0;
    QByteArray idA;
    QByteArray idB;
    bool flag = false;
    QByteArray payload;
    QByteArray raw;
};

Q_DECLARE_METATYPE(WEX_DIRECT_CC110X_MESSAGE)
Q_DECLARE_METATYPE(WEX_DIRECT_MAC_MESSAGE)

// Active reader variant that hands raw radio traffic to its clients as application interrupts.
class QzelZelWexDirectModeReader : public QzelZelWexReader
{
    Q_OBJECT

public:
    // The radio format's one-byte scrambling mask of transceiver payloads.
    static constexpr uchar PayloadMask = 0x5A;

    QzelZelWexDirectModeReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelWexDirectModeReader() override;

    // Decoders of the interrupt data; false when the data is not such a message.
    static bool decodeCC110XMessage(const QByteArray& data, WEX_DIRECT_CC110X_MESSAGE& msg);
    static bool decodeMacMessage(const QByteArray& data, WEX_DIRECT_MAC_MESSAGE& msg);

signals:
    void newCC110XMessage(WEX_DIRECT_CC110X_MESSAGE msg);
    void newMacMessage(WEX_DIRECT_MAC_MESSAGE msg);

protected:
    bool handleApplicationInterrupt(const QByteArray& data) override;
};

#endif // QZELZELWEXDIRECTMODEREADER_H
