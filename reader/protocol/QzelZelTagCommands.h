#ifndef QZELZELTAGCOMMANDS_H
#define QZELZELTAGCOMMANDS_H

#include "QzelTagEvent.h"
#include "QzelZelCommandPattern.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The commands on tags in the field, and the application command: inventories, memory reads and
// writes, lock, kill, custom tag commands. Tag passwords never show in a trace line. One function
// per command over the engine.
//
// Threads: the caller's thread, one command at a time.
class QzelZelTagCommands : public QzelZelCommandPattern
{
public:
    QzelZelTagCommands(QzelZelEngine& engine, const QzelTraceModule& trace);

    int doSingleInventory(QList<QzelGlobal::TagEvent>& tags);
    int setCyclicInventory(bool on, ulong time);
    int readFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                    QByteArray& data);
    // Read From Tag up to its direct answer, waited for timeoutMs (never longer than readFromTag()
    // waits for it): RES_OK with pendingId -1 when data
    // holds what was read; with pendingId 0..255 the reader delivers the result later as the
    // operation result of that id, for readFromTagResult().
    int requestReadFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                           int timeoutMs, QByteArray& data, int& pendingId);
    // A result of Read From Tag (status byte first), checked and decoded as its direct answer is.
    int readFromTagResult(const QByteArray& answer, QByteArray& data);
    int writeToTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, QByteArray data);
    int lockTag(QByteArray tagId, uchar mode, uchar memory, QByteArray passwd);
    int killTag(QByteArray tagId, uchar rfu, uchar recom, QByteArray passwd);
    // passwdOffset: where a 4-byte access password sits in data, if any.
    int customTagCommand(uchar commandId, QByteArray data, QByteArray& result, int passwdOffset = -1);
    int readMultipleFromTag(QByteArray tagId, QList<uchar> banks, QList<ushort> addresses,
                            QList<QByteArray> passwds, QList<uchar> counts, QList<QByteArray>& data);

    int applicationCommand(QByteArray data, QByteArray& result);
    int applicationCommand(QByteArray data);

private:
    Command readFromTagCommand() const;
};

#endif // QZELZELTAGCOMMANDS_H
