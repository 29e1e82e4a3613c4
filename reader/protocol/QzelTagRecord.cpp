/*
 * Parses a reader's element list into a tag record and formats a record for trace lines. Parsing
 * is a single pass over the bytes: an element id selects a state, that state consumes the value,
 * and control returns to expecting an id. Multi-byte attributes are gathered in local buffers and
 * moved into the record's optionals only when complete, so a value cut short is not visible to the
 * caller. The tag ID is the exception; it grows in the record itself, and its completeness is what
 * the parser reports through ok.
 */
#include "QzelTagRecord.h"

namespace {

// Queued signals carry the record across threads; register it before main runs, under the names
// the signals use.
[[maybe_unused]] const int tagRecordTypeIds[] = {
    qRegisterMetaType<QzelGlobal::TagRecord>("QzelGlobal::TagRecord"),
    qRegisterMetaType<QzelGlobal::TagRecord>("QzelGlobal::TagEvent"),
    qRegisterMetaType<QzelGlobal::TagRecord>("QzelGlobal::TagReadEvent"),
};

// The meaning of the current byte. Only ELEMENT_ID interprets a byte as an id; in every other
// state the same value is a length or content.
enum ParseState {
    ELEMENT_ID,
    ID_LENGTH,
    ID_BYTES,
    RSSI_BYTES,
    MEM_BANK,
    MEM_ADDR_HIGH,
    MEM_ADDR_LOW,
    MEM_LENGTH,
    MEM_DATA,
    TRIGGER,
    ANTENNA,
    FREQUENCY_BYTES,
    HANDLE_BYTES,
    STATE_BYTES,
    BATTERY,
    PC_BYTES,
    MESSAGE_ID,
    APPLICATION_LENGTH,
    APPLICATION_DATA
};

// Plain lower-case pairs for trace text; the tagId text of a record uses the dashed form instead.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

namespace QzelGlobal {

// A linker may leave out a static library's object file that nothing refers to, and the
// registration above would go with it; an inline constructor would not create that reference.
TagRecord::TagRecord() = default;

// The bytes 01 04 30 00 11 22 02 D5 C1 05 02 give the ID 30001122, the RSSI bytes D5 C1 and
// antenna 2, and leave all other optionals empty.
TagRecord TagRecord::fromElementList(const QByteArray& elementList, bool* ok)
{
    TagRecord event;
    // Collects bank, address and data outside the record until the last data byte has arrived.
    TagMemory memory;
    ParseState state = ELEMENT_ID;
    int idLength = 0;
    int memLength = 0;
    // One buffer serves RSSI, handle, PC, frequency and state. Each id clears it, because the size
    // comparisons below only work when counting starts from zero.
    QByteArray scratch;

    const char* const data = elementList.constData();
    const qsizetype size = elementList.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        const uchar byte = static_cast<uchar>(c);
        switch (state) {
        case ELEMENT_ID:
            // A repeated element replaces the earlier one instead of growing it past its size.
            switch (byte) {
            case 0x01: state = ID_LENGTH; event.tagIdBytes.clear(); break;
            // The flag goes with the value: a repeat cut short leaves neither.
            case 0x02: state = RSSI_BYTES; event.rssi.reset(); scratch.clear(); break;
            // The fresh TagMemory matters as much as the reset: data is appended, so bytes of an
            // earlier block would otherwise count towards the new length.
            case 0x03: state = MEM_BANK; event.memory.reset(); memory = TagMemory(); break;
            case 0x04: state = TRIGGER; break;
            case 0x05: state = ANTENNA; break;
            case 0x06: state = FREQUENCY_BYTES; scratch.clear(); break;
            case 0x07: state = HANDLE_BYTES; event.handle.reset(); scratch.clear(); break;
            case 0x08: state = STATE_BYTES; scratch.clear(); break;
            case 0x09: state = BATTERY; break;
            case 0x0A: state = PC_BYTES; event.pc.reset(); scratch.clear(); break;
            case 0x0B: state = MESSAGE_ID; break;
            case 0x70: state = APPLICATION_LENGTH; break;
            default: break; // unknown ids carry no length; skip them one byte at a time
            }
            break;
        case ID_LENGTH:
            idLength = byte;
            state = idLength == 0 ? ELEMENT_ID : ID_BYTES;
            break;
        case ID_BYTES: {
            // The ID is the bulk of every read: take what is there of it in one go.
            const qsizetype take = qMin<qsizetype>(idLength - event.tagIdBytes.size(), size - i);
            // One pass takes either the whole ID or all that is left of the list, so the buffer is
            // sized once, from the announced length.
            if (event.tagIdBytes.isEmpty())
                event.tagIdBytes.reserve(idLength);
            event.tagIdBytes.append(data + i, take);
            // Leaves i on the last byte taken, since the for loop adds one more. At least one byte
            // is always taken, because a zero length never enters this state.
            i += take - 1;
            if (event.tagIdBytes.size() == idLength)
                state = ELEMENT_ID;
            break;
        }
        case RSSI_BYTES:
            scratch.append(c);
            if (scratch.size() == 2) {
                // The record gets its own value; QByteArray is implicitly shared, so clearing
                // scratch for the next element does not alter it.
                event.rssi = scratch;
                state = ELEMENT_ID;
            }
            break;
        case HANDLE_BYTES:
            scratch.append(c);
            if (scratch.size() == 2) {
                event.handle = scratch;
                state = ELEMENT_ID;
            }
            break;
        case PC_BYTES:
            scratch.append(c);
            if (scratch.size() == 2) {
                event.pc = scratch;
                state = ELEMENT_ID;
            }
            break;
        case MEM_BANK:
            memory.bank = byte;
            state = MEM_ADDR_HIGH;
            break;
        case MEM_ADDR_HIGH:
            memory.address = static_cast<ushort>(byte << 8);
            state = MEM_ADDR_LOW;
            break;
        case MEM_ADDR_LOW:
            // Big-endian assembly: 02 and then 10 give 0x0200 + 0x10 = 0x0210, or 528.
            memory.address = static_cast<ushort>(memory.address + byte);
            state = MEM_LENGTH;
            break;
        case MEM_LENGTH:
            memLength = byte;
            if (memLength == 0) {
                // Nothing follows an empty memory element; waiting for data would swallow the
                // next element.
                event.memory = memory;
                state = ELEMENT_ID;
            } else {
                state = MEM_DATA;
            }
            break;
        case MEM_DATA:
            memory.data.append(c);
            // The length is a single byte, so a block holds at most 255 bytes. If the list ends
            // earlier, event.memory stays empty.
            if (memory.data.size() == memLength) {
                event.memory = memory;
                state = ELEMENT_ID;
            }
            break;
        case FREQUENCY_BYTES:
            scratch.append(c);
            if (scratch.size() == 3) {
                event.readFrequency = (quint32(uchar(scratch[0])) << 16) | (quint32(uchar(scratch[1])) << 8)
                        | quint32(uchar(scratch[2]));
                state = ELEMENT_ID;
            }
            break;
        case STATE_BYTES:
            scratch.append(c);
            if (scratch.size() == 2) {
                // Both bytes go through uchar first, so a low byte such as 0xF0 cannot spill sign
                // bits into the high half; 01 F0 gives 0x01F0.
                event.state = static_cast<ushort>((uchar(scratch[0]) << 8) | uchar(scratch[1]));
                state = ELEMENT_ID;
            }
            break;
        case TRIGGER:
            event.trigger = byte;
            state = ELEMENT_ID;
            break;
        case ANTENNA:
            event.antennaId = byte;
            state = ELEMENT_ID;
            break;
        case BATTERY:
            event.battery = byte;
            state = ELEMENT_ID;
            break;
        case MESSAGE_ID:
            event.messageId = byte;
            state = ELEMENT_ID;
            break;
        case APPLICATION_LENGTH:
            // The length byte is not trusted: the element always runs to the end of the list.
            event.applicationInfo = QByteArray();
            state = APPLICATION_DATA;
            break;
        case APPLICATION_DATA:
            // The dereference relies on the length state having stored an empty array first. This
            // state lasts to the end of the list, so the array is never restarted.
            event.applicationInfo->append(c);
            break;
        }
    }

    // True also when the list has no ID element, since both sides are then 0; callers that need an
    // ID must check tagIdBytes as well.
    if (ok)
        *ok = event.tagIdBytes.size() == idLength;
    return event;
}

QString TagRecord::toString() const
{
    QString text = QLatin1Char('[') + hex(tagIdBytes) + QLatin1Char(']');
    // These tests ask whether an optional holds a value, not whether the value is non-zero:
    // trigger 0 is still printed, and a missing one is not.
    if (rssi)
        text += QLatin1String(" (RSSI:") + hex(*rssi) + QLatin1Char(')');
    if (memory)
        text += QLatin1String(" (MEM: ") + QStringLiteral("%1, %2, ").arg(memory->bank).arg(memory->address)
                + hex(memory->data) + QLatin1Char(')');
    if (trigger)
        text += QLatin1String(" (TRIGGER: ") + QString::number(*trigger) + QLatin1Char(')');
    if (antennaId)
        text += QLatin1String(" (ANTENNA: ") + QString::number(*antennaId) + QLatin1Char(')');
    if (readFrequency)
        text += QLatin1String(" (FREQUENCY: ") + QString::number(*readFrequency) + QLatin1Char(')');
    if (handle)
        text += QLatin1String(" (HANDLE: ") + hex(*handle) + QLatin1Char(')');
    // Four hex digits with leading zeros, so 0x01F0 prints as 01f0, while the other numeric
    // attributes are decimal.
    if (state)
        text += QLatin1String(" (STATE: ") + QStringLiteral("%1").arg(*state, 4, 16, QLatin1Char('0')) + QLatin1Char(')');
    if (battery)
        text += QLatin1String(" (BATTERY: ") + QString::number(*battery) + QLatin1Char(')');
    if (pc)
        text += QLatin1String(" (PC: ") + hex(*pc) + QLatin1Char(')');
    if (messageId)
        text += QLatin1String(" (MessageID: ") + QString::number(*messageId) + QLatin1Char(')');
    return text;
}

} // namespace QzelGlobal
