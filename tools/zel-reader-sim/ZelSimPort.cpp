#include "ZelSimPort.h"

#include "ZelSimPtyPort.h"
#include "ZelSimTcpServer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>

ZelSimPort::ZelSimPort(QObject* parent)
    : QObject(parent)
{
}

ZelSimPort::~ZelSimPort()
{
    shutDown();
}

void ZelSimPort::shutDown()
{
    // A device of the caller's stays open; ports of our own go away with their links.
    detach();
    delete m_pty;
    delete m_tcp;
    m_pty = nullptr;
    m_tcp = nullptr;
}

void ZelSimPort::attach(QIODevice* device, QThread* home)
{
    if (m_pty || m_tcp) {
        unplug();
        dropOwnPorts();
    }
    attachDevice(device, home);
    m_plugged = true;
}

void ZelSimPort::dropOwnPorts()
{
    delete m_pty;
    delete m_tcp;
    m_pty = nullptr;
    m_tcp = nullptr;
}

void ZelSimPort::attachDevice(QIODevice* device, QThread* home)
{
    detach();
    m_device = device;
    m_deviceHome = home;
    connect(device, &QIODevice::readyRead, this, &ZelSimPort::readyRead);
    connect(device, &QIODevice::aboutToClose, this, &ZelSimPort::onDeviceGone);
    // Pipe ends and sockets tell when the other side went away.
    if (device->metaObject()->indexOfSignal("disconnected()") >= 0)
        connect(device, SIGNAL(disconnected()), this, SLOT(onDeviceGone()));
    emit attached();
    if (device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ZelSimPort::readyRead, Qt::QueuedConnection);
}

void ZelSimPort::detach()
{
    if (!m_device)
        return;
    QIODevice* device = m_device;
    m_device.clear();
    device->disconnect(this);
    if (m_deviceHome) {
        device->moveToThread(m_deviceHome);
        m_deviceHome.clear();
    }
    emit detached();
}

QIODevice* ZelSimPort::device() const
{
    return m_device;
}

bool ZelSimPort::write(const QByteArray& bytes)
{
    if (!m_device || !m_device->isOpen())
        return false;
    m_device->write(bytes);
    return true;
}

void ZelSimPort::onDeviceGone()
{
    if (!m_device)
        return;
    detach();
    emit hostDisconnected();
}

bool ZelSimPort::servePty(const QString& label, QString* error)
{
    unplug();
    delete m_tcp;
    m_tcp = nullptr;
    if (!m_pty)
        m_pty = new ZelSimPtyPort(this);
    m_ptyLabel = label;
    return plug(error);
}

QString ZelSimPort::ptySlavePath() const
{
    return m_pty ? m_pty->slavePath() : QString();
}

QString ZelSimPort::ptyLinkPath() const
{
    return m_pty ? m_pty->linkPath() : QString();
}

bool ZelSimPort::serveTcp(quint16 port, QString* error)
{
    unplug();
    delete m_pty;
    m_pty = nullptr;
    if (!m_tcp) {
        m_tcp = new ZelSimTcpServer(this);
        connect(m_tcp, &ZelSimTcpServer::clientConnected, this,
                [this](QTcpSocket* socket) { attachDevice(socket, nullptr); });
        connect(m_tcp, &ZelSimTcpServer::clientDisconnected, this, [this] {
            if (m_device) {
                detach();
                emit hostDisconnected();
            }
        });
    }
    m_tcpPortWanted = port;
    return plug(error);
}

quint16 ZelSimPort::tcpPort() const
{
    return m_tcp ? m_tcp->port() : 0;
}

QString ZelSimPort::portDescription() const
{
    if (!m_plugged)
        return QStringLiteral("unplugged");
    if (m_pty && m_pty->isOpen())
        return QStringLiteral("pty %1 link %2").arg(m_pty->slavePath(), m_pty->linkPath());
    if (m_tcp && m_tcp->isListening())
        return QStringLiteral("tcp 127.0.0.1:%1").arg(m_tcp->port());
    return QStringLiteral("pipe");
}

bool ZelSimPort::unplug()
{
    const bool wasPlugged = m_plugged;
    m_plugged = false;
    QIODevice* device = m_device;
    const bool own = device && ((m_pty && device == m_pty->device()) || (m_tcp && device == m_tcp->client()));
    detach();
    if (m_pty)
        m_pty->close();
    if (m_tcp) {
        m_tcp->close();
    } else if (device && !own) {
        // A pipe end: closing it is what the host sees as the reader going away.
        device->close();
    }
    return wasPlugged;
}

bool ZelSimPort::plug(QString* error)
{
    if (m_plugged)
        return true;
    if (m_pty) {
        if (!m_pty->open(m_ptyLabel, error))
            return false;
        attachDevice(m_pty->device(), nullptr);
    } else if (m_tcp) {
        if (!m_tcp->listen(m_tcp->port() ? m_tcp->port() : m_tcpPortWanted, error))
            return false;
    } else {
        if (error)
            *error = QCoreApplication::translate("ZelReaderSimulator",
                                                "nothing to plug in: no pseudo-terminal or TCP port is served");
        return false;
    }
    m_plugged = true;
    emit pluggedIn(portDescription());
    return true;
}
