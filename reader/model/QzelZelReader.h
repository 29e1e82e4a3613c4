#ifndef QZELZELREADER_H
#define QZELZELREADER_H

#include "QzelReaderInterface.h"
#include "QzelTagEvent.h"

#include <functional>

class QzelProtocolHandlerZEL;

// Base of every reader that speaks the vendor's framed protocol: implements the reader
// operations with the handler's commands, reads the reader's identity at initialisation and
// turns the handler's interrupts into reader signals.
class QzelZelReader : public QzelReaderInterface
{
    Q_OBJECT

public:
    QzelZelReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelReader() override;

public slots:
    int initDevice() override;
    int setReaderName(const QString& name) override;
    int setReaderLocation(const QString& location) override;
    int getMaxAttenuation(ushort& max) override;
    int getCurrentAttenuation(ushort& current) override;
    int getMaxSensitivity(short& max) override;
    int getMinSensitivity(short& min) override;
    int getCurrentSensitivity(short& current) override;
    int getFrequency(uchar& mode, uchar& maxCount, QList<uint>& frequencies) override;
    int reboot() override;
    int setHeartBeat(bool on, ushort intervalMs) override;
    int setAntennaPower(bool on) override;
    int setAttenuation(ushort value) override;
    int setSensitivity(short wanted, short& set) override;
    int switchSystem() override;
    int setFrequency(uchar mode, QList<uint> frequencies) override;
    int getParam(ushort address, QByteArray& value) override;
    int setParam(ushort address, const QByteArray& value) override;
    int setAntennaSequence(QList<QPair<uchar, ulong> > sequence) override;
    int getAntennaSequence(QList<QPair<uchar, ulong> >& sequence) override;
    int setWorkingAntenna(uchar antenna) override;
    int getWorkingAntenna(uchar& antenna) override;
    int reservedOperation(int) override;
    int doSingleInventory(QList<QzelGlobal::TagReadEvent>& tags) override;
    int startCyclicInventory(ulong time) override;
    int stopCyclicInventory() override;

    virtual int getAttenuation(ushort& max, ushort& current);
    virtual int getSensitivity(short& max, short& min, short& current);
    virtual int getLbtParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime,
                             short& rssiThreshold);
    virtual int setLbtParams(ushort listenTime, ushort idleTime, ushort maxAllocTime,
                             short rssiThreshold);
    virtual int switchCommBaudrate(ulong baudrate);
    virtual int switchCommInterface(uchar interface);
    virtual int bootloaderCommand(const QByteArray& request, QByteArray& answer);
    virtual int saveSettingsPermanent();
    virtual int restoreFactorySettings();
    virtual int getGPIOCaps(ulong& mask, ulong& output, ulong& input);
    virtual int getGPIODirection(ulong& direction);
    virtual int setGPIODirection(ulong direction);
    virtual int getGPIO(ulong& values);
    virtual int setGPIO(ulong mask);
    virtual int clearGPIO(ulong mask);
    virtual int activateNotification(uchar id);
    virtual int deactivateNotification(uchar id);
    virtual int applicationCommand(const QByteArray& command, QByteArray& answer);
    virtual int applicationCommand(const QByteArray& command);

    virtual void deviceClosed();
    virtual void heartBeatSlot();
    virtual void cyclicInventorySlot(const QzelGlobal::TagEvent& event);
    virtual void statusRegisterChanged(qulonglong value);
    virtual void bootUpFinished(bool finished);
    virtual void notificationSlot(uchar id, const QByteArray& data);
    virtual void applicationInterruptSlot(const QByteArray& data);
    virtual void gpioValuesChanged(ulong values);

public:
    // Reader-specific conversions of tag event values.
    virtual QByteArray convertRssi(const QByteArray& tagId, const QByteArray& rawRssi) = 0;
    virtual QString getTriggerName(const QByteArray& tagId, uchar trigger) = 0;
    virtual QString getStateName(const QByteArray& tagId, ushort state) = 0;

    // Handler result of a tag command → reader result (RES_TAG_A0..A4 from the reader status).
    int translateTagResult(int handlerResult) const;
    // A failed tag command whose reader result another send may mend.
    static bool mayMendBySending(int result);

protected:
    // Hooks: returning false suppresses the slot's own reaction.
    virtual bool handleHeartBeat();
    virtual bool handleCyclicInventory(const QzelGlobal::TagEvent& event);
    virtual bool handleStatusRegister(qulonglong value);
    virtual bool handleBootUp(bool finished);
    virtual bool handleNotification(uchar id, const QByteArray& data);
    virtual bool handleApplicationInterrupt(const QByteArray& data);
    virtual bool handleGpioValues(ulong values);

    QzelGlobal::TagReadEvent toTagReadEvent(const QzelGlobal::TagEvent& event);
    // Sends a tag command up to maxSends times while the failure may be transient, feeds the
    // last handler result into the reader state and returns its translation.
    int runTagCommand(const std::function<int()>& send, int maxSends);
    // The same for a command addressed by tag ID text; RES_ERROR without sending when the text
    // is no tag ID.
    int runTagCommand(const QString& tagId, const std::function<int(const QByteArray&)>& send,
                      int maxSends);
    // Passes the handler result through handleCommandResult() and returns it.
    int commandResult(int result);

    QzelProtocolHandlerZEL* m_zelProtocolHandler;
};

#endif // QZELZELREADER_H
