#ifndef SCANCONTROLLER_H
#define SCANCONTROLLER_H

#include "QzelReaderManager.h"
#include "QzelTagReadEvent.h"
#include "QzelTraceModule.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QzelZelDovReader;

// Finds the reader among the serial ports, keeps it open and runs one scan at a time: the scan ends
// with exactly one scanResult() when one tag was read readThreshold times, a second tag showed up
// or the time-out expired. A reader lost during a scan ends the scan without a result; the
// lostReader() signal tells instead.
class ScanController : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    static constexpr quint16 ReaderVendorId = 0x1325;
    static constexpr quint16 ReaderProductId = 0xC02A;

    ScanController(uint readThreshold, QObject* parent = nullptr);
    ~ScanController() override;

    bool isReaderPresent();
    bool connectReader(ushort attenuation);
    bool start_scan(uint timeOutMs);
    bool isScanning() const;
    QString lastError() const;
    // The reader's port when the last connectReader() found it but this user may not open it
    // (no udev rule, not in the dialout group); empty otherwise.
    QString accessDeniedPort() const;
    void resetIndicators();

signals:
    void lostReader();
    void scanResult(bool success, const QString& epc);

private slots:
    void stop_scan();
    void inventorySlot(const QzelGlobal::TagReadEvent& tag);
    void lostConnection();

private:
    bool fail(const char* sourceText);
    void failReport(const char* sourceText);
    // The scan ends; stop_scan() runs once from the event loop.
    void queueStop();
    bool hasStatusOutputs() const;
    void showStatus(ulong outputs);

    QString lastErrorText;
    QString deniedPort;
    quint16 attenuation = 0;
    bool scanning = false;
    // Also a child, so that the reader shows among this object's descendants; as a member it
    // leaves the child list before QObject's clean-up could delete it a second time.
    QzelReaderManager readerManager;
    // Owned by the manager, which may delete it once it is lost.
    QPointer<QzelZelDovReader> reader;
    quint32 readThreshold;
    QTimer* scanTimer;
    QMap<QString, uint> tagCounts;
    // Between start_scan() and its one scanResult(); a stop that finds it false has nothing to end.
    bool resultPending = false;
    // Numbers the scans, so that a stop queued for one scan never ends the next.
    quint64 scanNumber = 0;
};

#endif // SCANCONTROLLER_H
