#ifndef ZELSIMPTYPORT_H
#define ZELSIMPTYPORT_H

#include <QObject>
#include <QString>

class QIODevice;
class QzelPseudoTerminal;

// A pseudo-terminal whose slave is announced as a virtual USB serial port of the reader
// (QzelZel::UsbVendorId, QzelZel::UsbProductId). Closing removes the announcement and hangs the slave up.
class ZelSimPtyPort : public QObject
{
    Q_OBJECT

public:
    explicit ZelSimPtyPort(QObject* parent = nullptr);
    ~ZelSimPtyPort() override;

    bool open(const QString& label, QString* error = nullptr);
    void close();
    bool isOpen() const;
    // The master side, open while the port is; owned by this object.
    QIODevice* device() const;
    QString slavePath() const;
    QString linkPath() const;

private:
    QzelPseudoTerminal* m_pty = nullptr;
    QString m_slavePath;
    QString m_linkPath;
};

#endif // ZELSIMPTYPORT_H
