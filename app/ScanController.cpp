#include "ScanController.h"

#include "QzelHandOver.h"
#include "TidReader.h"
#include "QzelSerialPort.h"
#include "QzelZelDovReader.h"
#include "QzelZelProtocol.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <limits>
#include <utility>

#include <unistd.h>

using namespace QzelGlobal;

namespace {
constexpr int CommandAttempts = 3;
// GPIO status outputs of the readers that have them.
constexpr ulong AllOutputs = 7;
constexpr ulong OutputFailure = 1;
constexpr ulong OutputScanning = 2;
constexpr ulong OutputSuccess = 4;
constexpr int PresenceTickMs = 1000;

// The reader's percentage, the first byte of its converted RSSI.
std::optional<int> rssiPercent(const TagReadEvent& tag)
{
    if (!tag.rssi || tag.rssi->isEmpty())
        return std::nullopt;
    return int(uchar(tag.rssi->at(0)));
}
} // namespace

ScanController::ScanController(uint readThreshold, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("ScanController"))
    , readThreshold(readThreshold)
    , scanTimer(new QTimer(this))
    , tidReader(new TidReader(this))
    , presenceTimer(new QTimer(this))
{
    trace(1, QStringLiteral("Creating ..."));
    rules.reads = readThreshold;
    scanTimer->setSingleShot(true);
    connect(scanTimer, &QTimer::timeout, this, &ScanController::stop_scan);
    connect(tidReader, &TidReader::finished, this, &ScanController::tidRead);
    presenceTimer->setInterval(PresenceTickMs);
    connect(presenceTimer, &QTimer::timeout, this, &ScanController::presenceTick);
    clock.start();
}

ScanController::~ScanController()
{
    // An attempt still trying a device stops waiting and sends nothing more: the program ends now,
    // not when the device has had its time to answer.
    if (attemptThread) {
        attemptThread->requestInterruption();
        QzelHandOver::join(attemptThread);
        delete attemptThread;
        // Handed over to this thread, but never taken.
        delete attemptResult.reader;
    }
    if (!reader)
        return;
    disconnect(reader, nullptr, this, nullptr);
    if (scanState == ScanState::Starting || scanState == ScanState::Collecting
        || scanState == ScanState::Stopping || scanState == ScanState::Presence) {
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

std::optional<bool> ScanController::prepareAttempt(ushort attenuation, QString& port)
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
    port = portName;
    return std::nullopt;
}

bool ScanController::connectReader(ushort attenuation)
{
    QString port;
    if (const std::optional<bool> decided = prepareAttempt(attenuation, port))
        return *decided;
    return finishAttempt(ReaderAttempt::run(port, attenuation, thread()), port);
}

void ScanController::beginConnect(ushort attenuation)
{
    if (attemptThread)
        return;
    QString port;
    if (const std::optional<bool> decided = prepareAttempt(attenuation, port)) {
        emit connectFinished(*decided);
        return;
    }
    attemptPort = port;
    QThread* const home = thread();
    attemptThread = QThread::create([this, port, attenuation, home] {
        attemptResult = ReaderAttempt::run(port, attenuation, home);
    });
    QzelHandOver::watch(attemptThread);
    connect(attemptThread, &QThread::finished, this, &ScanController::attemptThreadFinished);
    attemptThread->start();
}

bool ScanController::isConnecting() const
{
    return attemptThread != nullptr;
}

void ScanController::attemptThreadFinished()
{
    QzelHandOver::join(attemptThread);
    delete attemptThread;
    attemptThread = nullptr;
    const ReaderAttempt::Result result = std::exchange(attemptResult, {});
    emit connectFinished(finishAttempt(result, std::exchange(attemptPort, {})));
}

bool ScanController::finishAttempt(const ReaderAttempt::Result& result, const QString& port)
{
    switch (result.outcome) {
    case ReaderAttempt::NoDevice:
        // Without access the port can never be opened: worth telling apart from a busy or
        // vanished port, which the next attempt may well open.
        if (::access(QFile::encodeName(port).constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            deniedPort = port;
            trace(1, QStringLiteral("No permission to open ") + port);
        }
        return fail(QT_TR_NOOP("Could not establish the communication to the reader."));
    case ReaderAttempt::NotCreated:
        return fail(QT_TR_NOOP("Could not communication with the reader."));
    case ReaderAttempt::NoReader:
        return fail(QT_TR_NOOP("Could not connect to reader."));
    case ReaderAttempt::WrongType:
        // The attempt has let it go: kept, it would hold the port, and every later attempt would
        // fail to open it.
        return fail(QT_TR_NOOP("Reader is of wrong type."));
    case ReaderAttempt::Lost:
        return false;
    case ReaderAttempt::AttenuationRefused:
    case ReaderAttempt::Connected:
        break;
    }

    const QzelReaderManager::Result kept = readerManager.adoptReader(result.reader);
    // Gone on its way here, like a reader lost during the attempt.
    if (kept == READER_NOT_CREATED)
        return false;
    if (kept != READER_OK)
        return fail(QT_TR_NOOP("Could not connect to reader."));
    reader = result.reader;
    openedPort = port;
    connect(reader, &QzelReaderInterface::cyclicInventory, this, &ScanController::inventorySlot,
            Qt::DirectConnection);
    connect(reader, &QzelReaderInterface::lostConnection, this, &ScanController::lostConnection,
            Qt::DirectConnection);
    if (result.outcome == ReaderAttempt::AttenuationRefused) {
        refused = attenuation;
        return false;
    }
    return true;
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
    nearest.clear();
    runningMode = rules.mode == ScanRules::Mode::Batch ? ScanRules::Mode::Batch : ScanRules::Mode::Single;
    if (runningMode == ScanRules::Mode::Batch) {
        batch = BatchCollector(rules.batchReads, rules.batchMs, timeOutMs, ScanRules::BatchQuietMs);
        batch.start(clock.elapsed());
        scanTimer->start(int(batch.deadline() - clock.elapsed()));
    } else {
        scanTimer->start(int(qMin<uint>(timeOutMs, uint(std::numeric_limits<int>::max()))));
    }

    const bool started = startInventory();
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
    if (runningMode == ScanRules::Mode::Batch)
        emit batchResult(QStringList(), lastErrorText);
    else
        emit scanResult(false, QString(), lastErrorText);
    showStatus(OutputFailure);
    return false;
}

bool ScanController::startInventory()
{
    bool started = false;
    for (int attempt = 0; attempt < CommandAttempts && reader && !started; ++attempt)
        started = reader->startCyclicInventory(0) == RES_OK;
    return started;
}

void ScanController::setRules(const ScanRules& rules)
{
    this->rules = rules;
    readThreshold = rules.reads;
}

bool ScanController::start_presence()
{
    if (!reader || scanState != ScanState::Idle)
        return false;
    setState(ScanState::Starting);
    runningMode = ScanRules::Mode::Presence;
    showStatus(OutputScanning);
    presence = PresenceFilter(readThreshold, rules.absentMs, qint64(rules.idleMinutes) * 60 * 1000);
    presence.start(clock.elapsed());
    const bool started = startInventory();
    // Lost while starting: lostReader() tells it, no reason of an earlier scan does.
    if (scanState != ScanState::Starting) {
        lastErrorText.clear();
        return false;
    }
    if (!started) {
        fail(QT_TR_NOOP("Could not start scanning."));
        setState(ScanState::Idle);
        showStatus(OutputFailure);
        return false;
    }
    presenceTimer->start();
    setState(ScanState::Presence);
    return true;
}

void ScanController::stop_presence()
{
    if (scanState != ScanState::Presence)
        return;
    presenceTimer->stop();
    // Reads still queued before the stop is confirmed go nowhere.
    setState(ScanState::Stopping);
    stopInventory();
    if (scanState != ScanState::Stopping)
        return;
    setState(ScanState::Idle);
    showStatus(0);
}

void ScanController::presenceTick()
{
    if (scanState != ScanState::Presence)
        return;
    const qint64 now = clock.elapsed();
    presence.forgetAbsent(now);
    if (!presence.isIdle(now))
        return;
    trace(1, QStringLiteral("Presence mode off: no new tag for ") + QString::number(rules.idleMinutes)
              + QStringLiteral(" minutes"));
    stop_presence();
    emit presenceEnded(tr("Presence mode switched itself off: no new tag for %1 minutes.").arg(rules.idleMinutes));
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
    if (scanState == ScanState::Presence) {
        if (presence.read(tag.tagId, clock.elapsed()))
            emit presenceTag(tag.tagId);
        return;
    }
    if (scanState != ScanState::Collecting)
        return;
    if (runningMode == ScanRules::Mode::Batch) {
        // A tag seen for the first time moves the end.
        if (batch.read(tag.tagId, clock.elapsed()))
            scanTimer->start(int(qMax<qint64>(0, batch.deadline() - clock.elapsed())));
        return;
    }
    const uint count = ++tagCounts[tag.tagId];
    nearest.read(tag.tagId, rssiPercent(tag));
    // With the nearest tag asked for, a second one ends the scan only where RSSI cannot tell.
    const bool refuseSecond = rules.twoTags == ScanRules::TwoTags::Refuse || !nearest.hasRssi();
    if ((tagCounts.size() > 1 && refuseSecond) || count >= readThreshold) {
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

    if (runningMode == ScanRules::Mode::Batch) {
        finishBatch();
        return;
    }

    bool clear = false;
    QString epc;
    if (tagCounts.size() > 1 && rules.twoTags == ScanRules::TwoTags::Nearest && nearest.hasRssi()) {
        clear = decideNearest(&epc);
    } else if (tagCounts.isEmpty()) {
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
    if (scanState != ScanState::Stopping)
        return;
    // The single tag or the nearest of several.
    const QString epc = tidReader->tagId();
    // TidReader has traced why.
    if (!ok)
        lastErrorText = reason;
    setState(ScanState::ResultPending);
    emit scanResult(ok, ok ? epc : QString(), ok ? QString() : reason, tid);
    showStatus(ok ? OutputSuccess : OutputFailure);
}

bool ScanController::decideNearest(QString* epc)
{
    const NearestTag::Decision decision = nearest.decide(rules.nearestLead);
    if (decision.winner.isEmpty()) {
        const char* text = QT_TR_NOOP("Detected %1 tags, none clearly the nearest. No clear search possible.");
        lastErrorText = tr(text).arg(decision.tags);
        error(QString::fromUtf8(text).arg(decision.tags));
        return false;
    }
    trace(1, QStringLiteral("Nearest of ") + QString::number(decision.tags) + QStringLiteral(" tags: ")
              + decision.winner);
    // Handed out as if it had been alone.
    if (tagCounts.value(decision.winner) < readThreshold)
        return fail(QT_TR_NOOP("One tag was not clearly identified."));
    *epc = decision.winner;
    return true;
}

void ScanController::finishBatch()
{
    const QStringList epcs = batch.result();
    if (epcs.isEmpty()) {
        if (batch.seenTags() == 0)
            fail(QT_TR_NOOP("Timeout while scanning for tag."));
        else
            fail(QT_TR_NOOP("No tag was read often enough."));
    }
    trace(1, QString::number(epcs.size()) + QStringLiteral(" of ") + QString::number(batch.seenTags())
              + QStringLiteral(" tags seen in the batch"));
    setState(ScanState::ResultPending);
    emit batchResult(epcs, epcs.isEmpty() ? lastErrorText : QString());
    showStatus(epcs.isEmpty() ? OutputFailure : OutputSuccess);
}

void ScanController::lostConnection()
{
    if (reader)
        disconnect(reader, nullptr, this, nullptr);
    reader = nullptr;
    // The scan cannot end with a result any more; one being handed out ends as its hand-out does.
    scanTimer->stop();
    tidReader->cancel();
    presenceTimer->stop();
    const bool running = scanState != ScanState::Idle && scanState != ScanState::ResultPending;
    // No single scan runs while presence mode starts or stops; one that was still starting is
    // told by start_presence() itself.
    const bool presenceRun = running && runningMode == ScanRules::Mode::Presence;
    const bool endsPresence = presenceRun && scanState != ScanState::Starting;
    const bool endsScan = running && !presenceRun;
    if (scanState != ScanState::ResultPending)
        setState(ScanState::Idle);
    if (endsScan)
        emit scanLost();
    if (endsPresence)
        emit presenceEnded(QString());
    emit lostReader();
}
