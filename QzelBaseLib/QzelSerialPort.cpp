/*
 * Gives a new port its fixed line settings and builds the port list by converting each system
 * entry, then appending the virtual ones.
 */
#include "QzelSerialPort.h"

#include "QzelVirtualSerialPorts.h"

#include <QSerialPortInfo>

QzelSerialPort::QzelSerialPort(QObject* parent)
    : QSerialPort(parent)
{
    // The port is not open yet; QSerialPort stores these values and applies them when it opens.
    setBaudRate(Baud115200);
    setDataBits(Data8);
    setParity(NoParity);
    setStopBits(OneStop);
    setFlowControl(HardwareControl);
}

QzelSerialPort::~QzelSerialPort()
{
    if (isOpen())
        close();
}

void QzelSerialPort::setTimeout(long ms)
{
    m_timeout = ms;
}

long QzelSerialPort::timeout() const
{
    return m_timeout;
}

QList<QzelSerialPortInfo> QzelSerialPort::getPorts()
{
    QList<QzelSerialPortInfo> result;
    const QList<QSerialPortInfo> present = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : present)
        result.append(QzelSerialPortInfo(info));
    result.append(QzelVirtualSerialPorts::ports());
    return result;
}
