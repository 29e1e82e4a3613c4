/*
 * Common steps of the reader commands: send a request through the engine, check the answer's
 * status byte or length, trace the outcome and reduce it to a result code. command() bundles the
 * constants of one command, and the statusCommand, readCommand and statusReadCommand variants
 * differ in what they check. When the reader only announces a later result, awaitPendingResult
 * takes the id from that notice and waits for the result itself. The engine keeps the last reader
 * status and the last sent frame, which the failure paths here store and trace.
 */
#include "QzelZelCommandPattern.h"

#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"

#include <QtEndian>

using QzelGlobal::RES_ERROR;
using QzelGlobal::RES_NORESPONSE;
using QzelGlobal::RES_OK;

QzelZelCommandPattern::QzelZelCommandPattern(QzelZelEngine& engine, const QzelTraceModule& trace)
    : m_engine(engine)
    , m_trace(trace)
{
}

// Eight is a minimum width: 0x1a2b gives "00001a2b", while a longer value keeps all its digits.
QString QzelZelCommandPattern::hex8(qulonglong value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString QzelZelCommandPattern::hex16(qulonglong value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

QString QzelZelCommandPattern::hex2(uchar value)
{
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0'));
}

// Reads through a raw pointer without a bounds check, so the caller must have made sure that at +
// 2 bytes are there.
quint16 QzelZelCommandPattern::be16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 QzelZelCommandPattern::be24(const QByteArray& bytes, int at)
{
    // The uchar casts stop a byte such as 0x80 from being sign-extended where char is signed,
    // which would overwrite the higher bytes. 01 02 03 gives 0x010203.
    return (quint32(uchar(bytes.at(at))) << 16) | (quint32(uchar(bytes.at(at + 1))) << 8)
           | quint32(uchar(bytes.at(at + 2)));
}

quint32 QzelZelCommandPattern::be32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void QzelZelCommandPattern::appendBe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// Bits above the low 24 are dropped: 0x12345678 is appended as 34 56 78.
void QzelZelCommandPattern::appendBe24(QByteArray& bytes, quint32 value)
{
    bytes.append(char((value >> 16) & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

void QzelZelCommandPattern::appendBe32(QByteArray& bytes, quint32 value)
{
    bytes.append(char((value >> 24) & 0xFF));
    appendBe24(bytes, value);
}

// An empty answer counts as a failure, so callers need no length check before this one.
bool QzelZelCommandPattern::startsWithStatusOk(const QByteArray& answer)
{
    return !answer.isEmpty() && uchar(answer.at(0)) == QzelZel::Status::Ok;
}

int QzelZelCommandPattern::argumentError(const QString& text, bool asError)
{
    // Nothing is sent; a status left by an earlier command must not be read as this one's.
    m_engine.setLastReaderStatus(0);
    if (asError)
        m_trace.error(text);
    else
        m_trace.trace(TraceCommand, text);
    return RES_ERROR;
}

// Pass storeStatus as false when the answer's first byte is not a status; otherwise data would be
// kept as one. An empty answer leaves the stored status as it was.
int QzelZelCommandPattern::negativeAnswer(const QString& nokText, const QByteArray& answer, bool storeStatus)
{
    m_trace.warning(nokText);
    m_trace.warning(QStringLiteral(" Sent: ") + m_engine.lastSentFrameHex() + QStringLiteral(" | Recvd: ")
            + QString::fromLatin1(answer.toHex()));
    if (storeStatus && !answer.isEmpty())
        m_engine.setLastReaderStatus(uchar(answer.at(0)));
    return RES_ERROR;
}

int QzelZelCommandPattern::statusCommand(const Command& cmd, const QByteArray& payload, const QString& okText,
                                          const QzelZelFrame::Secrets& secrets)
{
    QByteArray answer;
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    // Engine failures such as a time-out go back unchanged and without nokText, which is kept for
    // answers that did arrive.
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    m_trace.trace(TraceCommand, okText);
    return RES_OK;
}

// For answers that carry no status byte: the length alone decides. Sizes 4 and 4 accept exactly
// four bytes, while 1 and -1 accept anything but an empty answer, as a negative maxSize lifts the
// upper limit.
int QzelZelCommandPattern::readCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize,
                                        QByteArray& answer)
{
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              answer);
    if (r != RES_OK)
        return r;
    if (answer.size() < minSize || (maxSize >= 0 && answer.size() > maxSize))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    return RES_OK;
}

int QzelZelCommandPattern::statusReadCommand(const Command& cmd, const QByteArray& payload, int minSize,
                                              int maxSize, QByteArray& answer)
{
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              answer);
    if (r != RES_OK)
        return r;
    // The limits count the status byte too, so a status followed by a 4-byte value needs 5. The
    // status stays in the answer, and the data starts at index 1.
    if (!startsWithStatusOk(answer) || answer.size() < minSize || (maxSize >= 0 && answer.size() > maxSize))
        return negativeAnswer(cmd.nokText, answer, cmd.storeStatus);
    return RES_OK;
}

// The caller must already have recognised the pending status, as only the length is checked here.
// On false, id is not written.
bool QzelZelCommandPattern::takePendingNotice(const Command& cmd, const QString& traceName, const QByteArray& answer,
                                              uchar& id)
{
    m_trace.warning(traceName + QStringLiteral(" - OK - Result Pending"));
    if (answer.size() != 2) {
        // Called for its trace lines only; the status is then set by hand, so it reads Pending
        // even if the answer was empty.
        negativeAnswer(cmd.nokText, answer, false);
        m_engine.setLastReaderStatus(QzelZel::Status::Pending);
        return false;
    }
    id = uchar(answer.at(1));
    return true;
}

// Builds the two-byte form that takePendingNotice accepts: the status, then the id.
QByteArray QzelZelCommandPattern::pendingNotice(uchar id)
{
    QByteArray notice(1, char(QzelZel::Status::Pending));
    notice.append(char(id));
    return notice;
}

// On entry answer holds the notice; it is replaced only on success, by the result with its own
// status byte in front. On failure the notice stays in place.
int QzelZelCommandPattern::awaitPendingResult(const Command& cmd, const QString& traceName, bool viaEngine,
                                               QByteArray& answer)
{
    uchar id = 0;
    if (!takePendingNotice(cmd, traceName, answer, id))
        return RES_ERROR;
    QByteArray result;
    bool ok = false;
    // Both routes wait equally long for the same id; the second writes its own warning when
    // nothing comes.
    if (viaEngine) {
        ok = m_engine.waitForPendingResult(id, m_engine.pendingResultTimeout(), cmd.name, result) == RES_OK;
    } else {
        ok = m_engine.takePendingResult(id, m_engine.pendingResultTimeout(), result);
        if (!ok)
            m_trace.warning(traceName + QStringLiteral(" - NOK - Pending Resp"));
    }
    // Whatever code the engine gave, a result that could not be had is reported as RES_NORESPONSE.
    if (!ok) {
        m_trace.warning(QStringLiteral(" Sent: ") + m_engine.lastSentFrameHex() + QStringLiteral(" | Recvd: ")
                + QString::fromLatin1(answer.toHex()));
        return RES_NORESPONSE;
    }

    if (!startsWithStatusOk(result)) {
        if (viaEngine) {
            negativeAnswer(cmd.nokText, result, true);
        } else {
            // This route traces the notice as well as the result, which negativeAnswer would not
            // do.
            m_trace.warning(cmd.nokText);
            m_trace.warning(QStringLiteral(" Sent: ") + m_engine.lastSentFrameHex() + QStringLiteral(" | Recvd: ")
                    + QString::fromLatin1(answer.toHex()) + QStringLiteral(" | Recvd: ")
                    + QString::fromLatin1(result.toHex()));
            if (!result.isEmpty())
                m_engine.setLastReaderStatus(uchar(result.at(0)));
        }
        return RES_ERROR;
    }
    answer = result;
    return RES_OK;
}

QzelZelCommandPattern::Command QzelZelCommandPattern::command(QzelZel::Code code, const QString& name,
                                                              const QString& nokText, bool storeStatus,
                                                              int timeoutFactor) const
{
    // The time-out is worked out now, so a later change of the engine's response time does not
    // reach this Command. A response time of 500 ms with factor 3 would give 1500 ms.
    return Command{ code.group, code.code, name, nokText, storeStatus, m_engine.responseTimeout() * timeoutFactor };
}
