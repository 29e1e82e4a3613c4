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
// is the parent of every reader it keeps. Used from the thread it lives in only; a reader set up by
// a manager in another thread (where its initialisation may wait for a device as long as it likes)
// comes over with releaseReader() there, QzelReaderInterface::handOverTo() and adoptReader() here.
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
    // Gives the active reader up: out of the lists, no longer watched, without parent; the caller
    // owns it and may move it to another thread. Null when there is none of that id.
    QzelReaderInterface* releaseReader(const QString& id);
    // Keeps a reader initialised elsewhere as if it had been added here. It must live in this
    // manager's thread and have no parent. READER_OK; READER_DUPLICATE when an online reader has
    // its id, READER_NOT_CREATED when it went offline on its way here; in both cases it is let go.
    Result adoptReader(QzelReaderInterface* reader);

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
    // The initialised reader, a child of this manager, joins the active ones unless an online
    // reader has its id.
    Result keep(QzelReaderInterface* reader);
    void moveToLost(QzelReaderInterface* reader);
    // Frees the reader's device at once (so its port can be opened again) and deletes it later.
    static void discard(QzelReaderInterface* reader);

    QMap<QString, QzelReaderInterface*> m_activeReaders;
    QMap<QString, QzelReaderInterface*> m_lostReaders;
    bool m_cleaningUp = false;
};

#endif // QZELREADERMANAGER_H
