#include "QzelReaderManager.h"

#include "QzelFunctionTrace.h"
#include "QzelReaderFactory.h"
#include "QzelReaderInterface.h"
#include "QzelSerialPort.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

using namespace QzelGlobal;

namespace {
constexpr int SerialOpenAttempts = 2;
constexpr qint32 DefaultBaudRate = 115200;
// The reader's bytes are handled as they come; the port must not wait for more.
constexpr long SerialTimeoutMs = 1;

qint32 baudRateOf(int code)
{
    switch (code) {
    case QzelReaderManager::BAUD57600:
        return 57600;
    case QzelReaderManager::BAUD38400:
        return 38400;
    case QzelReaderManager::BAUD19200:
        return 19200;
    case QzelReaderManager::BAUD9600:
        return 9600;
    default:
        return DefaultBaudRate;
    }
}
} // namespace

QzelReaderManager::QzelReaderManager(QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("QzelReaderManager"), 6, 4)
{
}

QzelReaderManager::~QzelReaderManager()
{
    m_cleaningUp = true;
    cleanUp();
    const QList<QzelReaderInterface*> readers = m_activeReaders.values();
    for (QzelReaderInterface* reader : readers) {
        // A reader going offline in its destructor must not come back into the maps.
        disconnect(reader, nullptr, this, nullptr);
        delete reader;
    }
    m_activeReaders.clear();
}

QStringList QzelReaderManager::readerList()
{
    QzelFunctionTrace ft(this, QStringLiteral("readerList"));
    return m_activeReaders.keys();
}

QzelReaderInterface* QzelReaderManager::readerInterface(QString id)
{
    QzelFunctionTrace ft(this, QStringLiteral("readerInterface"));
    return m_activeReaders.value(id, nullptr);
}

QzelReaderManager::Result QzelReaderManager::addReader(QzelReaderDeviceInformation devInfo)
{
    return addReader(devInfo.deviceType, devInfo.deviceName);
}

QzelReaderManager::Result QzelReaderManager::addReader(QzelGlobal::DeviceType type,
                                                       QString deviceName)
{
    QzelFunctionTrace ft(this, QStringLiteral("addReader"));
    switch (type) {
    case DEVICE_Serial:
        return addSerialReader(deviceName);
    case DEVICE_TCP:
        return addTcpReader(deviceName);
    default:
        return READER_NO_DEVICE;
    }
}

void QzelReaderManager::discard(QzelReaderInterface* reader)
{
    reader->destroy();
    reader->deleteLater();
}

QzelReaderManager::Result QzelReaderManager::addReader(QIODevice* dev, QzelGlobal::DeviceType type)
{
    QzelFunctionTrace ft(this, QStringLiteral("addReader"));
    if (!dev)
        return READER_NO_DEVICE;
    QzelReaderInterface* reader = QzelReaderFactory::createReader(dev, type, this);
    if (!reader)
        return READER_NOT_CREATED;
    if (reader->initDevice() != RES_OK) {
        discard(reader);
        return READER_NOT_CREATED;
    }
    return keep(reader);
}

QzelReaderManager::Result QzelReaderManager::adoptReader(QzelReaderInterface* reader)
{
    QzelFunctionTrace ft(this, QStringLiteral("adoptReader"));
    if (!reader)
        return READER_NOT_CREATED;
    reader->setParent(this);
    // Its loss was told before anyone here listened.
    if (reader->state() == STATE_OFFLINE) {
        discard(reader);
        return READER_NOT_CREATED;
    }
    return keep(reader);
}

QzelReaderInterface* QzelReaderManager::releaseReader(const QString& id)
{
    QzelFunctionTrace ft(this, QStringLiteral("releaseReader"), { id });
    QzelReaderInterface* reader = m_activeReaders.take(id);
    if (!reader)
        return nullptr;
    disconnect(reader, nullptr, this, nullptr);
    reader->setParent(nullptr);
    return reader;
}

QzelReaderManager::Result QzelReaderManager::keep(QzelReaderInterface* reader)
{
    const QString id = reader->readerId();
    const QStringList keys = m_activeReaders.keys();
    for (const QString& key : keys) {
        if (key != id)
            continue;
        QzelReaderInterface* old = m_activeReaders.value(key);
        if (old->state() != STATE_OFFLINE) {
            discard(reader);
            return READER_DUPLICATE;
        }
        m_activeReaders.remove(key);
        old->deleteLater();
    }

    connect(reader, &QzelReaderInterface::lostConnection,
            this, &QzelReaderManager::lostConnectionToReader);
    connect(reader, &QzelReaderInterface::requestForDelete,
            this, &QzelReaderManager::deleteRequest);
    connect(reader, &QObject::destroyed,
            this, qOverload<QObject*>(&QzelReaderManager::readerDestroyed));

    m_activeReaders.insert(id, reader);
    emit gotReader(reader);
    return READER_OK;
}

QzelReaderManager::Result QzelReaderManager::addSerialReader(QString port)
{
    QzelFunctionTrace ft(this, QStringLiteral("addSerialReader"), { port });
    return openSerialReader(port, BAUD115200, false);
}

QzelReaderManager::Result QzelReaderManager::addSerialReader(QString port, SerialBaud baudrate,
                                                             bool hwFlowControl)
{
    QzelFunctionTrace ft(this, QStringLiteral("addSerialReader"), { port });
    return openSerialReader(port, baudrate, hwFlowControl);
}

QzelReaderManager::Result QzelReaderManager::openSerialReader(const QString& port, int baudrate,
                                                              bool hwFlowControl)
{
    Result result = READER_NOT_CREATED;
    for (int attempt = 0; attempt < SerialOpenAttempts; ++attempt) {
        auto* serial = new QzelSerialPort();
        serial->setPortName(port);
        serial->setFlowControl(hwFlowControl ? QSerialPort::HardwareControl
                                             : QSerialPort::NoFlowControl);
        serial->setParity(QSerialPort::NoParity);
        serial->setDataBits(QSerialPort::Data8);
        serial->setStopBits(QSerialPort::OneStop);
        serial->setBaudRate(baudRateOf(baudrate));
        serial->setTimeout(SerialTimeoutMs);
        if (!serial->open(QIODevice::ReadWrite)) {
            trace(1, QStringLiteral("Could not open ") + port + QStringLiteral("."));
            serial->deleteLater();
            return READER_NO_DEVICE;
        }
        trace(1, port + QStringLiteral(" opened."));
        result = addReader(serial, DEVICE_Serial);
        // A caller asked to stop (the program ends during the attempt) does not open it again.
        if (result == READER_OK || QThread::currentThread()->isInterruptionRequested())
            return result;
    }
    return result;
}

QzelReaderManager::Result QzelReaderManager::addTcpReader(QString ip)
{
    QzelFunctionTrace ft(this, QStringLiteral("addTcpReader"), { ip });
    QString host = ip;
    quint16 port = DefaultTcpPort;
    const int colon = ip.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = ip.left(colon);
        bool ok = false;
        port = ip.mid(colon + 1).toUShort(&ok, 10);
        if (!ok)
            return READER_NO_DEVICE;
    }
    QHostAddress address;
    if (!address.setAddress(host))
        return READER_NO_DEVICE;

    auto* socket = new QTcpSocket();
    socket->connectToHost(address, port, QIODevice::ReadWrite);
    if (!socket->waitForConnected(TcpConnectTimeoutMs)) {
        trace(1, QStringLiteral("Could not open ") + host + QStringLiteral("."));
        delete socket;
        return READER_NO_DEVICE;
    }
    trace(1, host + QStringLiteral(" opened."));
    return addReader(socket, DEVICE_TCP);
}

void QzelReaderManager::moveToLost(QzelReaderInterface* reader)
{
    const QString id = m_activeReaders.key(reader);
    if (id.isNull() || m_activeReaders.value(id) != reader)
        return;
    m_activeReaders.remove(id);
    // An older lost reader under the same id would otherwise never be deleted before shutdown.
    QzelReaderInterface* previous = m_lostReaders.value(id, nullptr);
    if (previous && previous != reader)
        previous->deleteLater();
    m_lostReaders.insert(id, reader);
    // Announced once the lists are right: a receiver may add the reader again at once.
    emit lostReader(reader);
}

void QzelReaderManager::lostConnectionToReader()
{
    QzelFunctionTrace ft(this, QStringLiteral("lostConnectionToReader"));
    trace(1, QStringLiteral("Lost connection to reader"));
    moveToLost(qobject_cast<QzelReaderInterface*>(sender()));
}

void QzelReaderManager::deleteRequest()
{
    QzelFunctionTrace ft(this, QStringLiteral("deleteRequest"));
    trace(1, QStringLiteral("Reader requests to be deleted"));
    moveToLost(qobject_cast<QzelReaderInterface*>(sender()));
}

void QzelReaderManager::readerDestroyed(QObject* reader)
{
    QzelFunctionTrace ft(this, QStringLiteral("readerDestroyed"));
    if (m_cleaningUp)
        return;
    // The object is half destroyed: compare addresses only.
    const auto removeFrom = [reader](QMap<QString, QzelReaderInterface*>& map) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (static_cast<QObject*>(it.value()) == reader) {
                map.erase(it);
                return true;
            }
        }
        return false;
    };
    if (!removeFrom(m_activeReaders))
        removeFrom(m_lostReaders);
}

void QzelReaderManager::readerDestroyed()
{
    QzelFunctionTrace ft(this, QStringLiteral("readerDestroyed"));
}

void QzelReaderManager::cleanUp()
{
    QzelFunctionTrace ft(this, QStringLiteral("cleanUp"));
    trace(2, QStringLiteral("Cleaning up..."));
    for (QzelReaderInterface* reader : std::as_const(m_lostReaders))
        reader->deleteLater();
    m_lostReaders.clear();
}
