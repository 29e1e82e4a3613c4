#ifndef QZELTAGEVENT_H
#define QZELTAGEVENT_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace QzelGlobal {

// One tag observation as the reader reports it: the tag ID and optional attributes, each a
// presence flag followed by its value (meaningful only when the flag is set). A plain value type;
// registered as meta-type "QzelGlobal::TagEvent" before main runs, so it crosses threads in
// queued signals.
class TagEvent
{
public:
    // Defined beside the meta-type registration, so that every user of the record links it.
    TagEvent();

    QByteArray tagId;

    bool hasAntenna = false;
    uchar antennaId = 0;

    bool hasRSSI = false;
    QByteArray rssi;               // 2 raw bytes

    bool hasReadFrequency = false;
    quint32 readFrequency = 0;     // 24-bit value on the wire

    bool hasMemory = false;
    uchar memBank = 0;
    ushort memAddr = 0;
    QByteArray memData;

    bool hasTrigger = false;
    uchar trigger = 0;

    bool hasHandle = false;
    QByteArray handle;             // 2 raw bytes

    bool hasState = false;
    ushort state = 0;

    bool hasBattery = false;
    uchar battery = 0;

    bool hasPC = false;
    QByteArray pc;                 // 2 raw bytes

    bool hasMessageId = false;
    uchar messageId = 0;

    bool hasApplicationInfo = false;
    QByteArray applicationInfo;    // not interpreted, never printed

    // Parses one element list (the payload of a cyclic-inventory interrupt or of one
    // single-inventory answer). *ok is false when the list ended inside the tag ID, in which case
    // the returned record must not be used. An application-info element (0x70) takes every byte
    // after it. Unknown element ids are skipped. A repeated element replaces the earlier one; a
    // memory element of length 0 is complete without data. ok may be null.
    static TagEvent fromElementList(const QByteArray& elementList, bool* ok);

    // Text form for trace lines, e.g. "[30001122] (RSSI:d5c1) (ANTENNA: 2)".
    QString toString() const;
};

} // namespace QzelGlobal

Q_DECLARE_METATYPE(QzelGlobal::TagEvent)

#endif // QZELTAGEVENT_H
