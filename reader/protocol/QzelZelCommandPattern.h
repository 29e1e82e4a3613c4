#ifndef QZELZELCOMMANDPATTERN_H
#define QZELZELCOMMANDPATTERN_H

#include "QzelZelEngine.h"
#include "QzelZelFrame.h"
#include "QzelZelProtocol.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QzelTraceModule;

// The shape every command shares: a "Trying" trace line, the payload, the engine call under the
// command's display name, the answer check, an OK trace line, or the NOK warning pair with the
// frames sent and received. The command groups derive from it.
//
// Threads: the caller's thread, one command at a time (the engine's command side).
class QzelZelCommandPattern
{
public:
    QzelZelCommandPattern(QzelZelEngine& engine, const QzelTraceModule& trace);

protected:
    // Level of every command's trace lines.
    static constexpr int TraceCommand = 1;

    // What a command needs besides its payload.
    struct Command
    {
        uchar group;
        uchar code;
        QString name;      // display name for the engine's error lines
        QString nokText;   // warning on a negative or malformed answer
        bool storeStatus;  // keep the status byte of a negative answer as last reader status
        int timeoutMs;
    };

    Command command(QzelZel::Code code, const QString& name, const QString& nokText, bool storeStatus,
                    int timeoutFactor = 1) const;
    // An argument that keeps the command from being sent; always RES_ERROR.
    int argumentError(const QString& text, bool asError);
    // The NOK warning pair; always RES_ERROR.
    int negativeAnswer(const QString& nokText, const QByteArray& answer, bool storeStatus);
    // Commands answered with a status byte only.
    int statusCommand(const Command& cmd, const QByteArray& payload, const QString& okText,
                      const QzelZelFrame::Secrets& secrets = QzelZelFrame::Secrets());
    // Reads without status byte; maxSize < 0: no upper limit.
    int readCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize, QByteArray& answer);
    // Answers that start with status 0x00; maxSize < 0: no upper limit.
    int statusReadCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize,
                          QByteArray& answer);
    // answer begins with the pending status: its warning, and false (NOK, RES_ERROR) unless it is
    // the notice 01 <id>.
    bool takePendingNotice(const Command& cmd, const QString& traceName, const QByteArray& answer, uchar& id);
    static QByteArray pendingNotice(uchar id);
    // answer is the pending notice 01 <id>; on success it becomes the operation result.
    int awaitPendingResult(const Command& cmd, const QString& traceName, bool viaEngine, QByteArray& answer);

    static QString hex2(uchar value);
    static QString hex8(qulonglong value);
    static QString hex16(qulonglong value);
    static quint16 be16(const QByteArray& bytes, int at);
    static quint32 be24(const QByteArray& bytes, int at);
    static quint32 be32(const QByteArray& bytes, int at);
    static void appendBe16(QByteArray& bytes, quint16 value);
    static void appendBe24(QByteArray& bytes, quint32 value);
    static void appendBe32(QByteArray& bytes, quint32 value);
    static bool startsWithStatusOk(const QByteArray& answer);

    QzelZelEngine& m_engine;
    const QzelTraceModule& m_trace;
};

#endif // QZELZELCOMMANDPATTERN_H
