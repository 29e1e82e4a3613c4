/*
 * Turns a reader's element list, a run of one-byte ids and their values, into a tag observation,
 * and renders an observation as trace text. The parser walks the list once, with a state that says
 * what the current byte means: an id picks the state, and a finished value goes back to waiting
 * for an id. Every attribute except the tag ID has a flag beside its value. The printer tests
 * those flags, so an attribute that never completed stays out of the text.
 */
#include "QzelTagEvent.h"

namespace {

// Queued signals carry the record across threads; register it before main runs.
[[maybe_unused]] const int tagEventTypeId = qRegisterMetaType<QzelGlobal::TagEvent>("QzelGlobal::TagEvent");

// Says how the next byte is to be taken. Fixed values of two or three bytes use one state and
// count what has been collected, while the memory address has a state for each half because it is
// built directly in its field.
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

// Lower-case digits without separators, unlike the dashed upper-case form of bytesToString.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

namespace QzelGlobal {

TagEvent::TagEvent() = default;

// For the bytes 01 02 AB CD 05 03, the 01 starts an ID, 02 announces two bytes, AB CD are taken
// together, and 05 selects the antenna, which becomes 3.
TagEvent TagEvent::fromElementList(const QByteArray& elementList, bool* ok)
{
    TagEvent event;
    ParseState state = ELEMENT_ID;
    int idLength = 0;
    int memLength = 0;
    // Shared by the frequency and state elements, so each must clear it on entry: three bytes left
    // from a frequency would keep the state element from ever seeing a size of 2.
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
            case 0x01: state = ID_LENGTH; event.tagId.clear(); break;
            // The flag goes with the value: a repeat cut short leaves neither.
            case 0x02: state = RSSI_BYTES; event.hasRSSI = false; event.rssi.clear(); event.rssi.reserve(2); break;
            case 0x03: state = MEM_BANK; event.hasMemory = false; event.memData.clear(); break;
            case 0x04: state = TRIGGER; break;
            case 0x05: state = ANTENNA; break;
            case 0x06: state = FREQUENCY_BYTES; scratch.clear(); break;
            case 0x07: state = HANDLE_BYTES; event.hasHandle = false; event.handle.clear(); break;
            case 0x08: state = STATE_BYTES; scratch.clear(); break;
            case 0x09: state = BATTERY; break;
            case 0x0A: state = PC_BYTES; event.hasPC = false; event.pc.clear(); break;
            case 0x0B: state = MESSAGE_ID; break;
            case 0x70: state = APPLICATION_LENGTH; break;
            default: break; // unknown ids carry no length; skip them one byte at a time
            }
            break;
        case ID_LENGTH:
            idLength = byte;
            // A zero length has no bytes after it, so the next byte is already an element id.
            state = idLength == 0 ? ELEMENT_ID : ID_BYTES;
            break;
        case ID_BYTES: {
            // The ID is the bulk of every read: take what is there of it in one go.
            const qsizetype take = qMin<qsizetype>(idLength - event.tagId.size(), size - i);
            if (event.tagId.isEmpty())
                event.tagId.reserve(idLength);
            event.tagId.append(data + i, take);
            // The loop's own increment supplies the last step. With four ID bytes starting at
            // index 2, i becomes 5 here and the next pass reads index 6.
            i += take - 1;
            if (event.tagId.size() == idLength)
                state = ELEMENT_ID;
            break;
        }
        case RSSI_BYTES:
            event.rssi.append(c);
            // The flag rises only with the second byte, so after parsing hasRSSI implies exactly
            // two bytes.
            if (event.rssi.size() == 2) {
                event.hasRSSI = true;
                state = ELEMENT_ID;
            }
            break;
        case HANDLE_BYTES:
            event.handle.append(c);
            if (event.handle.size() == 2) {
                event.hasHandle = true;
                state = ELEMENT_ID;
            }
            break;
        case PC_BYTES:
            event.pc.append(c);
            if (event.pc.size() == 2) {
                event.hasPC = true;
                state = ELEMENT_ID;
            }
            break;
        case MEM_BANK:
            event.memBank = byte;
            state = MEM_ADDR_HIGH;
            break;
        case MEM_ADDR_HIGH:
            // The high half overwrites the whole field, which also discards the address of an
            // earlier memory element; 01 then 20 gives 0x0100 and then 0x0120.
            event.memAddr = static_cast<ushort>(byte << 8);
            state = MEM_ADDR_LOW;
            break;
        case MEM_ADDR_LOW:
            event.memAddr = static_cast<ushort>(event.memAddr + byte);
            state = MEM_LENGTH;
            break;
        case MEM_LENGTH:
            memLength = byte;
            if (memLength == 0) {
                // Nothing follows an empty memory element; waiting for data would swallow the
                // next element.
                event.hasMemory = true;
                state = ELEMENT_ID;
            } else {
                state = MEM_DATA;
            }
            break;
        case MEM_DATA:
            event.memData.append(c);
            // Until the announced count is reached hasMemory stays false, even though memData may
            // already hold some bytes. Test the flag, not the data.
            if (event.memData.size() == memLength) {
                event.hasMemory = true;
                state = ELEMENT_ID;
            }
            break;
        case FREQUENCY_BYTES:
            scratch.append(c);
            if (scratch.size() == 3) {
                // The casts to uchar keep bytes of 0x80 and above from being sign-extended where
                // char is signed. The bytes 0D 3A 8C give 0x0D3A8C, which is 866956.
                event.readFrequency = (quint32(uchar(scratch[0])) << 16) | (quint32(uchar(scratch[1])) << 8)
                        | quint32(uchar(scratch[2]));
                event.hasReadFrequency = true;
                state = ELEMENT_ID;
            }
            break;
        case STATE_BYTES:
            scratch.append(c);
            if (scratch.size() == 2) {
                event.state = static_cast<ushort>((uchar(scratch[0]) << 8) | uchar(scratch[1]));
                event.hasState = true;
                state = ELEMENT_ID;
            }
            break;
        case TRIGGER:
            // One-byte values need no reset on their id: value and flag are set together, and a
            // repeat simply overwrites.
            event.trigger = byte;
            event.hasTrigger = true;
            state = ELEMENT_ID;
            break;
        case ANTENNA:
            event.antennaId = byte;
            event.hasAntenna = true;
            state = ELEMENT_ID;
            break;
        case BATTERY:
            event.battery = byte;
            event.hasBattery = true;
            state = ELEMENT_ID;
            break;
        case MESSAGE_ID:
            event.messageId = byte;
            event.hasMessageId = true;
            state = ELEMENT_ID;
            break;
        case APPLICATION_LENGTH:
            // The length byte is not trusted: the element always runs to the end of the list.
            event.hasApplicationInfo = true;
            state = APPLICATION_DATA;
            break;
        case APPLICATION_DATA:
            // No transition leaves this state, so a 0x05 in here is data and not an antenna id.
            // Any element meant to be recognised has to come before this one.
            event.applicationInfo.append(c);
            break;
        }
    }

    // Only the ID is checked. Twelve bytes announced and five received gives false; a list without
    // an ID element compares 0 with 0 and gives true, and another element cut short does not
    // change the result.
    if (ok)
        *ok = event.tagId.size() == idLength;
    return event;
}

QString TagEvent::toString() const
{
    QString text = QLatin1Char('[') + hex(tagId) + QLatin1Char(']');
    if (hasRSSI)
        text += QLatin1String(" (RSSI:") + hex(rssi) + QLatin1Char(')');
    // Bank and address are printed in decimal and the data in hex, so bank 3, address 0x0120 and
    // data 00 FF read "(MEM: 3, 288, 00ff)".
    if (hasMemory)
        text += QLatin1String(" (MEM: ") + QStringLiteral("%1, %2, ").arg(memBank).arg(memAddr) + hex(memData)
                + QLatin1Char(')');
    if (hasTrigger)
        text += QLatin1String(" (TRIGGER: ") + QString::number(trigger) + QLatin1Char(')');
    if (hasAntenna)
        text += QLatin1String(" (ANTENNA: ") + QString::number(antennaId) + QLatin1Char(')');
    if (hasReadFrequency)
        text += QLatin1String(" (FREQUENCY: ") + QString::number(readFrequency) + QLatin1Char(')');
    if (hasHandle)
        text += QLatin1String(" (HANDLE: ") + hex(handle) + QLatin1Char(')');
    // Padded to four hex digits, so 0x2C shows as 002c.
    if (hasState)
        text += QLatin1String(" (STATE: ") + QStringLiteral("%1").arg(state, 4, 16, QLatin1Char('0')) + QLatin1Char(')');
    if (hasBattery)
        text += QLatin1String(" (BATTERY: ") + QString::number(battery) + QLatin1Char(')');
    if (hasPC)
        text += QLatin1String(" (PC: ") + hex(pc) + QLatin1Char(')');
    if (hasMessageId)
        text += QLatin1String(" (MessageID: ") + QString::number(messageId) + QLatin1Char(')');
    return text;
}

} // namespace QzelGlobal
