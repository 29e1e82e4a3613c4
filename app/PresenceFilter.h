#ifndef PRESENCEFILTER_H
#define PRESENCEFILTER_H

#include <QHash>
#include <QString>

// Presence mode's decision: a tag goes out once when it has been read `reads` times, then stays
// locked while it is read, and is armed again once it has not been read for absentMs. Times are
// the caller's monotonic milliseconds; nothing here reads a clock.
// Threading: plain value, one thread at a time.
class PresenceFilter
{
public:
    // idleMs 0: never idle.
    PresenceFilter(quint32 reads = 10, qint64 absentMs = 1500, qint64 idleMs = 0);

    // Forgets every tag; the idle time counts from nowMs.
    void start(qint64 nowMs);
    // One read of the tag. True when this read brings it to the threshold: it goes out now, and
    // tags go out in the order their reads reach it.
    bool read(const QString& id, qint64 nowMs);
    // No tag has gone out for idleMs (since start() when none has).
    bool isIdle(qint64 nowMs) const;
    // When isIdle() becomes true; -1 when never.
    qint64 idleDeadline() const;
    // Drops the tags not read for absentMs: they would be armed afresh by their next read anyway.
    // Keeps a stream of tags passing by from growing the memory.
    void forgetAbsent(qint64 nowMs);
    int trackedTags() const;

private:
    struct Tag
    {
        quint32 reads = 0;
        qint64 lastRead = 0;
        bool handedOut = false;
    };

    quint32 threshold;
    qint64 absentMs;
    qint64 idleMs;
    qint64 lastNewMs = 0;
    QHash<QString, Tag> tags;
};

#endif // PRESENCEFILTER_H
