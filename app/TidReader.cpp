/*
 * Runs one tag's TID read as a chain of callbacks: start() sends the first request, and the answer
 * comes either straight back from that call or later through the reader's operationResult signal.
 * Both ways meet in dataRead(), which ends the read or sends a longer one, while failures meet in
 * failedRead(), which sends again or gives up. A deadline checked before each send and a timer for
 * the waits between share one time-out.
 */
#include "TidReader.h"

#include "QzelReaderGlobal.h"
#include "QzelTidLayout.h"
#include "QzelZelDovReader.h"

#include <QTimer>

using namespace QzelGlobal;

namespace {
constexpr uchar TidBank = 2;
// As often as a blocking tag read sends.
constexpr int MaxSends = 3;
const QByteArray NoPassword(4, '\0');
} // namespace

// The user reads the reason in their language, the trace keeps it in English.
struct TidReader::Reason
{
    QString user;
    QString trace;

    // tr() gets a variable here, so the translation tools find a text only if its literal is
    // wrapped in QT_TR_NOOP where it is written.
    static Reason of(const char* source) { return {tr(source), QString::fromUtf8(source)}; }
    Reason arg(const QString& value) const { return {user.arg(value), trace.arg(value)}; }
    Reason arg(const Reason& inner) const { return {user.arg(inner.user), trace.arg(inner.trace)}; }
};

const char* const TidReader::NoResultInTime =
    QT_TR_NOOP("The tag's TID could not be read: the reader gave no result within the scan's time-out.");

TidReader::TidReader(QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("TidReader"))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_reading)
            finish(false, {}, Reason::of(NoResultInTime));
    });
}

QString TidReader::tagId() const
{
    return m_tagId;
}

bool TidReader::isReading() const
{
    return m_reading;
}

void TidReader::start(QzelZelDovReader* reader, const QString& tagId, int timeOutMs)
{
    // Drops the connection of an unfinished read; otherwise a second start on the same reader
    // would get each result twice.
    cancel();
    m_reader = reader;
    m_tagId = tagId;
    m_deadline = QDeadlineTimer(qMax(0, timeOutMs));
    m_reading = true;
    connect(reader, &QzelZelDovReader::operationResult, this, &TidReader::resultArrived);
    m_timer->start(qMax(0, timeOutMs));
    trace(1, QStringLiteral("Reading the TID of ") + tagId);
    m_sends = 0;
    m_lastFailure = RES_OK;
    read(QzelTidLayout::FirstWords);
}

void TidReader::cancel()
{
    if (m_reader)
        disconnect(m_reader, nullptr, this, nullptr);
    m_timer->stop();
    m_reading = false;
    m_pendingId = -1;
}

void TidReader::read(int words)
{
    if (!m_reader) {
        failedRead(RES_COMMERROR);
        return;
    }
    // A further send gets only what remains: with 1000 ms given and 400 spent, left is 600.
    const int left = int(m_deadline.remainingTime());
    if (left <= 0) {
        // Out of time for another send: the failure before it is the reason.
        if (m_lastFailure != RES_OK)
            fail(m_lastFailure);
        else
            finish(false, {}, Reason::of(NoResultInTime));
        return;
    }
    m_requested = words;
    ++m_sends;
    QByteArray data;
    int pendingId = -1;
    const int result = m_reader->requestReadFromTag(m_tagId, TidBank, 0, NoPassword, uchar(words), left, data,
                                                    pendingId);
    // The reader may be gone now, and with it this read.
    if (!m_reading)
        return;
    if (result != RES_OK) {
        failedRead(result);
        return;
    }
    if (pendingId >= 0) {
        m_pendingId = pendingId;
        return;
    }
    dataRead(data);
}

void TidReader::resultArrived(uchar id, const QByteArray& result)
{
    // An awaited id of -1 matches no uchar, so while nothing is awaited every result is ignored.
    if (!m_reading || m_pendingId != int(id) || !m_reader)
        return;
    m_pendingId = -1;
    QByteArray data;
    const int r = m_reader->readFromTagResult(result, data);
    if (r != RES_OK) {
        failedRead(r);
        return;
    }
    dataRead(data);
}

void TidReader::dataRead(const QByteArray& data)
{
    if (data.size() < m_requested * 2) {
        finish(false, {},
               Reason::of(QT_TR_NOOP("The tag's TID could not be read: the reader gave %1 bytes for %2 words."))
                   .arg(QString::number(data.size()))
                   .arg(QString::number(m_requested)));
        return;
    }
    const QzelTidLayout::Length length = QzelTidLayout::length(data);
    if (length.words == 0) {
        finish(false, {}, Reason::of(QT_TR_NOOP("The tag's TID is of no use: %1.")).arg(length.reason));
        return;
    }
    // If 4 words (8 bytes) were read and the header calls for 6, 12 > 8 and all 6 are read again
    // from word 0. The 12 bytes then pass this test and become 24 hex digits.
    if (length.words * 2 > data.size()) {
        // The longer read has its own count of sends, and running out of time in it must not be
        // blamed on a failure of the first.
        m_sends = 0;
        m_lastFailure = RES_OK;
        read(length.words);
        return;
    }
    finish(true, QString::fromLatin1(data.left(length.words * 2).toHex().toUpper()), {});
}

void TidReader::failedRead(int result)
{
    m_lastFailure = result;
    // The first send has already made m_sends 1, so at most two more follow; a third failure falls
    // through to fail().
    if (m_reader && result != RES_COMMERROR && QzelZelReader::mayMendBySending(result) && m_sends < MaxSends) {
        read(m_requested);
        return;
    }
    fail(result);
}

void TidReader::fail(int result)
{
    const char* why;
    switch (result) {
    case RES_NORESPONSE:
        why = QT_TR_NOOP("the reader did not answer in time");
        break;
    case RES_COMMERROR:
        why = QT_TR_NOOP("the connection to the reader is gone");
        break;
    case RES_TAG_A0:
    case RES_TAG_A1:
    case RES_TAG_A2:
    case RES_TAG_A3:
    case RES_TAG_A4:
        why = QT_TR_NOOP("the reader reported the tag status 0xA%1");
        break;
    default:
        why = QT_TR_NOOP("the reader answered with an error");
        break;
    }
    Reason reason = Reason::of(why);
    // Relies on the five tag codes being consecutive: RES_TAG_A3 then gives 3, shown as 0xA3.
    if (result >= RES_TAG_A0 && result <= RES_TAG_A4)
        reason = reason.arg(QString::number(result - RES_TAG_A0));
    finish(false, {}, Reason::of(QT_TR_NOOP("The tag's TID could not be read: %1.")).arg(reason));
}

void TidReader::finish(bool ok, const QString& tid, const Reason& reason)
{
    // Must come before the signal: a slot may call start() again, and a later cancel() would end
    // that new read.
    cancel();
    if (ok)
        trace(1, QStringLiteral("TID of ") + m_tagId + QStringLiteral(": ") + tid);
    else
        warning(QStringLiteral("No TID of ") + m_tagId + QStringLiteral(": ") + reason.trace);
    emit finished(ok, tid, reason.user);
}
