#ifndef QZELREADERMANAGER_H
#define QZELREADERMANAGER_H

#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;
class QzelReaderInterface;

// Opens reader devices, lets the factory build the reader found there, initialises it and keeps
// it: active readers by their readerId, lost readers until cleanUp() or destruction. The manager
// is the parent of every reader it creates. Main thread only.
class QzelReaderManager : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    // READER_OK, READER_NO_DEVICE, READER_NOT_CREATED or READER_DUPLICATE.
    typedef QzelGlobal::Result Result;

    enum SerialBaud {
        BAUD115200 = 0,
        BAUD57600 = 1,
        BAUD38400 = 2,
        BAUD19200 = 3,
        BAUD9600 = 4
    };
    Q_ENUM(SerialBaud)

    static constexpr quint16 DefaultTcpPort = 12345;
    static constexpr int TcpConnectTimeoutMs = 2000;

    explicit QzelReaderManager(QObject* parent = nullptr);
    ~QzelReaderManager() override;

    // Ids of the active readers, in key order.
    QStringList readerList();
    // The active reader with this id, or null.
    QzelReaderInterface* readerInterface(QString id);

public slots:
    Result addReader(QzelReaderDeviceInformation devInfo);
    Result addReader(QzelGlobal::DeviceType type, QString deviceName);
    // Takes an open device (serial port, socket, pipe end); it belongs to the reader afterwards,
    // or is closed and deleted when no reader comes of it.
    Result addReader(QIODevice* dev, QzelGlobal::DeviceType type);
    Result addSerialReader(QString port);
    Result addSerialReader(QString port, SerialBaud baudrate, bool hwFlowControl);
    // "a.b.c.d" or "a.b.c.d:port"; only literal addresses.
    Result addTcpReader(QString ip);
    // Deletes the lost readers; active readers stay.
    void cleanUp();

signals:
    void gotReader(QzelReaderInterface* reader);
    void lostReader(QzelReaderInterface* reader);
    void deviceListsChanged();
    void newReaderDeviceDetected(QzelReaderDeviceInformation devInf);

private slots:
    void lostConnectionToReader();
    void deleteRequest();
    void readerDestroyed(QObject* reader);
    void readerDestroyed();

private:
    Result openSerialReader(const QString& port, int baudrate, bool hwFlowControl);
    void moveToLost(QzelReaderInterface* reader);
    // Frees the reader's device at once (so its port can be opened again) and deletes it later.
    static void discard(QzelReaderInterface* reader);

    QMap<QString, QzelReaderInterface*> m_activeReaders;
    QMap<QString, QzelReaderInterface*> m_lostReaders;
    bool m_cleaningUp = false;
};

#endif // QZELREADERMANAGER_H
