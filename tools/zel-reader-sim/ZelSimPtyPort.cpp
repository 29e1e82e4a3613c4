#include "ZelSimPtyPort.h"

#include "QzelZelProtocol.h"

#include "QzelPseudoTerminal.h"
#include "QzelVirtualSerialPorts.h"

ZelSimPtyPort::ZelSimPtyPort(QObject* parent)
    : QObject(parent)
{
}

ZelSimPtyPort::~ZelSimPtyPort()
{
    close();
}

bool ZelSimPtyPort::open(const QString& label, QString* error)
{
    close();
    m_pty = new QzelPseudoTerminal(this);
    if (!m_pty->open(QIODevice::ReadWrite)) {
        if (error)
            *error = m_pty->errorString();
        delete m_pty;
        m_pty = nullptr;
        return false;
    }
    m_slavePath = m_pty->slavePath();
    QString why;
    m_linkPath = QzelVirtualSerialPorts::registerPort(
        QzelZel::UsbVendorId, QzelZel::UsbProductId, label, m_slavePath, &why);
    if (m_linkPath.isEmpty()) {
        if (error)
            *error = why;
        close();
        return false;
    }
    return true;
}

void ZelSimPtyPort::close()
{
    if (!m_linkPath.isEmpty())
        QzelVirtualSerialPorts::unregisterPort(m_linkPath);
    m_linkPath.clear();
    m_slavePath.clear();
    if (m_pty) {
        // Closing the master hangs up whoever has the slave open.
        m_pty->close();
        delete m_pty;
        m_pty = nullptr;
    }
}

bool ZelSimPtyPort::isOpen() const
{
    return m_pty && m_pty->isOpen();
}

QIODevice* ZelSimPtyPort::device() const
{
    return m_pty;
}

QString ZelSimPtyPort::slavePath() const
{
    return m_slavePath;
}

QString ZelSimPtyPort::linkPath() const
{
    return m_linkPath;
}
