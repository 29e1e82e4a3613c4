#ifndef SCANCONTROLLER_H
#define SCANCONTROLLER_H

#include "ReaderAttempt.h"
#include "BatchCollector.h"
#include "NearestTag.h"
#include "PresenceFilter.h"
#include "ScanRules.h"
#include "ScanState.h"

#include "QzelReaderManager.h"
#include "QzelTagReadEvent.h"
#include "QzelTraceModule.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QThread;
class QTimer;
class QzelZelDovReader;
class TidReader;

// Finds the reader among the serial ports, keeps it open and runs one scan at a time: every scan
// that start_scan() begins ends with exactly one scanResult() when the reader refused to start, one
// tag was read readThreshold times (and its TID read, when asked for), a second tag showed up or the
// time-out expired, and stays busy until its receiver calls resultHandedOut(). A reader lost during
// a scan ends the scan without a result: scanLost() tells that, before lostReader(). A reader lost
// once the result was told leaves that result standing. The rules decide the rest: a batch scan
// collects the field and ends with one batchResult() instead; with TwoTags=Nearest a second tag ends
// a scan only where RSSI cannot tell the nearest one. Presence mode runs the inventory from
// start_presence() until stop_presence(), the idle time or a lost reader, telling each tag with
// presenceTag().
// Connecting: beginConnect() tries a new reader in a thread of its own (ReaderAttempt) and hands it
// over to this thread when it is there; connectReader() does the same in the calling thread.
// Threading: main thread only; the reader's signals arrive there. Only the attempt thread works
// outside it, on objects of its own, until it has ended: its result is taken after joining it.
// Commands to a connected reader (a scan, a refused attenuation tried again) wait in this thread.
class ScanController : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    ScanController(uint readThreshold, QObject* parent = nullptr);
    // A scan still running is stopped first: the reader would go on with its inventory after the
    // program has let go of it.
    ~ScanController() override;

    bool isReaderPresent();
    // An attempt in the calling thread, which waits for the reader's answers (seconds with a
    // device that never answers).
    bool connectReader(ushort attenuation);
    // The same attempt, with the waits in a thread of its own: connectFinished() tells its end, at
    // once when nothing needs to wait. Does nothing while an attempt runs.
    void beginConnect(ushort attenuation);
    bool isConnecting() const;
    // False when busy, without a reader, or when the reader refused to start (then that refusal is
    // the scan's one result, told at once). withTid: a clear tag's TID is read too, within the
    // time-out, and a failed read fails the scan.
    bool start_scan(uint timeOutMs, bool withTid = false);
    // From start_scan() until resultHandedOut().
    bool isScanning() const;
    ScanState state() const;
    QString lastError() const;
    // The reader's port when the last connectReader() found it but this user may not open it
    // (no udev rule, not in the dialout group); empty otherwise.
    QString accessDeniedPort() const;
    // The attenuation the reader refused in the last connectReader(), which found it; nullopt when
    // the attempt failed otherwise or worked.
    std::optional<quint16> refusedAttenuation() const;
    // The port of the reader opened by connectReader() while it is there; empty otherwise.
    QString readerPort() const;
    void resetIndicators();
    // The receiver of scanResult() is done with it: the next scan may start.
    void resultHandedOut();
    // For the scans started from now on; until then the constructor's read threshold and the
    // defaults.
    void setRules(const ScanRules& rules);
    // False when busy, without a reader, or when the reader refused to start (lastError() then;
    // empty when the reader went while it started).
    bool start_presence();
    // Ends presence mode; presenceEnded() is not emitted for it.
    void stop_presence();

signals:
    // The end of beginConnect()'s attempt: true as connectReader() would have returned.
    void connectFinished(bool connected);
    void lostReader();
    // epc is the tag ID when success is true (tid its TID when the scan read it); otherwise reason
    // says why there is none.
    void scanResult(bool success, const QString& epc, const QString& reason, const QString& tid = QString());
    // The reader went before the running scan had its result: the scan has ended without one.
    void scanLost();
    void stateChanged(ScanState state);
    // The end of a batch scan: the tags in the order first seen, or none and why.
    void batchResult(const QStringList& epcs, const QString& reason);
    // Presence mode: a tag has arrived and goes out now.
    void presenceTag(const QString& epc);
    // Presence mode has ended by itself: reason for the user, empty when the reader was lost
    // (lostReader() tells that).
    void presenceEnded(const QString& reason);

private slots:
    void stop_scan();
    void inventorySlot(const QzelGlobal::TagReadEvent& tag);
    void lostConnection();
    void tidRead(bool ok, const QString& tid, const QString& reason);
    void presenceTick();

private:
    bool fail(const char* sourceText);
    // The steps before a new reader is tried: set when they decide the attempt on their own.
    std::optional<bool> prepareAttempt(ushort attenuation, QString& port);
    // Takes over what the attempt on port yielded.
    bool finishAttempt(const ReaderAttempt::Result& result, const QString& port);
    void attemptThreadFinished();
    // Sets the attenuation on the open reader; a refusal is kept for refusedAttenuation().
    bool applyAttenuation();
    void setState(ScanState state);
    // The reader stops its inventory; up to three attempts. False when it never confirmed.
    bool stopInventory();
    // Three attempts; false when the reader never confirmed, or went meanwhile.
    bool startInventory();
    // The decision of stop_scan() for a batch.
    void finishBatch();
    // Two or more tags in a single scan: the nearest one, when that is asked for and tells.
    bool decideNearest(QString* epc);
    bool hasStatusOutputs() const;
    void showStatus(ulong outputs);

    QString lastErrorText;
    QString deniedPort;
    // Where the last reader was opened, as the port enumeration names it.
    QString openedPort;
    std::optional<quint16> refused;
    quint16 attenuation = 0;
    ScanState scanState = ScanState::Idle;
    QzelReaderManager readerManager;
    // Owned by the manager, which may delete it once it is lost.
    QPointer<QzelZelDovReader> reader;
    // The attempt running for beginConnect(), its port and, once it has ended, its result.
    QThread* attemptThread = nullptr;
    QString attemptPort;
    ReaderAttempt::Result attemptResult;
    quint32 readThreshold;
    QTimer* scanTimer;
    QMap<QString, uint> tagCounts;
    bool readTid = false;
    TidReader* tidReader;
    ScanRules rules;
    // The mode of the scan running, as the rules had it at its start.
    ScanRules::Mode runningMode = ScanRules::Mode::Single;
    QElapsedTimer clock;
    NearestTag nearest;
    BatchCollector batch;
    PresenceFilter presence;
    // Presence mode: forgets tags long gone and watches the idle time.
    QTimer* presenceTimer;
};

#endif // SCANCONTROLLER_H
