/*
 * Puts a simulated reader behind an interface that can be called from one thread while the
 * simulation runs in another. The work is done by m_port, which carries the bytes, and m_reader,
 * which handles frames and owns the state and the faults; the methods here are mostly thin
 * wrappers that pass a small function to inThread(). That function runs on the thread this object
 * lives in while the caller waits, so the state is touched by one thread at a time and a change
 * has taken effect when the call returns. runInOwnThread() is optional; without it the object
 * works on its creator's thread and needs that thread's event loop.
 */
#include "ZelReaderSimulator.h"

#include "ZelSimPort.h"
#include "ZelSimReader.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QThread>

#include <algorithm>

// The port has to exist before the reader, which is built on it, and the reader before m_state and
// m_faults, which are taken from it. Both are children of this object, so moveToThread() takes
// them along.
ZelReaderSimulator::ZelReaderSimulator(QObject* parent)
    : QObject(parent)
    , m_port(new ZelSimPort(this))
    , m_reader(new ZelSimReader(m_port, this))
    , m_state(m_reader->state())
    , m_faults(m_reader->faults())
{
    // The signals are passed on unchanged, so users connect to this object and need not know the
    // port or the reader.
    connect(m_reader, &ZelSimReader::frameReceived, this, &ZelReaderSimulator::frameReceived);
    connect(m_reader, &ZelSimReader::frameSent, this, &ZelReaderSimulator::frameSent);
    connect(m_reader, &ZelSimReader::badFrameReceived, this, &ZelReaderSimulator::badFrameReceived);
    connect(m_reader, &ZelSimReader::inventoryStarted, this, &ZelReaderSimulator::inventoryStarted);
    connect(m_reader, &ZelSimReader::inventoryStopped, this, &ZelReaderSimulator::inventoryStopped);
    connect(m_port, &ZelSimPort::hostDisconnected, this, &ZelReaderSimulator::hostDisconnected);
    connect(m_port, &ZelSimPort::pluggedIn, this, &ZelReaderSimulator::pluggedIn);
}

// The port and the timers must be stopped on the thread they live on. When the destructor runs
// elsewhere and the own thread is still going, that work is sent there first; otherwise it is done
// directly.
ZelReaderSimulator::~ZelReaderSimulator()
{
    auto cleanUp = [this] {
        m_port->shutDown();
        m_reader->stopTimers();
    };
    if (m_ownThread && QThread::currentThread() != thread() && m_ownThread->isRunning()) {
        QThread* here = QThread::currentThread();
        // Only the thread an object lives on may move it away. Pulling the object over to the
        // calling thread from inside the request lets the rest of the destruction, children
        // included, happen where it was started.
        inThread([this, here, &cleanUp] {
            cleanUp();
            moveToThread(here);
        });
        // quit() ends the event loop and wait() holds on until the thread has really finished; a
        // QThread must not be deleted while it runs.
        m_ownThread->quit();
        m_ownThread->wait();
    } else {
        cleanUp();
        if (m_ownThread) {
            m_ownThread->quit();
            m_ownThread->wait();
        }
    }
    delete m_ownThread;
}

void ZelReaderSimulator::runInOwnThread()
{
    // Qt does not move an object that has a parent, so such a simulator stays on its creator's
    // thread. A second call changes nothing.
    if (m_ownThread || parent())
        return;
    m_ownThread = new QThread;
    m_ownThread->setObjectName(QStringLiteral("zel-reader-sim"));
    // To be called from the thread the object lives on. Moving before start() is fine, as posted
    // calls wait until the new event loop runs.
    moveToThread(m_ownThread);
    m_ownThread->start();
}

// Runs f on the object's thread and returns once it is done. Because the caller is held here, f
// may capture local variables by reference and fill them in, which is how the getters below bring
// back their results.
void ZelReaderSimulator::inThread(const std::function<void()>& f) const
{
    // A blocking call to the current thread would wait for itself forever, so f is called
    // directly. This also lets a request call further methods of this class.
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    // Lives on the caller's stack and only its address is queued, so it must not be left in
    // m_requests once this function returns.
    Request request;
    request.function = &f;
    {
        std::lock_guard<std::mutex> locker(m_requestLock);
        m_requests.enqueue(&request);
    }
    // The call is posted after the request is queued, so whichever call runs first takes it.
    QMetaObject::invokeMethod(const_cast<ZelReaderSimulator*>(this), "runRequests", Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> locker(m_requestLock);
    // Qt discards the call unrun when the receiver goes meanwhile; the request lives in this frame.
    if (!request.done)
        m_requests.removeOne(&request);
}

// Empties the whole queue and not just one entry. If two threads queue A and B before the first
// posted call arrives, that call runs both and the second finds nothing to do; B's caller still
// waits for its own call to be delivered.
void ZelReaderSimulator::runRequests()
{
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard<std::mutex> locker(m_requestLock);
            if (m_requests.isEmpty())
                return;
            // The lock is held only to take the entry out and is free again while the function
            // runs, so other threads can go on queueing meanwhile.
            request = m_requests.dequeue();
        }
        (*request->function)();
        // Marked under the lock that inThread() takes to read it, and only after the function has
        // returned.
        std::lock_guard<std::mutex> locker(m_requestLock);
        request->done = true;
    }
}

// --- Transports ----------------------------------------------------------------------------

void ZelReaderSimulator::attach(QIODevice* device)
{
    if (!device)
        return;
    // Stays null when the device is not moved; otherwise it tells the port which thread the device
    // came from.
    QThread* home = nullptr;
    // A device can be moved only if it has no parent and only by the thread it lives on. If either
    // does not hold, it is attached where it is. The move comes before the request, as the
    // simulator's thread could not fetch the device itself.
    if (device->thread() != thread() && !device->parent() && device->thread() == QThread::currentThread()) {
        home = device->thread();
        device->moveToThread(thread());
    }
    inThread([&] { m_port->attach(device, home); });
}

void ZelReaderSimulator::detach()
{
    inThread([this] { m_port->detach(); });
}

bool ZelReaderSimulator::isAttached() const
{
    // The default stands if the request is never run, for instance because the object goes away
    // while the call is waiting.
    bool attached = false;
    inThread([&] { attached = m_port->device() != nullptr; });
    return attached;
}

bool ZelReaderSimulator::servePty(const QString& label, QString* error)
{
    bool ok = false;
    // error is written on the simulator's thread while the caller is held, so a pointer to a local
    // variable is fine.
    inThread([&] { ok = m_port->servePty(label, error); });
    return ok;
}

QString ZelReaderSimulator::ptySlavePath() const
{
    QString path;
    inThread([&] { path = m_port->ptySlavePath(); });
    return path;
}

QString ZelReaderSimulator::ptyLinkPath() const
{
    QString path;
    inThread([&] { path = m_port->ptyLinkPath(); });
    return path;
}

bool ZelReaderSimulator::serveTcp(quint16 port, QString* error)
{
    bool ok = false;
    inThread([&] { ok = m_port->serveTcp(port, error); });
    return ok;
}

quint16 ZelReaderSimulator::tcpPort() const
{
    quint16 port = 0;
    inThread([&] { port = m_port->tcpPort(); });
    return port;
}

QString ZelReaderSimulator::portDescription() const
{
    QString text;
    inThread([&] { text = m_port->portDescription(); });
    return text;
}

void ZelReaderSimulator::unplug()
{
    // unplugged() is emitted only if the port says that something changed, so pulling the plug
    // twice need not announce it twice. The signal is sent on the simulator's thread before the
    // caller goes on.
    inThread([this] {
        if (m_port->unplug())
            emit unplugged();
    });
}

bool ZelReaderSimulator::plug(QString* error)
{
    bool ok = false;
    inThread([&] { ok = m_port->plug(error); });
    return ok;
}

bool ZelReaderSimulator::isPlugged() const
{
    bool plugged = false;
    inThread([&] { plugged = m_port->isPlugged(); });
    return plugged;
}

// --- Identity and settings -----------------------------------------------------------------

void ZelReaderSimulator::setReaderId(quint32 id) { inThread([&] { m_state.readerId = id; }); }
quint32 ZelReaderSimulator::readerId() const { return get(m_state.readerId); }
void ZelReaderSimulator::setReaderType(quint32 type) { inThread([&] { m_state.readerType = type; }); }
quint32 ZelReaderSimulator::readerType() const { return get(m_state.readerType); }
void ZelReaderSimulator::setHardwareRevision(quint32 r) { inThread([&] { m_state.hardwareRevision = r; }); }
quint32 ZelReaderSimulator::hardwareRevision() const { return get(m_state.hardwareRevision); }
void ZelReaderSimulator::setSoftwareRevision(quint32 r) { inThread([&] { m_state.softwareRevision = r; }); }
quint32 ZelReaderSimulator::softwareRevision() const { return get(m_state.softwareRevision); }
void ZelReaderSimulator::setBootloaderRevision(quint32 r) { inThread([&] { m_state.bootloaderRevision = r; }); }
quint32 ZelReaderSimulator::bootloaderRevision() const { return get(m_state.bootloaderRevision); }

void ZelReaderSimulator::setCurrentSystem(bool firmware)
{
    // Whether heartbeats are sent can depend on the system that is running, so the timer is looked
    // at again, after the new value is stored.
    inThread([&] {
        m_state.firmware = firmware;
        m_reader->updateHeartbeatTimer();
    });
}

bool ZelReaderSimulator::isFirmware() const { return get(m_state.firmware); }
void ZelReaderSimulator::setStatusRegister(quint64 v) { inThread([&] { m_state.statusRegister = v; }); }
quint64 ZelReaderSimulator::statusRegister() const { return get(m_state.statusRegister); }
void ZelReaderSimulator::setAntennaCount(quint8 c) { inThread([&] { m_state.antennaCount = c; }); }
quint8 ZelReaderSimulator::antennaCount() const { return get(m_state.antennaCount); }
void ZelReaderSimulator::setReaderName(const QString& n) { inThread([&] { m_state.readerName = n; }); }
QString ZelReaderSimulator::readerName() const { return get(m_state.readerName); }
void ZelReaderSimulator::setReaderLocation(const QString& l) { inThread([&] { m_state.readerLocation = l; }); }
QString ZelReaderSimulator::readerLocation() const { return get(m_state.readerLocation); }
void ZelReaderSimulator::setParam(quint16 a, const QByteArray& v) { inThread([&] { m_state.params.insert(a, v); }); }

// An address that was never set gives an empty array, just like one that was set to an empty
// value; hasParam() tells the two apart.
QByteArray ZelReaderSimulator::param(quint16 address) const
{
    QByteArray v;
    inThread([&] { v = m_state.params.value(address); });
    return v;
}

bool ZelReaderSimulator::hasParam(quint16 address) const
{
    bool has = false;
    inThread([&] { has = m_state.params.contains(address); });
    return has;
}

void ZelReaderSimulator::removeParam(quint16 a) { inThread([&] { m_state.params.remove(a); }); }

// The maximum and the current attenuation are stored as given and neither adjusts the other,
// unlike the sensitivity below.
void ZelReaderSimulator::setMaxAttenuation(quint16 max) { inThread([&] { m_state.maxAttenuation = max; }); }
quint16 ZelReaderSimulator::maxAttenuation() const { return get(m_state.maxAttenuation); }
void ZelReaderSimulator::setAttenuation(quint16 c) { inThread([&] { m_state.attenuation = c; }); }
quint16 ZelReaderSimulator::attenuation() const { return get(m_state.attenuation); }

// Pulls the current sensitivity into the new range: with -80 to -40, a value of -90 becomes -80.
// If max lies below min, as in -40 and -80, min serves as both limits and the result is -40,
// because qBound() needs a lower limit that is not above the upper one.
void ZelReaderSimulator::setSensitivityRange(qint16 min, qint16 max)
{
    inThread([&] {
        m_state.minSensitivity = min;
        m_state.maxSensitivity = max;
        m_state.sensitivity = qBound(min, m_state.sensitivity, std::max(min, max));
    });
}

qint16 ZelReaderSimulator::minSensitivity() const { return get(m_state.minSensitivity); }
qint16 ZelReaderSimulator::maxSensitivity() const { return get(m_state.maxSensitivity); }

// Limited to the range in force at this moment, so set a new range first; a value meant for it
// would otherwise be cut to the old one.
void ZelReaderSimulator::setSensitivity(qint16 current)
{
    inThread([&] { m_state.sensitivity = qBound(m_state.minSensitivity, current, std::max(m_state.minSensitivity, m_state.maxSensitivity)); });
}

qint16 ZelReaderSimulator::sensitivity() const { return get(m_state.sensitivity); }

void ZelReaderSimulator::setFrequencies(quint8 mode, const QList<quint32>& frequencies)
{
    // Both values change in one request, so the reader cannot answer with the new mode and the old
    // list.
    inThread([&] {
        m_state.frequencyMode = mode;
        m_state.frequencies = frequencies;
    });
}

quint8 ZelReaderSimulator::frequencyMode() const { return get(m_state.frequencyMode); }
QList<quint32> ZelReaderSimulator::frequencies() const { return get(m_state.frequencies); }
void ZelReaderSimulator::setMaxFrequencyCount(quint8 c) { inThread([&] { m_state.maxFrequencyCount = c; }); }
quint8 ZelReaderSimulator::maxFrequencyCount() const { return get(m_state.maxFrequencyCount); }

void ZelReaderSimulator::setLbtParams(quint16 listenTime, quint16 idleTime, quint16 maxAllocTime, qint16 rssiThreshold)
{
    // All four are replaced together and without a range check, which lets a test set odd values
    // too.
    inThread([&] {
        m_state.lbtListenTime = listenTime;
        m_state.lbtIdleTime = idleTime;
        m_state.lbtMaxAllocTime = maxAllocTime;
        m_state.lbtRssiThreshold = rssiThreshold;
    });
}

quint16 ZelReaderSimulator::lbtListenTime() const { return get(m_state.lbtListenTime); }
quint16 ZelReaderSimulator::lbtIdleTime() const { return get(m_state.lbtIdleTime); }
quint16 ZelReaderSimulator::lbtMaxAllocTime() const { return get(m_state.lbtMaxAllocTime); }
qint16 ZelReaderSimulator::lbtRssiThreshold() const { return get(m_state.lbtRssiThreshold); }
void ZelReaderSimulator::setAntennaPower(bool on) { inThread([&] { m_state.antennaPower = on; }); }
bool ZelReaderSimulator::antennaPower() const { return get(m_state.antennaPower); }

quint32 ZelReaderSimulator::commBaudrate() const { return get(m_state.baudrate); }
quint8 ZelReaderSimulator::commInterface() const { return get(m_state.commInterface); }
int ZelReaderSimulator::saveSettingsCount() const { return get(m_state.saveCount); }
int ZelReaderSimulator::restoreSettingsCount() const { return get(m_state.restoreCount); }
int ZelReaderSimulator::rebootCount() const { return get(m_state.rebootCount); }

void ZelReaderSimulator::setGpioCaps(quint32 mask, quint32 outputs, quint32 inputs)
{
    // Stores the three masks as given; the directions and values set earlier are left alone.
    inThread([&] {
        m_state.gpioMask = mask;
        m_state.gpioOutputs = outputs;
        m_state.gpioInputs = inputs;
    });
}

quint32 ZelReaderSimulator::gpioMask() const { return get(m_state.gpioMask); }
quint32 ZelReaderSimulator::gpioOutputs() const { return get(m_state.gpioOutputs); }
quint32 ZelReaderSimulator::gpioInputs() const { return get(m_state.gpioInputs); }
void ZelReaderSimulator::setGpioDirection(quint32 d) { inThread([&] { m_state.gpioDirection = d; }); }
quint32 ZelReaderSimulator::gpioDirection() const { return get(m_state.gpioDirection); }
void ZelReaderSimulator::setGpioValues(quint32 v) { inThread([&] { m_state.gpioValues = v; }); }
quint32 ZelReaderSimulator::gpioValues() const { return get(m_state.gpioValues); }

void ZelReaderSimulator::setAntennaSequence(const QList<QPair<quint8, quint32>>& s)
{
    inThread([&] { m_state.antennaSequence = s; });
}

QList<QPair<quint8, quint32>> ZelReaderSimulator::antennaSequence() const { return get(m_state.antennaSequence); }
void ZelReaderSimulator::setWorkingAntenna(quint8 a) { inThread([&] { m_state.workingAntenna = a; }); }
quint8 ZelReaderSimulator::workingAntenna() const { return get(m_state.workingAntenna); }

// An interval of 0 means "keep the present one": after an interval of 500, a call with 0 changes
// the type and leaves 500 in place. The timer is updated last, when it can see both values.
void ZelReaderSimulator::setHeartbeat(quint8 type, quint16 intervalMs)
{
    inThread([&] {
        m_state.heartbeatType = type;
        if (intervalMs)
            m_state.heartbeatInterval = intervalMs;
        m_reader->updateHeartbeatTimer();
    });
}

quint8 ZelReaderSimulator::heartbeatType() const { return get(m_state.heartbeatType); }
quint16 ZelReaderSimulator::heartbeatInterval() const { return get(m_state.heartbeatInterval); }

// A switch of its own beside the heartbeat type, so heartbeats can be held back and resumed
// without losing the type and interval that were set.
void ZelReaderSimulator::setHeartbeatsEnabled(bool enabled)
{
    inThread([&] {
        m_state.heartbeatsEnabled = enabled;
        m_reader->updateHeartbeatTimer();
    });
}

bool ZelReaderSimulator::heartbeatsEnabled() const { return get(m_state.heartbeatsEnabled); }

void ZelReaderSimulator::setNotificationActive(quint8 id, bool active)
{
    // Switching on an id that is already active, or off one that is not, changes nothing.
    inThread([&] {
        if (active)
            m_state.notifications.insert(id);
        else
            m_state.notifications.remove(id);
    });
}

bool ZelReaderSimulator::isNotificationActive(quint8 id) const
{
    bool active = false;
    inThread([&] { active = m_state.notifications.contains(id); });
    return active;
}

QList<quint8> ZelReaderSimulator::activeNotifications() const
{
    QList<quint8> ids;
    inThread([&] { ids = QList<quint8>(m_state.notifications.cbegin(), m_state.notifications.cend()); });
    // Sorted so that the result does not depend on how the ids are stored and can be compared with
    // a fixed list. This works on the caller's own copy, so it need not run inside the request.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// --- Tags ----------------------------------------------------------------------------------

void ZelReaderSimulator::setTags(const QList<ZelSimTag>& tags) { inThread([&] { m_state.tags = tags; }); }
QList<ZelSimTag> ZelReaderSimulator::tags() const { return get(m_state.tags); }

// A tag whose epc is already in the list takes the old one's place and keeps its position; a new
// one goes to the end. setTags() stores its list as given, without this check.
void ZelReaderSimulator::addTag(const ZelSimTag& tag)
{
    inThread([&] {
        const int i = m_state.tagIndex(tag.epc);
        if (i >= 0)
            m_state.tags[i] = tag;
        else
            m_state.tags.append(tag);
    });
}

// Tells whether the tag was there. Its entry in m_state.tagMemory stays, so memory set for it is
// still known when the tag is added again.
bool ZelReaderSimulator::removeTag(const QByteArray& epc)
{
    bool removed = false;
    inThread([&] {
        const int i = m_state.tagIndex(epc);
        if (i >= 0) {
            m_state.tags.removeAt(i);
            removed = true;
        }
    });
    return removed;
}

void ZelReaderSimulator::clearTags() { inThread([&] { m_state.tags.clear(); }); }

void ZelReaderSimulator::setInventoryInterval(int ms)
{
    // Goes through the reader instead of writing to m_state directly, as the neighbouring setters
    // do.
    inThread([&] { m_reader->setInventoryInterval(ms); });
}

int ZelReaderSimulator::inventoryInterval() const { return get(m_state.inventoryInterval); }
bool ZelReaderSimulator::isInventoryRunning() const { return get(m_state.inventoryRunning); }
void ZelReaderSimulator::setStateInterrupts(bool on) { inThread([&] { m_state.stateInterrupts = on; }); }
bool ZelReaderSimulator::stateInterrupts() const { return get(m_state.stateInterrupts); }
void ZelReaderSimulator::setMaxTagsPerFrame(int count) { inThread([&] { m_state.maxTagsPerFrame = count; }); }
int ZelReaderSimulator::maxTagsPerFrame() const { return get(m_state.maxTagsPerFrame); }

void ZelReaderSimulator::setTagMemory(const QByteArray& epc, quint8 bank, const QByteArray& data)
{
    // Replaces the whole content of the bank. The entry for the epc is created on first use, so
    // memory can be prepared before the tag is in the field.
    inThread([&] { m_state.tagMemory[epc].insert(bank, data); });
}

QByteArray ZelReaderSimulator::tagMemory(const QByteArray& epc, quint8 bank) const
{
    QByteArray data;
    inThread([&] { data = m_state.memoryOf(epc, bank); });
    return data;
}

void ZelReaderSimulator::setCustomCommandResult(quint8 id, const QByteArray& result)
{
    inThread([&] { m_state.customResults.insert(id, result); });
}

void ZelReaderSimulator::setAppCommandResult(const QByteArray& result)
{
    // The flag is needed because an empty array is a valid result and cannot by itself say that
    // none was set.
    inThread([&] {
        m_state.appCommandResult = result;
        m_state.appCommandResultSet = true;
    });
}

void ZelReaderSimulator::clearAppCommandResult()
{
    // Value and flag go together; clearing only the bytes would leave an empty result in force.
    inThread([&] {
        m_state.appCommandResult.clear();
        m_state.appCommandResultSet = false;
    });
}

void ZelReaderSimulator::setPendingResults(bool on) { inThread([&] { m_state.pendingResults = on; }); }
bool ZelReaderSimulator::pendingResults() const { return get(m_state.pendingResults); }
// A negative delay counts as none: -5 is stored as 0.
void ZelReaderSimulator::setPendingDelay(int ms) { inThread([&] { m_state.pendingDelay = qMax(0, ms); }); }
int ZelReaderSimulator::pendingDelay() const { return get(m_state.pendingDelay); }
// 0 is not accepted as an operation id and becomes 1.
void ZelReaderSimulator::setNextOperationId(quint8 id) { inThread([&] { m_state.nextOperationId = id ? id : 1; }); }
quint8 ZelReaderSimulator::nextOperationId() const { return get(m_state.nextOperationId); }

// --- Faults --------------------------------------------------------------------------------

void ZelReaderSimulator::failCommand(quint8 group, quint8 code, quint8 statusByte, int times)
{
    // Group and code are folded into one key, the same kind that setSilent() uses, so both faults
    // address a command in the same way.
    inThread([&] { m_faults.failCommand(QzelZel::Code{ group, code }.key(), statusByte, times); });
}

// For callers that have the command as one value; the other overload does the work and the change
// of thread.
void ZelReaderSimulator::failCommand(QzelZel::Code code, quint8 statusByte, int times)
{
    failCommand(code.group, code.code, statusByte, times);
}

void ZelReaderSimulator::setSilent(quint8 group, quint8 code, bool silent)
{
    inThread([&] { m_faults.setSilent(QzelZel::Code{ group, code }.key(), silent); });
}

void ZelReaderSimulator::setSilent(QzelZel::Code code, bool silent)
{
    setSilent(code.group, code.code, silent);
}

void ZelReaderSimulator::setSilentAll(bool silent) { inThread([&] { m_faults.setSilentAll(silent); }); }
void ZelReaderSimulator::setAnswerDelay(int ms) { inThread([&] { m_faults.setAnswerDelay(ms); }); }
int ZelReaderSimulator::answerDelay() const
{
    int ms = 0;
    inThread([&] { ms = m_faults.answerDelay(); });
    return ms;
}
void ZelReaderSimulator::damageNextChecksum(int count) { inThread([&] { m_faults.damageNextChecksum(count); }); }

void ZelReaderSimulator::setLineNoise(int damagePerMille, int noisePerMille, quint32 seed)
{
    inThread([&] { m_faults.setLineNoise(damagePerMille, noisePerMille, seed); });
}

int ZelReaderSimulator::damagePerMille() const
{
    int n = 0;
    inThread([&] { n = m_faults.damagePerMille(); });
    return n;
}

int ZelReaderSimulator::noisePerMille() const
{
    int n = 0;
    inThread([&] { n = m_faults.noisePerMille(); });
    return n;
}

// Heartbeats are switched on again by hand, because that switch is kept in m_state and not among
// the faults. Tags, settings and recorded frames are left alone.
void ZelReaderSimulator::clearFaults()
{
    inThread([&] {
        m_faults.clear();
        m_state.heartbeatsEnabled = true;
        m_reader->updateHeartbeatTimer();
    });
}

// Sends a message the host did not ask for. The payload is wrapped into a frame of the interrupt
// group and goes out through the reader.
void ZelReaderSimulator::sendInterrupt(quint8 code, const QByteArray& payload)
{
    inThread([&] { m_reader->send(ZelSimFrame(QzelZel::Group::Interrupt, code, payload)); });
}

// Writes straight to the port, past the reader, so the bytes leave as given with no frame built
// around them; useful for broken or partial input to the host.
void ZelReaderSimulator::sendRaw(const QByteArray& bytes)
{
    inThread([&] { m_port->write(bytes); });
}

// --- Observation ---------------------------------------------------------------------------

QList<ZelSimFrame> ZelReaderSimulator::receivedFrames() const { return get(m_reader->received()); }
// Empties the record on the simulator's thread, so the clearing cannot cut into the handling of a
// frame. Called between two steps, it leaves only the frames of the second to be looked at.
void ZelReaderSimulator::clearReceived() { inThread([&] { m_reader->received().clear(); }); }
QList<ZelSimFrame> ZelReaderSimulator::sentFrames() const { return get(m_reader->sent()); }
void ZelReaderSimulator::clearSent() { inThread([&] { m_reader->sent().clear(); }); }

// The parser keeps this count itself, so clearReceived(), which empties the list of frames, does
// not set it back; compare before and after to see what one step added.
int ZelReaderSimulator::checksumErrorCount() const
{
    int n = 0;
    inThread([&] { n = m_reader->parser().checksumErrors(); });
    return n;
}

int ZelReaderSimulator::framingErrorCount() const
{
    int n = 0;
    inThread([&] { n = m_reader->parser().framingErrors(); });
    return n;
}
