#include "QzelProtocolHandlerZEL.h"

#include "QzelMessageQueue.h"
#include "QzelSleeper.h"
#include "QzelTrace.h"

#include <QMetaMethod>
#include <QMutexLocker>
#include <QtEndian>

#include <cstring>
#include <utility>

using QzelGlobal::RES_COMMERROR;
using QzelGlobal::RES_ERROR;
using QzelGlobal::RES_NORESPONSE;
using QzelGlobal::RES_OK;

namespace {

constexpr int TraceCommand = 1;
constexpr int TraceHeartBeat = 4;
constexpr int TraceFrame = 5;

constexpr int DefaultResponseTimeout = 1000;
constexpr int TcpResponseTimeout = 2000;
constexpr int DefaultPendingResultTimeout = 10000;

constexpr uchar StatusOk = 0x00;
constexpr uchar StatusPending = 0x01;

// Answers kept under the key of the command in progress: a single inventory of 255 tags in
// frames of one tag each still fits.
constexpr int MaxStoredAnswers = 256;

constexpr int PasswordSize = 4;
constexpr size_t EmissionBunch = 32;
// Frames with secrets remembered per message key, so that queued copies are still found.
constexpr int SecretFramesPerKey = 4;

QString hex8(qulonglong value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString hex16(qulonglong value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

QString hex2(uchar value)
{
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0'));
}

quint16 be16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 be24(const QByteArray& bytes, int at)
{
    return (quint32(uchar(bytes.at(at))) << 16) | (quint32(uchar(bytes.at(at + 1))) << 8)
           | quint32(uchar(bytes.at(at + 2)));
}

quint32 be32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void appendBe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

void appendBe24(QByteArray& bytes, quint32 value)
{
    bytes.append(char((value >> 16) & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

void appendBe32(QByteArray& bytes, quint32 value)
{
    bytes.append(char((value >> 24) & 0xFF));
    appendBe24(bytes, value);
}

bool startsWithStatusOk(const QByteArray& answer)
{
    return !answer.isEmpty() && uchar(answer.at(0)) == StatusOk;
}

// Payload head of the tag commands: ID length and ID.
QByteArray tagIdHead(const QByteArray& tagId)
{
    QByteArray payload;
    payload.append(char(uchar(tagId.size())));
    payload.append(tagId);
    return payload;
}

} // namespace

QzelProtocolHandlerZEL::QzelProtocolHandlerZEL(QIODevice* device, QzelGlobal::DeviceType type, QObject* parent)
    : QzelProtocolHandler(device, type, parent)
    , m_pendingResults(new QzelMessageQueue(this))
{
    m_pendingResults->setPolling(false);
    m_frame.reserve(QzelZelFrame::PayloadOffset + QzelZelFrame::MaxPayload + 2);
    m_pendingResultTimeout = DefaultPendingResultTimeout;
    setResponseTimeout(type == QzelGlobal::DEVICE_TCP ? TcpResponseTimeout : DefaultResponseTimeout);
    m_lastReaderStatus = 0;
    m_useDeprecatedRfFunctions = true;

    setInitialized(true);
}

QzelProtocolHandlerZEL::~QzelProtocolHandlerZEL()
{
    setInitialized(false);
    // The worker thread parses into members of this class: it has to be gone before they are.
    releaseDeviceImmediatly();
}

// ---------------------------------------------------------------------------------------------
// Frame building and the receive parser

QString QzelProtocolHandlerZEL::stateName(int state)
{
    return QzelZelFrame::stateName(state);
}

bool QzelProtocolHandlerZEL::tracing(int level) const
{
    return QzelTrace::wouldTrace(level + levelOffset());
}

void QzelProtocolHandlerZEL::parseReceivedData(const QByteArray& data)
{
    // The interrupts of one read go to the owner's thread together.
    m_collecting = true;
    parseBytes(data);
    m_collecting = false;
    flushEmissions();
}

void QzelProtocolHandlerZEL::parseBytes(const QByteArray& data)
{
    const char* const p = data.constData();
    const qsizetype n = data.size();
    qsizetype i = 0;

    while (i < n) {
        if (m_parserState == QzelZelFrame::START_BYTE_1) {
            // Bytes before a start byte are dropped; they never reach a report.
            const void* hit = std::memchr(p + i, QzelZelFrame::StartByte1, size_t(n - i));
            if (!hit)
                return;
            const qsizetype start = static_cast<const char*>(hit) - p;
            const qsizetype whole = completeFrameAt(p + start, n - start);
            if (whole > 0) {
                // The usual case: a whole, sound frame in this read, handed on without copying.
                m_group = uchar(p[start + 4]);
                m_code = uchar(p[start + 5]);
                deliverFrame(QByteArray::fromRawData(p + start, whole - 1));
                i = start + whole;
                continue;
            }
            i = start + 1;
            m_frame.truncate(0);
            m_frame.append(char(QzelZelFrame::StartByte1));
            m_frameXor = QzelZelFrame::StartByte1;
            m_payloadCount = 0;
            m_payloadLength = 0;
            m_parserState = QzelZelFrame::START_BYTE_2;
            continue;
        }

        if (m_parserState == QzelZelFrame::PAYLOAD) {
            const qsizetype take = qMin<qsizetype>(m_payloadLength - m_payloadCount, n - i);
            m_frame.append(p + i, take);
            m_frameXor ^= QzelZelFrame::checksum(p + i, take);
            m_payloadCount += int(take);
            i += take;
            if (m_payloadCount == m_payloadLength)
                m_parserState = QzelZelFrame::CHECKSUM_START_BYTE;
            continue;
        }

        const uchar b = uchar(p[i++]);
        int next = -1;  // -1: a wrong fixed byte
        switch (m_parserState) {
        case QzelZelFrame::START_BYTE_2:
            if (b == QzelZelFrame::StartByte2)
                next = QzelZelFrame::START_BYTE_3;
            break;
        case QzelZelFrame::START_BYTE_3:
            if (b == QzelZelFrame::StartByte3)
                next = QzelZelFrame::COMMAND_START_BYTE;
            break;
        case QzelZelFrame::COMMAND_START_BYTE:
            if (b == QzelZelFrame::CommandStartByte)
                next = QzelZelFrame::COMMAND_1;
            break;
        case QzelZelFrame::COMMAND_1:
            m_group = b;
            next = QzelZelFrame::COMMAND_2;
            break;
        case QzelZelFrame::COMMAND_2:
            m_code = b;
            next = QzelZelFrame::LENGTH_START_BYTE;
            break;
        case QzelZelFrame::LENGTH_START_BYTE:
            if (b == QzelZelFrame::LengthStartByte)
                next = QzelZelFrame::LENGTH;
            break;
        case QzelZelFrame::LENGTH:
            m_payloadLength = b;
            m_payloadCount = 0;
            next = b != 0 ? QzelZelFrame::PAYLOAD_START_BYTE : QzelZelFrame::CHECKSUM_START_BYTE;
            break;
        case QzelZelFrame::PAYLOAD_START_BYTE:
            if (b == QzelZelFrame::PayloadStartByte)
                next = QzelZelFrame::PAYLOAD;
            break;
        case QzelZelFrame::CHECKSUM_START_BYTE:
            if (b == QzelZelFrame::ChecksumStartByte)
                next = QzelZelFrame::CHECKSUM;
            break;
        case QzelZelFrame::CHECKSUM:
            // The frame ends here either way; the next one starts at the next start byte.
            m_parserState = QzelZelFrame::START_BYTE_1;
            if (b == m_frameXor) {
                deliverFrame(m_frame);
            } else {
                parserError(QzelZelFrame::CHECKSUM, m_frame, m_group, m_code);
                error(QStringLiteral("CHECKSUM NOK!!"));
            }
            continue;
        default:
            break;
        }

        if (next < 0) {
            const int state = m_parserState;
            m_parserState = QzelZelFrame::START_BYTE_1;
            parserError(state, m_frame, m_group, m_code);
            continue;
        }
        m_frame.append(char(b));
        m_frameXor ^= b;
        m_parserState = next;
    }
}

qsizetype QzelProtocolHandlerZEL::completeFrameAt(const char* data, qsizetype available)
{
    const auto* f = reinterpret_cast<const uchar*>(data);
    if (available < 10 || f[1] != QzelZelFrame::StartByte2 || f[2] != QzelZelFrame::StartByte3
        || f[3] != QzelZelFrame::CommandStartByte || f[6] != QzelZelFrame::LengthStartByte)
        return 0;
    const int length = f[7];
    const qsizetype total = length > 0 ? 11 + length : 10;
    if (total > available || (length > 0 && f[8] != QzelZelFrame::PayloadStartByte)
        || f[total - 2] != QzelZelFrame::ChecksumStartByte
        || QzelZelFrame::checksum(data, total - 1) != f[total - 1])
        return 0;
    return total;
}

void QzelProtocolHandlerZEL::deliverFrame(const QByteArray& frame)
{
    if (tracing(TraceFrame))
        trace(TraceFrame, QStringLiteral("Received ") + traceHex(frame));
    handleMessage(frame);
}

// ---------------------------------------------------------------------------------------------
// Engine

void QzelProtocolHandlerZEL::parserError(int state, const QByteArray& buffer, uchar group, uchar code)
{
    // A noisy line breaks frames all the time: the text is only built for a trace that takes it.
    if (QzelTrace::isEnabled())
        error(QStringLiteral("Got a parser error in state ") + stateName(state) + QStringLiteral(" MSG: (")
              + QString::number(buffer.size()) + QStringLiteral(")  ") + traceHex(buffer));

    // Only a frame whose command bytes were read can be traced back to a command.
    if (state <= QzelZelFrame::LENGTH_START_BYTE)
        return;

    const int key = QzelZelFrame::messageKey(group, code);
    QByteArray frame;
    {
        QMutexLocker locker(&m_frameLock);
        const auto it = m_lastFramePerKey.find(key);
        if (it == m_lastFramePerKey.end())
            return;
        frame = it.value();
        m_lastFramePerKey.erase(it);
    }
    warning(QStringLiteral("Trying to resend the last message of type ") + hex2(group) + QLatin1Char('-')
            + hex2(code) + QStringLiteral("  ") + traceHex(frame));
    writeToDevice(frame);
}

int QzelProtocolHandlerZEL::sendFrame(uchar group, uchar code, const QByteArray& payload)
{
    return sendFrame(group, code, payload, QzelZelFrame::Secrets());
}

int QzelProtocolHandlerZEL::sendFrame(uchar group, uchar code, const QByteArray& payload,
                                      const QzelZelFrame::Secrets& payloadSecrets)
{
    if (deviceRemoved())
        return RES_COMMERROR;

    const int key = QzelZelFrame::messageKey(group, code);
    expectKey(key);

    const QByteArray frame = QzelZelFrame::build(group, code, payload);
    if (frame.isEmpty()) {
        error(QStringLiteral("Payload of %1 bytes for %2-%3 does not fit into one frame")
                  .arg(payload.size()).arg(hex2(group), hex2(code)));
        return RES_ERROR;
    }

    const QzelZelFrame::Secrets secrets = QzelZelFrame::payloadSecretsInFrame(payloadSecrets);
    {
        QMutexLocker locker(&m_frameLock);
        m_lastSentFrame = frame;
        m_lastFramePerKey[key] = frame;
        if (!secrets.isEmpty()) {
            QList<SecretFrame>& list = m_secretFrames[key];
            list.append(SecretFrame{ frame, secrets });
            if (list.size() > SecretFramesPerKey)
                list.removeFirst();
        }
    }

    if (tracing(TraceFrame))
        trace(TraceFrame, QStringLiteral("Sending: ") + QzelZelFrame::hex(frame, secrets));

    return writeToDevice(frame) ? RES_OK : RES_ERROR;
}

int QzelProtocolHandlerZEL::sendAndWait(uchar group, uchar code, const QByteArray& payload, int timeoutMs,
                                        const QString& name, QByteArray& response)
{
    return sendAndWait(group, code, payload, QzelZelFrame::Secrets(), timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::sendAndWait(uchar group, uchar code, int timeoutMs, const QString& name,
                                        QByteArray& response)
{
    return sendAndWait(group, code, QByteArray(), QzelZelFrame::Secrets(), timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::sendAndWait(uchar group, uchar code, const QByteArray& payload,
                                        const QzelZelFrame::Secrets& payloadSecrets, int timeoutMs,
                                        const QString& name, QByteArray& response)
{
    m_lastReaderStatus = 0;
    const int r = sendFrame(group, code, payload, payloadSecrets);
    if (r != RES_OK) {
        error(name + QStringLiteral(" - NOK - Send"));
        return r;
    }
    return waitForResponse(group, code, timeoutMs, name, response);
}

int QzelProtocolHandlerZEL::sendOnly(uchar group, uchar code, const QByteArray& payload, const QString& name)
{
    m_lastReaderStatus = 0;
    const int r = sendFrame(group, code, payload);
    if (r != RES_OK)
        error(name + QStringLiteral(" - NOK - Send"));
    return r;
}

int QzelProtocolHandlerZEL::sendOnly(uchar group, uchar code, const QString& name)
{
    return sendOnly(group, code, QByteArray(), name);
}

void QzelProtocolHandlerZEL::expectKey(int key)
{
    QMutexLocker locker(&m_frameLock);
    if (m_expectedKey >= 0 && m_expectedKey != key)
        responseQueue().clearMessages(m_expectedKey);
    // A late answer to an earlier command under this key must not be taken for this one's.
    responseQueue().clearMessages(key);
    m_expectedKey = key;
    m_expectedStored = 0;
    for (int id = 0; m_storedResults.any() && id < int(m_storedResults.size()); ++id) {
        if (m_storedResults.test(size_t(id))) {
            m_pendingResults->clearMessages(id);
            m_storedResults.reset(size_t(id));
        }
    }
}

void QzelProtocolHandlerZEL::waitEnded(int key, bool answered)
{
    QMutexLocker locker(&m_frameLock);
    // A damaged answer from now on has nobody to resend for.
    m_lastFramePerKey.remove(key);
    if (key != m_expectedKey)
        return;
    if (answered) {
        m_expectedStored = qMax(0, m_expectedStored - 1);
        return;
    }
    responseQueue().clearMessages(key);
    m_expectedKey = -1;
    m_expectedStored = 0;
}

void QzelProtocolHandlerZEL::storeAnswer(int key, const char* data, int length)
{
    {
        QMutexLocker locker(&m_frameLock);
        if (key == m_expectedKey && m_expectedStored < MaxStoredAnswers) {
            ++m_expectedStored;
            responseQueue().addMessage(key, QByteArray(data, length));
            return;
        }
    }
    if (tracing(TraceCommand))
        trace(TraceCommand, QStringLiteral("Dropped a message of type ") + hex2(uchar(key >> 8)) + QLatin1Char('-')
                                + hex2(uchar(key & 0xFF)) + QStringLiteral(" nobody waits for"));
}

void QzelProtocolHandlerZEL::storeOperationResult(uchar id, const QByteArray& result)
{
    {
        QMutexLocker locker(&m_frameLock);
        if (m_expectedKey >= 0) {
            // One result per id: a repeated result replaces the one before.
            m_pendingResults->clearMessages(id);
            m_pendingResults->addMessage(id, result);
            m_storedResults.set(id);
            return;
        }
    }
    if (tracing(TraceCommand))
        trace(TraceCommand, QStringLiteral("Dropped the operation result for id ") + QString::number(id)
                                + QStringLiteral(" nobody waits for"));
}

int QzelProtocolHandlerZEL::waitForResponse(uchar group, uchar code, int timeoutMs, const QString& name,
                                            QByteArray& response)
{
    const int key = QzelZelFrame::messageKey(group, code);
    {
        // Waiting again without sending (answers in several frames) keeps what is stored.
        QMutexLocker locker(&m_frameLock);
        if (m_expectedKey != key) {
            locker.unlock();
            expectKey(key);
        }
    }
    bool ok = false;
    const QByteArray message = responseQueue().waitForMessage(key, unsigned(qMax(0, timeoutMs)), &ok);
    waitEnded(key, ok);
    if (ok) {
        response = message;
        return RES_OK;
    }
    error(name + QStringLiteral(" - NOK - Resp | Sent: ") + lastSentFrameHex());
    return RES_NORESPONSE;
}

int QzelProtocolHandlerZEL::waitForPendingResult(uchar id, int timeoutMs, const QString& name, QByteArray& result)
{
    bool ok = false;
    const QByteArray message = m_pendingResults->waitForMessage(id, unsigned(qMax(0, timeoutMs)), &ok);
    if (ok) {
        QMutexLocker locker(&m_frameLock);
        m_storedResults.reset(id);
        locker.unlock();
        result = message;
        return RES_OK;
    }
    error(name + QStringLiteral(" - NOK - Pending Resp | Sent: ") + lastSentFrameHex());
    return RES_NORESPONSE;
}

int QzelProtocolHandlerZEL::sendHeartBeat()
{
    trace(TraceHeartBeat, QStringLiteral("Sending Heartbeat"));
    return sendOnly(0x90, 0x01, QStringLiteral("Heartbeat"));
}

int QzelProtocolHandlerZEL::lastReaderStatus() const
{
    return m_lastReaderStatus;
}

void QzelProtocolHandlerZEL::setUseDeprecatedRfFunctions(bool use)
{
    trace(TraceCommand, QStringLiteral("Using deprecated RF functions"));
    m_useDeprecatedRfFunctions = use;
}

bool QzelProtocolHandlerZEL::useDeprecatedRfFunctions() const
{
    return m_useDeprecatedRfFunctions;
}

int QzelProtocolHandlerZEL::pendingResultTimeout() const
{
    return m_pendingResultTimeout;
}

void QzelProtocolHandlerZEL::deviceWasRemoved()
{
    QzelProtocolHandler::deviceWasRemoved();
}

QzelZelFrame::Secrets QzelProtocolHandlerZEL::secretsIn(const QByteArray& bytes) const
{
    QzelZelFrame::Secrets found;
    QMutexLocker locker(&m_frameLock);
    for (const QList<SecretFrame>& list : m_secretFrames) {
        for (const SecretFrame& sf : list) {
            for (qsizetype at = bytes.indexOf(sf.frame); at >= 0; at = bytes.indexOf(sf.frame, at + 1)) {
                for (const auto& s : sf.secrets)
                    found.append(qMakePair(int(at) + s.first, s.second));
            }
        }
    }
    return found;
}

QBitArray QzelProtocolHandlerZEL::maskForTrace(const QByteArray& bytes, bool outgoing) const
{
    // Only sent frames carry passwords.
    if (!outgoing)
        return QBitArray();
    const QzelZelFrame::Secrets secrets = secretsIn(bytes);
    if (secrets.isEmpty())
        return QBitArray();
    QBitArray mask(int(bytes.size()));
    for (const auto& s : secrets) {
        for (int i = s.first; i < s.first + s.second && i < mask.size(); ++i)
            mask.setBit(i);
    }
    return mask;
}

QString QzelProtocolHandlerZEL::traceHex(const QByteArray& bytes) const
{
    return QzelZelFrame::hex(bytes, secretsIn(bytes));
}

QString QzelProtocolHandlerZEL::lastSentFrameHex() const
{
    QByteArray frame;
    {
        QMutexLocker locker(&m_frameLock);
        frame = m_lastSentFrame;
    }
    return traceHex(frame);
}

// ---------------------------------------------------------------------------------------------
// Dispatch and interrupts

void QzelProtocolHandlerZEL::handleMessage(const QByteArray& frame)
{
    if (frame.size() < QzelZelFrame::PayloadOffset - 1)
        return;
    const uchar group = uchar(frame.at(4));
    const uchar code = uchar(frame.at(5));
    const int length = qBound(0, int(uchar(frame.at(7))), int(frame.size()) - QzelZelFrame::PayloadOffset);
    const char* const data = length > 0 ? frame.constData() + QzelZelFrame::PayloadOffset : "";
    // Decoders that only read their payload get a view into the frame; whatever is kept gets a copy.
    const QByteArray view = QByteArray::fromRawData(data, length);

    if (group != 0x90) {
        storeAnswer(QzelZelFrame::messageKey(group, code), data, length);
        return;
    }

    switch (code) {
    case 0x01: heartBeatISR(view); break;
    case 0x02: cyclicInventoryISR(view); break;
    case 0x03: stateChangedISR(view); break;
    case 0x04: statusRegChangedISR(view); break;
    case 0x05: bootUpFinishedISR(view); break;
    case 0x06: notificationISR(QByteArray(data, length)); break;
    case 0x07: applicationISR(QByteArray(data, length)); break;
    case 0x08: operationResultISR(QByteArray(data, length)); break;
    case 0x09: gpioValuesChangedISR(view); break;
    default:
        storeAnswer(0x9000 + code, data, length);
        break;
    }
}

void QzelProtocolHandlerZEL::heartBeatISR(QByteArray payload)
{
    if (payload.size() == 1 && payload.at(0) == 0)
        queueEmission(Emission{ Emission::HeartBeat, {}, 0, {} });
}

void QzelProtocolHandlerZEL::cyclicInventoryISR(QByteArray payload)
{
    bool ok = false;
    QzelGlobal::TagEvent event = QzelGlobal::TagEvent::fromElementList(payload, &ok);
    if (ok)
        queueEmission(Emission{ Emission::CyclicInventory, std::move(event), 0, {} });
}

void QzelProtocolHandlerZEL::stateChangedISR(QByteArray payload)
{
    if (payload.size() != 1)
        return;
    int state;
    switch (uchar(payload.at(0))) {
    case 0x00: state = 0; break;
    case 0x10: state = 1; break;
    case 0x01: state = 2; break;
    default: return;
    }
    queueEmission(Emission{ Emission::StateChanged, {}, qulonglong(state), {} });
}

void QzelProtocolHandlerZEL::statusRegChangedISR(QByteArray payload)
{
    if (payload.size() != 8)
        return;
    const qulonglong value = qFromBigEndian<quint64>(payload.constData());
    queueEmission(Emission{ Emission::StatusRegisterChanged, {}, value, {} });
}

void QzelProtocolHandlerZEL::bootUpFinishedISR(QByteArray payload)
{
    if (payload.size() != 1)
        return;
    const bool finished = payload.at(0) != 0;
    queueEmission(Emission{ Emission::BootUpFinished, {}, finished ? 1u : 0u, {} });
}

void QzelProtocolHandlerZEL::notificationISR(QByteArray payload)
{
    // Without an id there is nothing to tell.
    if (payload.isEmpty())
        return;
    const uchar id = uchar(payload.at(0));
    const QByteArray data = payload.mid(1);
    queueEmission(Emission{ Emission::Notification, {}, id, data });
}

void QzelProtocolHandlerZEL::applicationISR(QByteArray payload)
{
    queueEmission(Emission{ Emission::ApplicationInterrupt, {}, 0, payload });
}

void QzelProtocolHandlerZEL::operationResultISR(QByteArray payload)
{
    trace(TraceCommand, QStringLiteral("Operation Result"));
    if (payload.size() <= 1)
        return;
    const uchar id = uchar(payload.at(0));
    trace(TraceCommand, QStringLiteral("Operation Result for id ") + QString::number(id));
    storeOperationResult(id, payload.mid(1));
}

void QzelProtocolHandlerZEL::gpioValuesChangedISR(QByteArray payload)
{
    if (payload.size() != 4)
        return;
    const ulong values = be32(payload, 0);
    queueEmission(Emission{ Emission::GpioValuesChanged, {}, values, {} });
}

// Interrupts reach the owner's thread through one queue, in arrival order. Only the first of a
// burst posts an event: a posted event per interrupt costs a wake-up of the owner's event loop
// each, which limits a cyclic inventory to well below what a reader can send.
void QzelProtocolHandlerZEL::queueEmission(Emission&& emission)
{
    m_collected.push_back(std::move(emission));
    // Handed over in small bunches, so that the owner's thread can start on a long read early.
    if (!m_collecting || m_collected.size() >= EmissionBunch)
        flushEmissions();
}

void QzelProtocolHandlerZEL::flushEmissions()
{
    if (m_collected.empty())
        return;
    bool post = false;
    {
        QMutexLocker locker(&m_emissionLock);
        if (m_emissions.empty()) {
            m_emissions.swap(m_collected);
        } else {
            for (Emission& e : m_collected)
                m_emissions.push_back(std::move(e));
        }
        if (!m_emitterQueued) {
            m_emitterQueued = true;
            post = true;
        }
    }
    m_collected.clear();
    if (post)
        QMetaObject::invokeMethod(this, "emitQueued", Qt::QueuedConnection);
}

void QzelProtocolHandlerZEL::emitQueued()
{
    // A whole burst is taken at once; the batch is a member, so that a receiver that runs a
    // nested event loop (and with it this function again) keeps the order. Once a burst is taken,
    // the next interrupt posts a call of its own: a receiver's nested event loop (a modal dialog,
    // a long alive sleep) delivers it instead of holding everything back until it returns.
    for (;;) {
        if (m_emitNext >= m_emitting.size()) {
            m_emitting.clear();
            m_emitNext = 0;
            QMutexLocker locker(&m_emissionLock);
            m_emitterQueued = false;
            if (m_emissions.empty())
                return;
            m_emitting.swap(m_emissions);
        }
        Emission e(std::move(m_emitting[m_emitNext++]));

        switch (e.kind) {
        case Emission::HeartBeat: _q_emit_heartBeat(); break;
        case Emission::CyclicInventory: _q_emit_cyclicInventory(std::move(e.event)); break;
        case Emission::StateChanged: _q_emit_stateChanged(int(e.number)); break;
        case Emission::StatusRegisterChanged: _q_emit_statusRegisterChanged(e.number); break;
        case Emission::BootUpFinished: _q_emit_bootUpFinished(e.number != 0); break;
        case Emission::Notification: _q_emit_notification(uchar(e.number), e.data); break;
        case Emission::ApplicationInterrupt: _q_emit_applicationInterrupt(e.data); break;
        case Emission::GpioValuesChanged: _q_emit_gpioValuesChanged(ulong(e.number)); break;
        }
    }
}

void QzelProtocolHandlerZEL::_q_emit_heartBeat()
{
    emit heartBeat();
}

void QzelProtocolHandlerZEL::_q_emit_cyclicInventory(QzelGlobal::TagEvent tagInfo)
{
    emit cyclicInventory(tagInfo);
}

void QzelProtocolHandlerZEL::_q_emit_stateChanged(int newState)
{
    emit stateChanged(newState);
}

void QzelProtocolHandlerZEL::_q_emit_statusRegisterChanged(qulonglong statusRegister)
{
    emit statusRegisterChanged(statusRegister);
}

void QzelProtocolHandlerZEL::_q_emit_bootUpFinished(bool finished)
{
    emit bootUpFinished(finished);
}

void QzelProtocolHandlerZEL::_q_emit_notification(uchar id, QByteArray data)
{
    emit notification(id, data);
}

void QzelProtocolHandlerZEL::_q_emit_applicationInterrupt(QByteArray data)
{
    emit applicationInterrupt(data);
}

void QzelProtocolHandlerZEL::_q_emit_gpioValuesChanged(ulong gpioValues)
{
    emit gpioValuesChanged(gpioValues);
}

// ---------------------------------------------------------------------------------------------
// Command pattern

int QzelProtocolHandlerZEL::argumentError(const QString& text, bool asError)
{
    // Nothing is sent; a status left by an earlier command must not be read as this one's.
    m_lastReaderStatus = 0;
    if (asError)
        error(text);
    else
        trace(TraceCommand, text);
    return RES_ERROR;
}

int QzelProtocolHandlerZEL::negativeAnswer(const QString& nokText, const QByteArray& answer, bool storeStatus)
{
    warning(nokText);
    warning(QStringLiteral(" Sent: ") + lastSentFrameHex() + QStringLiteral(" | Recvd: ")
            + QString::fromLatin1(answer.toHex()));
    if (storeStatus && !answer.isEmpty())
        m_lastReaderStatus = uchar(answer.at(0));
    return RES_ERROR;
}

int QzelProtocolHandlerZEL::statusCommand(const Command& cmd, const QByteArray& payload, const QString& okText,
                                          const QzelZelFrame::Secrets& secrets)
{
    QByteArray answer;
    const int r = sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    trace(TraceCommand, okText);
    return RES_OK;
}

int QzelProtocolHandlerZEL::readCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize,
                                        QByteArray& answer)
{
    const int r = sendAndWait(cmd.group, cmd.code, payload, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              answer);
    if (r != RES_OK)
        return r;
    if (answer.size() < minSize || (maxSize >= 0 && answer.size() > maxSize))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    return RES_OK;
}

int QzelProtocolHandlerZEL::statusReadCommand(const Command& cmd, const QByteArray& payload, int minSize,
                                              int maxSize, QByteArray& answer)
{
    const int r = sendAndWait(cmd.group, cmd.code, payload, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer) || answer.size() < minSize || (maxSize >= 0 && answer.size() > maxSize))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    return RES_OK;
}

int QzelProtocolHandlerZEL::awaitPendingResult(const Command& cmd, const QString& traceName, bool viaEngine,
                                               QByteArray& answer)
{
    warning(traceName + QStringLiteral(" - OK - Result Pending"));
    if (answer.size() != 2) {
        negativeAnswer(cmd.nokText, answer, false);
        m_lastReaderStatus = StatusPending;
        return RES_ERROR;
    }

    const uchar id = uchar(answer.at(1));
    QByteArray result;
    bool ok = false;
    if (viaEngine) {
        ok = waitForPendingResult(id, m_pendingResultTimeout, cmd.name, result) == RES_OK;
    } else {
        result = m_pendingResults->waitForMessage(id, unsigned(m_pendingResultTimeout), &ok);
        QMutexLocker locker(&m_frameLock);
        if (ok)
            m_storedResults.reset(id);
        locker.unlock();
        if (!ok)
            warning(traceName + QStringLiteral(" - NOK - Pending Resp"));
    }
    if (!ok) {
        warning(QStringLiteral(" Sent: ") + lastSentFrameHex() + QStringLiteral(" | Recvd: ")
                + QString::fromLatin1(answer.toHex()));
        return RES_NORESPONSE;
    }

    if (!startsWithStatusOk(result)) {
        if (viaEngine) {
            negativeAnswer(cmd.nokText, result, true);
        } else {
            warning(cmd.nokText);
            warning(QStringLiteral(" Sent: ") + lastSentFrameHex() + QStringLiteral(" | Recvd: ")
                    + QString::fromLatin1(answer.toHex()) + QStringLiteral(" | Recvd: ")
                    + QString::fromLatin1(result.toHex()));
            if (!result.isEmpty())
                m_lastReaderStatus = uchar(result.at(0));
        }
        return RES_ERROR;
    }
    answer = result;
    return RES_OK;
}

QzelProtocolHandlerZEL::Command QzelProtocolHandlerZEL::command(uchar group, uchar code, const QString& name,
                                                               const QString& nokText, bool storeStatus,
                                                               int timeoutFactor) const
{
    return Command{ group, code, name, nokText, storeStatus, responseTimeout() * timeoutFactor };
}

// ---------------------------------------------------------------------------------------------
// Reader identity and status

int QzelProtocolHandlerZEL::readWord(uchar code, const QString& name, const QString& traceName,
                                     const QString& tryingText, const QString& okText, bool exact, ulong& value)
{
    trace(TraceCommand, traceName + QStringLiteral(" - Trying to ") + tryingText);
    const Command cmd = command(0x01, code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 4, exact ? 4 : -1, answer);
    if (r != RES_OK)
        return r;
    value = be32(answer, 0);
    trace(TraceCommand, traceName + QStringLiteral(" - OK : ") + okText + hex8(value));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getReaderID(ulong& id)
{
    const int r = readWord(0x01, QStringLiteral("Get Reader ID"), QStringLiteral("Get Reader ID"),
                           QStringLiteral("get Reader ID"), QStringLiteral("Serial Number = "), true, id);
    if (r == RES_OK)
        setModuleName(QStringLiteral("ProtclHndl-") + hex8(id));
    return r;
}

int QzelProtocolHandlerZEL::getReaderType(ulong& type)
{
    return readWord(0x02, QStringLiteral("Get Reader Type"), QStringLiteral("Get Reader Type"),
                    QStringLiteral("get Reader Type"), QStringLiteral("Reader Type = "), true, type);
}

int QzelProtocolHandlerZEL::getHardwareRevision(ulong& rev)
{
    return readWord(0x03, QStringLiteral("Get Hardware Revision"), QStringLiteral("Get Hardware Rev"),
                    QStringLiteral("get hardware ID"), QStringLiteral("Hardware Revision = "), false, rev);
}

int QzelProtocolHandlerZEL::getSoftwareRevision(ulong& rev)
{
    return readWord(0x04, QStringLiteral("Get Software Revision"), QStringLiteral("Get Software Rev"),
                    QStringLiteral("get software ID"), QStringLiteral("Software Revision = "), false, rev);
}

int QzelProtocolHandlerZEL::getBootloaderRevision(ulong& rev)
{
    return readWord(0x05, QStringLiteral("Get Bootloader Revision"), QStringLiteral("Get Bootloader Rev"),
                    QStringLiteral("get bootloader ID"), QStringLiteral("Bootloader Revision = "), true, rev);
}

int QzelProtocolHandlerZEL::getCurrentSystem(QString& system)
{
    trace(TraceCommand, QStringLiteral("Get Current System - Trying to get current System"));
    const Command cmd = command(0x01, 0x06, QStringLiteral("Get Current System"),
                                QStringLiteral("Get Current System - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    switch (uchar(answer.at(0))) {
    case 0xBB: system = QStringLiteral("Firmware"); break;
    case 0x22: system = QStringLiteral("Bootloader"); break;
    default: return negativeAnswer(cmd.nokText, answer, false);
    }
    trace(TraceCommand, QStringLiteral("Get Current System - OK : System ") + system);
    return RES_OK;
}

int QzelProtocolHandlerZEL::getCurrentState(int& state)
{
    trace(TraceCommand, QStringLiteral("Get Current State - Trying to get current State"));
    const Command cmd = command(0x01, 0x07, QStringLiteral("Get Current State"),
                                QStringLiteral("Get Current State - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    switch (uchar(answer.at(0))) {
    case 0x00: state = 0; break;
    case 0x10: state = 1; break;
    case 0x01: state = 2; break;
    default: return negativeAnswer(cmd.nokText, answer, false);
    }
    trace(TraceCommand, QStringLiteral("Get Current State - OK : State ") + QString::number(state));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getStatusRegister(qulonglong& reg)
{
    trace(TraceCommand, QStringLiteral("Get Status Register - Trying to get current State"));
    const Command cmd = command(0x01, 0x08, QStringLiteral("Get Status Register"),
                                QStringLiteral("Get Status Register - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 8, 8, answer);
    if (r != RES_OK)
        return r;
    reg = qFromBigEndian<quint64>(answer.constData());
    trace(TraceCommand, QStringLiteral("Get Status Register - OK : Status Register = ") + hex16(reg));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getAntennaCount(uchar& count)
{
    trace(TraceCommand, QStringLiteral("Get Antenna Count - Trying to get Antenna Count"));
    const Command cmd = command(0x01, 0x10, QStringLiteral("Get Antenna Count"),
                                QStringLiteral("Get Antenna Count - NOK - Payl"), false);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 2, 2, answer);
    if (r != RES_OK)
        return r;
    count = uchar(answer.at(1));
    trace(TraceCommand, QStringLiteral("Get Antenna Count - OK : Count = ") + QString::number(count));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// RF settings

int QzelProtocolHandlerZEL::getAttenuation(ushort& max, ushort& current)
{
    trace(TraceCommand, QStringLiteral("Get Attenuation - Trying to attenuation"));
    const Command cmd = command(0x02, 0x01, QStringLiteral("Get Attenuatuin"),
                                QStringLiteral("Get Attenuation - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 5, 5, answer);
    if (r != RES_OK)
        return r;
    max = be16(answer, 1);
    current = be16(answer, 3);
    trace(TraceCommand, QStringLiteral("Get Attenuation - OK : Maximum Attenuation ") + QString::number(max)
                            + QStringLiteral(" Current Attenuation ") + QString::number(current));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getFrequency(uchar& mode, uchar& maxCount, QList<uint>& freqs)
{
    trace(TraceCommand, QStringLiteral("Get Frequency - Trying to frequency"));
    const Command cmd = command(0x02, 0x02, QStringLiteral("Get Frequency"),
                                QStringLiteral("Get Frequency - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 5, -1, answer);
    if (r != RES_OK)
        return r;
    const int n = uchar(answer.at(3));
    if (answer.size() < 4 + 3 * n)
        return negativeAnswer(cmd.nokText, answer, true);
    mode = uchar(answer.at(1));
    maxCount = uchar(answer.at(2));
    freqs.clear();
    for (int i = 0; i < n; ++i)
        freqs.append(be24(answer, 4 + 3 * i));
    trace(TraceCommand, QStringLiteral("Get Frequency - OK"));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getSensitivity(short& max, short& min, short& current)
{
    trace(TraceCommand, QStringLiteral("Get Sensitivity - Trying to get Sensitivity"));
    const Command cmd = command(0x02, 0x03, QStringLiteral("Get Sensitivity"),
                                QStringLiteral("Get Sensitivity - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 7, 7, answer);
    if (r != RES_OK)
        return r;
    max = short(be16(answer, 1));
    min = short(be16(answer, 3));
    current = short(be16(answer, 5));
    trace(TraceCommand, QStringLiteral("Get Sensitivity - OK : Maximum Sensitivity ") + QString::number(max)
                            + QStringLiteral(" Minimum Sensitivity ") + QString::number(min)
                            + QStringLiteral(" Current Sensitivity ") + QString::number(current));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getLBTParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime,
                                         short& rssiThreshold)
{
    trace(TraceCommand, QStringLiteral("Get LBT-Params - Trying to get LBT Params"));
    const Command cmd = command(0x02, 0x04, QStringLiteral("Get LBT-Params"),
                                QStringLiteral("Get LBT-Params - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 9, 9, answer);
    if (r != RES_OK)
        return r;
    listenTime = be16(answer, 1);
    idleTime = be16(answer, 3);
    maxAllocTime = be16(answer, 5);
    rssiThreshold = short(be16(answer, 7));
    trace(TraceCommand, QStringLiteral("Get LBT-Params - OK : Listen Time ") + QString::number(listenTime)
                            + QStringLiteral(" Idle Time ") + QString::number(idleTime)
                            + QStringLiteral(" Maximum Allocation Time ") + QString::number(maxAllocTime)
                            + QStringLiteral(" RSSI Threshold ") + QString::number(rssiThreshold));
    return RES_OK;
}

QzelProtocolHandlerZEL::Command QzelProtocolHandlerZEL::rfSetter(uchar deprecatedCode, uchar currentCode,
                                                                const QString& name) const
{
    return m_useDeprecatedRfFunctions
               ? command(0x03, deprecatedCode, name, name + QStringLiteral(" - NOK - Payl"), true)
               : command(0x02, currentCode, name, name + QStringLiteral(" - NOK - Payl"), true);
}

int QzelProtocolHandlerZEL::setAttenuation(ushort value)
{
    trace(TraceCommand, QStringLiteral("Set Attenuation - Trying to set output power to ") + QString::number(value));
    QByteArray payload;
    appendBe16(payload, value);
    return statusCommand(rfSetter(0x04, 0x81, QStringLiteral("Set Attenuation")), payload,
                         QStringLiteral("Set Attenuation - OK"));
}

int QzelProtocolHandlerZEL::setFrequency(uchar mode, QList<uint> freqs)
{
    trace(TraceCommand, QStringLiteral("Set Frequency - Trying to set frequency"));
    QByteArray payload;
    payload.append(char(mode));
    payload.append(char(uchar(freqs.size())));
    for (uint f : freqs)
        appendBe24(payload, f);
    return statusCommand(rfSetter(0x05, 0x82, QStringLiteral("Set Frequency")), payload,
                         QStringLiteral("Set Frequency - OK"));
}

int QzelProtocolHandlerZEL::setSensitivity(short wanted, short& set)
{
    trace(TraceCommand, QStringLiteral("Set Sensitivity - Trying to set sensitvity to ") + QString::number(wanted));
    QByteArray payload;
    appendBe16(payload, quint16(wanted));
    const Command cmd = rfSetter(0x06, 0x83, QStringLiteral("Set Sensitivity"));
    QByteArray answer;
    const int r = statusReadCommand(cmd, payload, 3, -1, answer);
    if (r != RES_OK)
        return r;
    set = short(be16(answer, 1));
    trace(TraceCommand, QStringLiteral("Set Sensitivity - OK : Set to ") + QString::number(set));
    return RES_OK;
}

int QzelProtocolHandlerZEL::setLBTParams(ushort listenTime, ushort idleTime, ushort maxAllocTime, short rssiThreshold)
{
    trace(TraceCommand, QStringLiteral("Set LBT-Params - Trying to set lbt params: Listen Time ")
                            + QString::number(listenTime) + QStringLiteral(" Idle Time ") + QString::number(idleTime)
                            + QStringLiteral(" Maximum Allocation Time ") + QString::number(maxAllocTime)
                            + QStringLiteral(" RSSI Threshold ") + QString::number(rssiThreshold));
    QByteArray payload;
    appendBe16(payload, listenTime);
    appendBe16(payload, idleTime);
    appendBe16(payload, maxAllocTime);
    appendBe16(payload, quint16(rssiThreshold));
    return statusCommand(rfSetter(0x07, 0x84, QStringLiteral("Set LBT-Params")), payload,
                         QStringLiteral("Set LBT-Params - OK"));
}

// ---------------------------------------------------------------------------------------------
// Configuration and control

int QzelProtocolHandlerZEL::sendWithoutAnswer(uchar code, const QString& name, const QString& tryingText)
{
    trace(TraceCommand, tryingText);
    const int r = sendOnly(0x03, code, name);
    if (r != RES_OK) {
        error(name + QStringLiteral(" - NOK - Send"));
        return r;
    }
    QzelSleeper::MSleepAlive(50);
    return RES_OK;
}

int QzelProtocolHandlerZEL::reboot()
{
    return sendWithoutAnswer(0x01, QStringLiteral("Reboot"), QStringLiteral("Reboot - Trying to reboot"));
}

int QzelProtocolHandlerZEL::switchSystem()
{
    return sendWithoutAnswer(0xFE, QStringLiteral("Switch System"),
                             QStringLiteral("Switch System - Trying to switch system"));
}

int QzelProtocolHandlerZEL::setHeartBeat(uchar type, ushort interval)
{
    trace(TraceCommand, QStringLiteral("Set Heartbeat - Trying to set heartbeat to type #") + QString::number(type));
    QByteArray payload;
    payload.append(char(type));
    if (interval != 0)
        appendBe16(payload, interval);
    return statusCommand(command(0x03, 0x02, QStringLiteral("Set Heartbeat"),
                                 QStringLiteral("Set Heartbeat - NOK - Payl"), true),
                         payload, QStringLiteral("Set Heartbeat - OK"));
}

int QzelProtocolHandlerZEL::setAntennaPower(bool on)
{
    trace(TraceCommand, QStringLiteral("Set Antenna - Trying to set antenna power ")
                            + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    return statusCommand(command(0x03, 0x03, QStringLiteral("Set Antenna Power"),
                                 QStringLiteral("Set Antenna - NOK - Payl"), true),
                         QByteArray(1, on ? 0x01 : 0x00), QStringLiteral("Set Antenna - OK"));
}

int QzelProtocolHandlerZEL::restoreSettings()
{
    trace(TraceCommand, QStringLiteral("Restore Settings - Trying to restore settings"));
    return statusCommand(command(0x03, 0x20, QStringLiteral("Restore Settings"),
                                 QStringLiteral("Restore Settings - NOK - Payl"), true),
                         QByteArray(), QStringLiteral("Restore Settings - OK"));
}

int QzelProtocolHandlerZEL::saveSettings()
{
    trace(TraceCommand, QStringLiteral("Save Settings - Trying save settings permanent"));
    return statusCommand(command(0x03, 0x21, QStringLiteral("Save Settings"),
                                 QStringLiteral("Save Settings - NOK - Payl"), true),
                         QByteArray(), QStringLiteral("Save Settings - OK"));
}

int QzelProtocolHandlerZEL::setParam(ushort address, QByteArray value)
{
    traceBytes(TraceCommand,
               QStringLiteral("Set Param - Trying to set param at address ") + QString::number(address)
                   + QStringLiteral(" to "),
               value, QStringLiteral("0x%1 "));
    QByteArray payload;
    appendBe16(payload, address);
    payload.append(char(uchar(value.size())));
    payload.append(value);
    return statusCommand(command(0x03, 0x30, QStringLiteral("Set Param"), QStringLiteral("Set Param - NOK - Payl"),
                                 true),
                         payload, QStringLiteral("Set Param - OK"));
}

int QzelProtocolHandlerZEL::getParam(ushort address, QByteArray& value)
{
    trace(TraceCommand, QStringLiteral("Get Param - Trying to get param of address ") + QString::number(address));
    QByteArray payload;
    appendBe16(payload, address);
    const Command cmd = command(0x03, 0x31, QStringLiteral("Get Param"), QStringLiteral("Get Param - NOK - Payl"),
                                true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, payload, 2, -1, answer);
    if (r != RES_OK)
        return r;
    // A length byte announcing more than the answer holds is a broken answer.
    if (uchar(answer.at(1)) > answer.size() - 2)
        return negativeAnswer(cmd.nokText, answer, true);
    value = answer.mid(2);
    trace(TraceCommand, QStringLiteral("Get Param - OK : ") + QString::fromLatin1(value.toHex()));
    return RES_OK;
}

int QzelProtocolHandlerZEL::setText(uchar code, const QString& name, const QString& traceName,
                                    const QString& tooLarge, const QString& tryingText, const QString& text)
{
    if (text.size() >= 255) {
        return argumentError(tooLarge, true);
    }
    trace(TraceCommand, tryingText + text);
    const Command cmd = command(0x03, code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, text.toLatin1(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, false);
    trace(TraceCommand, traceName + QStringLiteral(" - OK"));
    return RES_OK;
}

int QzelProtocolHandlerZEL::getText(uchar code, const QString& name, const QString& traceName,
                                    const QString& tryingText, const QString& okText, QString& text)
{
    trace(TraceCommand, tryingText);
    const Command cmd = command(0x03, code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 1, -1, answer);
    if (r != RES_OK)
        return r;
    QByteArray bytes = answer.mid(1);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = QString::fromLatin1(bytes);
    trace(TraceCommand, okText + text);
    return RES_OK;
}

int QzelProtocolHandlerZEL::setReaderName(QString name)
{
    return setText(0x32, QStringLiteral("Set Device Name"), QStringLiteral("Set Reader Name"),
                   QStringLiteral("Set Reader Name - Given name is too large"),
                   QStringLiteral("Set Reader Name - Trying to set Reader Name to "), name);
}

int QzelProtocolHandlerZEL::getReaderName(QString& name)
{
    return getText(0x33, QStringLiteral("Get Reader Name"), QStringLiteral("Get Reader Name"),
                   QStringLiteral("Get Reader Name - Trying to get Reader Name"),
                   QStringLiteral("Get Reader Name - OK : Reader Name = "), name);
}

int QzelProtocolHandlerZEL::setReaderLocation(QString location)
{
    return setText(0x34, QStringLiteral("Set Device Location"), QStringLiteral("Set Reader Location"),
                   QStringLiteral("Set Reader Location - Given location is too large"),
                   QStringLiteral("Set Reader Location - Trying to set Reader Locationt to "), location);
}

int QzelProtocolHandlerZEL::getReaderLocation(QString& location)
{
    return getText(0x35, QStringLiteral("Get Device Location"), QStringLiteral("Get Reader Location"),
                   QStringLiteral("Get Reader Location - Trying to get Reader Name"),
                   QStringLiteral("Get Reader Location - OK : Reader Location = "), location);
}

int QzelProtocolHandlerZEL::switchCommBaudrate(ulong baudrate)
{
    trace(TraceCommand, QStringLiteral("Switch Comm Baudrate - Trying to switch comm baudrate"));
    QByteArray payload;
    appendBe24(payload, quint32(baudrate));
    return statusCommand(command(0x03, 0xFC, QStringLiteral("Switch Comm Baudrate"),
                                 QStringLiteral("Switch Comm Baudrate - NOK - Payl"), true),
                         payload, QStringLiteral("Switch Comm Baudrate - OK"));
}

int QzelProtocolHandlerZEL::switchCommInterface(uchar interface)
{
    trace(TraceCommand, QStringLiteral("Switch Comm Interface - Trying to switch comm interface"));
    return statusCommand(command(0x03, 0xFD, QStringLiteral("Switch Comm Interface"),
                                 QStringLiteral("Switch Comm Interface - NOK - Payl"), true),
                         QByteArray(1, char(interface)), QStringLiteral("Switch Comm Interface - OK"));
}

int QzelProtocolHandlerZEL::bootloaderCommand(QByteArray request, QByteArray& answer)
{
    trace(TraceCommand, QStringLiteral("Bootloader - Trying to get bootloader Message"));
    const Command cmd = command(0x03, 0xFF, QStringLiteral("Bootloader"), QStringLiteral("Bootloader - NOK - Payl"),
                                false);
    QByteArray received;
    const int r = sendAndWait(cmd.group, cmd.code, request, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              received);
    if (r != RES_OK)
        return r;
    if (received.isEmpty())
        return negativeAnswer(cmd.nokText, received, false);
    answer = received;
    trace(TraceCommand, QStringLiteral("Bootloader - OK : Received bootloader message: ")
                            + QString::fromLatin1(answer.toHex()));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// GPIO

int QzelProtocolHandlerZEL::getGPIOCaps(ulong& mask, ulong& output, ulong& input)
{
    trace(TraceCommand, QStringLiteral("Get GPIO Caps - Trying to get GPIO Caps"));
    const Command cmd = command(0x05, 0x01, QStringLiteral("Get GPIO Caps"),
                                QStringLiteral("Get GPIO Caps - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 12, 12, answer);
    if (r != RES_OK)
        return r;
    mask = be32(answer, 0);
    output = be32(answer, 4);
    input = be32(answer, 8);
    trace(TraceCommand, QStringLiteral("Get GPIO Caps - OK : Mask   = ") + hex8(mask) + QStringLiteral(" Output = ")
                            + hex8(output) + QStringLiteral(" Input  = ") + hex8(input));
    return RES_OK;
}

int QzelProtocolHandlerZEL::gpioRead(uchar code, const QString& name, const QString& tryingText,
                                     const QString& okText, ulong& value)
{
    trace(TraceCommand, tryingText);
    const Command cmd = command(0x05, code, name, name + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 4, 4, answer);
    if (r != RES_OK)
        return r;
    value = be32(answer, 0);
    trace(TraceCommand, okText + hex8(value));
    return RES_OK;
}

int QzelProtocolHandlerZEL::gpioWrite(uchar code, const QString& name, const QString& tryingText,
                                      const QString& okText, ulong value)
{
    trace(TraceCommand, tryingText + hex8(value));
    QByteArray payload;
    appendBe32(payload, quint32(value));
    return statusCommand(command(0x05, code, name, name + QStringLiteral(" - NOK - Payl"), false), payload, okText);
}

int QzelProtocolHandlerZEL::getGPIODirection(ulong& direction)
{
    return gpioRead(0x02, QStringLiteral("Get GPIO Direction"),
                    QStringLiteral("Get GPIO Direction - Trying to get GPIO Direction"),
                    QStringLiteral("Get GPIO Direction - OK : Direction = "), direction);
}

int QzelProtocolHandlerZEL::setGPIODirection(ulong direction)
{
    return gpioWrite(0x03, QStringLiteral("Set GPIO Direction"),
                     QStringLiteral("Set GPIO Direction - Trying to set GPIO Direction: Direction = "),
                     QStringLiteral("Set GPIO Direction - OK"), direction);
}

int QzelProtocolHandlerZEL::getGPIO(ulong& values)
{
    return gpioRead(0x04, QStringLiteral("Get GPIO"), QStringLiteral("Get GPIO - Trying to get GPIO Value"),
                    QStringLiteral("Get GPIO Value - OK : Mask = "), values);
}

int QzelProtocolHandlerZEL::setGPIO(ulong mask)
{
    return gpioWrite(0x05, QStringLiteral("Set GPIO"), QStringLiteral("Set GPIO - Trying to set GPIO: Mask = "),
                     QStringLiteral("Set GPIO - OK"), mask);
}

int QzelProtocolHandlerZEL::clearGPIO(ulong mask)
{
    return gpioWrite(0x06, QStringLiteral("Clear GPIO"), QStringLiteral("Clear GPIO - Trying to clear GPIO: Mask = "),
                     QStringLiteral("Clear GPIO - OK "), mask);
}

// ---------------------------------------------------------------------------------------------
// Antennas

int QzelProtocolHandlerZEL::setAntennaSequence(QList<QPair<uchar, ulong> > sequence)
{
    trace(TraceCommand, QStringLiteral("Set Antenna Sequence - Trying to set antenna sequence"));
    QByteArray payload;
    payload.append(char(uchar(sequence.size())));
    for (int i = 0; i < sequence.size(); ++i) {
        trace(TraceCommand, QStringLiteral("[%1] Antenna #%2 for %3ms")
                                .arg(i)
                                .arg(uint(sequence.at(i).first))
                                .arg(qulonglong(sequence.at(i).second)));
        payload.append(char(sequence.at(i).first));
        appendBe32(payload, quint32(sequence.at(i).second));
    }
    return statusCommand(command(0x06, 0x01, QStringLiteral("Set Antenna Sequence"),
                                 QStringLiteral("Set Antenna Sequence - NOK - Payl"), true),
                         payload, QStringLiteral("Set Antenna Sequence - OK"));
}

int QzelProtocolHandlerZEL::getAntennaSequence(QList<QPair<uchar, ulong> >& sequence)
{
    trace(TraceCommand, QStringLiteral("Get Antenna Sequence - Trying to get antenna sequence"));
    const Command cmd = command(0x06, 0x02, QStringLiteral("Get Antenna Sequence"),
                                QStringLiteral("Get Antenna Sequence - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 2, -1, answer);
    if (r != RES_OK)
        return r;
    const int n = uchar(answer.at(1));
    if (answer.size() != 2 + 5 * n)
        return negativeAnswer(cmd.nokText, answer, true);
    sequence.clear();
    QString okText = QStringLiteral("Get Antenna Sequence - OK:");
    for (int i = 0; i < n; ++i) {
        const uchar antenna = uchar(answer.at(2 + 5 * i));
        const ulong time = be32(answer, 3 + 5 * i);
        sequence.append(qMakePair(antenna, time));
        okText += QStringLiteral(" [") + QString::number(i) + QStringLiteral("] Antenna #") + QString::number(antenna)
                  + QStringLiteral(" for ") + QString::number(time) + QStringLiteral("ms");
    }
    trace(TraceCommand, okText);
    return RES_OK;
}

int QzelProtocolHandlerZEL::setWorkingAntenna(uchar antenna)
{
    trace(TraceCommand, QStringLiteral("Set Working Antenna - Trying to set antenna single to #")
                            + QString::number(antenna));
    return statusCommand(command(0x06, 0x03, QStringLiteral("Set Working Antenna"),
                                 QStringLiteral("Set Working Antenna - NOK - Payl"), true),
                         QByteArray(1, char(antenna)), QStringLiteral("Set Working Antenna - OK"));
}

int QzelProtocolHandlerZEL::getWorkingAntenna(uchar& antenna)
{
    trace(TraceCommand, QStringLiteral("Get Working Antenna - Trying to get antenna sequence"));
    const Command cmd = command(0x06, 0x04, QStringLiteral("Get Working Antenna"),
                                QStringLiteral("Get Working Antenna - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 2, -1, answer);
    if (r != RES_OK)
        return r;
    antenna = uchar(answer.at(1));
    trace(TraceCommand, QStringLiteral("Get Working Antenna - OK: ") + QString::number(antenna));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// Notifications

int QzelProtocolHandlerZEL::activateNotification(uchar id)
{
    trace(TraceCommand, QStringLiteral("Activate Notfication - Trying to activate notifcation: Id = ")
                            + QString::number(id));
    return statusCommand(command(0x10, 0x01, QStringLiteral("Activate Notfication"),
                                 QStringLiteral("Activate Notfication - NOK - Payl"), false),
                         QByteArray(1, char(id)), QStringLiteral("Activate Notfication - OK"));
}

int QzelProtocolHandlerZEL::deactivateNotification(uchar id)
{
    trace(TraceCommand, QStringLiteral("Deactivate Notfication - Trying to deactivate notifcation: Id = ")
                            + QString::number(id));
    return statusCommand(command(0x10, 0x02, QStringLiteral("Deactivate Notfication"),
                                 QStringLiteral("Deactivate Notfication - NOK - Payl"), false),
                         QByteArray(1, char(id)), QStringLiteral("Deactivate Notfication - OK"));
}

// ---------------------------------------------------------------------------------------------
// Tag functions

int QzelProtocolHandlerZEL::doSingleInventory(QList<QzelGlobal::TagEvent>& tags)
{
    trace(TraceCommand, QStringLiteral("Single Inventory - Trying to do an inventory"));
    const QString name = QStringLiteral("Single Inventory");
    const QString nokText = QStringLiteral("Single Inventory - NOK - Payl");
    // No send-and-wait here, so the status of an earlier command must not be left behind.
    m_lastReaderStatus = 0;
    int r = sendFrame(0x50, 0x01, QByteArray());
    if (r != RES_OK)
        return r;
    tags.clear();

    int totalRead = 0;
    for (;;) {
        QByteArray answer;
        r = waitForResponse(0x50, 0x01, responseTimeout(), name, answer);
        if (r != RES_OK)
            return r;
        if (!startsWithStatusOk(answer) || answer.size() < 3)
            return negativeAnswer(nokText, answer, true);

        const int found = uchar(answer.at(1));
        const int inFrame = uchar(answer.at(2));
        int at = 3;
        for (int i = 0; i < inFrame; ++i) {
            if (at >= answer.size())
                return negativeAnswer(nokText, answer, true);
            const int length = uchar(answer.at(at));
            if (at + 1 + length > answer.size())
                return negativeAnswer(nokText, answer, true);
            bool ok = false;
            const QzelGlobal::TagEvent event =
                QzelGlobal::TagEvent::fromElementList(answer.mid(at + 1, length), &ok);
            if (!ok)
                return RES_ERROR;
            tags.append(event);
            at += 1 + length;
        }

        totalRead += inFrame;
        if (totalRead >= found) {
            trace(TraceCommand, QStringLiteral("Single Inventory - OK"));
            return RES_OK;
        }
    }
}

int QzelProtocolHandlerZEL::setCyclicInventory(bool on, ulong time)
{
    trace(TraceCommand, QStringLiteral("Cyclic Inventory - Trying to set cyclic inventory to ")
                            + QString::number(on ? 1 : 0));
    QByteArray payload(1, on ? 0x01 : 0x00);
    if (on && time != 0)
        appendBe32(payload, quint32(time));
    return statusCommand(command(0x50, 0x02, QStringLiteral("Cyclic Inventory"),
                                 QStringLiteral("Cyclic Inventory - NOK - Payl"), true),
                         payload, QStringLiteral("Cyclic Inventory - OK"));
}

int QzelProtocolHandlerZEL::readFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                                        QByteArray& data)
{
    const QString name = QStringLiteral("Read From Tag");
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Read From Tag - NOK - Data"), true);
    }
    trace(TraceCommand, QStringLiteral("Read From Tag - Trying to read from tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" from memory bank ") + QString::number(bank)
                            + QStringLiteral(" and address ") + QString::number(address)
                            + QStringLiteral(" the count ") + QString::number(count));

    QByteArray payload = tagIdHead(tagId);
    payload.append(char(bank));
    appendBe16(payload, address);
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    payload.append(char(count));

    const Command cmd = command(0x50, 0x03, name, QStringLiteral("Read From Tag - NOK - Payl"), true, 4);
    QByteArray answer;
    int r = sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == StatusPending) {
        r = awaitPendingResult(cmd, name, true, answer);
        if (r != RES_OK)
            return r;
    }
    if (!startsWithStatusOk(answer) || answer.size() < 2 || uchar(answer.at(1)) > answer.size() - 2)
        return negativeAnswer(cmd.nokText, answer, true);
    data = answer.mid(2, uchar(answer.at(1)));
    trace(TraceCommand, QStringLiteral("Read From Tag - OK : Read the data from the tag: ")
                            + QString::fromLatin1(data.toHex()));
    return RES_OK;
}

int QzelProtocolHandlerZEL::writeToTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd,
                                       QByteArray data)
{
    const QString name = QStringLiteral("Write To Tag");
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Write To Tag - NOK - Data"), false);
    }
    traceBytes(TraceCommand,
               QStringLiteral("Write To Tag - Trying to write to tag ") + QString::fromLatin1(tagId.toHex())
                   + QStringLiteral(" at bank ") + QString::number(bank) + QStringLiteral(" and address ")
                   + QString::number(address) + QStringLiteral(" the bytes "),
               data, QStringLiteral("0x%1 "));

    QByteArray payload = tagIdHead(tagId);
    payload.append(char(bank));
    appendBe16(payload, address);
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    payload.append(char(uchar(data.size())));
    payload.append(data);

    const Command cmd = command(0x50, 0x04, name, QStringLiteral("Write To Tag - NOK - Payl"), true, 4);
    QByteArray answer;
    int r = sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == StatusPending) {
        r = awaitPendingResult(cmd, name, true, answer);
        if (r != RES_OK)
            return r;
    }
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    trace(TraceCommand, QStringLiteral("Write To Tag - OK"));
    return RES_OK;
}

int QzelProtocolHandlerZEL::lockTag(QByteArray tagId, uchar mode, uchar memory, QByteArray passwd)
{
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Lock Tag - NOK - Data"), true);
    }
    trace(TraceCommand, QStringLiteral("Lock Tag - Trying to lock tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" with the mode ") + QString::number(mode)
                            + QStringLiteral(" the memory ") + QString::number(memory));
    QByteArray payload = tagIdHead(tagId);
    payload.append(char(mode));
    payload.append(char(memory));
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    return statusCommand(command(0x50, 0x05, QStringLiteral("Lock Tag"), QStringLiteral("Lock Tag - NOK - Payl"),
                                 true, 2),
                         payload, QStringLiteral("Lock Tag - OK"), secrets);
}

int QzelProtocolHandlerZEL::killTag(QByteArray tagId, uchar rfu, uchar recom, QByteArray passwd)
{
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Kill Tag - NOK - Data"), true);
    }
    trace(TraceCommand, QStringLiteral("Kill Tag - Trying to kill tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" with the rfu ") + QString::number(rfu)
                            + QStringLiteral(" the recom ") + QString::number(recom));
    QByteArray payload = tagIdHead(tagId);
    payload.append(char(uchar((rfu << 4) | (recom & 0x0F))));
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    return statusCommand(command(0x50, 0x06, QStringLiteral("Kill Tag"), QStringLiteral("Kill Tag - NOK - Payl"),
                                 true, 2),
                         payload, QStringLiteral("Kill Tag - OK"), secrets);
}

int QzelProtocolHandlerZEL::customTagCommand(uchar commandId, QByteArray data, QByteArray& result, int passwdOffset)
{
    const QString name = QStringLiteral("Custom Tag Command ") + hex2(commandId);
    // The command id precedes the data in the payload.
    QzelZelFrame::Secrets dataSecrets;
    if (passwdOffset >= 0 && passwdOffset < data.size())
        dataSecrets.append(qMakePair(passwdOffset, int(qMin<qsizetype>(PasswordSize, data.size() - passwdOffset))));
    const QzelZelFrame::Secrets payloadSecrets =
        dataSecrets.isEmpty() ? QzelZelFrame::Secrets()
                              : QzelZelFrame::Secrets{ qMakePair(dataSecrets.first().first + 1, dataSecrets.first().second) };

    trace(TraceCommand, name + QStringLiteral(" - Trying to execute custom tag command ") + QString::number(commandId)
                            + QStringLiteral(" with data ") + QzelZelFrame::hex(data, dataSecrets));
    QByteArray payload(1, char(commandId));
    payload.append(data);

    const Command cmd = command(0x50, 0x10, name, name + QStringLiteral(" - NOK - Payl"), true, 2);
    QByteArray answer;
    const int r = sendAndWait(cmd.group, cmd.code, payload, payloadSecrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    result = answer.mid(1);
    trace(TraceCommand, name + QStringLiteral(" - OK : Result data: ") + QString::fromLatin1(result.toHex()));
    return RES_OK;
}

int QzelProtocolHandlerZEL::readMultipleFromTag(QByteArray tagId, QList<uchar> banks, QList<ushort> addresses,
                                                QList<QByteArray> passwds, QList<uchar> counts,
                                                QList<QByteArray>& data)
{
    const QString dataNok = QStringLiteral("Read Multiple From Tag - NOK - Data");
    const int entries = banks.size();
    if (addresses.size() != entries || passwds.size() != entries || counts.size() != entries) {
        return argumentError(dataNok, true);
    }
    for (const QByteArray& passwd : passwds) {
        if (passwd.size() != PasswordSize) {
            return argumentError(dataNok, false);
        }
    }

    trace(TraceCommand, QStringLiteral("Read Multiple From Tag - Trying to read from tag ")
                            + QString::fromLatin1(tagId.toHex()));
    QByteArray payload = tagIdHead(tagId);
    QzelZelFrame::Secrets secrets;
    for (int i = 0; i < entries; ++i) {
        trace(TraceCommand, QStringLiteral("     From memory bank ") + QString::number(banks.at(i))
                                + QStringLiteral(" and address ") + QString::number(addresses.at(i))
                                + QStringLiteral(" the count ") + QString::number(counts.at(i)));
        payload.append(char(banks.at(i)));
        appendBe16(payload, addresses.at(i));
        secrets.append(qMakePair(int(payload.size()), PasswordSize));
        payload.append(passwds.at(i));
        payload.append(char(counts.at(i)));
    }

    const Command cmd = command(0x50, 0x20, QStringLiteral("Read Multiple From Tag"),
                                QStringLiteral("Read Multiple From Tag - NOK - Payl"), true, 4);
    QByteArray answer;
    const int r = sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);

    QList<QByteArray> pieces;
    for (int at = 1; at < answer.size();) {
        const int length = uchar(answer.at(at));
        if (at + 1 + length > answer.size())
            return negativeAnswer(cmd.nokText, answer, true);
        pieces.append(answer.mid(at + 1, length));
        at += 1 + length;
    }
    data = pieces;
    trace(TraceCommand, QStringLiteral("Read Multiple From Tag - OK : Read the data from the tag:"));
    for (const QByteArray& piece : data)
        trace(TraceCommand, QStringLiteral("     -> ") + QString::fromLatin1(piece.toHex()));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// Application and status bits

int QzelProtocolHandlerZEL::applicationCommand(QByteArray data, QByteArray& result)
{
    const QString name = QStringLiteral("App Command");
    trace(TraceCommand, QStringLiteral("App Command - Trying to send application command ")
                            + QString::fromLatin1(data.toHex()));
    const Command cmd = command(0x70, 0x01, name, QStringLiteral("App Command - NOK - Payl"), true);
    QByteArray answer;
    int r = sendAndWait(cmd.group, cmd.code, data, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == StatusPending) {
        r = awaitPendingResult(cmd, name, false, answer);
        if (r != RES_OK)
            return r;
    }
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    result = answer.mid(1);
    trace(TraceCommand, QStringLiteral("App Command - OK"));
    return RES_OK;
}

int QzelProtocolHandlerZEL::applicationCommand(QByteArray data)
{
    QByteArray discarded;
    return applicationCommand(data, discarded);
}

int QzelProtocolHandlerZEL::acknowledgeStatusBit(uchar bit)
{
    trace(TraceCommand, QStringLiteral("Acknowledge Status Bit - Trying to Acknowledge Status Bit ")
                            + QString::number(bit));
    return statusCommand(command(0xF0, 0x01, QStringLiteral("Acknowledge Status Bit"),
                                 QStringLiteral("Acknowledge Status Bit - NOK - Payl"), true),
                         QByteArray(1, char(bit)), QStringLiteral("Acknowledge Status Bit - OK"));
}
