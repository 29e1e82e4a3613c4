/*
 * Fills a port record from given values or from Qt's port information, adding the hardware device
 * and bus found by walking up sysfs. Every constructor but the default one, and the assignment,
 * ends in fillFriendName().
 */
#include "QzelSerialPortInfo.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QzelSerialPortInfo::QzelSerialPortInfo() = default;

QzelSerialPortInfo::QzelSerialPortInfo(const QString& portName, const QString& physName,
                                       const QString& friendName, const QString& enumName,
                                       quint16 vendorID, quint16 productID)
    : portName(portName)
    , physName(physName)
    , friendName(friendName)
    , enumName(enumName)
    , vendorID(vendorID)
    , productID(productID)
{
    fillFriendName();
}

// An identifier that the system does not report becomes 0.
QzelSerialPortInfo::QzelSerialPortInfo(const QSerialPortInfo& info)
    : portName(info.systemLocation())
    , friendName(info.description())
    , vendorID(info.hasVendorIdentifier() ? info.vendorIdentifier() : 0)
    , productID(info.hasProductIdentifier() ? info.productIdentifier() : 0)
{
    // Qt reports neither the device nor its bus; sysfs does. The port's own layers (the
    // kernel's serial core and the USB serial driver) sit between the tty and the hardware.
    QFileInfo device(QStringLiteral("/sys/class/tty/") + info.portName() + QStringLiteral("/device"));
    // For a USB adapter the first bus may be "usb-serial", which leads to the parent, whose bus
    // "usb" ends the walk. If a layer has no bus, the values of the layer below it remain.
    while (device.exists()) {
        const QString bus = QFileInfo(device.filePath() + QStringLiteral("/subsystem"))
                                    .canonicalFilePath().section(QLatin1Char('/'), -1);
        if (bus.isEmpty())
            break;
        physName = device.canonicalFilePath();
        enumName = bus;
        if (bus != QLatin1String("serial-base") && bus != QLatin1String("usb-serial"))
            break;
        // physName has its links resolved, so "/.." leads to the real parent device.
        device.setFile(physName + QStringLiteral("/.."));
    }
    fillFriendName();
}

QzelSerialPortInfo::QzelSerialPortInfo(const QzelSerialPortInfo& other)
    : portName(other.portName)
    , physName(other.physName)
    , friendName(other.friendName)
    , enumName(other.enumName)
    , vendorID(other.vendorID)
    , productID(other.productID)
{
    // Needed although the source was filled when built: the fields are public and its name may
    // have been cleared since.
    fillFriendName();
}

QzelSerialPortInfo& QzelSerialPortInfo::operator=(const QzelSerialPortInfo& other)
{
    portName = other.portName;
    physName = other.physName;
    friendName = other.friendName;
    enumName = other.enumName;
    vendorID = other.vendorID;
    productID = other.productID;
    fillFriendName();
    return *this;
}

void QzelSerialPortInfo::fillFriendName()
{
    // If portName is empty too, the friendly name stays empty.
    if (friendName.isEmpty())
        friendName = portName;
}
