#ifndef QZELZELENGINE_H
#define QZELZELENGINE_H

#include "QzelZelFrame.h"
#include "QzelZelProtocol.h"

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <bitset>
#include <functional>

class QzelMessageQueue;
class QzelTraceModule;

// The command/response engine under every command: sends a frame, matches the reader's answer to
// it by its message key, waits for it with a time-out, waits for results the reader delivers
// later as operation results, resends a command once when its answer arrives damaged, and keeps
// secrets (tag passwords) out of trace lines.
//
// Threads: the command side (send*, wait*, last reader status) runs in one caller thread at a
// time; the receive side (storeAnswer, storeOperationResult, parserError) in the thread that
// parses, normally the handler's worker. The frame lock and the queues' own locks join the two.
// A caller thread asked to stop (QThread::requestInterruption()) gets RES_COMMERROR for every
// further command, with nothing sent, and its waits end at once.
class QzelZelEngine
{
public:
    // What the engine needs from the device under it.
    struct Link
    {
        // True once the device is gone: nothing is sent any more.
        std::function<bool()> removed;
        // Queues bytes for the device; false when not every byte was taken.
        std::function<bool(const QByteArray&)> write;
        std::function<int()> responseTimeout;
    };

    QzelZelEngine(const QzelTraceModule& trace, QzelMessageQueue& responses, QzelMessageQueue& pendingResults,
                  Link link);

    // --- command side ---
    int sendFrame(uchar group, uchar code, const QByteArray& payload,
                  const QzelZelFrame::Secrets& payloadSecrets = QzelZelFrame::Secrets());
    int sendAndWait(uchar group, uchar code, const QByteArray& payload, const QzelZelFrame::Secrets& payloadSecrets,
                    int timeoutMs, const QString& name, QByteArray& response);
    int sendOnly(uchar group, uchar code, const QByteArray& payload, const QString& name);
    int waitForResponse(uchar group, uchar code, int timeoutMs, const QString& name, QByteArray& response);
    int waitForPendingResult(uchar id, int timeoutMs, const QString& name, QByteArray& result);
    // The same wait without its error line.
    bool takePendingResult(uchar id, int timeoutMs, QByteArray& result);

    int lastReaderStatus() const { return m_lastReaderStatus; }
    void setLastReaderStatus(int status) { m_lastReaderStatus = status; }
    int responseTimeout() const;
    int pendingResultTimeout() const { return m_pendingResultTimeout.load(); }
    void setPendingResultTimeout(int ms) { m_pendingResultTimeout.store(ms); }

    // --- receive side ---
    // An answer under key: kept only when the command in progress waits for that key.
    void storeAnswer(int key, const char* data, int length);
    void storeOperationResult(uchar id, const QByteArray& result);
    // The error line, then the resend rule: a frame broken after its command bytes resends the
    // last command under its key, once.
    void parserError(int state, const QByteArray& buffer, uchar group, uchar code);

    // --- trace lines ---
    bool tracing(int level) const;
    // Lower-case hex; bytes of a frame sent with secrets show as "**".
    QString traceHex(const QByteArray& bytes) const;
    QString lastSentFrameHex() const;
    // Set bits for the secret bytes among bytes that go out; empty when there are none.
    QBitArray secretMask(const QByteArray& bytes) const;

private:
    Q_DISABLE_COPY(QzelZelEngine)

    // A sent frame whose secret bytes must not appear in trace lines.
    struct SecretFrame
    {
        QByteArray frame;
        QzelZelFrame::Secrets secrets;
    };

    // The command under key is the one in progress: what is stored for an earlier one goes.
    void expectKey(int key);
    // The wait for key is over: its resend entry goes, and after a time-out its answers too.
    void waitEnded(int key, bool answered);
    QzelZelFrame::Secrets secretsIn(const QByteArray& bytes) const;

    const QzelTraceModule& m_trace;
    QzelMessageQueue& m_responses;
    QzelMessageQueue& m_pendingResults;
    const Link m_link;
    std::atomic<int> m_pendingResultTimeout;
    int m_lastReaderStatus = 0;   // command side only

    mutable QMutex m_frameLock;
    QByteArray m_lastSentFrame;
    QMap<int, QByteArray> m_lastFramePerKey;
    QMap<int, QList<SecretFrame> > m_secretFrames;
    // What the reader may store with us, under the frame lock too: answers only under the key of
    // the command in progress (-1: none) and only so many; operation results only while a command
    // is in progress, the newest per id. Everything else is dropped as it arrives.
    int m_expectedKey = -1;
    int m_expectedStored = 0;
    std::bitset<256> m_storedResults;
};

#endif // QZELZELENGINE_H
