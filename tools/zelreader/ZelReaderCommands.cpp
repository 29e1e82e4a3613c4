#include "ZelReaderCommands.h"

#include "QzelEpcDecoder.h"
#include "QzelReaderFamily.h"
#include "QzelReaderInterface.h"
#include "QzelReaderManager.h"
#include "QzelReaderTexts.h"
#include "QzelSerialPort.h"
#include "QzelTagManipulatorInterface.h"
#include "QzelTagReadEvent.h"
#include "QzelZelProtocol.h"
#include "QzelZelReader.h"
#include "QzelUnixSignalWatcher.h"
#include "ZelReaderCli.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace {

QString managerResultText(int result)
{
    switch (result) {
    case QzelGlobal::READER_NO_DEVICE:
        return QStringLiteral("READER_NO_DEVICE");
    case QzelGlobal::READER_NOT_CREATED:
        return QStringLiteral("READER_NOT_CREATED");
    case QzelGlobal::READER_DUPLICATE:
        return QStringLiteral("READER_DUPLICATE");
    default:
        return QString::number(result);
    }
}

} // namespace

ZelReaderCommands::ZelReaderCommands(const ZelReaderRequest& request, QTextStream* out, QTextStream* err,
                                     QObject* parent)
    : QObject(parent)
    , m_request(request)
    , m_output(out, request.json)
    , m_err(err)
{
}

ZelReaderCommands::~ZelReaderCommands()
{
    // Deleting the manager deletes its readers, which stop their worker threads.
    delete m_manager;
}

bool ZelReaderCommands::isReaderPort(const QzelSerialPortInfo& info)
{
    return info.vendorID == QzelZel::UsbVendorId && info.productID == QzelZel::UsbProductId;
}

int ZelReaderCommands::run()
{
    if (m_request.command == ZelReaderRequest::CMD_PORTS)
        return listPorts();
    if (m_request.command == ZelReaderRequest::CMD_DECODE)
        return decode();
    const int connected = connectReader();
    if (connected != ZelReaderCli::EXIT_OK)
        return connected;
    return execute();
}

int ZelReaderCommands::listPorts()
{
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    for (const QzelSerialPortInfo& info : ports)
        m_output.port(info, isReaderPort(info));
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::decode()
{
    const QzelGlobal::EpcIdentity identity = QzelEpcDecoder::decode(m_request.tagId);
    if (!identity.ok) {
        *m_err << "zelreader: " << identity.reason << Qt::endl;
        return ZelReaderCli::EXIT_INVALID_EPC;
    }
    m_output.epcIdentity(identity);
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::unavailable(const QString& message)
{
    *m_err << "zelreader: " << message << Qt::endl;
    return ZelReaderCli::EXIT_UNAVAILABLE;
}

int ZelReaderCommands::check(const QString& operation, int result)
{
    if (result != QzelGlobal::RES_OK)
        *m_err << "zelreader: " << ZelReaderOutput::failureMessage(operation, result) << Qt::endl;
    return result;
}

int ZelReaderCommands::connectReader()
{
    m_manager = new QzelReaderManager();
    connect(m_manager, &QzelReaderManager::gotReader, this,
            [this](QzelReaderInterface* reader) { m_reader = reader; });

    QString device;
    int result = QzelGlobal::READER_NO_DEVICE;
    switch (m_request.connection) {
    case ZelReaderRequest::CONNECT_AUTO: {
        const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
        for (const QzelSerialPortInfo& info : ports) {
            if (isReaderPort(info)) {
                device = info.portName;
                break;
            }
        }
        if (device.isEmpty())
            return unavailable(tr("no Zelmont reader found (no serial port with USB ids 1325:c02a); "
                                  "give --port or --tcp"));
        result = m_manager->addSerialReader(device);
        break;
    }
    case ZelReaderRequest::CONNECT_PORT:
        device = m_request.portName;
        result = m_manager->addSerialReader(device);
        break;
    case ZelReaderRequest::CONNECT_TCP: {
        // The manager takes literal addresses only.
        QHostAddress address;
        if (!address.setAddress(m_request.tcpHost)) {
            const QHostInfo host = QHostInfo::fromName(m_request.tcpHost);
            for (const QHostAddress& candidate : host.addresses()) {
                if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                    address = candidate;
                    break;
                }
            }
        }
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return unavailable(tr("cannot find an IPv4 address for %1").arg(m_request.tcpHost));
        device = QStringLiteral("%1:%2").arg(address.toString()).arg(m_request.tcpPort);
        result = m_manager->addTcpReader(device);
        break;
    }
    }

    if (result != QzelGlobal::READER_OK || !m_reader) {
        const QString reason = result == QzelGlobal::READER_NO_DEVICE
                                   ? tr("cannot open %1").arg(device)
                                   : tr("no reader could be set up on %1").arg(device);
        return unavailable(QStringLiteral("%1 (%2)").arg(reason, managerResultText(result)));
    }
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::execute()
{
    switch (m_request.command) {
    case ZelReaderRequest::CMD_INFO:
        return info();
    case ZelReaderRequest::CMD_INVENTORY:
        return inventory();
    case ZelReaderRequest::CMD_WATCH:
        return watch();
    case ZelReaderRequest::CMD_ATTENUATION_GET:
    case ZelReaderRequest::CMD_ATTENUATION_SET:
        return attenuation();
    case ZelReaderRequest::CMD_READ_TAG:
    case ZelReaderRequest::CMD_WRITE_TAG:
        return tagCommand();
    case ZelReaderRequest::CMD_GPIO_GET:
    case ZelReaderRequest::CMD_GPIO_SET:
    case ZelReaderRequest::CMD_GPIO_CLEAR:
        return gpio();
    case ZelReaderRequest::CMD_PARAM_GET:
    case ZelReaderRequest::CMD_PARAM_SET:
        return param();
    case ZelReaderRequest::CMD_REBOOT:
        return check(QStringLiteral("reboot"), m_reader->reboot());
    default:
        return ZelReaderCli::EXIT_USAGE;
    }
}

int ZelReaderCommands::info()
{
    ZelReaderIdentity identity;
    identity.readerId = m_reader->readerId();
    identity.serialNumber = m_reader->serialNumber();
    identity.readerType = quint32(m_reader->readerType());
    identity.readerTypeString = m_reader->readerTypeString();
    // The simulator family names itself; the others are named by their module.
    identity.readerTypeText = QzelGlobal::readerFamily(identity.readerType).simulator
                                  ? QStringLiteral("DOV RM1 Simulator")
                                  : QzelGlobal::readerTypeName(m_reader->readerModule());
    identity.hardwareRevisionString = m_reader->hardwareRevisionString();
    identity.softwareRevisionString = m_reader->softwareRevisionString();
    identity.bootloaderRevisionString = m_reader->bootloaderRevisionString();
    identity.currentSystem = m_reader->currentSystem();
    identity.currentSystemString = m_reader->currentSystemString();
    identity.antennaCount = m_reader->antennaCount();
    identity.readerName = m_reader->readerName();
    identity.readerLocation = m_reader->readerLocation();
    identity.tagType = m_reader->tagType();
    m_output.identity(identity);
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::inventory()
{
    QList<QzelGlobal::TagReadEvent> tags;
    const int result = m_reader->doSingleInventory(tags);
    if (result != QzelGlobal::RES_OK)
        return check(QStringLiteral("inventory"), result);
    for (const QzelGlobal::TagReadEvent& tag : std::as_const(tags))
        m_output.tag(tag);
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::watch()
{
    QEventLoop loop;
    int reads = 0;
    int failure = QzelGlobal::RES_OK;

    // Ctrl+C, kill and a closed terminal end the watch through the event loop, so the inventory
    // is stopped.
    QzelUnixSignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    connect(&signalWatcher, &QzelUnixSignalWatcher::unixSignal, &loop, &QEventLoop::quit);
    // A closed pipe (zelreader watch | head) ends the watch through a failed write instead of
    // killing the process with the inventory still running.
    ::signal(SIGPIPE, SIG_IGN);

    const QMetaObject::Connection tagConnection = connect(
        m_reader, &QzelReaderInterface::cyclicInventory, &loop, [&](const QzelGlobal::TagReadEvent& tag) {
            // Reads already queued when the limit is reached are dropped.
            if (m_request.maxReads > 0 && reads >= m_request.maxReads)
                return;
            m_output.tag(tag);
            if (m_output.failed() || (m_request.maxReads > 0 && ++reads >= m_request.maxReads))
                loop.quit();
        });
    connect(m_reader, &QzelReaderInterface::lostConnection, &loop, [&] {
        failure = QzelGlobal::RES_COMMERROR;
        loop.quit();
    });

    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

    const int started = m_reader->startCyclicInventory(0);
    if (started != QzelGlobal::RES_OK) {
        // The reader may have started anyway if only its answer went missing.
        stopInventory();
        return check(QStringLiteral("watch"), started);
    }
    if (m_request.watchMs > 0)
        limit.start(m_request.watchMs);
    loop.exec();
    disconnect(tagConnection);

    const int stopped = stopInventory();
    if (failure != QzelGlobal::RES_OK)
        return check(QStringLiteral("watch"), failure);
    return check(QStringLiteral("stopping the inventory"), stopped);
}

int ZelReaderCommands::stopInventory()
{
    int result = QzelGlobal::RES_ERROR;
    for (int attempt = 0; attempt < StopAttempts; ++attempt) {
        result = m_reader->stopCyclicInventory();
        if (result == QzelGlobal::RES_OK || result == QzelGlobal::RES_COMMERROR)
            break;
    }
    return result;
}

int ZelReaderCommands::attenuation()
{
    if (m_request.command == ZelReaderRequest::CMD_ATTENUATION_SET)
        return check(QStringLiteral("attenuation"), m_reader->setAttenuation(m_request.attenuation));

    ushort maximum = 0;
    ushort current = 0;
    int result = m_reader->getMaxAttenuation(maximum);
    if (result == QzelGlobal::RES_OK)
        result = m_reader->getCurrentAttenuation(current);
    if (result != QzelGlobal::RES_OK)
        return check(QStringLiteral("attenuation"), result);
    m_output.attenuation(maximum, current);
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::tagCommand()
{
    const bool write = m_request.command == ZelReaderRequest::CMD_WRITE_TAG;
    const QString operation = write ? QStringLiteral("write-tag") : QStringLiteral("read-tag");
    QzelTagManipulatorInterface* tags = m_reader->getTagManipulator();
    if (!tags)
        return check(operation, QzelGlobal::RES_NA);

    const QString tagId = QzelGlobal::bytesToString(m_request.tagId);
    if (write) {
        return check(operation, tags->writeToTag(tagId, m_request.bank, m_request.address, m_request.password,
                                                 m_request.data));
    }
    QByteArray data;
    const int result = tags->readFromTag(tagId, m_request.bank, m_request.address, m_request.password,
                                         m_request.wordCount, data);
    if (result != QzelGlobal::RES_OK)
        return check(operation, result);
    m_output.tagMemory(tagId, m_request.bank, m_request.address, data);
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::gpio()
{
    const QString operation = QStringLiteral("gpio");
    auto* reader = qobject_cast<QzelZelReader*>(m_reader);
    if (!reader)
        return check(operation, QzelGlobal::RES_NA);
    if (m_request.command == ZelReaderRequest::CMD_GPIO_SET)
        return check(operation, reader->setGPIO(m_request.mask));
    if (m_request.command == ZelReaderRequest::CMD_GPIO_CLEAR)
        return check(operation, reader->clearGPIO(m_request.mask));
    ulong values = 0;
    const int result = reader->getGPIO(values);
    if (result != QzelGlobal::RES_OK)
        return check(operation, result);
    m_output.gpio(quint32(values));
    return ZelReaderCli::EXIT_OK;
}

int ZelReaderCommands::param()
{
    const QString operation = QStringLiteral("param");
    if (m_request.command == ZelReaderRequest::CMD_PARAM_SET)
        return check(operation, m_reader->setParam(m_request.address, m_request.data));
    QByteArray value;
    const int result = m_reader->getParam(m_request.address, value);
    if (result != QzelGlobal::RES_OK)
        return check(operation, result);
    m_output.param(m_request.address, value);
    return ZelReaderCli::EXIT_OK;
}
