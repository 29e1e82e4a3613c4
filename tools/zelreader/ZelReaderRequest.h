#ifndef ZELREADERREQUEST_H
#define ZELREADERREQUEST_H

#include <QByteArray>
#include <QString>

// One validated command line: how to reach the reader, how to print, and what to do. Only the
// fields of the chosen command are meaningful; everything in it has been range-checked for the
// reader operation it feeds.
struct ZelReaderRequest
{
    enum Command {
        CMD_NONE,
        CMD_HELP,
        CMD_PORTS,
        CMD_INFO,
        CMD_INVENTORY,
        CMD_WATCH,
        CMD_ATTENUATION_GET,
        CMD_ATTENUATION_SET,
        CMD_READ_TAG,
        CMD_WRITE_TAG,
        CMD_GPIO_GET,
        CMD_GPIO_SET,
        CMD_GPIO_CLEAR,
        CMD_PARAM_GET,
        CMD_PARAM_SET,
        CMD_REBOOT,
        CMD_DECODE   // needs no reader
    };

    enum Connection {
        CONNECT_AUTO,   // first serial port with the maker's USB ids
        CONNECT_PORT,
        CONNECT_TCP
    };

    static constexpr quint16 DefaultTcpPort = 12345;
    static constexpr int DefaultWatchMs = 10000;

    Command command = CMD_NONE;

    Connection connection = CONNECT_AUTO;
    QString portName;
    QString tcpHost;
    quint16 tcpPort = DefaultTcpPort;

    bool json = false;
    int traceLevel = -1;   // off

    // attenuation set
    quint16 attenuation = 0;

    // read-tag, write-tag; the EPC of decode
    QByteArray tagId;
    quint8 bank = 0;
    quint8 wordCount = 0;
    QByteArray password = QByteArray(4, '\0');

    // read-tag, write-tag, param get/set
    quint16 address = 0;

    // write-tag, param set
    QByteArray data;

    // gpio set/clear
    quint32 mask = 0;

    // watch: 0 means no limit
    int maxReads = 0;
    int watchMs = DefaultWatchMs;
};

#endif // ZELREADERREQUEST_H
