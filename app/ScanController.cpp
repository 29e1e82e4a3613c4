#include "ScanController.h"

#include "TidReader.h"
#include "QzelSerialPort.h"
#include "QzelZelDovReader.h"
#include "QzelZelProtocol.h"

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
} // namespace

ScanController::ScanController(uint readThreshold, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("ScanController"))
    , readThreshold(readThreshold)
    , scanTimer(new QTimer(this))
    , tidReader(new TidReader(this))
{
    trace(1, QStringLiteral("Creating ..."));
    scanTimer->setSingleShot(true);
    connect(scanTimer, &QTimer::timeout, this, &ScanController::stop_scan);
    connect(tidReader, &TidReader::finished, this, &ScanController::tidRead);
}

ScanController::~ScanController()
{
    if (!reader)
        return;
    disconnect(reader, nullptr, this, nullptr);
    if (scanState == ScanState::Starting || scanState == ScanState::Collecting
        || scanState == ScanState::Stopping) {
        trace(1, QStringLiteral("Stopping the inventory before the reader is released"));
        stopInventory();
    }
}

bool ScanController::isReaderPresent()
{
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    for (const QzelSerialPortInfo& port : ports) {
        trace(5, QStringLiteral("Checking port ") + port.portName);
        if (port.vendorID == QzelZel::UsbVendorId && port.productID == QzelZel::UsbProductId)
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

void ScanController::setState(ScanState state)
{
    if (state == scanState)
        return;
    scanState = state;
    emit stateChanged(state);
}

bool ScanController::connectReader(ushort attenuation)
{
    trace(0, QStringLiteral("Init"));
    this->attenuation = attenuation;
    trace(0, QStringLiteral("Searching for Zelmont devices."));
    deniedPort.clear();
    refused.reset();

    QString portName;
    const QList<QzelSerialPortInfo> ports = QzelSerialPort::getPorts();
    for (const QzelSerialPortInfo& port : ports) {
        if (port.vendorID == QzelZel::UsbVendorId && port.productID == QzelZel::UsbProductId) {
            portName = port.portName;
            break;
        }
    }
    if (portName.isEmpty())
        return fail(QT_TR_NOOP("Could not find a Zelmont UHF RFID reader."));

    // A reader opened by an earlier attempt whose attenuation failed still holds the port: it is
    // the reader, and only the attenuation is tried again.
    if (reader)
        return applyAttenuation();

    // Readers lost before have released their devices; nothing needs them any more.
    readerManager.cleanUp();

    const QzelReaderManager::Result result = readerManager.addSerialReader(portName);
    openedPort = portName;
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

    QzelReaderInterface* found = readerManager.readerInterface(ids.first());
    reader = qobject_cast<QzelZelDovReader*>(found);
    if (!reader) {
        // Kept, it would hold the port, and every later attempt would fail to open it.
        if (found) {
            found->destroy();
            delete found;
        }
        return fail(QT_TR_NOOP("Reader is of wrong type."));
    }

    connect(reader, &QzelReaderInterface::cyclicInventory, this, &ScanController::inventorySlot,
            Qt::DirectConnection);
    connect(reader, &QzelReaderInterface::lostConnection, this, &ScanController::lostConnection,
            Qt::DirectConnection);

    return applyAttenuation();
}

QString ScanController::readerPort() const
{
    // The reader's own device name is the serial port's short one ("ttyACM0", "pts/3").
    return reader ? openedPort : QString();
}

bool ScanController::applyAttenuation()
{
    if (reader->setAttenuation(attenuation) == RES_OK)
        return true;
    // Lost meanwhile, it is no refusal.
    if (reader)
        refused = attenuation;
    return false;
}

std::optional<quint16> ScanController::refusedAttenuation() const
{
    return refused;
}

bool ScanController::hasStatusOutputs() const
{
    return reader && QzelZel::ReaderType::hardwareVariant(quint32(reader->readerType()))
                         == QzelZel::ReaderType::StatusOutputHardware;
}

void ScanController::showStatus(ulong outputs)
{
    if (!hasStatusOutputs())
        return;
    reader->clearGPIO(AllOutputs);
    if (outputs)
        reader->setGPIO(outputs);
}

bool ScanController::start_scan(uint timeOutMs, bool withTid)
{
    if (!reader || scanState != ScanState::Idle)
        return false;
    readTid = withTid;
    setState(ScanState::Starting);

    showStatus(OutputScanning);

    tagCounts.clear();
    scanTimer->start(int(qMin<uint>(timeOutMs, uint(std::numeric_limits<int>::max()))));

    bool started = false;
    for (int attempt = 0; attempt < CommandAttempts && reader && !started; ++attempt)
        started = reader->startCyclicInventory(0) == RES_OK;
    // Lost while starting: lostConnection() has ended the scan.
    if (scanState != ScanState::Starting)
        return false;
    if (started) {
        setState(ScanState::Collecting);
        return true;
    }
    // Nothing is read after a refused start: waiting for the time-out would only hide the reason.
    scanTimer->stop();
    fail(QT_TR_NOOP("Could not start scanning."));
    setState(ScanState::ResultPending);
    emit scanResult(false, QString(), lastErrorText);
    showStatus(OutputFailure);
    return false;
}

bool ScanController::isScanning() const
{
    return scanState != ScanState::Idle;
}

ScanState ScanController::state() const
{
    return scanState;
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

void ScanController::resultHandedOut()
{
    if (scanState == ScanState::ResultPending)
        setState(ScanState::Idle);
}

void ScanController::inventorySlot(const QzelGlobal::TagReadEvent& tag)
{
    if (scanState != ScanState::Collecting)
        return;
    const uint count = ++tagCounts[tag.tagId];
    if (tagCounts.size() > 1 || count >= readThreshold) {
        setState(ScanState::Stopping);
        // Not from here: the reader is still emitting.
        QTimer::singleShot(0, this, [this] {
            if (scanState == ScanState::Stopping)
                stop_scan();
        });
    }
}

bool ScanController::stopInventory()
{
    for (int attempt = 0; attempt < CommandAttempts && reader; ++attempt) {
        if (reader->stopCyclicInventory() == RES_OK)
            return true;
    }
    return false;
}

void ScanController::stop_scan()
{
    // The time-out and a queued stop can both come for one scan; it has one result.
    if (!reader || (scanState != ScanState::Collecting && scanState != ScanState::Stopping))
        return;
    // What is left of the time-out is the TID's.
    const int timeLeft = qMax(0, scanTimer->remainingTime());
    scanTimer->stop();
    setState(ScanState::Stopping);
    stopInventory();
    // Lost while stopping: lostReader() has told the outcome.
    if (!reader || scanState != ScanState::Stopping)
        return;

    bool clear = false;
    QString epc;
    if (tagCounts.isEmpty()) {
        fail(QT_TR_NOOP("Timeout while scanning for tag."));
    } else if (tagCounts.size() == 1) {
        const auto only = tagCounts.constBegin();
        clear = only.value() >= readThreshold;
        if (clear)
            epc = only.key();
        else
            fail(QT_TR_NOOP("One tag was not clearly identified."));
    } else {
        fail(QT_TR_NOOP("Detected at least two tags. No clear search possible."));
    }

    if (clear && readTid) {
        tidReader->start(reader, epc, timeLeft);
        return;
    }

    setState(ScanState::ResultPending);
    emit scanResult(clear, epc, clear ? QString() : lastErrorText);
    showStatus(clear ? OutputSuccess : OutputFailure);
}

void ScanController::tidRead(bool ok, const QString& tid, const QString& reason)
{
    if (scanState != ScanState::Stopping || tagCounts.size() != 1)
        return;
    const QString epc = tagCounts.constBegin().key();
    // TidReader has traced why.
    if (!ok)
        lastErrorText = reason;
    setState(ScanState::ResultPending);
    emit scanResult(ok, ok ? epc : QString(), ok ? QString() : reason, tid);
    showStatus(ok ? OutputSuccess : OutputFailure);
}

void ScanController::lostConnection()
{
    if (reader)
        disconnect(reader, nullptr, this, nullptr);
    reader = nullptr;
    // The scan cannot end with a result any more; one being handed out ends as its hand-out does.
    scanTimer->stop();
    tidReader->cancel();
    const bool endsScan = scanState != ScanState::Idle && scanState != ScanState::ResultPending;
    if (scanState != ScanState::ResultPending)
        setState(ScanState::Idle);
    if (endsScan)
        emit scanLost();
    emit lostReader();
}
