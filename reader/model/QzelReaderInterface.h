#ifndef QZELREADERINTERFACE_H
#define QZELREADERINTERFACE_H

#include "QzelReaderGlobal.h"
#include "QzelTagReadEvent.h"
#include "QzelTraceModule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QTimer;
class QzelProtocolHandler;
class QzelTagManipulatorInterface;

// The abstract reader: one physical reader behind one protocol handler, which it owns.
// Keeps the identity read at initialisation, the connection state and activity, and
// supervises the reader's heartbeat. Lives in and is used from one thread, normally the main
// thread; handOverTo() moves it (with its handler object) to another.
class QzelReaderInterface : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    QzelReaderInterface(QzelProtocolHandler* handler, QObject* parent = nullptr);
    ~QzelReaderInterface() override;

    QString readerId() const { return m_readerId; }
    ulong readerType() const { return m_readerType; }
    int state() const { return m_state; }
    int action() const { return m_action; }

    QString readerName() const { return m_readerName; }
    QString readerLocation() const { return m_readerLocation; }
    QString serialNumber() const { return m_serialNumber; }
    ulong serialNumberValue() const { return m_serialNumberValue; }
    int readerKind() const { return m_readerKind; }
    QString readerTypeString() const { return m_readerTypeString; }
    int readerModule() const { return m_readerModule; }
    int tagType() const { return m_tagType; }
    ulong hardwareRevision() const { return m_hardwareRevision; }
    QString hardwareRevisionString() const { return m_hardwareRevisionString; }
    ulong softwareRevision() const { return m_softwareRevision; }
    QString softwareRevisionString() const { return m_softwareRevisionString; }
    ulong bootloaderRevision() const { return m_bootloaderRevision; }
    QString bootloaderRevisionString() const { return m_bootloaderRevisionString; }
    int currentSystem() const { return m_currentSystem; }
    QString currentSystemString() const { return m_currentSystemString; }
    // The texts of reader parameters 0xFFF0, 0xFFF1, 0xFFF2, in this order.
    QStringList infoTexts() const;
    qulonglong statusRegister() const { return m_statusRegister; }
    ulong gpioValues() const { return m_gpioValues; }
    QMap<uint, QString> statusBitNames() const { return m_statusBitNames; }
    int antennaCount() const { return m_antennaCount; }
    ushort heartBeatInterval() const { return m_heartBeatInterval; }
    // Name of the device the handler runs on (port name, peer address, pipe name).
    QString deviceName() const;

public slots:
    virtual int initDevice() = 0;
    virtual int readSettings() = 0;
    virtual int setReaderName(const QString& name) = 0;
    virtual int setReaderLocation(const QString& location) = 0;
    virtual int getMaxAttenuation(ushort& max) = 0;
    virtual int getCurrentAttenuation(ushort& current) = 0;
    virtual int getMaxSensitivity(short& max) = 0;
    virtual int getMinSensitivity(short& min) = 0;
    virtual int getCurrentSensitivity(short& current) = 0;
    virtual int getFrequency(uchar& mode, uchar& maxCount, QList<uint>& frequencies) = 0;
    virtual int reboot() = 0;
    virtual int setHeartBeat(bool on, ushort intervalMs) = 0;
    virtual int setAntennaPower(bool on) = 0;
    virtual int setAttenuation(ushort value) = 0;
    virtual int setSensitivity(short wanted, short& set) = 0;
    virtual int switchSystem() = 0;
    virtual int setFrequency(uchar mode, QList<uint> frequencies) = 0;
    virtual int getParam(ushort address, QByteArray& value) = 0;
    virtual int setParam(ushort address, const QByteArray& value) = 0;
    virtual int setAntennaSequence(QList<QPair<uchar, ulong> > sequence) = 0;
    virtual int getAntennaSequence(QList<QPair<uchar, ulong> >& sequence) = 0;
    virtual int setWorkingAntenna(uchar antenna) = 0;
    virtual int getWorkingAntenna(uchar& antenna) = 0;
    virtual int reservedOperation(int) = 0;
    virtual int doSingleInventory(QList<QzelGlobal::TagReadEvent>& tags) = 0;
    virtual int startCyclicInventory(ulong time) = 0;
    virtual int stopCyclicInventory() = 0;
    virtual QzelTagManipulatorInterface* getTagManipulator();
    virtual void getRssiChildren(QStringList& names, QList<int>& minima, QList<int>& maxima,
                                 QStringList& units) = 0;
    virtual QString notificationName(uchar id) = 0;
    virtual void decodeApplicationData(const QByteArray& data,
                                       QMap<uint, QPair<QString, QString> >& values) = 0;
    virtual QStringList getDiagnostics();
    // The device is gone: release it, go offline, emit lostConnection() once in the reader's life.
    virtual void deviceWasRemoved();

    void heartBeatTimeOut();
    // Releases the device and asks the owner to delete the reader; never deletes itself.
    void destroy();
    // Moves the reader from its thread (the caller's) to target, where its supervision goes on. For a
    // reader without parent.
    void handOverTo(QThread* target);

signals:
    void heartBeat();
    void tagTypeChanged(int type);
    void changedState(int state);
    void changedAction(int action);
    void changedStatusRegister(qulonglong statusRegister);
    void changedGpioValues(ulong gpioValues);
    void changedRssiEnable(bool on, uchar rssiChildCount, QStringList rssiChildNames,
                           int rssiChildMin, int rssiChildMax);
    void changedReadFrequencyEnable(bool on);
    void changedReaderName(QString name);
    void changedReaderLocation(QString location);
    void requestForDelete();
    void lostConnection();
    void inventoryStarted();
    void inventoryStoped();
    void cyclicInventory(const QzelGlobal::TagReadEvent& tag);
    void exclusive_cyclicInventory(const QzelGlobal::TagReadEvent& tag);
    void notification(uchar id, QVariant value);
    void resetHeartBeat();

protected slots:
    // The reader's own activity report: 0 idle, 1 scanning, 2 leaving normal operation.
    void handleProtocolHandlerState(int state);

protected:
    void setState(int newState);
    void setAction(int newAction);
    // Feeds a command result into the reader state; every operation that talks to the reader
    // passes its handler result through here.
    void handleCommandResult(int result);

    QzelProtocolHandler* m_protocolHandler;
    QString m_readerName;
    QString m_readerLocation;
    QString m_readerId;
    QString m_serialNumber;
    ulong m_serialNumberValue = 0;
    int m_readerKind = 2;
    ulong m_readerType = 0;
    QString m_readerTypeString;
    int m_readerModule = 0;
    int m_tagType = 7;
    ulong m_hardwareRevision = 0;
    QString m_hardwareRevisionString;
    ulong m_softwareRevision = 0;
    QString m_softwareRevisionString;
    ulong m_bootloaderRevision = 0;
    QString m_bootloaderRevisionString;
    int m_currentSystem = 1;
    QString m_currentSystemString;
    QString m_infoTexts[3];
    int m_state;
    int m_action;
    qulonglong m_statusRegister = 0;
    ulong m_gpioValues = 0;
    QMap<uint, QString> m_statusBitNames;
    int m_antennaCount = 0;
    QTimer* m_heartBeatTimer;
    bool m_heartBeatSeen = false;
    // Invalid until the first heartbeat or heartbeat set-up.
    QElapsedTimer m_lastHeartBeat;
    ushort m_heartBeatInterval = 0;
    bool m_answerHeartBeats = false;
    bool m_supervisionArmed = false;
    bool m_offlineHandled = false;
};

#endif // QZELREADERINTERFACE_H
