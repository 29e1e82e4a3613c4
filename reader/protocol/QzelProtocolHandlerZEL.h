#ifndef QZELPROTOCOLHANDLERZEL_H
#define QZELPROTOCOLHANDLERZEL_H

#include "QzelProtocolHandler.h"
#include "QzelTagEvent.h"
#include "QzelZelEngine.h"
#include "QzelZelFrameParser.h"
#include "QzelZelInterruptDispatcher.h"
#include "QzelZelIoCommands.h"
#include "QzelZelReaderCommands.h"
#include "QzelZelTagCommands.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>

class QzelMessageQueue;

// The vendor's framed protocol over the handler's device: the public face of the frame parser,
// the command/response engine, the interrupt dispatcher and the command set, which do the work.
// The interrupt signals are emitted in the thread that owns the handler object, in the order the
// interrupts arrived.
//
// Command operations block the calling thread until the answer or the time-out and do not
// process events meanwhile. One caller thread at a time. Parsing and dispatch run in the worker
// thread.
class QzelProtocolHandlerZEL : public QzelProtocolHandler, private QzelZelFrameParser::Receiver
{
    Q_OBJECT

public:
    QzelProtocolHandlerZEL(QIODevice* device, QzelGlobal::DeviceType type, QObject* parent = nullptr);
    ~QzelProtocolHandlerZEL() override;

    // --- engine ---
    int sendFrame(uchar group, uchar code, const QByteArray& payload);
    int sendAndWait(uchar group, uchar code, const QByteArray& payload, int timeoutMs,
                    const QString& name, QByteArray& response);
    int sendAndWait(uchar group, uchar code, int timeoutMs, const QString& name, QByteArray& response);
    int sendOnly(uchar group, uchar code, const QByteArray& payload, const QString& name);
    int sendOnly(uchar group, uchar code, const QString& name);
    int waitForResponse(uchar group, uchar code, int timeoutMs, const QString& name, QByteArray& response);
    int waitForPendingResult(uchar id, int timeoutMs, const QString& name, QByteArray& result);

    int sendHeartBeat();
    int lastReaderStatus() const;
    void setUseDeprecatedRfFunctions(bool use);
    bool useDeprecatedRfFunctions() const;
    int pendingResultTimeout() const;

    // Trace text of a parser state; "UNKNOWN" outside 0..11.
    static QString stateName(int state);

    // --- reader identity and status ---
    int getReaderID(ulong& id);
    int getReaderType(ulong& type);
    int getHardwareRevision(ulong& rev);
    int getSoftwareRevision(ulong& rev);
    int getBootloaderRevision(ulong& rev);
    int getCurrentSystem(QString& system);
    int getCurrentState(int& state);
    int getStatusRegister(qulonglong& reg);
    int getAntennaCount(uchar& count);

    // --- RF settings ---
    int getAttenuation(ushort& max, ushort& current);
    int getFrequency(uchar& mode, uchar& maxCount, QList<uint>& freqs);
    int getSensitivity(short& max, short& min, short& current);
    int getLBTParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime, short& rssiThreshold);
    int setAttenuation(ushort value);
    int setFrequency(uchar mode, QList<uint> freqs);
    int setSensitivity(short wanted, short& set);
    int setLBTParams(ushort listenTime, ushort idleTime, ushort maxAllocTime, short rssiThreshold);

    // --- configuration and control ---
    int reboot();
    int setHeartBeat(uchar type, ushort interval);
    int setAntennaPower(bool on);
    int restoreSettings();
    int saveSettings();
    int setParam(ushort address, QByteArray value);
    int getParam(ushort address, QByteArray& value);
    int setReaderName(QString name);
    int getReaderName(QString& name);
    int setReaderLocation(QString location);
    int getReaderLocation(QString& location);
    int switchCommBaudrate(ulong baudrate);
    int switchCommInterface(uchar interface);
    int switchSystem();
    int bootloaderCommand(QByteArray request, QByteArray& answer);

    // --- GPIO ---
    int getGPIOCaps(ulong& mask, ulong& output, ulong& input);
    int getGPIODirection(ulong& direction);
    int setGPIODirection(ulong direction);
    int getGPIO(ulong& values);
    int setGPIO(ulong mask);
    int clearGPIO(ulong mask);

    // --- antennas ---
    int setAntennaSequence(QList<QPair<uchar, ulong> > sequence);
    int getAntennaSequence(QList<QPair<uchar, ulong> >& sequence);
    int setWorkingAntenna(uchar antenna);
    int getWorkingAntenna(uchar& antenna);

    // --- notifications ---
    int activateNotification(uchar id);
    int deactivateNotification(uchar id);

    // --- tag functions ---
    int doSingleInventory(QList<QzelGlobal::TagEvent>& tags);
    int setCyclicInventory(bool on, ulong time);
    int readFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                    QByteArray& data);
    // Read From Tag without waiting for a result the reader delivers later: blocks for the direct
    // answer only, at most timeoutMs. RES_OK with pendingId -1: data holds what was read; with
    // pendingId 0..255 the result comes as operationResult() of that id, for readFromTagResult().
    int requestReadFromTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, uchar count,
                           int timeoutMs, QByteArray& data, int& pendingId);
    int readFromTagResult(const QByteArray& result, QByteArray& data);
    int writeToTag(QByteArray tagId, uchar bank, ushort address, QByteArray passwd, QByteArray data);
    int lockTag(QByteArray tagId, uchar mode, uchar memory, QByteArray passwd);
    int killTag(QByteArray tagId, uchar rfu, uchar recom, QByteArray passwd);
    // passwdOffset: where a 4-byte access password sits in data, if any; it never shows in a
    // trace line.
    int customTagCommand(uchar commandId, QByteArray data, QByteArray& result, int passwdOffset = -1);
    int readMultipleFromTag(QByteArray tagId, QList<uchar> banks, QList<ushort> addresses,
                            QList<QByteArray> passwds, QList<uchar> counts, QList<QByteArray>& data);

    // --- application ---
    int applicationCommand(QByteArray data, QByteArray& result);
    int applicationCommand(QByteArray data);

    // --- status bits ---
    int acknowledgeStatusBit(uchar bit);

signals:
    void heartBeat();
    void cyclicInventory(QzelGlobal::TagEvent tagInfo);
    void stateChanged(int newState);
    void statusRegisterChanged(qulonglong statusRegister);
    void bootUpFinished(bool finished);
    void notification(uchar id, QByteArray data);
    void applicationInterrupt(QByteArray data);
    void gpioValuesChanged(ulong gpioValues);
    // Every operation result, also those a blocking command takes; result begins with its status.
    void operationResult(uchar id, QByteArray result);

public slots:
    void deviceWasRemoved() override;

protected:
    void parseReceivedData(const QByteArray& data) override;
    // One checked frame without its checksum; answers go to the engine, interrupts to their signals.
    void handleMessage(const QByteArray& frame) override;
    // Error line and resend rule, then "CHECKSUM NOK!!" for a checksum mismatch.
    void parserError(int state, const QByteArray& buffer, uchar group, uchar code) override;
    QBitArray maskForTrace(const QByteArray& bytes, bool outgoing) const override;

private:
    Q_DISABLE_COPY(QzelProtocolHandlerZEL)

    void frameReceived(const QByteArray& frame) override;
    void emitInterrupt(QzelZelInterruptDispatcher::Emission&& emission);

    std::unique_ptr<QzelMessageQueue> m_pendingResults;
    QzelZelEngine m_engine;
    QzelZelFrameParser m_parser;   // worker thread only
    QzelZelInterruptDispatcher m_dispatcher;
    QzelZelReaderCommands m_readerCommands;
    QzelZelIoCommands m_ioCommands;
    QzelZelTagCommands m_tagCommands;
};

#endif // QZELPROTOCOLHANDLERZEL_H
