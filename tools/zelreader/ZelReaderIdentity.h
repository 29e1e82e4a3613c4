#ifndef ZELREADERIDENTITY_H
#define ZELREADERIDENTITY_H

#include <QString>

// What `info` prints about a reader, with the names the reader classes give these values.
struct ZelReaderIdentity
{
    QString readerId;
    QString serialNumber;
    quint32 readerType = 0;
    QString readerTypeString;
    QString readerTypeText;
    QString hardwareRevisionString;
    QString softwareRevisionString;
    QString bootloaderRevisionString;
    int currentSystem = 0;
    QString currentSystemString;
    int antennaCount = 0;
    QString readerName;
    QString readerLocation;
    int tagType = 0;
};

#endif // ZELREADERIDENTITY_H
