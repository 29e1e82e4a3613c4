#ifndef BATCHCOLLECTOR_H
#define BATCHCOLLECTOR_H

#include <QHash>
#include <QString>
#include <QStringList>

// Batch mode's decision: one press collects the field for batchMs, or until no new tag for
// quietMs, never longer than timeOutMs; every tag read at least batchReads times goes out, in the
// order first seen. The quiet time counts from the first tag: a field still empty when the
// inventory starts does not end the batch before its first read arrives. Times are the caller's
// monotonic milliseconds.
// Threading: plain value, one thread at a time.
class BatchCollector
{
public:
    BatchCollector(quint32 batchReads = 2, qint64 batchMs = 2000, qint64 timeOutMs = 6000,
                   qint64 quietMs = 500);

    void start(qint64 nowMs);
    // One read. True when the tag is seen for the first time: the deadline has moved.
    bool read(const QString& id, qint64 nowMs);
    // When the batch ends.
    qint64 deadline() const;
    bool isDue(qint64 nowMs) const;
    // The tags that go out, in the order first seen.
    QStringList result() const;
    // Distinct tags seen, read often enough or not.
    int seenTags() const;

    // The formatted texts one after another, with one line break between two where neither
    // brings one.
    static QString joinTexts(const QStringList& texts);

private:
    quint32 batchReads;
    qint64 batchMs;
    qint64 timeOutMs;
    qint64 quietMs;
    qint64 startMs = 0;
    qint64 lastNewMs = -1;
    QStringList order;
    QHash<QString, quint32> counts;
};

#endif // BATCHCOLLECTOR_H
