#ifndef QZELTAGREADEVENT_H
#define QZELTAGREADEVENT_H

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace QzelGlobal {

// One tag read as a reader hands it to its clients. Each optional attribute is a presence flag
// followed by its value(s), meaningful only when the flag is set. A plain value type; registered
// as meta-type "QzelGlobal::TagReadEvent" before main runs.
class TagReadEvent
{
public:
    // Defined beside the meta-type registration, so that every user of the record links it.
    TagReadEvent();

    int tagType = 0;               // TagType of the reader at the time of the read
    QString tagId;                 // bytesToString(tagIdBytes), e.g. 30-08-33-B2
    QByteArray tagIdBytes;

    bool hasAntenna = false;
    uchar antennaId = 0;

    bool hasRSSI = false;
    QByteArray rssi;               // first byte a percentage 0..100, then reader-specific bytes

    bool hasReadFrequency = false;
    quint32 readFrequency = 0;

    bool hasMemory = false;
    uchar memBank = 0;
    ushort memAddr = 0;
    QByteArray memData;

    bool hasTrigger = false;
    int trigger = 0;
    QString triggerName;

    bool hasHandle = false;
    QByteArray handle;

    bool hasState = false;
    ushort state = 0;
    QString stateName;

    bool hasBattery = false;
    uchar battery = 0;

    bool hasPC = false;
    QByteArray pc;

    bool hasMessageId = false;
    uchar messageId = 0;

    bool hasApplicationInfo = false;
    QByteArray applicationInfo;
};

} // namespace QzelGlobal

Q_DECLARE_METATYPE(QzelGlobal::TagReadEvent)

#endif // QZELTAGREADEVENT_H
