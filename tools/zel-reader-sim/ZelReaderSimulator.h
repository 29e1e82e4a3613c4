#ifndef ZELREADERSIMULATOR_H
#define ZELREADERSIMULATOR_H

#include "QzelZelProtocol.h"
#include "ZelSimFrame.h"
#include "ZelSimReply.h"
#include "ZelSimTag.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>

#include <functional>
#include <mutex>

class QIODevice;
class QThread;
class ZelSimFaultPlan;
class ZelSimPort;
class ZelSimReader;
struct ZelSimState;

// A passive UHF reader of the Zelmont family on the far side of a byte stream: it answers every
// command of the framed protocol, sends heartbeats and inventory interrupts, and fails on demand.
// This is its shell: the thread it runs in and the calls into it. The port it is plugged into
// (ZelSimPort), its behaviour on the line (ZelSimReader), its state (ZelSimState), its answers
// (the responders) and its faults (ZelSimFaultPlan) live beside it.
//
// Threads: every public function may be called from any thread. Calls from another thread run in
// the simulator's thread and wait for it, so that thread must run an event loop. A host whose
// commands block the calling thread (the reader library does) must not share its thread with the
// simulator: call runInOwnThread() first. Signals are emitted in the simulator's thread.
class ZelReaderSimulator : public QObject
{
    Q_OBJECT

public:
    // Status bytes the simulator answers with besides those asked for with failCommand().
    static constexpr quint8 StatusOk = ZelSimStatus::Ok;
    static constexpr quint8 StatusPending = ZelSimStatus::Pending;
    static constexpr quint8 StatusTagNotFound = ZelSimStatus::TagNotFound;
    static constexpr quint8 StatusMemoryOverrun = ZelSimStatus::MemoryOverrun;
    static constexpr quint8 StatusBadPayload = ZelSimStatus::BadPayload;
    static constexpr quint8 StatusUnknown = ZelSimStatus::Unknown;

    // State bytes of Get Current State and of the state-changed interrupt.
    static constexpr quint8 StateIdle = QzelZel::ReaderState::Idle;
    static constexpr quint8 StateRunning = QzelZel::ReaderState::Running;

    static constexpr quint16 DefaultTcpPort = 12345;

    explicit ZelReaderSimulator(QObject* parent = nullptr);
    ~ZelReaderSimulator() override;

    // Moves the simulator into a thread of its own, which it stops again when it is destroyed.
    // Only for a simulator without parent; call before anything else.
    void runInOwnThread();

    // --- Transports ------------------------------------------------------------------------
    // Serves an open device that stays owned by the caller. A device without parent that lives
    // in another thread is moved into the simulator's thread and back again by detach(); the
    // caller must then call attach() from the device's thread.
    void attach(QIODevice* device);
    void detach();
    bool isAttached() const;

    // Serves a new pseudo-terminal and registers its slave as a virtual USB serial port with the
    // reader's vendor and product id; the link goes away on unplug() and destruction.
    bool servePty(const QString& label = QStringLiteral("zel-reader-sim"), QString* error = nullptr);
    QString ptySlavePath() const;
    QString ptyLinkPath() const;
    // Listens on the loopback address (port 0: any free port) and serves one client at a time;
    // further clients are turned away while one is connected.
    bool serveTcp(quint16 port = DefaultTcpPort, QString* error = nullptr);
    quint16 tcpPort() const;
    // "pty <slave path> link <link path>", "tcp 127.0.0.1:<port>", "pipe" for an attached device,
    // or "unplugged".
    QString portDescription() const;
    // The reader is pulled out: pty closed and link removed, or the TCP client dropped and the
    // port closed; an attached device is detached.
    void unplug();
    // The reader comes back: a new pty and link, or listening on the same TCP port again.
    bool plug(QString* error = nullptr);
    bool isPlugged() const;

    // --- Identity and state ----------------------------------------------------------------
    void setReaderId(quint32 id);
    quint32 readerId() const;
    // Family code in byte 3, hardware variant in byte 1, variant in byte 0.
    void setReaderType(quint32 type);
    quint32 readerType() const;
    void setHardwareRevision(quint32 revision);
    quint32 hardwareRevision() const;
    void setSoftwareRevision(quint32 revision);
    quint32 softwareRevision() const;
    void setBootloaderRevision(quint32 revision);
    quint32 bootloaderRevision() const;
    // Firmware answers 0xBB to Get Current System, bootloader 0x22.
    void setCurrentSystem(bool firmware);
    bool isFirmware() const;
    void setStatusRegister(quint64 value);
    quint64 statusRegister() const;
    void setAntennaCount(quint8 count);
    quint8 antennaCount() const;
    void setReaderName(const QString& name);
    QString readerName() const;
    void setReaderLocation(const QString& location);
    QString readerLocation() const;
    void setParam(quint16 address, const QByteArray& value);
    QByteArray param(quint16 address) const;
    bool hasParam(quint16 address) const;
    void removeParam(quint16 address);

    // --- RF settings -----------------------------------------------------------------------
    void setMaxAttenuation(quint16 max);
    quint16 maxAttenuation() const;
    void setAttenuation(quint16 current);
    quint16 attenuation() const;
    void setSensitivityRange(qint16 min, qint16 max);
    qint16 minSensitivity() const;
    qint16 maxSensitivity() const;
    // Kept within the range, as the reader does with Set Sensitivity.
    void setSensitivity(qint16 current);
    qint16 sensitivity() const;
    void setFrequencies(quint8 mode, const QList<quint32>& frequencies);
    quint8 frequencyMode() const;
    QList<quint32> frequencies() const;
    void setMaxFrequencyCount(quint8 count);
    quint8 maxFrequencyCount() const;
    void setLbtParams(quint16 listenTime, quint16 idleTime, quint16 maxAllocTime, qint16 rssiThreshold);
    quint16 lbtListenTime() const;
    quint16 lbtIdleTime() const;
    quint16 lbtMaxAllocTime() const;
    qint16 lbtRssiThreshold() const;
    void setAntennaPower(bool on);
    bool antennaPower() const;

    // --- Configuration and control ---------------------------------------------------------
    quint32 commBaudrate() const;
    quint8 commInterface() const;
    int saveSettingsCount() const;
    int restoreSettingsCount() const;
    int rebootCount() const;

    // --- GPIO ------------------------------------------------------------------------------
    void setGpioCaps(quint32 mask, quint32 outputs, quint32 inputs);
    quint32 gpioMask() const;
    quint32 gpioOutputs() const;
    quint32 gpioInputs() const;
    void setGpioDirection(quint32 direction);
    quint32 gpioDirection() const;
    void setGpioValues(quint32 values);
    quint32 gpioValues() const;

    // --- Antennas --------------------------------------------------------------------------
    void setAntennaSequence(const QList<QPair<quint8, quint32>>& sequence);
    QList<QPair<quint8, quint32>> antennaSequence() const;
    void setWorkingAntenna(quint8 antenna);
    quint8 workingAntenna() const;

    // --- Heartbeat and notifications -------------------------------------------------------
    // Type 0 switches the reader's heartbeat off, any other type on; interval 0 keeps the
    // current one (1000 ms unless set).
    void setHeartbeat(quint8 type, quint16 intervalMs = 0);
    quint8 heartbeatType() const;
    quint16 heartbeatInterval() const;
    // False silences heartbeats whatever Set Heartbeat asked for.
    void setHeartbeatsEnabled(bool enabled);
    bool heartbeatsEnabled() const;
    // Notification 0 (antenna power) follows Set Antenna Power, 2 (inventory end) follows every
    // cyclic inventory round, when active.
    void setNotificationActive(quint8 id, bool active);
    bool isNotificationActive(quint8 id) const;
    QList<quint8> activeNotifications() const;

    // --- Tags ------------------------------------------------------------------------------
    void setTags(const QList<ZelSimTag>& tags);
    QList<ZelSimTag> tags() const;
    // Replaces a tag with the same EPC.
    void addTag(const ZelSimTag& tag);
    bool removeTag(const QByteArray& epc);
    void clearTags();
    // Time between two cyclic inventory rounds; each round reports every tag in the field once.
    // A round is left out while the bytes of the last one still wait to go out on the port.
    void setInventoryInterval(int ms);
    int inventoryInterval() const;
    bool isInventoryRunning() const;
    // Send 90 03 with 0x10 when cyclic inventory starts and 0x00 when it stops.
    void setStateInterrupts(bool on);
    bool stateInterrupts() const;
    // Tags per Single Inventory answer frame; 0: as many as fit into one frame.
    void setMaxTagsPerFrame(int count);
    int maxTagsPerFrame() const;
    // Memory bank contents for Read/Write To Tag; addresses in the commands count 16-bit words.
    void setTagMemory(const QByteArray& epc, quint8 bank, const QByteArray& data);
    QByteArray tagMemory(const QByteArray& epc, quint8 bank) const;
    // Result bytes (after the status byte) of a custom tag command id; by default id 4 answers
    // the first two EPC bytes as handle and every other id nothing.
    void setCustomCommandResult(quint8 commandId, const QByteArray& result);
    // Result bytes of App Command; by default the command's data comes back.
    void setAppCommandResult(const QByteArray& result);
    void clearAppCommandResult();

    // Read From Tag, Write To Tag and App Command answer 01 <operation id> and deliver their
    // answer later as operation-result interrupt 90 08.
    void setPendingResults(bool on);
    bool pendingResults() const;
    void setPendingDelay(int ms);
    int pendingDelay() const;
    // Operation ids count up from 1 and wrap from 255 to 1.
    void setNextOperationId(quint8 id);
    quint8 nextOperationId() const;

    // --- Faults ----------------------------------------------------------------------------
    // The next `times` commands with these codes are answered with just this status byte.
    void failCommand(quint8 group, quint8 code, quint8 status, int times = 1);
    void failCommand(QzelZel::Code code, quint8 status, int times = 1);
    // Commands with these codes are not answered while set.
    void setSilent(quint8 group, quint8 code, bool silent);
    void setSilent(QzelZel::Code code, bool silent);
    void setSilentAll(bool silent);
    // Every answer leaves this long after its command arrived (order kept).
    void setAnswerDelay(int ms);
    int answerDelay() const;
    // The next `count` frames sent carry a wrong checksum.
    void damageNextChecksum(int count = 1);
    // A bad line: of every 1000 frames sent, about damagePerMille carry a wrong checksum and about
    // noisePerMille follow 1 to 8 random bytes. The same seed gives the same damage.
    void setLineNoise(int damagePerMille, int noisePerMille, quint32 seed = 1);
    int damagePerMille() const;
    int noisePerMille() const;
    // Removes every fault set with the functions above.
    void clearFaults();
    void sendInterrupt(quint8 code, const QByteArray& payload = QByteArray());
    void sendRaw(const QByteArray& bytes);

    // --- Observation -----------------------------------------------------------------------
    // The last 100000 frames of each direction are kept.
    QList<ZelSimFrame> receivedFrames() const;
    void clearReceived();
    // Frames written to the host, answers and interrupts (as meant, before any checksum damage).
    QList<ZelSimFrame> sentFrames() const;
    void clearSent();
    int checksumErrorCount() const;
    int framingErrorCount() const;

Q_SIGNALS:
    void frameReceived(quint8 group, quint8 code, const QByteArray& payload);
    void frameSent(quint8 group, quint8 code, const QByteArray& payload);
    // A frame with a wrong fixed byte or checksum was dropped.
    void badFrameReceived();
    void inventoryStarted();
    void inventoryStopped();
    // The device went away by itself (TCP client left, pipe end closed).
    void hostDisconnected();
    void pluggedIn(const QString& portDescription);
    void unplugged();

private:
    // A call of inThread() from another thread, waiting for the simulator's thread.
    struct Request
    {
        const std::function<void()>* function = nullptr;
        bool done = false;
    };

    // Runs f in the simulator's thread and waits for it.
    void inThread(const std::function<void()>& f) const;
    // Runs every waiting request, in the simulator's thread.
    Q_INVOKABLE void runRequests();
    template <typename T>
    T get(const T& member) const
    {
        T value;
        inThread([&] { value = member; });
        return value;
    }

    QThread* m_ownThread = nullptr;
    // Requests pass a standard lock rather than Qt's queued call alone: ThreadSanitizer sees this
    // one, whereas the system's Qt is not built with it.
    mutable std::mutex m_requestLock;
    mutable QQueue<Request*> m_requests;

    ZelSimPort* m_port;
    ZelSimReader* m_reader;
    ZelSimState& m_state;
    ZelSimFaultPlan& m_faults;
};

#endif // ZELREADERSIMULATOR_H
