#include "ZelSimTagResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

QByteArray ZelSimTagResponder::answer(ZelSimState& s, ZelSimControl& control, quint8 code, const QByteArray& p,
                                       ZelSimReply& reply, bool& known)
{
    const QByteArray ok = ZelSimBytes::status(ZelSimStatus::Ok);
    const QByteArray bad = ZelSimBytes::status(ZelSimStatus::BadPayload);
    QByteArray id;
    int at = 0;
    switch (code) {
    case QzelZel::CyclicInventory.code: {
        if (p.size() == 1 && p.at(0) == 0) {
            // No round after the command; the state change follows the answer.
            control.stopInventoryRounds();
            reply.afterSent = [&control] { control.stopInventory(); };
            return ok;
        }
        if (p.isEmpty() || p.at(0) != 1 || (p.size() != 1 && p.size() != 5))
            return bad;
        const quint32 runTime = p.size() == 5 ? ZelSimBytes::take(p, 1, 4) : 0;
        reply.afterSent = [&control, runTime] { control.startInventory(runTime); };
        return ok;
    }
    case QzelZel::ReadFromTag.code: {
        const QByteArray answer = readFromTagAnswer(s, p);
        return s.pendingResults ? makePending(s, answer, reply) : answer;
    }
    case QzelZel::WriteToTag.code: {
        const QByteArray answer = writeToTagAnswer(s, p);
        return s.pendingResults ? makePending(s, answer, reply) : answer;
    }
    case QzelZel::LockTag.code:
    case QzelZel::KillTag.code:
        // Lock: mode, memory, password; kill: one byte, password.
        if (!ZelSimBytes::takeTagId(p, id, at) || p.size() != at + (code == QzelZel::LockTag.code ? 6 : 5))
            return bad;
        if (s.tagIndex(id) < 0)
            return ZelSimBytes::status(ZelSimStatus::TagNotFound);
        if (code == QzelZel::KillTag.code)
            s.tags.removeAt(s.tagIndex(id));
        return ok;
    case QzelZel::CustomTagCommand.code:
        return customCommandAnswer(s, p);
    case QzelZel::ReadMultipleFromTag.code:
        return readMultipleAnswer(s, p);
    default:
        known = false;
        return QByteArray();
    }
}

QList<QByteArray> ZelSimTagResponder::singleInventoryAnswers(const ZelSimState& s)
{
    QList<QByteArray> lists;
    for (const ZelSimTag& tag : s.tags) {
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
        while (next < lists.size() && (s.maxTagsPerFrame <= 0 || inFrame < s.maxTagsPerFrame)
            && 3 + block.size() + 1 + lists.at(next).size() <= ZelSimFrame::MaxPayload) {
            block.append(char(lists.at(next).size())).append(lists.at(next));
            ++inFrame;
            ++next;
        }
        answers.append(ZelSimBytes::status(ZelSimStatus::Ok) + QByteArray(1, char(lists.size())) + QByteArray(1, char(inFrame)) + block);
    } while (next < lists.size());
    return answers;
}

QByteArray ZelSimTagResponder::readFromTagAnswer(const ZelSimState& s, const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!ZelSimBytes::takeTagId(p, id, at) || p.size() != at + 8)
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    if (s.tagIndex(id) < 0)
        return ZelSimBytes::status(ZelSimStatus::TagNotFound);
    const quint8 bank = quint8(p.at(at));
    const int start = int(ZelSimBytes::take(p, at + 1, 2)) * 2;
    const int words = quint8(p.at(at + 7));
    const QByteArray memory = s.memoryOf(id, bank);
    // A word count of 0 reads the rest of the bank.
    const int size = words ? words * 2 : memory.size() - start;
    if (start > memory.size() || size < 0 || start + size > memory.size() || size > ZelSimFrame::MaxPayload - 2)
        return ZelSimBytes::status(ZelSimStatus::MemoryOverrun);
    return ZelSimBytes::status(ZelSimStatus::Ok) + QByteArray(1, char(size)) + memory.mid(start, size);
}

QByteArray ZelSimTagResponder::writeToTagAnswer(ZelSimState& s, const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!ZelSimBytes::takeTagId(p, id, at) || p.size() < at + 8 || p.size() != at + 8 + quint8(p.at(at + 7)))
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    if (s.tagIndex(id) < 0)
        return ZelSimBytes::status(ZelSimStatus::TagNotFound);
    const quint8 bank = quint8(p.at(at));
    const int start = int(ZelSimBytes::take(p, at + 1, 2)) * 2;
    const QByteArray data = p.mid(at + 8);
    QByteArray memory = s.memoryOf(id, bank);
    if (start + data.size() > memory.size())
        return ZelSimBytes::status(ZelSimStatus::MemoryOverrun);
    memory.replace(start, data.size(), data);
    s.tagMemory[id].insert(bank, memory);
    return ZelSimBytes::status(ZelSimStatus::Ok);
}

QByteArray ZelSimTagResponder::readMultipleAnswer(const ZelSimState& s, const QByteArray& p)
{
    QByteArray id;
    int at = 0;
    if (!ZelSimBytes::takeTagId(p, id, at) || (p.size() - at) % 8 != 0)
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    if (s.tagIndex(id) < 0)
        return ZelSimBytes::status(ZelSimStatus::TagNotFound);
    QByteArray answer = ZelSimBytes::status(ZelSimStatus::Ok);
    for (; at < p.size(); at += 8) {
        const QByteArray memory = s.memoryOf(id, quint8(p.at(at)));
        const int start = int(ZelSimBytes::take(p, at + 1, 2)) * 2;
        const int words = quint8(p.at(at + 7));
        const int size = words ? words * 2 : memory.size() - start;
        if (start > memory.size() || size < 0 || start + size > memory.size())
            return ZelSimBytes::status(ZelSimStatus::MemoryOverrun);
        answer.append(char(size)).append(memory.mid(start, size));
        if (answer.size() > ZelSimFrame::MaxPayload)
            return ZelSimBytes::status(ZelSimStatus::MemoryOverrun);
    }
    return answer;
}

QByteArray ZelSimTagResponder::customCommandAnswer(const ZelSimState& s, const QByteArray& p)
{
    if (p.isEmpty())
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    const quint8 commandId = quint8(p.at(0));
    if (s.customResults.contains(commandId))
        return ZelSimBytes::status(ZelSimStatus::Ok) + s.customResults.value(commandId);
    if (commandId == 4) {
        // Get handle: length and ID of the tag follow.
        QByteArray id;
        int at = 0;
        if (!ZelSimBytes::takeTagId(p.mid(1), id, at))
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        if (s.tagIndex(id) < 0)
            return ZelSimBytes::status(ZelSimStatus::TagNotFound);
        return ZelSimBytes::status(ZelSimStatus::Ok) + (id + QByteArray(2, '\0')).left(2);
    }
    return ZelSimBytes::status(ZelSimStatus::Ok);
}

QByteArray ZelSimTagResponder::appCommandAnswer(const ZelSimState& s, const QByteArray& p)
{
    return ZelSimBytes::status(ZelSimStatus::Ok) + (s.appCommandResultSet ? s.appCommandResult : p);
}

QByteArray ZelSimTagResponder::makePending(ZelSimState& s, const QByteArray& answer, ZelSimReply& reply)
{
    const quint8 id = s.takeOperationId();
    reply.later.append(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::OperationResult, QByteArray(1, char(id)) + answer));
    return ZelSimBytes::status(ZelSimStatus::Pending) + QByteArray(1, char(id));
}
