#include "QzelZelEngine.h"

#include "QzelMessageQueue.h"
#include "QzelReaderGlobal.h"
#include "QzelTrace.h"
#include "QzelTraceModule.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

using QzelGlobal::RES_COMMERROR;
using QzelGlobal::RES_ERROR;
using QzelGlobal::RES_NORESPONSE;
using QzelGlobal::RES_OK;

namespace {

constexpr int TraceCommand = 1;
constexpr int TraceFrame = 5;

constexpr int DefaultPendingResultTimeout = 10000;

// Answers kept under the key of the command in progress: a single inventory of 255 tags in
// frames of one tag each still fits.
constexpr int MaxStoredAnswers = 256;

// Frames with secrets remembered per message key, so that queued copies are still found.
constexpr int SecretFramesPerKey = 4;

QString hex2(uchar value)
{
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0'));
}

} // namespace

QzelZelEngine::QzelZelEngine(const QzelTraceModule& trace, QzelMessageQueue& responses,
                             QzelMessageQueue& pendingResults, Link link)
    : m_trace(trace)
    , m_responses(responses)
    , m_pendingResults(pendingResults)
    , m_link(std::move(link))
    , m_pendingResultTimeout(DefaultPendingResultTimeout)
{
}

int QzelZelEngine::responseTimeout() const
{
    return m_link.responseTimeout();
}

bool QzelZelEngine::tracing(int level) const
{
    return QzelTrace::wouldTrace(level + m_trace.levelOffset());
}

void QzelZelEngine::parserError(int state, const QByteArray& buffer, uchar group, uchar code)
{
    // A noisy line breaks frames all the time: the text is only built for a trace that takes it.
    if (QzelTrace::isEnabled())
        m_trace.error(QStringLiteral("Got a parser error in state ") + QzelZelFrame::stateName(state)
                      + QStringLiteral(" MSG: (") + QString::number(buffer.size()) + QStringLiteral(")  ")
                      + traceHex(buffer));

    // Only a frame whose command bytes were read can be traced back to a command.
    if (state <= QzelZelFrame::LENGTH_START_BYTE)
        return;

    const int key = QzelZel::Code{ group, code }.key();
    QByteArray frame;
    {
        QMutexLocker locker(&m_frameLock);
        const auto it = m_lastFramePerKey.find(key);
        if (it == m_lastFramePerKey.end())
            return;
        frame = it.value();
        m_lastFramePerKey.erase(it);
    }
    m_trace.warning(QStringLiteral("Trying to resend the last message of type ") + hex2(group) + QLatin1Char('-')
                    + hex2(code) + QStringLiteral("  ") + traceHex(frame));
    m_link.write(frame);
}

int QzelZelEngine::sendFrame(uchar group, uchar code, const QByteArray& payload,
                             const QzelZelFrame::Secrets& payloadSecrets)
{
    // A thread asked to stop (the program ends while a device is tried) sends nothing more: its
    // waits would end at once, and the device would only get commands nobody waits for.
    if (m_link.removed() || QThread::currentThread()->isInterruptionRequested())
        return RES_COMMERROR;

    const int key = QzelZel::Code{ group, code }.key();
    expectKey(key);

    const QByteArray frame = QzelZelFrame::build(group, code, payload);
    if (frame.isEmpty()) {
        m_trace.error(QStringLiteral("Payload of %1 bytes for %2-%3 does not fit into one frame")
                          .arg(payload.size())
                          .arg(hex2(group), hex2(code)));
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
        m_trace.trace(TraceFrame, QStringLiteral("Sending: ") + QzelZelFrame::hex(frame, secrets));

    return m_link.write(frame) ? RES_OK : RES_ERROR;
}

int QzelZelEngine::sendAndWait(uchar group, uchar code, const QByteArray& payload,
                               const QzelZelFrame::Secrets& payloadSecrets, int timeoutMs, const QString& name,
                               QByteArray& response)
{
    m_lastReaderStatus = 0;
    const int r = sendFrame(group, code, payload, payloadSecrets);
    if (r != RES_OK) {
        m_trace.error(name + QStringLiteral(" - NOK - Send"));
        return r;
    }
    return waitForResponse(group, code, timeoutMs, name, response);
}

int QzelZelEngine::sendOnly(uchar group, uchar code, const QByteArray& payload, const QString& name)
{
    m_lastReaderStatus = 0;
    const int r = sendFrame(group, code, payload);
    if (r != RES_OK)
        m_trace.error(name + QStringLiteral(" - NOK - Send"));
    return r;
}

void QzelZelEngine::expectKey(int key)
{
    QMutexLocker locker(&m_frameLock);
    if (m_expectedKey >= 0 && m_expectedKey != key)
        m_responses.clearMessages(m_expectedKey);
    // A late answer to an earlier command under this key must not be taken for this one's.
    m_responses.clearMessages(key);
    m_expectedKey = key;
    m_expectedStored = 0;
    for (int id = 0; m_storedResults.any() && id < int(m_storedResults.size()); ++id) {
        if (m_storedResults.test(size_t(id))) {
            m_pendingResults.clearMessages(id);
            m_storedResults.reset(size_t(id));
        }
    }
}

void QzelZelEngine::waitEnded(int key, bool answered)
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
    m_responses.clearMessages(key);
    m_expectedKey = -1;
    m_expectedStored = 0;
}

void QzelZelEngine::storeAnswer(int key, const char* data, int length)
{
    {
        QMutexLocker locker(&m_frameLock);
        if (key == m_expectedKey && m_expectedStored < MaxStoredAnswers) {
            ++m_expectedStored;
            m_responses.addMessage(key, QByteArray(data, length));
            return;
        }
    }
    if (tracing(TraceCommand))
        m_trace.trace(TraceCommand, QStringLiteral("Dropped a message of type ") + hex2(uchar(key >> 8))
                                        + QLatin1Char('-') + hex2(uchar(key & 0xFF))
                                        + QStringLiteral(" nobody waits for"));
}

void QzelZelEngine::storeOperationResult(uchar id, const QByteArray& result)
{
    {
        QMutexLocker locker(&m_frameLock);
        if (m_expectedKey >= 0) {
            // One result per id: a repeated result replaces the one before.
            m_pendingResults.clearMessages(id);
            m_pendingResults.addMessage(id, result);
            m_storedResults.set(id);
            return;
        }
    }
    if (tracing(TraceCommand))
        m_trace.trace(TraceCommand, QStringLiteral("Dropped the operation result for id ") + QString::number(id)
                                        + QStringLiteral(" nobody waits for"));
}

int QzelZelEngine::waitForResponse(uchar group, uchar code, int timeoutMs, const QString& name,
                                   QByteArray& response)
{
    const int key = QzelZel::Code{ group, code }.key();
    {
        // Waiting again without sending (answers in several frames) keeps what is stored.
        QMutexLocker locker(&m_frameLock);
        if (m_expectedKey != key) {
            locker.unlock();
            expectKey(key);
        }
    }
    bool ok = false;
    const QByteArray message = m_responses.waitForMessage(key, unsigned(qMax(0, timeoutMs)), &ok);
    waitEnded(key, ok);
    if (ok) {
        response = message;
        return RES_OK;
    }
    m_trace.error(name + QStringLiteral(" - NOK - Resp | Sent: ") + lastSentFrameHex());
    return RES_NORESPONSE;
}

bool QzelZelEngine::takePendingResult(uchar id, int timeoutMs, QByteArray& result)
{
    bool ok = false;
    const QByteArray message = m_pendingResults.waitForMessage(id, unsigned(qMax(0, timeoutMs)), &ok);
    if (!ok)
        return false;
    {
        QMutexLocker locker(&m_frameLock);
        m_storedResults.reset(id);
    }
    result = message;
    return true;
}

int QzelZelEngine::waitForPendingResult(uchar id, int timeoutMs, const QString& name, QByteArray& result)
{
    if (takePendingResult(id, timeoutMs, result))
        return RES_OK;
    m_trace.error(name + QStringLiteral(" - NOK - Pending Resp | Sent: ") + lastSentFrameHex());
    return RES_NORESPONSE;
}

QzelZelFrame::Secrets QzelZelEngine::secretsIn(const QByteArray& bytes) const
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

QBitArray QzelZelEngine::secretMask(const QByteArray& bytes) const
{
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

QString QzelZelEngine::traceHex(const QByteArray& bytes) const
{
    return QzelZelFrame::hex(bytes, secretsIn(bytes));
}

QString QzelZelEngine::lastSentFrameHex() const
{
    QByteArray frame;
    {
        QMutexLocker locker(&m_frameLock);
        frame = m_lastSentFrame;
    }
    return traceHex(frame);
}
