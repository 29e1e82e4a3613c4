#ifndef QZELTAGRECORD_H
#define QZELTAGRECORD_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

namespace QzelGlobal {

// Memory content read together with a tag.
struct TagMemory
{
    uchar bank = 0;
    ushort address = 0;   // start address in the bank (big-endian on the wire)
    QByteArray data;

    bool operator==(const TagMemory& other) const
    {
        return bank == other.bank && address == other.address && data == other.data;
    }
};

// One tag observation: as the reader reports it (TagEvent, filled from an element list) and as a
// reader class hands it to its clients (TagReadEvent, with the ID as text, the tag type, the
// converted RSSI and the names of trigger and state). Each optional attribute is there or not.
// A plain value type; registered before main runs under both names, so it crosses threads in
// queued signals.
class TagRecord
{
public:
    // Defined beside the meta-type registration, so that every user of the record links it.
    TagRecord();

    int tagType = 0;                  // TagType of the reader at the time of the read
    QString tagId;                    // bytesToString(tagIdBytes), e.g. 30-08-33-B2; set by the reader
    QByteArray tagIdBytes;            // the tag ID (EPC) as sent

    std::optional<uchar> antennaId;
    // 2 raw bytes as sent; after the reader's conversion a percentage 0..100, then reader bytes.
    std::optional<QByteArray> rssi;
    std::optional<quint32> readFrequency;   // 24-bit value on the wire
    std::optional<TagMemory> memory;
    std::optional<int> trigger;
    QString triggerName;              // text for trigger, given by the reader class
    std::optional<QByteArray> handle; // 2 raw bytes
    std::optional<ushort> state;
    QString stateName;                // text for state, given by the reader class
    std::optional<uchar> battery;
    std::optional<QByteArray> pc;     // 2 raw bytes: the tag's protocol control word
    std::optional<uchar> messageId;
    std::optional<QByteArray> applicationInfo;   // not interpreted, never printed

    // Parses one element list (the payload of a cyclic-inventory interrupt or of one
    // single-inventory answer) into tagIdBytes and the attributes. *ok is false when the list
    // ended inside the tag ID, in which case the returned record must not be used. An
    // application-info element (0x70) takes every byte after it. Unknown element ids are skipped.
    // A repeated element replaces the earlier one; a memory element of length 0 is complete
    // without data. ok may be null.
    static TagRecord fromElementList(const QByteArray& elementList, bool* ok);

    // Text form for trace lines, e.g. "[30001122] (RSSI:d5c1) (ANTENNA: 2)".
    QString toString() const;
};

} // namespace QzelGlobal

Q_DECLARE_METATYPE(QzelGlobal::TagRecord)

#endif // QZELTAGRECORD_H
