#ifndef ZELSIMTCPSERVER_H
#define ZELSIMTCPSERVER_H

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Loopback TCP listener that serves one client at a time; a client that comes while another is
// connected is disconnected at once.
class ZelSimTcpServer : public QObject
{
    Q_OBJECT

public:
    explicit ZelSimTcpServer(QObject* parent = nullptr);
    ~ZelSimTcpServer() override;

    // Port 0 picks a free port; port() tells which.
    bool listen(quint16 port, QString* error = nullptr);
    // Drops the client and stops listening.
    void close();
    bool isListening() const;
    quint16 port() const;
    QTcpSocket* client() const;

Q_SIGNALS:
    void clientConnected(QTcpSocket* socket);
    // The client left or was dropped; the socket is deleted later.
    void clientDisconnected();

private:
    void onNewConnection();
    void onClientGone();

    QTcpServer* m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    quint16 m_port = 0;
};

#endif // ZELSIMTCPSERVER_H
