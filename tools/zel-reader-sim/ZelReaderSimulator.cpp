#include "ZelReaderSimulator.h"

#include "ZelSimFrameParser.h"
#include "ZelSimPtyPort.h"
#include "ZelSimTcpServer.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

void put16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8)).append(char(v));
}

void put24(QByteArray& out, quint32 v)
{
    out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void put32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v >> 32));
    put32(out, quint32(v));
}

quint32 take(const QByteArray& in, int at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | quint8(in.at(at + i));
    return v;
}

QByteArray status(quint8 s)
{
    return QByteArray(1, char(s));
}

// A tag command's leading ID (length byte, then the ID); false when the payload is too short.
bool takeTagId(const QByteArray& payload, QByteArray& id, int& rest)
{
    if (payload.isEmpty())
        return false;
    const int length = quint8(payload.at(0));
    if (payload.size() < 1 + length)
        return false;
    id = payload.mid(1, length);
    rest = 1 + length;
    return true;
}

constexpr quint8 GroupIdentity = 0x01;
constexpr quint8 GroupRf = 0x02;
constexpr quint8 GroupConfig = 0x03;
constexpr quint8 GroupGpio = 0x05;
constexpr quint8 GroupAntenna = 0x06;
constexpr quint8 GroupNotification = 0x10;
constexpr quint8 GroupTag = 0x50;
constexpr quint8 GroupApplication = 0x70;
constexpr quint8 GroupInterrupt = 0x90;
constexpr quint8 GroupStatusBit = 0xF0;

constexpr quint8 InterruptHeartbeat = 0x01;
constexpr quint8 InterruptInventory = 0x02;
constexpr quint8 InterruptState = 0x03;
constexpr quint8 InterruptNotification = 0x06;
constexpr quint8 InterruptOperationResult = 0x08;

constexpr quint8 NotificationAntennaPower = 0;
constexpr quint8 NotificationInventoryEnd = 2;

constexpr quint16 DefaultHeartbeatInterval = 1000;

} // namespace

ZelReaderSimulator::ZelReaderSimulator(QObject* parent)
    : QObject(parent)
    , m_parser(new ZelSimFrameParser)
    , m_heartbeatTimer(new QTimer(this))
    , m_inventoryTimer(new QTimer(this))
    , m_inventoryEndTimer(new QTimer(this))
    , m_delayTimer(new QTimer(this))
{
    m_params.insert(0, QByteArray(1, '\x01'));
    m_params.insert(2, QByteArray(1, '\x01'));
    m_params.insert(5, QByteArray(1, '\x00'));
    m_params.insert(18, QByteArray(1, '\x00'));
    m_frequencies = { 865700, 866300, 866900, 867500 };
    m_antennaSequence = { qMakePair(quint8(1), quint32(1000)) };
    m_customResults.clear();

    connect(m_heartbeatTimer, &QTimer::timeout, this, [this] {
        send(ZelSimFrame(GroupInterrupt, InterruptHeartbeat, QByteArray(1, '\x00')));
    });
    connect(m_inventoryTimer, &QTimer::timeout, this, &ZelReaderSimulator::inventoryRound);
    m_inventoryEndTimer->setSingleShot(true);
    connect(m_inventoryEndTimer, &QTimer::timeout, this, &ZelReaderSimulator::stopInventory);
    m_delayTimer->setSingleShot(true);
    connect(m_delayTimer, &QTimer::timeout, this, &ZelReaderSimulator::flushDueReplies);
    m_clock.start();
}

ZelReaderSimulator::~ZelReaderSimulator()
{
    auto cleanUp = [this] {
        // A device of the caller's stays open; ports of our own go away with their links.
        detachInThread();
        delete m_pty;
        delete m_tcp;
        m_pty = nullptr;
        m_tcp = nullptr;
        m_heartbeatTimer->stop();
        m_inventoryTimer->stop();
        m_inventoryEndTimer->stop();
        m_delayTimer->stop();
    };
    if (m_ownThread && QThread::currentThread() != thread() && m_ownThread->isRunning()) {
        QThread* here = QThread::currentThread();
        inThread([this, here, &cleanUp] {
            cleanUp();
            moveToThread(here);
        });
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
    delete m_parser;
}

void ZelReaderSimulator::runInOwnThread()
{
    if (m_ownThread || parent())
        return;
    m_ownThread = new QThread;
    m_ownThread->setObjectName(QStringLiteral("zel-reader-sim"));
    moveToThread(m_ownThread);
    m_ownThread->start();
}

void ZelReaderSimulator::inThread(const std::function<void()>& f) const
{
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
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

void ZelReaderSimulator::runRequests()
{
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard<std::mutex> locker(m_requestLock);
            if (m_requests.isEmpty())
                return;
            request = m_requests.dequeue();
        }
        (*request->function)();
        std::lock_guard<std::mutex> locker(m_requestLock);
        request->done = true;
    }
}

// --- Transports ----------------------------------------------------------------------------

void ZelReaderSimulator::attach(QIODevice* device)
{
    if (!device)
        return;
    QThread* home = nullptr;
    if (device->thread() != thread() && !device->parent() && device->thread() == QThread::currentThread()) {
        home = device->thread();
        device->moveToThread(thread());
    }
    inThread([&] {
        if (m_pty || m_tcp) {
            unplugInThread();
            delete m_pty;
            delete m_tcp;
            m_pty = nullptr;
            m_tcp = nullptr;
        }
        attachInThread(device, home);
        m_plugged = true;
    });
}

void ZelReaderSimulator::detach()
{
    inThread([this] { detachInThread(); });
}

bool ZelReaderSimulator::isAttached() const
{
    bool attached = false;
    inThread([&] { attached = !m_device.isNull(); });
    return attached;
}

void ZelReaderSimulator::attachInThread(QIODevice* device, QThread* home)
{
    detachInThread();
    m_device = device;
    m_deviceHome = home;
    m_parser->reset();
    connect(device, &QIODevice::readyRead, this, &ZelReaderSimulator::onReadyRead);
    connect(device, &QIODevice::aboutToClose, this, &ZelReaderSimulator::onDeviceGone);
    // Pipe ends and sockets tell when the other side went away.
    if (device->metaObject()->indexOfSignal("disconnected()") >= 0)
        connect(device, SIGNAL(disconnected()), this, SLOT(onDeviceGone()));
    updateHeartbeatTimer();
    if (device->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ZelReaderSimulator::onReadyRead, Qt::QueuedConnection);
}

void ZelReaderSimulator::detachInThread()
{
    if (!m_device)
        return;
    QIODevice* device = m_device;
    m_device.clear();
    device->disconnect(this);
    if (m_deviceHome) {
        device->moveToThread(m_deviceHome);
        m_deviceHome.clear();
    }
    m_parser->reset();
    m_delayed.clear();
    m_delayTimer->stop();
    if (m_inventoryRunning) {
        m_inventoryRunning = false;
        m_inventoryTimer->stop();
        m_inventoryEndTimer->stop();
        emit inventoryStopped();
    }
    updateHeartbeatTimer();
}

void ZelReaderSimulator::onDeviceGone()
{
    if (!m_device)
        return;
    detachInThread();
    emit hostDisconnected();
}

bool ZelReaderSimulator::servePty(const QString& label, QString* error)
{
    bool ok = false;
    inThread([&] {
        unplugInThread();
        delete m_tcp;
        m_tcp = nullptr;
        if (!m_pty)
            m_pty = new ZelSimPtyPort(this);
        m_ptyLabel = label;
        ok = plugInThread(error);
    });
    return ok;
}

QString ZelReaderSimulator::ptySlavePath() const
{
    QString path;
    inThread([&] { path = m_pty ? m_pty->slavePath() : QString(); });
    return path;
}

QString ZelReaderSimulator::ptyLinkPath() const
{
    QString path;
    inThread([&] { path = m_pty ? m_pty->linkPath() : QString(); });
    return path;
}

bool ZelReaderSimulator::serveTcp(quint16 port, QString* error)
{
    bool ok = false;
    inThread([&] {
        unplugInThread();
        delete m_pty;
        m_pty = nullptr;
        if (!m_tcp) {
            m_tcp = new ZelSimTcpServer(this);
            connect(m_tcp, &ZelSimTcpServer::clientConnected, this,
                [this](QTcpSocket* socket) { attachInThread(socket, nullptr); });
            connect(m_tcp, &ZelSimTcpServer::clientDisconnected, this, [this] {
                if (m_device) {
                    detachInThread();
                    emit hostDisconnected();
                }
            });
        }
        m_tcpPortWanted = port;
        ok = plugInThread(error);
    });
    return ok;
}

quint16 ZelReaderSimulator::tcpPort() const
{
    quint16 port = 0;
    inThread([&] { port = m_tcp ? m_tcp->port() : 0; });
    return port;
}

QString ZelReaderSimulator::portDescription() const
{
    QString text;
    inThread([&] {
        if (!m_plugged)
            text = QStringLiteral("unplugged");
        else if (m_pty && m_pty->isOpen())
            text = QStringLiteral("pty %1 link %2").arg(m_pty->slavePath(), m_pty->linkPath());
        else if (m_tcp && m_tcp->isListening())
            text = QStringLiteral("tcp 127.0.0.1:%1").arg(m_tcp->port());
        else
            text = QStringLiteral("pipe");
    });
    return text;
}

void ZelReaderSimulator::unplug()
{
    inThread([this] {
        if (unplugInThread())
            emit unplugged();
    });
}

bool ZelReaderSimulator::plug(QString* error)
{
    bool ok = false;
    inThread([&] { ok = plugInThread(error); });
    return ok;
}

bool ZelReaderSimulator::isPlugged() const
{
    return get(m_plugged);
}

bool ZelReaderSimulator::unplugInThread()
{
    const bool wasPlugged = m_plugged;
    m_plugged = false;
    QIODevice* device = m_device;
    const bool own = device && ((m_pty && device == m_pty->device()) || (m_tcp && device == m_tcp->client()));
    detachInThread();
    if (m_pty)
        m_pty->close();
    if (m_tcp) {
        m_tcp->close();
    } else if (device && !own) {
        // A pipe end: closing it is what the host sees as the reader going away.
        device->close();
    }
    return wasPlugged;
}

bool ZelReaderSimulator::plugInThread(QString* error)
{
    if (m_plugged)
        return true;
    if (m_pty) {
        if (!m_pty->open(m_ptyLabel, error))
            return false;
        attachInThread(m_pty->device(), nullptr);
    } else if (m_tcp) {
        if (!m_tcp->listen(m_tcp->port() ? m_tcp->port() : m_tcpPortWanted, error))
            return false;
    } else {
        if (error)
            *error = tr("nothing to plug in: no pseudo-terminal or TCP port is served");
        return false;
    }
    m_plugged = true;
    emit pluggedIn(portDescription());
    return true;
}

// --- Receiving -----------------------------------------------------------------------------

void ZelReaderSimulator::onReadyRead()
{
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    const int badBefore = m_parser->checksumErrors() + m_parser->framingErrors();
    const QList<ZelSimFrame> frames = m_parser->feed(bytes);
    const int bad = m_parser->checksumErrors() + m_parser->framingErrors() - badBefore;
    for (int i = 0; i < bad; ++i)
        emit badFrameReceived();
    for (const ZelSimFrame& frame : frames) {
        // The host may have unplugged us while we handled an earlier frame.
        if (!m_device)
            break;
        handleFrame(frame);
    }
}

void ZelReaderSimulator::handleFrame(const ZelSimFrame& frame)
{
    m_received.append(frame);
    emit frameReceived(frame.group, frame.code, frame.payload);

    const quint16 key = frame.key();
    if (m_silentAll || m_silent.contains(key))
        return;
    Reply reply;
    auto failure = m_failures.find(key);
    if (failure != m_failures.end()) {
        reply.frames.append(ZelSimFrame(frame.group, frame.code, status(failure->status)));
        if (--failure->times <= 0)
            m_failures.erase(failure);
    } else if (!execute(frame, reply)) {
        return;
    }
    queueReply(reply);
}

bool ZelReaderSimulator::execute(const ZelSimFrame& frame, Reply& reply)
{
    const QByteArray& p = frame.payload;
    bool known = true;
    QByteArray answer;
    switch (frame.group) {
    case GroupIdentity:
        answer = identityAnswer(frame.code, known);
        break;
    case GroupRf:
        answer = rfAnswer(frame.code, p, known);
        break;
    case GroupConfig:
        if (frame.code >= 0x04 && frame.code <= 0x07) {
            // The older codes of the four RF setters.
            answer = rfAnswer(quint8(0x81 + frame.code - 0x04), p, known);
            break;
        }
        if (frame.code == 0x01 || frame.code == 0xFE) {
            if (frame.code == 0x01) {
                ++m_rebootCount;
                stopInventory();
            } else {
                m_firmware = !m_firmware;
                updateHeartbeatTimer();
            }
            return false;
        }
        answer = configAnswer(frame.code, p, reply, known);
        break;
    case GroupGpio:
        answer = gpioAnswer(frame.code, p, known);
        break;
    case GroupAntenna:
        answer = antennaAnswer(frame.code, p, known);
        break;
    case GroupNotification:
        if ((frame.code == 0x01 || frame.code == 0x02) && p.size() == 1) {
            if (frame.code == 0x01)
                m_notifications.insert(quint8(p.at(0)));
            else
                m_notifications.remove(quint8(p.at(0)));
            answer = status(StatusOk);
        } else {
            known = frame.code == 0x01 || frame.code == 0x02;
            answer = status(StatusBadPayload);
        }
        break;
    case GroupTag:
        if (frame.code == 0x01) {
            for (const QByteArray& part : singleInventoryAnswers())
                reply.frames.append(ZelSimFrame(frame.group, frame.code, part));
            return true;
        }
        answer = tagAnswer(frame.code, p, reply, known);
        break;
    case GroupApplication:
        if (frame.code == 0x01) {
            answer = appCommandAnswer(p);
            if (m_pendingResults)
                answer = makePending(answer, reply);
        } else {
            known = false;
        }
        break;
    case GroupInterrupt:
        // The host's heartbeat and anything else in the interrupt group go unanswered.
        return false;
    case GroupStatusBit:
        if (frame.code == 0x01 && p.size() == 1) {
            const quint8 bit = quint8(p.at(0));
            if (bit < 64)
                m_statusRegister &= ~(quint64(1) << bit);
            answer = status(StatusOk);
        } else {
            known = frame.code == 0x01;
            answer = status(StatusBadPayload);
        }
        break;
    default:
        known = false;
        break;
    }
    if (!known)
        answer = status(StatusUnknown);
    // The answer comes first; effects such as interrupts were put behind it by the handlers.
    reply.frames.prepend(ZelSimFrame(frame.group, frame.code, answer));
    return true;
}

QByteArray ZelReaderSimulator::identityAnswer(quint8 code, bool& known) const
{
    QByteArray a;
    switch (code) {
    case 0x01: put32(a, m_readerId); break;
    case 0x02: put32(a, m_readerType); break;
    case 0x03: put32(a, m_hardwareRevision); break;
    case 0x04: put32(a, m_softwareRevision); break;
    case 0x05: put32(a, m_bootloaderRevision); break;
    case 0x06: a.append(char(m_firmware ? 0xBB : 0x22)); break;
    case 0x07: a.append(char(m_inventoryRunning ? StateRunning : StateIdle)); break;
    case 0x08: put64(a, m_statusRegister); break;
    case 0x10: a.append(char(StatusOk)).append(char(m_antennaCount)); break;
    default: known = false; break;
    }
    return a;
}

QByteArray ZelReaderSimulator::rfAnswer(quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a = status(StatusOk);
    switch (code) {
    case 0x01:
        put16(a, m_maxAttenuation);
        put16(a, m_attenuation);
        return a;
    case 0x02:
        a.append(char(m_frequencyMode)).append(char(m_maxFrequencyCount)).append(char(m_frequencies.size()));
        for (quint32 f : m_frequencies)
            put24(a, f);
        return a;
    case 0x03:
        put16(a, quint16(m_maxSensitivity));
        put16(a, quint16(m_minSensitivity));
        put16(a, quint16(m_sensitivity));
        return a;
    case 0x04:
        put16(a, m_lbtListenTime);
        put16(a, m_lbtIdleTime);
        put16(a, m_lbtMaxAllocTime);
        put16(a, quint16(m_lbtRssiThreshold));
        return a;
    case 0x81:
        if (p.size() != 2)
            return status(StatusBadPayload);
        if (take(p, 0, 2) > m_maxAttenuation)
            return status(StatusBadPayload);
        m_attenuation = quint16(take(p, 0, 2));
        return a;
    case 0x82: {
        if (p.size() < 2 || p.size() != 2 + 3 * quint8(p.at(1)) || quint8(p.at(1)) > m_maxFrequencyCount)
            return status(StatusBadPayload);
        m_frequencyMode = quint8(p.at(0));
        m_frequencies.clear();
        for (int i = 0; i < quint8(p.at(1)); ++i)
            m_frequencies.append(take(p, 2 + 3 * i, 3));
        return a;
    }
    case 0x83: {
        if (p.size() != 2)
            return status(StatusBadPayload);
        setSensitivity(qint16(take(p, 0, 2)));
        put16(a, quint16(m_sensitivity));
        return a;
    }
    case 0x84:
        if (p.size() != 8)
            return status(StatusBadPayload);
        m_lbtListenTime = quint16(take(p, 0, 2));
        m_lbtIdleTime = quint16(take(p, 2, 2));
        m_lbtMaxAllocTime = quint16(take(p, 4, 2));
        m_lbtRssiThreshold = qint16(take(p, 6, 2));
        return a;
    default:
        known = false;
        return QByteArray();
    }
}

QByteArray ZelReaderSimulator::configAnswer(quint8 code, const QByteArray& p, Reply& reply, bool& known)
{
    const QByteArray ok = status(StatusOk);
    const QByteArray bad = status(StatusBadPayload);
    switch (code) {
    case 0x02:
        if (p.size() != 1 && p.size() != 3)
            return bad;
        reply.afterSent = [this, p] {
            m_heartbeatType = quint8(p.at(0));
            if (p.size() == 3)
                m_heartbeatInterval = quint16(take(p, 1, 2));
            updateHeartbeatTimer();
        };
        return ok;
    case 0x03: {
        if (p.size() != 1)
            return bad;
        const bool on = p.at(0) != 0;
        const bool changed = on != m_antennaPower;
        m_antennaPower = on;
        if (changed && m_notifications.contains(NotificationAntennaPower))
            reply.frames.append(ZelSimFrame(GroupInterrupt, InterruptNotification,
                QByteArray(1, char(NotificationAntennaPower)) + QByteArray(1, char(on ? 1 : 0))));
        return ok;
    }
    case 0x20:
        ++m_restoreCount;
        return ok;
    case 0x21:
        ++m_saveCount;
        return ok;
    case 0x30:
        if (p.size() < 3 || p.size() != 3 + quint8(p.at(2)))
            return bad;
        m_params.insert(quint16(take(p, 0, 2)), p.mid(3));
        return ok;
    case 0x31: {
        if (p.size() != 2)
            return bad;
        const quint16 address = quint16(take(p, 0, 2));
        if (!m_params.contains(address))
            return status(StatusUnknown);
        const QByteArray value = m_params.value(address);
        return ok + QByteArray(1, char(value.size())) + value;
    }
    case 0x32:
        m_readerName = QString::fromLatin1(p);
        return ok;
    case 0x33:
        return ok + m_readerName.toLatin1();
    case 0x34:
        m_readerLocation = QString::fromLatin1(p);
        return ok;
    case 0x35:
        return ok + m_readerLocation.toLatin1();
    case 0xFC:
        if (p.size() != 3)
            return bad;
        m_baudrate = take(p, 0, 3);
        return ok;
    case 0xFD:
        if (p.size() != 1)
            return bad;
        m_commInterface = quint8(p.at(0));
        return ok;
    case 0xFF:
        return ok + p;
    default:
        known = false;
        return QByteArray();
    }
}

QByteArray ZelReaderSimulator::gpioAnswer(quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a;
    switch (code) {
    case 0x01:
        put32(a, m_gpioMask);
        put32(a, m_gpioOutputs);
        put32(a, m_gpioInputs);
        return a;
    case 0x02:
        put32(a, m_gpioDirection);
        return a;
    case 0x04:
        put32(a, m_gpioValues);
        return a;
    case 0x03:
    case 0x05:
    case 0x06: {
        if (p.size() != 4)
            return status(StatusBadPayload);
        const quint32 v = take(p, 0, 4);
        if (code == 0x03)
            m_gpioDirection = v;
        else if (code == 0x05)
            m_gpioValues |= v;
        else
            m_gpioValues &= ~v;
        return status(StatusOk);
    }
    default:
        known = false;
        return a;
    }
}

QByteArray ZelReaderSimulator::antennaAnswer(quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a = status(StatusOk);
    switch (code) {
    case 0x01: {
        if (p.isEmpty() || p.size() != 1 + 5 * quint8(p.at(0)))
            return status(StatusBadPayload);
        m_antennaSequence.clear();
        for (int i = 0; i < quint8(p.at(0)); ++i)
            m_antennaSequence.append(qMakePair(quint8(p.at(1 + 5 * i)), take(p, 2 + 5 * i, 4)));
        return a;
    }
    case 0x02:
        a.append(char(m_antennaSequence.size()));
        for (const auto& entry : m_antennaSequence) {
            a.append(char(entry.first));
            put32(a, entry.second);
        }
        return a;
    case 0x03:
        if (p.size() != 1)
            return status(StatusBadPayload);
        m_workingAntenna = quint8(p.at(0));
        return a;
    case 0x04:
        return a + QByteArray(1, char(m_workingAntenna));
    default:
        known = false;
        return QByteArray();
    }
}

QByteArray ZelReaderSimulator::tagAnswer(quint8 code, const QByteArray& p, Reply& reply, bool& known)
{
    const QByteArray ok = status(StatusOk);
    const QByteArray bad = status(StatusBadPayload);
    QByteArray id;
    int at = 0;
    switch (code) {
    case 0x02: {
        if (p.size() == 1 && p.at(0) == 0) {
            // No round after the command; the state change follows the answer.
            m_inventoryTimer->stop();
            m_inventoryEndTimer->stop();
            reply.afterSent = [this] { stopInventory(); };
            return ok;
        }
        if (p.isEmpty() || p.at(0) != 1 || (p.size() != 1 && p.size() != 5))
            return bad;
        const quint32 runTime = p.size() == 5 ? take(p, 1, 4) : 0;
        reply.afterSent = [this, runTime] { startInventory(runTime); };
        return ok;
    }
    case 0x03: {
        const QByteArray answer = readFromTagAnswer(p);
        return m_pendingResults ? makePending(answer, reply) : answer;
    }
    case 0x04: {
        const QByteArray answer = writeToTagAnswer(p);
        return m_pendingResults ? makePending(answer, reply) : answer;
    }
    case 0x05:
    case 0x06:
        // Lock: mode, memory, password; kill: one byte, password.
        if (!takeTagId(p, id, at) || p.size() != at + (code == 0x05 ? 6 : 5))
            return bad;
        if (tagIndex(id) < 0)
            return status(StatusTagNotFound);
        if (code == 0x06)
            m_tags.removeAt(tagIndex(id));
        return ok;
    case 0x10:
        return customCommandAnswer(p);
    case 0x20:
        return readMultipleAnswer(p);
    default:
        known = false;
        return QByteArray();
    }
}

QList<QByteArray> ZelReaderSimulator::singleInventoryAnswers() const
{
    QList<QByteArray> lists;
    for (const ZelSimTag& tag : m_tags) {
        const QByteArray list = tag.elementList();
        // A read that cannot be framed is not reported.
        if (list.size() <= ZelSimFrame::MaxPayload - 4 && lists.size() < 255)
            lists.append(list);
    }
    QList<QByteArray> answers;
    int next = 0;
    do {
        QByteArray block;
        int inFrame = 0;
        while (next < lists.size() && (m_maxTagsPerFrame <= 0 || inFrame < m_maxTagsPerFrame)
            && 3 + block.size() + 1 + lists.at(next).size() <= ZelSimFrame::MaxPayload) {
            block.append(char(lists.at(next).size())).append(lists.at(next));
            ++inFrame;
            ++next;
        }
        answers.append(status(StatusOk) + QByteArray(1, char(lists.size())) + QByteArray(1, char(inFrame)) + block);
    } while (next < lists.size());
    return answers;
}

QByteArray ZelReaderSimulator::memoryOf(const QByteArray& epc, quint8 bank) const
{
    const auto banks = m_tagMemory.constFind(epc);
    if (banks != m_tagMemory.constEnd() && banks->contains(bank))
        return banks->value(bank);
    QByteArray memory;
    switch (bank) {
    case 0: // kill and access passwords
        return QByteArray(8, '\0');
    case 1: // CRC, protocol control word, EPC
        put16(memory, 0);
        put16(memory, quint16(((epc.size() + 1) / 2) << 11));
        memory.append(epc);
        if (epc.size() % 2)
            memory.append('\0');
        return memory;
    case 2: // TID
        return QByteArray::fromHex("E2806894") + QByteArray(8, '\0');
    case 3: // user memory
        return QByteArray(32, '\0');
    default:
        return memory;
    }
}

QByteArray ZelReaderSimulator::readFromTagAnswer(const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!takeTagId(p, id, at) || p.size() != at + 8)
        return status(StatusBadPayload);
    if (tagIndex(id) < 0)
        return status(StatusTagNotFound);
    const quint8 bank = quint8(p.at(at));
    const int start = int(take(p, at + 1, 2)) * 2;
    const int words = quint8(p.at(at + 7));
    const QByteArray memory = memoryOf(id, bank);
    // A word count of 0 reads the rest of the bank.
    const int size = words ? words * 2 : memory.size() - start;
    if (start > memory.size() || size < 0 || start + size > memory.size() || size > ZelSimFrame::MaxPayload - 2)
        return status(StatusMemoryOverrun);
    return status(StatusOk) + QByteArray(1, char(size)) + memory.mid(start, size);
}

QByteArray ZelReaderSimulator::writeToTagAnswer(const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!takeTagId(p, id, at) || p.size() < at + 8 || p.size() != at + 8 + quint8(p.at(at + 7)))
        return status(StatusBadPayload);
    if (tagIndex(id) < 0)
        return status(StatusTagNotFound);
    const quint8 bank = quint8(p.at(at));
    const int start = int(take(p, at + 1, 2)) * 2;
    const QByteArray data = p.mid(at + 8);
    QByteArray memory = memoryOf(id, bank);
    if (start + data.size() > memory.size())
        return status(StatusMemoryOverrun);
    memory.replace(start, data.size(), data);
    m_tagMemory[id].insert(bank, memory);
    return status(StatusOk);
}

QByteArray ZelReaderSimulator::readMultipleAnswer(const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!takeTagId(p, id, at) || (p.size() - at) % 8 != 0)
        return status(StatusBadPayload);
    if (tagIndex(id) < 0)
        return status(StatusTagNotFound);
    QByteArray answer = status(StatusOk);
    for (; at < p.size(); at += 8) {
        const QByteArray memory = memoryOf(id, quint8(p.at(at)));
        const int start = int(take(p, at + 1, 2)) * 2;
        const int words = quint8(p.at(at + 7));
        const int size = words ? words * 2 : memory.size() - start;
        if (start > memory.size() || size < 0 || start + size > memory.size())
            return status(StatusMemoryOverrun);
        answer.append(char(size)).append(memory.mid(start, size));
        if (answer.size() > ZelSimFrame::MaxPayload)
            return status(StatusMemoryOverrun);
    }
    return answer;
}

QByteArray ZelReaderSimulator::customCommandAnswer(const QByteArray& p) const
{
    if (p.isEmpty())
        return status(StatusBadPayload);
    const quint8 commandId = quint8(p.at(0));
    if (m_customResults.contains(commandId))
        return status(StatusOk) + m_customResults.value(commandId);
    if (commandId == 4) {
        // Get handle: length and ID of the tag follow.
        QByteArray id;
        int at = 0;
        if (!takeTagId(p.mid(1), id, at))
            return status(StatusBadPayload);
        if (tagIndex(id) < 0)
            return status(StatusTagNotFound);
        return status(StatusOk) + (id + QByteArray(2, '\0')).left(2);
    }
    return status(StatusOk);
}

QByteArray ZelReaderSimulator::appCommandAnswer(const QByteArray& p) const
{
    return status(StatusOk) + (m_appCommandResultSet ? m_appCommandResult : p);
}

QByteArray ZelReaderSimulator::makePending(const QByteArray& answer, Reply& reply)
{
    const quint8 id = m_nextOperationId;
    m_nextOperationId = quint8(m_nextOperationId == 255 ? 1 : m_nextOperationId + 1);
    reply.later.append(ZelSimFrame(GroupInterrupt, InterruptOperationResult, QByteArray(1, char(id)) + answer));
    return status(StatusPending) + QByteArray(1, char(id));
}

// --- Sending -------------------------------------------------------------------------------

void ZelReaderSimulator::queueReply(const Reply& reply)
{
    if (m_answerDelay <= 0 && m_delayed.isEmpty()) {
        dispatch(reply);
        return;
    }
    m_delayed.append(qMakePair(m_clock.elapsed() + qMax(0, m_answerDelay), reply));
    if (!m_delayTimer->isActive())
        flushDueReplies();
}

void ZelReaderSimulator::flushDueReplies()
{
    while (!m_delayed.isEmpty() && m_delayed.first().first <= m_clock.elapsed())
        dispatch(m_delayed.takeFirst().second);
    if (!m_delayed.isEmpty())
        m_delayTimer->start(int(qMax<qint64>(1, m_delayed.first().first - m_clock.elapsed())));
}

void ZelReaderSimulator::dispatch(const Reply& reply)
{
    for (const ZelSimFrame& frame : reply.frames)
        send(frame);
    if (reply.afterSent)
        reply.afterSent();
    for (const ZelSimFrame& frame : reply.later) {
        QTimer::singleShot(qMax(0, m_pendingDelay), this, [this, frame] { send(frame); });
    }
}

void ZelReaderSimulator::send(const ZelSimFrame& frame)
{
    if (!m_device || !m_device->isOpen())
        return;
    QByteArray bytes = frame.encode();
    if (bytes.isEmpty())
        return;
    bool damage = false;
    if (m_damageCount > 0) {
        --m_damageCount;
        damage = true;
    } else if (m_damagePerMille > 0 && int(m_lineRandom.bounded(1000)) < m_damagePerMille) {
        damage = true;
    }
    if (damage)
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0xFF);
    if (m_noisePerMille > 0 && int(m_lineRandom.bounded(1000)) < m_noisePerMille) {
        QByteArray noise(int(m_lineRandom.bounded(1, 9)), '\0');
        for (char& c : noise)
            c = char(m_lineRandom.bounded(256));
        bytes.append(noise);
    }
    m_device->write(bytes);
    m_sent.append(frame);
    emit frameSent(frame.group, frame.code, frame.payload);
}

// --- Inventory and heartbeat ---------------------------------------------------------------

void ZelReaderSimulator::startInventory(quint32 runTimeMs)
{
    const bool wasRunning = m_inventoryRunning;
    m_inventoryRunning = true;
    if (!wasRunning && m_stateInterrupts)
        send(ZelSimFrame(GroupInterrupt, InterruptState, QByteArray(1, char(StateRunning))));
    m_inventoryTimer->start(qMax(1, m_inventoryInterval));
    if (runTimeMs > 0)
        m_inventoryEndTimer->start(int(qMin<quint32>(runTimeMs, quint32(std::numeric_limits<int>::max()))));
    else
        m_inventoryEndTimer->stop();
    if (!wasRunning)
        emit inventoryStarted();
    // The first round follows at once, as the reader starts reading on the command.
    inventoryRound();
}

void ZelReaderSimulator::stopInventory()
{
    m_inventoryTimer->stop();
    m_inventoryEndTimer->stop();
    if (!m_inventoryRunning)
        return;
    m_inventoryRunning = false;
    if (m_stateInterrupts)
        send(ZelSimFrame(GroupInterrupt, InterruptState, QByteArray(1, char(StateIdle))));
    emit inventoryStopped();
}

void ZelReaderSimulator::inventoryRound()
{
    if (!m_inventoryRunning)
        return;
    for (const ZelSimTag& tag : m_tags)
        send(ZelSimFrame(GroupInterrupt, InterruptInventory, tag.elementList()));
    if (m_notifications.contains(NotificationInventoryEnd))
        send(ZelSimFrame(GroupInterrupt, InterruptNotification, QByteArray(1, char(NotificationInventoryEnd))));
}

void ZelReaderSimulator::updateHeartbeatTimer()
{
    const bool on = m_device && m_heartbeatsEnabled && m_heartbeatType != 0;
    const int interval = m_heartbeatInterval ? m_heartbeatInterval : DefaultHeartbeatInterval;
    if (!on)
        m_heartbeatTimer->stop();
    else if (!m_heartbeatTimer->isActive() || m_heartbeatTimer->interval() != interval)
        m_heartbeatTimer->start(interval);
}

int ZelReaderSimulator::tagIndex(const QByteArray& epc) const
{
    for (int i = 0; i < m_tags.size(); ++i) {
        if (m_tags.at(i).epc == epc)
            return i;
    }
    return -1;
}

// --- Identity and settings -----------------------------------------------------------------

void ZelReaderSimulator::setReaderId(quint32 id) { inThread([&] { m_readerId = id; }); }
quint32 ZelReaderSimulator::readerId() const { return get(m_readerId); }
void ZelReaderSimulator::setReaderType(quint32 type) { inThread([&] { m_readerType = type; }); }
quint32 ZelReaderSimulator::readerType() const { return get(m_readerType); }
void ZelReaderSimulator::setHardwareRevision(quint32 r) { inThread([&] { m_hardwareRevision = r; }); }
quint32 ZelReaderSimulator::hardwareRevision() const { return get(m_hardwareRevision); }
void ZelReaderSimulator::setSoftwareRevision(quint32 r) { inThread([&] { m_softwareRevision = r; }); }
quint32 ZelReaderSimulator::softwareRevision() const { return get(m_softwareRevision); }
void ZelReaderSimulator::setBootloaderRevision(quint32 r) { inThread([&] { m_bootloaderRevision = r; }); }
quint32 ZelReaderSimulator::bootloaderRevision() const { return get(m_bootloaderRevision); }

void ZelReaderSimulator::setCurrentSystem(bool firmware)
{
    inThread([&] {
        m_firmware = firmware;
        updateHeartbeatTimer();
    });
}

bool ZelReaderSimulator::isFirmware() const { return get(m_firmware); }
void ZelReaderSimulator::setStatusRegister(quint64 v) { inThread([&] { m_statusRegister = v; }); }
quint64 ZelReaderSimulator::statusRegister() const { return get(m_statusRegister); }
void ZelReaderSimulator::setAntennaCount(quint8 c) { inThread([&] { m_antennaCount = c; }); }
quint8 ZelReaderSimulator::antennaCount() const { return get(m_antennaCount); }
void ZelReaderSimulator::setReaderName(const QString& n) { inThread([&] { m_readerName = n; }); }
QString ZelReaderSimulator::readerName() const { return get(m_readerName); }
void ZelReaderSimulator::setReaderLocation(const QString& l) { inThread([&] { m_readerLocation = l; }); }
QString ZelReaderSimulator::readerLocation() const { return get(m_readerLocation); }
void ZelReaderSimulator::setParam(quint16 a, const QByteArray& v) { inThread([&] { m_params.insert(a, v); }); }

QByteArray ZelReaderSimulator::param(quint16 address) const
{
    QByteArray v;
    inThread([&] { v = m_params.value(address); });
    return v;
}

bool ZelReaderSimulator::hasParam(quint16 address) const
{
    bool has = false;
    inThread([&] { has = m_params.contains(address); });
    return has;
}

void ZelReaderSimulator::removeParam(quint16 a) { inThread([&] { m_params.remove(a); }); }

void ZelReaderSimulator::setMaxAttenuation(quint16 max) { inThread([&] { m_maxAttenuation = max; }); }
quint16 ZelReaderSimulator::maxAttenuation() const { return get(m_maxAttenuation); }
void ZelReaderSimulator::setAttenuation(quint16 c) { inThread([&] { m_attenuation = c; }); }
quint16 ZelReaderSimulator::attenuation() const { return get(m_attenuation); }

void ZelReaderSimulator::setSensitivityRange(qint16 min, qint16 max)
{
    inThread([&] {
        m_minSensitivity = min;
        m_maxSensitivity = max;
        m_sensitivity = qBound(min, m_sensitivity, std::max(min, max));
    });
}

qint16 ZelReaderSimulator::minSensitivity() const { return get(m_minSensitivity); }
qint16 ZelReaderSimulator::maxSensitivity() const { return get(m_maxSensitivity); }

void ZelReaderSimulator::setSensitivity(qint16 current)
{
    inThread([&] { m_sensitivity = qBound(m_minSensitivity, current, std::max(m_minSensitivity, m_maxSensitivity)); });
}

qint16 ZelReaderSimulator::sensitivity() const { return get(m_sensitivity); }

void ZelReaderSimulator::setFrequencies(quint8 mode, const QList<quint32>& frequencies)
{
    inThread([&] {
        m_frequencyMode = mode;
        m_frequencies = frequencies;
    });
}

quint8 ZelReaderSimulator::frequencyMode() const { return get(m_frequencyMode); }
QList<quint32> ZelReaderSimulator::frequencies() const { return get(m_frequencies); }
void ZelReaderSimulator::setMaxFrequencyCount(quint8 c) { inThread([&] { m_maxFrequencyCount = c; }); }
quint8 ZelReaderSimulator::maxFrequencyCount() const { return get(m_maxFrequencyCount); }

void ZelReaderSimulator::setLbtParams(quint16 listenTime, quint16 idleTime, quint16 maxAllocTime, qint16 rssiThreshold)
{
    inThread([&] {
        m_lbtListenTime = listenTime;
        m_lbtIdleTime = idleTime;
        m_lbtMaxAllocTime = maxAllocTime;
        m_lbtRssiThreshold = rssiThreshold;
    });
}

quint16 ZelReaderSimulator::lbtListenTime() const { return get(m_lbtListenTime); }
quint16 ZelReaderSimulator::lbtIdleTime() const { return get(m_lbtIdleTime); }
quint16 ZelReaderSimulator::lbtMaxAllocTime() const { return get(m_lbtMaxAllocTime); }
qint16 ZelReaderSimulator::lbtRssiThreshold() const { return get(m_lbtRssiThreshold); }
void ZelReaderSimulator::setAntennaPower(bool on) { inThread([&] { m_antennaPower = on; }); }
bool ZelReaderSimulator::antennaPower() const { return get(m_antennaPower); }

quint32 ZelReaderSimulator::commBaudrate() const { return get(m_baudrate); }
quint8 ZelReaderSimulator::commInterface() const { return get(m_commInterface); }
int ZelReaderSimulator::saveSettingsCount() const { return get(m_saveCount); }
int ZelReaderSimulator::restoreSettingsCount() const { return get(m_restoreCount); }
int ZelReaderSimulator::rebootCount() const { return get(m_rebootCount); }

void ZelReaderSimulator::setGpioCaps(quint32 mask, quint32 outputs, quint32 inputs)
{
    inThread([&] {
        m_gpioMask = mask;
        m_gpioOutputs = outputs;
        m_gpioInputs = inputs;
    });
}

quint32 ZelReaderSimulator::gpioMask() const { return get(m_gpioMask); }
quint32 ZelReaderSimulator::gpioOutputs() const { return get(m_gpioOutputs); }
quint32 ZelReaderSimulator::gpioInputs() const { return get(m_gpioInputs); }
void ZelReaderSimulator::setGpioDirection(quint32 d) { inThread([&] { m_gpioDirection = d; }); }
quint32 ZelReaderSimulator::gpioDirection() const { return get(m_gpioDirection); }
void ZelReaderSimulator::setGpioValues(quint32 v) { inThread([&] { m_gpioValues = v; }); }
quint32 ZelReaderSimulator::gpioValues() const { return get(m_gpioValues); }

void ZelReaderSimulator::setAntennaSequence(const QList<QPair<quint8, quint32>>& s)
{
    inThread([&] { m_antennaSequence = s; });
}

QList<QPair<quint8, quint32>> ZelReaderSimulator::antennaSequence() const { return get(m_antennaSequence); }
void ZelReaderSimulator::setWorkingAntenna(quint8 a) { inThread([&] { m_workingAntenna = a; }); }
quint8 ZelReaderSimulator::workingAntenna() const { return get(m_workingAntenna); }

void ZelReaderSimulator::setHeartbeat(quint8 type, quint16 intervalMs)
{
    inThread([&] {
        m_heartbeatType = type;
        if (intervalMs)
            m_heartbeatInterval = intervalMs;
        updateHeartbeatTimer();
    });
}

quint8 ZelReaderSimulator::heartbeatType() const { return get(m_heartbeatType); }
quint16 ZelReaderSimulator::heartbeatInterval() const { return get(m_heartbeatInterval); }

void ZelReaderSimulator::setHeartbeatsEnabled(bool enabled)
{
    inThread([&] {
        m_heartbeatsEnabled = enabled;
        updateHeartbeatTimer();
    });
}

bool ZelReaderSimulator::heartbeatsEnabled() const { return get(m_heartbeatsEnabled); }

void ZelReaderSimulator::setNotificationActive(quint8 id, bool active)
{
    inThread([&] {
        if (active)
            m_notifications.insert(id);
        else
            m_notifications.remove(id);
    });
}

bool ZelReaderSimulator::isNotificationActive(quint8 id) const
{
    bool active = false;
    inThread([&] { active = m_notifications.contains(id); });
    return active;
}

QList<quint8> ZelReaderSimulator::activeNotifications() const
{
    QList<quint8> ids;
    inThread([&] { ids = QList<quint8>(m_notifications.cbegin(), m_notifications.cend()); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

// --- Tags ----------------------------------------------------------------------------------

void ZelReaderSimulator::setTags(const QList<ZelSimTag>& tags) { inThread([&] { m_tags = tags; }); }
QList<ZelSimTag> ZelReaderSimulator::tags() const { return get(m_tags); }

void ZelReaderSimulator::addTag(const ZelSimTag& tag)
{
    inThread([&] {
        const int i = tagIndex(tag.epc);
        if (i >= 0)
            m_tags[i] = tag;
        else
            m_tags.append(tag);
    });
}

bool ZelReaderSimulator::removeTag(const QByteArray& epc)
{
    bool removed = false;
    inThread([&] {
        const int i = tagIndex(epc);
        if (i >= 0) {
            m_tags.removeAt(i);
            removed = true;
        }
    });
    return removed;
}

void ZelReaderSimulator::clearTags() { inThread([&] { m_tags.clear(); }); }

void ZelReaderSimulator::setInventoryInterval(int ms)
{
    inThread([&] {
        m_inventoryInterval = qMax(1, ms);
        if (m_inventoryTimer->isActive())
            m_inventoryTimer->start(m_inventoryInterval);
    });
}

int ZelReaderSimulator::inventoryInterval() const { return get(m_inventoryInterval); }
bool ZelReaderSimulator::isInventoryRunning() const { return get(m_inventoryRunning); }
void ZelReaderSimulator::setStateInterrupts(bool on) { inThread([&] { m_stateInterrupts = on; }); }
bool ZelReaderSimulator::stateInterrupts() const { return get(m_stateInterrupts); }
void ZelReaderSimulator::setMaxTagsPerFrame(int count) { inThread([&] { m_maxTagsPerFrame = count; }); }
int ZelReaderSimulator::maxTagsPerFrame() const { return get(m_maxTagsPerFrame); }

void ZelReaderSimulator::setTagMemory(const QByteArray& epc, quint8 bank, const QByteArray& data)
{
    inThread([&] { m_tagMemory[epc].insert(bank, data); });
}

QByteArray ZelReaderSimulator::tagMemory(const QByteArray& epc, quint8 bank) const
{
    QByteArray data;
    inThread([&] { data = memoryOf(epc, bank); });
    return data;
}

void ZelReaderSimulator::setCustomCommandResult(quint8 id, const QByteArray& result)
{
    inThread([&] { m_customResults.insert(id, result); });
}

void ZelReaderSimulator::setAppCommandResult(const QByteArray& result)
{
    inThread([&] {
        m_appCommandResult = result;
        m_appCommandResultSet = true;
    });
}

void ZelReaderSimulator::clearAppCommandResult()
{
    inThread([&] {
        m_appCommandResult.clear();
        m_appCommandResultSet = false;
    });
}

void ZelReaderSimulator::setPendingResults(bool on) { inThread([&] { m_pendingResults = on; }); }
bool ZelReaderSimulator::pendingResults() const { return get(m_pendingResults); }
void ZelReaderSimulator::setPendingDelay(int ms) { inThread([&] { m_pendingDelay = qMax(0, ms); }); }
int ZelReaderSimulator::pendingDelay() const { return get(m_pendingDelay); }
void ZelReaderSimulator::setNextOperationId(quint8 id) { inThread([&] { m_nextOperationId = id ? id : 1; }); }
quint8 ZelReaderSimulator::nextOperationId() const { return get(m_nextOperationId); }

// --- Faults --------------------------------------------------------------------------------

void ZelReaderSimulator::failCommand(quint8 group, quint8 code, quint8 statusByte, int times)
{
    inThread([&] {
        const quint16 key = quint16((group << 8) | code);
        if (times > 0)
            m_failures.insert(key, Fault { statusByte, times });
        else
            m_failures.remove(key);
    });
}

void ZelReaderSimulator::setSilent(quint8 group, quint8 code, bool silent)
{
    inThread([&] {
        const quint16 key = quint16((group << 8) | code);
        if (silent)
            m_silent.insert(key);
        else
            m_silent.remove(key);
    });
}

void ZelReaderSimulator::setSilentAll(bool silent) { inThread([&] { m_silentAll = silent; }); }
void ZelReaderSimulator::setAnswerDelay(int ms) { inThread([&] { m_answerDelay = qMax(0, ms); }); }
int ZelReaderSimulator::answerDelay() const { return get(m_answerDelay); }
void ZelReaderSimulator::damageNextChecksum(int count) { inThread([&] { m_damageCount = qMax(0, count); }); }

void ZelReaderSimulator::setLineNoise(int damagePerMille, int noisePerMille, quint32 seed)
{
    inThread([&] {
        m_damagePerMille = qBound(0, damagePerMille, 1000);
        m_noisePerMille = qBound(0, noisePerMille, 1000);
        m_lineRandom.seed(seed);
    });
}

int ZelReaderSimulator::damagePerMille() const { return get(m_damagePerMille); }
int ZelReaderSimulator::noisePerMille() const { return get(m_noisePerMille); }

void ZelReaderSimulator::clearFaults()
{
    inThread([&] {
        m_failures.clear();
        m_silent.clear();
        m_silentAll = false;
        m_answerDelay = 0;
        m_damageCount = 0;
        m_damagePerMille = 0;
        m_noisePerMille = 0;
        m_heartbeatsEnabled = true;
        updateHeartbeatTimer();
    });
}

void ZelReaderSimulator::sendInterrupt(quint8 code, const QByteArray& payload)
{
    inThread([&] { send(ZelSimFrame(GroupInterrupt, code, payload)); });
}

void ZelReaderSimulator::sendRaw(const QByteArray& bytes)
{
    inThread([&] {
        if (m_device && m_device->isOpen())
            m_device->write(bytes);
    });
}

// --- Observation ---------------------------------------------------------------------------

QList<ZelSimFrame> ZelReaderSimulator::receivedFrames() const { return get(m_received); }
void ZelReaderSimulator::clearReceived() { inThread([&] { m_received.clear(); }); }
QList<ZelSimFrame> ZelReaderSimulator::sentFrames() const { return get(m_sent); }
void ZelReaderSimulator::clearSent() { inThread([&] { m_sent.clear(); }); }

int ZelReaderSimulator::checksumErrorCount() const
{
    int n = 0;
    inThread([&] { n = m_parser->checksumErrors(); });
    return n;
}

int ZelReaderSimulator::framingErrorCount() const
{
    int n = 0;
    inThread([&] { n = m_parser->framingErrors(); });
    return n;
}
