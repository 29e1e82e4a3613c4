#include "QzelZelTagCommands.h"

#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"

using QzelGlobal::RES_ERROR;
using QzelGlobal::RES_OK;

namespace {

constexpr int PasswordSize = 4;

// Payload head of the tag commands: ID length and ID.
QByteArray tagIdHead(const QByteArray& tagId)
{
    QByteArray payload;
    payload.append(char(uchar(tagId.size())));
    payload.append(tagId);
    return payload;
}

} // namespace

QzelZelTagCommands::QzelZelTagCommands(QzelZelEngine& engine, const QzelTraceModule& trace)
    : QzelZelCommandPattern(engine, trace)
{
}

// ---------------------------------------------------------------------------------------------
// Tag functions

int QzelZelTagCommands::doSingleInventory(QList<QzelGlobal::TagEvent>& tags)
{
    m_trace.trace(TraceCommand, QStringLiteral("Single Inventory - Trying to do an inventory"));
    const QString name = QStringLiteral("Single Inventory");
    const QString nokText = QStringLiteral("Single Inventory - NOK - Payl");
    // No send-and-wait here, so the status of an earlier command must not be left behind.
    m_engine.setLastReaderStatus(0);
    int r = m_engine.sendFrame(QzelZel::SingleInventory.group, QzelZel::SingleInventory.code, QByteArray());
    if (r != RES_OK)
        return r;
    tags.clear();

    int totalRead = 0;
    for (;;) {
        QByteArray answer;
        r = m_engine.waitForResponse(QzelZel::SingleInventory.group, QzelZel::SingleInventory.code,
                                     m_engine.responseTimeout(), name, answer);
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
            m_trace.trace(TraceCommand, QStringLiteral("Single Inventory - OK"));
            return RES_OK;
        }
    }
}

int QzelZelTagCommands::setCyclicInventory(bool on, ulong time)
{
    m_trace.trace(TraceCommand, QStringLiteral("Cyclic Inventory - Trying to set cyclic inventory to ")
                            + QString::number(on ? 1 : 0));
    QByteArray payload(1, on ? 0x01 : 0x00);
    if (on && time != 0)
        appendBe32(payload, quint32(time));
    return statusCommand(command(QzelZel::CyclicInventory, QStringLiteral("Cyclic Inventory"),
                                 QStringLiteral("Cyclic Inventory - NOK - Payl"), true),
                         payload, QStringLiteral("Cyclic Inventory - OK"));
}

int QzelZelTagCommands::readFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                                        QByteArray& data)
{
    const Command cmd = readFromTagCommand();
    int pendingId = -1;
    const int r = requestReadFromTag(tagId, bank, address, passwd, count, cmd.timeoutMs, data, pendingId);
    if (r != RES_OK || pendingId < 0)
        return r;
    QByteArray result;
    if (m_engine.waitForPendingResult(uchar(pendingId), m_engine.pendingResultTimeout(), cmd.name, result) != RES_OK) {
        m_trace.warning(QStringLiteral(" Sent: ") + m_engine.lastSentFrameHex() + QStringLiteral(" | Recvd: ")
                        + QString::fromLatin1(pendingNotice(uchar(pendingId)).toHex()));
        return QzelGlobal::RES_NORESPONSE;
    }
    return readFromTagResult(result, data);
}

QzelZelCommandPattern::Command QzelZelTagCommands::readFromTagCommand() const
{
    return command(QzelZel::ReadFromTag, QStringLiteral("Read From Tag"), QStringLiteral("Read From Tag - NOK - Payl"),
                   true, 4);
}

int QzelZelTagCommands::requestReadFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd,
                                           uchar count, int timeoutMs, QByteArray& data, int& pendingId)
{
    pendingId = -1;
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Read From Tag - NOK - Data"), true);
    }
    m_trace.trace(TraceCommand, QStringLiteral("Read From Tag - Trying to read from tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" from memory bank ") + QString::number(bank)
                            + QStringLiteral(" and address ") + QString::number(address)
                            + QStringLiteral(" the count ") + QString::number(count));

    QByteArray payload = tagIdHead(tagId);
    payload.append(char(bank));
    appendBe16(payload, address);
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    payload.append(char(count));

    const Command cmd = readFromTagCommand();
    QByteArray answer;
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, secrets, qBound(0, timeoutMs, cmd.timeoutMs),
                                       cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == QzelZel::Status::Pending) {
        uchar id = 0;
        if (!takePendingNotice(cmd, cmd.name, answer, id))
            return RES_ERROR;
        pendingId = id;
        return RES_OK;
    }
    return readFromTagResult(answer, data);
}

int QzelZelTagCommands::readFromTagResult(const QByteArray& answer, QByteArray& data)
{
    if (!startsWithStatusOk(answer) || answer.size() < 2 || uchar(answer.at(1)) > answer.size() - 2)
        return negativeAnswer(readFromTagCommand().nokText, answer, true);
    data = answer.mid(2, uchar(answer.at(1)));
    m_trace.trace(TraceCommand, QStringLiteral("Read From Tag - OK : Read the data from the tag: ")
                            + QString::fromLatin1(data.toHex()));
    return RES_OK;
}

int QzelZelTagCommands::writeToTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd,
                                       QByteArray data)
{
    const QString name = QStringLiteral("Write To Tag");
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Write To Tag - NOK - Data"), false);
    }
    m_trace.traceBytes(TraceCommand,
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

    const Command cmd = command(QzelZel::WriteToTag, name, QStringLiteral("Write To Tag - NOK - Payl"), true, 4);
    QByteArray answer;
    int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == QzelZel::Status::Pending) {
        r = awaitPendingResult(cmd, name, true, answer);
        if (r != RES_OK)
            return r;
    }
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    m_trace.trace(TraceCommand, QStringLiteral("Write To Tag - OK"));
    return RES_OK;
}

int QzelZelTagCommands::lockTag(QByteArray tagId, uchar mode, uchar memory, QByteArray passwd)
{
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Lock Tag - NOK - Data"), true);
    }
    m_trace.trace(TraceCommand, QStringLiteral("Lock Tag - Trying to lock tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" with the mode ") + QString::number(mode)
                            + QStringLiteral(" the memory ") + QString::number(memory));
    QByteArray payload = tagIdHead(tagId);
    payload.append(char(mode));
    payload.append(char(memory));
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    return statusCommand(command(QzelZel::LockTag, QStringLiteral("Lock Tag"), QStringLiteral("Lock Tag - NOK - Payl"),
                                 true, 2),
                         payload, QStringLiteral("Lock Tag - OK"), secrets);
}

int QzelZelTagCommands::killTag(QByteArray tagId, uchar rfu, uchar recom, QByteArray passwd)
{
    if (passwd.size() != PasswordSize) {
        return argumentError(QStringLiteral("Kill Tag - NOK - Data"), true);
    }
    m_trace.trace(TraceCommand, QStringLiteral("Kill Tag - Trying to kill tag ") + QString::fromLatin1(tagId.toHex())
                            + QStringLiteral(" with the rfu ") + QString::number(rfu)
                            + QStringLiteral(" the recom ") + QString::number(recom));
    QByteArray payload = tagIdHead(tagId);
    payload.append(char(uchar((rfu << 4) | (recom & 0x0F))));
    const QzelZelFrame::Secrets secrets{ qMakePair(int(payload.size()), PasswordSize) };
    payload.append(passwd);
    return statusCommand(command(QzelZel::KillTag, QStringLiteral("Kill Tag"), QStringLiteral("Kill Tag - NOK - Payl"),
                                 true, 2),
                         payload, QStringLiteral("Kill Tag - OK"), secrets);
}

int QzelZelTagCommands::customTagCommand(uchar commandId, QByteArray data, QByteArray& result, int passwdOffset)
{
    const QString name = QStringLiteral("Custom Tag Command ") + hex2(commandId);
    // The command id precedes the data in the payload.
    QzelZelFrame::Secrets dataSecrets;
    if (passwdOffset >= 0 && passwdOffset < data.size())
        dataSecrets.append(qMakePair(passwdOffset, int(qMin<qsizetype>(PasswordSize, data.size() - passwdOffset))));
    const QzelZelFrame::Secrets payloadSecrets =
        dataSecrets.isEmpty() ? QzelZelFrame::Secrets()
                              : QzelZelFrame::Secrets{ qMakePair(dataSecrets.first().first + 1, dataSecrets.first().second) };

    m_trace.trace(TraceCommand, name + QStringLiteral(" - Trying to execute custom tag command ") + QString::number(commandId)
                            + QStringLiteral(" with data ") + QzelZelFrame::hex(data, dataSecrets));
    QByteArray payload(1, char(commandId));
    payload.append(data);

    const Command cmd = command(QzelZel::CustomTagCommand, name, name + QStringLiteral(" - NOK - Payl"), true, 2);
    QByteArray answer;
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, payloadSecrets, cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    result = answer.mid(1);
    m_trace.trace(TraceCommand, name + QStringLiteral(" - OK : Result data: ") + QString::fromLatin1(result.toHex()));
    return RES_OK;
}

int QzelZelTagCommands::readMultipleFromTag(QByteArray tagId, QList<uchar> banks, QList<ushort> addresses,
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

    m_trace.trace(TraceCommand, QStringLiteral("Read Multiple From Tag - Trying to read from tag ")
                            + QString::fromLatin1(tagId.toHex()));
    QByteArray payload = tagIdHead(tagId);
    QzelZelFrame::Secrets secrets;
    for (int i = 0; i < entries; ++i) {
        m_trace.trace(TraceCommand, QStringLiteral("     From memory bank ") + QString::number(banks.at(i))
                                + QStringLiteral(" and address ") + QString::number(addresses.at(i))
                                + QStringLiteral(" the count ") + QString::number(counts.at(i)));
        payload.append(char(banks.at(i)));
        appendBe16(payload, addresses.at(i));
        secrets.append(qMakePair(int(payload.size()), PasswordSize));
        payload.append(passwds.at(i));
        payload.append(char(counts.at(i)));
    }

    const Command cmd = command(QzelZel::ReadMultipleFromTag, QStringLiteral("Read Multiple From Tag"),
                                QStringLiteral("Read Multiple From Tag - NOK - Payl"), true, 4);
    QByteArray answer;
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, payload, secrets, cmd.timeoutMs, cmd.name, answer);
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
    m_trace.trace(TraceCommand, QStringLiteral("Read Multiple From Tag - OK : Read the data from the tag:"));
    for (const QByteArray& piece : data)
        m_trace.trace(TraceCommand, QStringLiteral("     -> ") + QString::fromLatin1(piece.toHex()));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// Application

int QzelZelTagCommands::applicationCommand(QByteArray data, QByteArray& result)
{
    const QString name = QStringLiteral("App Command");
    m_trace.trace(TraceCommand, QStringLiteral("App Command - Trying to send application command ")
                            + QString::fromLatin1(data.toHex()));
    const Command cmd = command(QzelZel::ApplicationCommand, name, QStringLiteral("App Command - NOK - Payl"), true);
    QByteArray answer;
    int r = m_engine.sendAndWait(cmd.group, cmd.code, data, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name, answer);
    if (r != RES_OK)
        return r;
    if (!answer.isEmpty() && uchar(answer.at(0)) == QzelZel::Status::Pending) {
        r = awaitPendingResult(cmd, name, false, answer);
        if (r != RES_OK)
            return r;
    }
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, true);
    result = answer.mid(1);
    m_trace.trace(TraceCommand, QStringLiteral("App Command - OK"));
    return RES_OK;
}

int QzelZelTagCommands::applicationCommand(QByteArray data)
{
    QByteArray discarded;
    return applicationCommand(data, discarded);
}
