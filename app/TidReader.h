#ifndef TIDREADER_H
#define TIDREADER_H

#include "QzelTraceModule.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QzelZelDovReader;

// Reads the TID of one tag: Read From Tag of memory bank 2 from word 0, first the TID's header,
// then as many words as the header calls for. A result the reader delivers later is awaited in the
// event loop, not in a blocking wait, and every read ends by the deadline given to start(). A
// failure another send may mend is sent again while time is left.
// Every start() ends with exactly one finished(), unless cancel() comes first.
// Threading: main thread only; the reader's signals arrive there.
class TidReader : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit TidReader(QObject* parent = nullptr);

    // tagId as the reader reports it ("30-08-33-B2-..."); the read ends within timeOutMs.
    void start(QzelZelDovReader* reader, const QString& tagId, int timeOutMs);
    // No finished() for the read in progress.
    void cancel();
    bool isReading() const;
    // The tag of the read in progress or last started.
    QString tagId() const;

signals:
    // tid in upper-case hexadecimal when ok; otherwise reason says why there is none.
    void finished(bool ok, const QString& tid, const QString& reason);

private:
    struct Reason;
    static const char* const NoResultInTime;

    void read(int words);
    void resultArrived(uchar id, const QByteArray& result);
    // Data of a read of `requested` words: done, or the next read the header calls for.
    void dataRead(const QByteArray& data);
    // Sends again while the failure may be mended and time is left; fails otherwise.
    void failedRead(int result);
    void fail(int result);
    void finish(bool ok, const QString& tid, const Reason& reason);

    QPointer<QzelZelDovReader> m_reader;
    QString m_tagId;
    QDeadlineTimer m_deadline;
    QTimer* m_timer;
    int m_requested = 0;
    int m_sends = 0;
    // The reader result of the step's last failed send; RES_OK none.
    int m_lastFailure = 0;
    // The operation result awaited; -1 none.
    int m_pendingId = -1;
    bool m_reading = false;
};

#endif // TIDREADER_H
