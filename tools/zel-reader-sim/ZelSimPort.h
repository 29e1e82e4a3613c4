#ifndef ZELSIMPORT_H
#define ZELSIMPORT_H

#include <QObject>
#include <QPointer>
#include <QString>

class QIODevice;
class QThread;
class ZelSimPtyPort;
class ZelSimTcpServer;

// Where the simulated reader is plugged in: an attached device of the caller's, a pseudo-terminal
// announced as the reader's USB serial port, or a loopback TCP port serving one client. Tells the
// simulator when a device comes and goes and when bytes arrive.
//
// Threads: the simulator's thread; the port is the simulator's child and moves with it.
class ZelSimPort : public QObject
{
    Q_OBJECT

public:
    explicit ZelSimPort(QObject* parent = nullptr);
    ~ZelSimPort() override;

    // Serves a device that stays the caller's; home: the thread to give it back to on detach.
    // Ports of our own are closed first.
    void attach(QIODevice* device, QThread* home);
    void detach();
    // The device served now, if any.
    QIODevice* device() const;
    // Writes when a device is there and open.
    bool write(const QByteArray& bytes);

    bool servePty(const QString& label, QString* error);
    QString ptySlavePath() const;
    QString ptyLinkPath() const;
    bool serveTcp(quint16 port, QString* error);
    quint16 tcpPort() const;
    QString portDescription() const;

    // True when it was plugged in.
    bool unplug();
    bool plug(QString* error);
    bool isPlugged() const { return m_plugged; }

    // Detaches and closes the ports of our own, with their links.
    void shutDown();

Q_SIGNALS:
    void attached();
    // The device is no longer served (it may still exist).
    void detached();
    void readyRead();
    // The device went away by itself (TCP client left, pipe end closed).
    void hostDisconnected();
    void pluggedIn(const QString& portDescription);

private:
    void attachDevice(QIODevice* device, QThread* home);
    Q_SLOT void onDeviceGone();
    void dropOwnPorts();

    QPointer<QIODevice> m_device;
    QPointer<QThread> m_deviceHome;
    ZelSimPtyPort* m_pty = nullptr;
    ZelSimTcpServer* m_tcp = nullptr;
    QString m_ptyLabel;
    quint16 m_tcpPortWanted = 0;
    bool m_plugged = false;
};

#endif // ZELSIMPORT_H
