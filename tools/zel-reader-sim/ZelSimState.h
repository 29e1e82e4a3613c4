#ifndef ZELSIMSTATE_H
#define ZELSIMSTATE_H

#include "QzelZelProtocol.h"
#include "ZelSimTag.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>

// Everything the simulated reader knows and has been told, as plain data: what the responders
// answer from and change. Defaults are those of a passive reader fresh from the factory.
//
// Threads: none of its own; the simulator touches it only in its thread.
struct ZelSimState
{
    ZelSimState();

    // Index of the tag with this EPC in the field, or -1.
    int tagIndex(const QByteArray& epc) const;
    // Memory of a bank, with made-up contents for banks never set.
    QByteArray memoryOf(const QByteArray& epc, quint8 bank) const;
    // Kept within the range, as the reader does with Set Sensitivity.
    void setSensitivity(qint16 current);
    // The next operation id for a pending result: counts up from 1 and wraps from 255 to 1.
    quint8 takeOperationId();

    // identity
    quint32 readerId = 0x20240001;
    quint32 readerType = QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1);
    quint32 hardwareRevision = 0x00000003;
    quint32 softwareRevision = 0x01020109;
    quint32 bootloaderRevision = 0x00000102;
    bool firmware = true;
    quint64 statusRegister = 0;
    quint8 antennaCount = 1;
    QString readerName = QStringLiteral("Zelmont DOV");
    QString readerLocation;
    QMap<quint16, QByteArray> params;

    // RF
    quint16 maxAttenuation = 19;
    quint16 attenuation = 0;
    qint16 minSensitivity = -90;
    qint16 maxSensitivity = -40;
    qint16 sensitivity = -70;
    quint8 frequencyMode = 0;
    quint8 maxFrequencyCount = 16;
    QList<quint32> frequencies;
    quint16 lbtListenTime = 1;
    quint16 lbtIdleTime = 0;
    quint16 lbtMaxAllocTime = 400;
    qint16 lbtRssiThreshold = -90;
    bool antennaPower = true;

    // configuration
    quint32 baudrate = 115200;
    quint8 commInterface = 0;
    int saveCount = 0;
    int restoreCount = 0;
    int rebootCount = 0;

    // GPIO
    quint32 gpioMask = 0x0000000F;
    quint32 gpioOutputs = 0x00000007;
    quint32 gpioInputs = 0x00000008;
    quint32 gpioDirection = 0x00000007;
    quint32 gpioValues = 0;

    // antennas
    QList<QPair<quint8, quint32>> antennaSequence;
    quint8 workingAntenna = 1;

    // heartbeat and notifications
    quint8 heartbeatType = 0;
    quint16 heartbeatInterval = 1000;
    bool heartbeatsEnabled = true;
    QSet<quint8> notifications;

    // tags
    QList<ZelSimTag> tags;
    QHash<QByteArray, QMap<quint8, QByteArray>> tagMemory;
    QMap<quint8, QByteArray> customResults;
    QByteArray appCommandResult;
    bool appCommandResultSet = false;
    int inventoryInterval = 100;
    bool inventoryRunning = false;
    bool stateInterrupts = false;
    int maxTagsPerFrame = 0;
    bool pendingResults = false;
    int pendingDelay = 50;
    quint8 nextOperationId = 1;
};

#endif // ZELSIMSTATE_H
