#ifndef QZELSERIALPORT_H
#define QZELSERIALPORT_H

#include "QzelSerialPortInfo.h"

#include <QList>
#include <QSerialPort>

// Serial port device with the defaults the reader library relies on: 115200 baud, 8 data bits,
// no parity, 1 stop bit, hardware flow control; data arrival is signalled through readyRead.
// Ports are opened by their full path; portName() reads a path under /dev/ back without that
// prefix (QSerialPort's rule), any other path whole.
class QzelSerialPort : public QSerialPort
{
    Q_OBJECT

public:
    explicit QzelSerialPort(QObject* parent = nullptr);
    // Closes the port if it is still open.
    ~QzelSerialPort() override;

    // A stored value only, kept for callers that configure it (default 500 ms); the device
    // itself never blocks on it.
    void setTimeout(long ms);
    long timeout() const;

    // The serial ports present, in the order the system reports them, followed by the virtual
    // ports (see QzelVirtualSerialPorts).
    static QList<QzelSerialPortInfo> getPorts();

private:
    long m_timeout = 500;
};

#endif // QZELSERIALPORT_H
