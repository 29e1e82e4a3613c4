#ifndef QZELPROTOCOLHANDLERZEL_H
#define QZELPROTOCOLHANDLERZEL_H

#include "QzelProtocolHandler.h"
#include "QzelTagEvent.h"
#include "QzelZelFrame.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <bitset>
#include <vector>

class QzelMessageQueue;

// The vendor's framed protocol: builds and parses frames, matches answers to commands by their
// message key, waits for promised operation results, resends once after a damaged answer and
// turns interrupts into signals. The signals are emitted in the thread that owns the handler
// object, in the order the interrupts arrived.
//
// Command operations block the calling thread until the answer or the time-out and do not
// process events meanwhile. One caller thread at a time.
class QzelProtocolHandlerZEL : public QzelProtocolHandler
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

public slots:
    void deviceWasRemoved() override;

protected:
    void parseReceivedData(const QByteArray& data) override;
    void handleMessage(const QByteArray& frame) override;
    void parserError(int state, const QByteArray& buffer, uchar group, uchar code);
    QBitArray maskForTrace(const QByteArray& bytes, bool outgoing) const override;

private slots:
    void heartBeatISR(QByteArray payload);
    void cyclicInventoryISR(QByteArray payload);
    void stateChangedISR(QByteArray payload);
    void statusRegChangedISR(QByteArray payload);
    void bootUpFinishedISR(QByteArray payload);
    void notificationISR(QByteArray payload);
    void applicationISR(QByteArray payload);
    void operationResultISR(QByteArray payload);
    void gpioValuesChangedISR(QByteArray payload);

    void _q_emit_heartBeat();
    void _q_emit_cyclicInventory(QzelGlobal::TagEvent tagInfo);
    void _q_emit_stateChanged(int newState);
    void _q_emit_statusRegisterChanged(qulonglong statusRegister);
    void _q_emit_bootUpFinished(bool finished);
    void _q_emit_notification(uchar id, QByteArray data);
    void _q_emit_applicationInterrupt(QByteArray data);
    void _q_emit_gpioValuesChanged(ulong gpioValues);

private:
    Q_DISABLE_COPY(QzelProtocolHandlerZEL)

    // What a command needs besides its payload.
    struct Command
    {
        uchar group;
        uchar code;
        QString name;      // display name for the engine's error lines
        QString nokText;   // warning on a negative or malformed answer
        bool storeStatus;  // keep the status byte of a negative answer as last reader status
        int timeoutMs;
    };

    // A sent frame whose secret bytes must not appear in trace lines.
    struct SecretFrame
    {
        QByteArray frame;
        QzelZelFrame::Secrets secrets;
    };

    // One interrupt signal with its arguments, copied for the owner's thread.
    struct Emission
    {
        enum Kind : uchar {
            HeartBeat,
            CyclicInventory,
            StateChanged,
            StatusRegisterChanged,
            BootUpFinished,
            Notification,
            ApplicationInterrupt,
            GpioValuesChanged
        };
        Kind kind = HeartBeat;
        QzelGlobal::TagEvent event;
        qulonglong number = 0;
        QByteArray data;
    };

    // The command under key is the one in progress: what is stored for an earlier one goes.
    void expectKey(int key);
    // The wait for key is over: its resend entry goes, and after a time-out its answers too.
    void waitEnded(int key, bool answered);
    void storeAnswer(int key, const char* data, int length);
    void storeOperationResult(uchar id, const QByteArray& result);

    // Length of the whole, sound frame starting at data (checksum included), or 0.
    static qsizetype completeFrameAt(const char* data, qsizetype available);
    // A checked frame without its checksum; may be a view into the bytes just read.
    void deliverFrame(const QByteArray& frame);
    void parseBytes(const QByteArray& data);
    void queueEmission(Emission&& emission);
    void flushEmissions();
    // Emits everything queued, in the owner's thread.
    Q_INVOKABLE void emitQueued();

    int sendFrame(uchar group, uchar code, const QByteArray& payload, const QzelZelFrame::Secrets& payloadSecrets);
    int sendAndWait(uchar group, uchar code, const QByteArray& payload, const QzelZelFrame::Secrets& payloadSecrets,
                    int timeoutMs, const QString& name, QByteArray& response);
    bool tracing(int level) const;

    // Secret ranges of any frames sent with secrets that occur in bytes.
    QzelZelFrame::Secrets secretsIn(const QByteArray& bytes) const;
    QString traceHex(const QByteArray& bytes) const;
    QString lastSentFrameHex() const;

    Command command(uchar group, uchar code, const QString& name, const QString& nokText, bool storeStatus,
                    int timeoutFactor = 1) const;
    Command rfSetter(uchar deprecatedCode, uchar currentCode, const QString& name) const;
    // An argument that keeps the command from being sent; always RES_ERROR.
    int argumentError(const QString& text, bool asError);
    // The NOK warning pair; always RES_ERROR.
    int negativeAnswer(const QString& nokText, const QByteArray& answer, bool storeStatus);
    // Commands answered with a status byte only.
    int statusCommand(const Command& cmd, const QByteArray& payload, const QString& okText,
                      const QzelZelFrame::Secrets& secrets = QzelZelFrame::Secrets());
    // Reads without status byte; maxSize < 0: no upper limit.
    int readCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize, QByteArray& answer);
    // Answers that start with status 0x00; maxSize < 0: no upper limit.
    int statusReadCommand(const Command& cmd, const QByteArray& payload, int minSize, int maxSize,
                          QByteArray& answer);
    // answer is the pending notice 01 <id>; on success it becomes the operation result.
    int awaitPendingResult(const Command& cmd, const QString& traceName, bool viaEngine, QByteArray& answer);
    int readWord(uchar code, const QString& name, const QString& traceName, const QString& tryingText,
                 const QString& okText, bool exact, ulong& value);
    int sendWithoutAnswer(uchar code, const QString& name, const QString& tryingText);
    int setText(uchar code, const QString& name, const QString& traceName, const QString& tooLarge,
                const QString& tryingText, const QString& text);
    int getText(uchar code, const QString& name, const QString& traceName, const QString& tryingText,
                const QString& okText, QString& text);
    int gpioRead(uchar code, const QString& name, const QString& tryingText, const QString& okText, ulong& value);
    int gpioWrite(uchar code, const QString& name, const QString& tryingText, const QString& okText, ulong value);

    // receive parser, worker thread only
    int m_parserState = QzelZelFrame::START_BYTE_1;
    QByteArray m_frame;
    uchar m_frameXor = 0;
    uchar m_group = 0;
    uchar m_code = 0;
    int m_payloadLength = 0;
    int m_payloadCount = 0;

    QzelMessageQueue* m_pendingResults;
    int m_pendingResultTimeout = 0;
    int m_lastReaderStatus = 0;
    bool m_useDeprecatedRfFunctions = true;

    mutable QMutex m_frameLock;
    QByteArray m_lastSentFrame;
    QMap<int, QByteArray> m_lastFramePerKey;
    QMap<int, QList<SecretFrame> > m_secretFrames;
    // What the reader may store with us, under the frame lock too: answers only under the key of
    // the command in progress (-1: none) and only so many; operation results only while a command
    // is in progress, the newest per id. Everything else is dropped as it arrives.
    int m_expectedKey = -1;
    int m_expectedStored = 0;
    std::bitset<256> m_storedResults;

    // Interrupt signals waiting for the owner's thread.
    QMutex m_emissionLock;
    std::vector<Emission> m_emissions;
    bool m_emitterQueued = false;
    // Interrupts of the read being parsed, worker thread only.
    std::vector<Emission> m_collected;
    bool m_collecting = false;
    // The burst being emitted, owner's thread only.
    std::vector<Emission> m_emitting;
    size_t m_emitNext = 0;
};

#endif // QZELPROTOCOLHANDLERZEL_H
