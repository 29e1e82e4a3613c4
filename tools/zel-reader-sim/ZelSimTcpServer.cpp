#include "ZelSimTcpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

ZelSimTcpServer::ZelSimTcpServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ZelSimTcpServer::onNewConnection);
}

ZelSimTcpServer::~ZelSimTcpServer()
{
    close();
}

bool ZelSimTcpServer::listen(quint16 port, QString* error)
{
    if (m_server->isListening())
        return true;
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    m_port = m_server->serverPort();
    return true;
}

void ZelSimTcpServer::close()
{
    m_server->close();
    if (m_client) {
        QTcpSocket* client = m_client;
        m_client.clear();
        client->disconnect(this);
        client->abort();
        client->deleteLater();
        emit clientDisconnected();
    }
}

bool ZelSimTcpServer::isListening() const
{
    return m_server->isListening();
}

quint16 ZelSimTcpServer::port() const
{
    return m_port;
}

QTcpSocket* ZelSimTcpServer::client() const
{
    return m_client;
}

void ZelSimTcpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_client) {
            // A reader has one host.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        connect(socket, &QTcpSocket::disconnected, this, &ZelSimTcpServer::onClientGone);
        emit clientConnected(socket);
    }
}

void ZelSimTcpServer::onClientGone()
{
    QTcpSocket* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_client)
        return;
    m_client.clear();
    socket->deleteLater();
    emit clientDisconnected();
}
