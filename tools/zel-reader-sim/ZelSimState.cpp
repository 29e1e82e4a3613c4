#include "ZelSimState.h"

#include "ZelSimBytes.h"

#include <QtGlobal>

#include <algorithm>

ZelSimState::ZelSimState()
{
    params.insert(0, QByteArray(1, '\x01'));
    params.insert(2, QByteArray(1, '\x01'));
    params.insert(5, QByteArray(1, '\x00'));
    params.insert(18, QByteArray(1, '\x00'));
    // The three info texts every reader has and a host reads when it connects; nobody has
    // written them yet.
    for (quint16 address : {0xFFF0, 0xFFF1, 0xFFF2})
        params.insert(address, QByteArray(""));
    frequencies = { 865700, 866300, 866900, 867500 };
    antennaSequence = { qMakePair(quint8(1), quint32(1000)) };
}

int ZelSimState::tagIndex(const QByteArray& epc) const
{
    for (int i = 0; i < tags.size(); ++i) {
        if (tags.at(i).epc == epc)
            return i;
    }
    return -1;
}

QByteArray ZelSimState::memoryOf(const QByteArray& epc, quint8 bank) const
{
    const auto banks = tagMemory.constFind(epc);
    if (banks != tagMemory.constEnd() && banks->contains(bank))
        return banks->value(bank);
    QByteArray memory;
    switch (bank) {
    case 0: // kill and access passwords
        return QByteArray(8, '\0');
    case 1: // CRC, protocol control word, EPC
        ZelSimBytes::put16(memory, 0);
        ZelSimBytes::put16(memory, quint16(((epc.size() + 1) / 2) << 11));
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

void ZelSimState::setSensitivity(qint16 current)
{
    sensitivity = qBound(minSensitivity, current, std::max(minSensitivity, maxSensitivity));
}

quint8 ZelSimState::takeOperationId()
{
    const quint8 id = nextOperationId;
    nextOperationId = quint8(nextOperationId == 255 ? 1 : nextOperationId + 1);
    return id;
}
