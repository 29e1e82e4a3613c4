#ifndef QZELSERIALPORTINFO_H
#define QZELSERIALPORTINFO_H

#include <QMetaType>
#include <QString>

class QSerialPortInfo;

// Description of one serial port with its USB identifiers. The friendly name is never empty:
// building or copying a record replaces an empty one with the port name.
class QzelSerialPortInfo
{
public:
    QzelSerialPortInfo();
    QzelSerialPortInfo(const QString& portName, const QString& physName, const QString& friendName,
                       const QString& enumName, quint16 vendorID, quint16 productID);
    // portName is the full device path (what QSerialPort::setPortName opens), physName the
    // hardware device in sysfs (empty when unknown), friendName the description, enumName the
    // bus of that device (e.g. "usb", "pnp", "platform"; empty when unknown).
    explicit QzelSerialPortInfo(const QSerialPortInfo& info);
    QzelSerialPortInfo(const QzelSerialPortInfo& other);
    QzelSerialPortInfo& operator=(const QzelSerialPortInfo& other);

    QString portName;
    QString physName;
    QString friendName;
    QString enumName;
    quint16 vendorID = 0;
    quint16 productID = 0;

private:
    void fillFriendName();
};

Q_DECLARE_METATYPE(QzelSerialPortInfo)

#endif // QZELSERIALPORTINFO_H
