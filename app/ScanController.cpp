#include "ScanController.h"

#include "QzelSerialPort.h"
#include "QzelZelDovReader.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <limits>

#include <unistd.h>

using namespace QzelGlobal;

namespace {
constexpr int CommandAttempts = 3;
// GPIO status outputs of the readers that have them.
constexpr ulong AllOutputs = 7;
constexpr ulong OutputFailure = 1;
constexpr ulong OutputScanning = 2;
constexpr ulong OutputSuccess = 4;
constexpr ulong HardwareVariantMask = 0xFF00;
constexpr ulong StatusOutputVariant = 0x0600;
} // namespace

ScanController::ScanController(uint readThreshold, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("ScanController"))
    , readerManager(this)
    , readThreshold(readThreshold)
    , scanTimer(new QTimer(this))
{
    trace(1, QStringLiteral("Creating ..."));
    scanTimer->setSingleShot(true);
    connect(scanTimer, &QTimer::timeout, this, &ScanController::stop_scan);
}

ScanController::~ScanController()
{
    // The manager deletes the reader after this body; its last signals must not reach us.
    if (reader)
        disconnect(reader, nullptr, this, nullptr);
}

bool ScanController::isReaderPresent()
{
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    for (const QzelSerialPortInfo& port : ports) {
        trace(5, QStringLiteral("Checking port ") + port.portName);
        if (port.vendorID == ReaderVendorId && port.productID == ReaderProductId)
            return true;
    }
    return false;
}

// The user reads the text in their language, the trace keeps it in English.
bool ScanController::fail(const char* sourceText)
{
    lastErrorText = tr(sourceText);
    error(QString::fromUtf8(sourceText));
    return false;
}

bool ScanController::connectReader(ushort attenuation)
{
    trace(0, QStringLiteral("Init"));
    this->attenuation = attenuation;
    trace(0, QStringLiteral("Searching for Zelmont devices."));
    deniedPort.clear();

    QString portName;
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    for (const QzelSerialPortInfo& port : ports) {
        if (port.vendorID == ReaderVendorId && port.productID == ReaderProductId) {
            portName = port.portName;
            break;
        }
    }
    if (portName.isEmpty())
        return fail(QT_TR_NOOP("Could not find a Zelmont UHF RFID reader."));

    // A reader opened by an earlier attempt whose attenuation failed still holds the port: it is
    // the reader, and only the attenuation is tried again.
    if (reader)
        return reader->setAttenuation(attenuation) == RES_OK;

    // Readers lost before have released their devices; nothing needs them any more.
    readerManager.cleanUp();

    const QzelReaderManager::Result result = readerManager.addSerialReader(portName);
    if (result == READER_NO_DEVICE) {
        // Without access the port can never be opened: worth telling apart from a busy or
        // vanished port, which the next attempt may well open.
        if (::access(QFile::encodeName(portName).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            deniedPort = portName;
            trace(1, QStringLiteral("No permission to open ") + portName);
        }
        return fail(QT_TR_NOOP("Could not establish the communication to the reader."));
    }
    if (result == READER_NOT_CREATED)
        return fail(QT_TR_NOOP("Could not communication with the reader."));

    const QStringList ids = readerManager.readerList();
    if (ids.isEmpty())
        return fail(QT_TR_NOOP("Could not connect to reader."));

    reader = qobject_cast<QzelZelDovReader*>(readerManager.readerInterface(ids.first()));
    if (!reader)
        return fail(QT_TR_NOOP("Reader is of wrong type."));

    connect(reader, &QzelReaderInterface::cyclicInventory, this, &ScanController::inventorySlot,
            Qt::DirectConnection);
    connect(reader, &QzelReaderInterface::lostConnection, this, &ScanController::lostConnection,
            Qt::DirectConnection);

    return reader->setAttenuation(attenuation) == RES_OK;
}

bool ScanController::hasStatusOutputs() const
{
    return reader && (reader->readerType() & HardwareVariantMask) == StatusOutputVariant;
}

void ScanController::showStatus(ulong outputs)
{
    if (!hasStatusOutputs())
        return;
    reader->clearGPIO(AllOutputs);
    if (outputs)
        reader->setGPIO(outputs);
}

bool ScanController::start_scan(uint timeOutMs)
{
    if (!reader)
        return false;

    showStatus(OutputScanning);

    tagCounts.clear();
    ++scanNumber;
    resultPending = true;
    scanTimer->start(int(qMin<uint>(timeOutMs, uint(std::numeric_limits<int>::max()))));

    for (int attempt = 0; attempt < CommandAttempts && reader; ++attempt) {
        if (reader->startCyclicInventory(0) == RES_OK) {
            scanning = true;
            return true;
        }
    }
    // The time-out still runs and ends this scan with its one result.
    fail(QT_TR_NOOP("Could not start scanning."));
    return false;
}

bool ScanController::isScanning() const
{
    return scanning;
}

QString ScanController::accessDeniedPort() const
{
    return deniedPort;
}

QString ScanController::lastError() const
{
    return lastErrorText;
}

void ScanController::resetIndicators()
{
    showStatus(0);
}

void ScanController::queueStop()
{
    scanning = false;
    const quint64 scan = scanNumber;
    QTimer::singleShot(0, this, [this, scan] {
        if (scan == scanNumber)
            stop_scan();
    });
}

void ScanController::inventorySlot(const QzelGlobal::TagReadEvent& tag)
{
    if (!scanning)
        return;
    const uint count = ++tagCounts[tag.tagId];
    if (tagCounts.size() > 1 || count >= readThreshold)
        queueStop();
}

void ScanController::failReport(const char* sourceText)
{
    fail(sourceText);
    emit scanResult(false, QString());
}

void ScanController::stop_scan()
{
    if (!reader)
        return;
    scanTimer->stop();
    // The time-out and a queued stop can both come for one scan; it has one result.
    if (!resultPending)
        return;
    resultPending = false;

    for (int attempt = 0; attempt < CommandAttempts && reader; ++attempt) {
        if (reader->stopCyclicInventory() == RES_OK)
            break;
    }
    scanning = false;
    // Lost while stopping: lostReader() has told the outcome.
    if (!reader)
        return;

    bool clear = false;
    if (tagCounts.isEmpty()) {
        failReport(QT_TR_NOOP("Timeout while scanning for tag."));
    } else if (tagCounts.size() == 1) {
        const auto only = tagCounts.constBegin();
        clear = only.value() >= readThreshold;
        if (clear)
            emit scanResult(true, only.key());
        else
            failReport(QT_TR_NOOP("One tag was not clearly identified."));
    } else {
        failReport(QT_TR_NOOP("Detected at least two tags. No clear search possible."));
    }

    showStatus(clear ? OutputSuccess : OutputFailure);
}

void ScanController::lostConnection()
{
    if (reader)
        disconnect(reader, nullptr, this, nullptr);
    reader = nullptr;
    // The scan cannot end with a result any more: end it here, so that the next hot-key scans again.
    scanTimer->stop();
    scanning = false;
    resultPending = false;
    emit lostReader();
}
