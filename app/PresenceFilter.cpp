#include "PresenceFilter.h"

PresenceFilter::PresenceFilter(quint32 reads, qint64 absentMs, qint64 idleMs)
    : threshold(qMax<quint32>(reads, 1))
    , absentMs(absentMs)
    , idleMs(idleMs)
{
}

void PresenceFilter::start(qint64 nowMs)
{
    tags.clear();
    lastNewMs = nowMs;
}

bool PresenceFilter::read(const QString& id, qint64 nowMs)
{
    Tag& tag = tags[id];
    // Gone long enough: this read is a new arrival, counted from the start.
    if (tag.reads > 0 && nowMs - tag.lastRead >= absentMs)
        tag = Tag();
    tag.lastRead = nowMs;
    if (tag.handedOut)
        return false;
    if (++tag.reads < threshold)
        return false;
    tag.handedOut = true;
    lastNewMs = nowMs;
    return true;
}

bool PresenceFilter::isIdle(qint64 nowMs) const
{
    return idleMs > 0 && nowMs - lastNewMs >= idleMs;
}

qint64 PresenceFilter::idleDeadline() const
{
    return idleMs > 0 ? lastNewMs + idleMs : -1;
}

void PresenceFilter::forgetAbsent(qint64 nowMs)
{
    for (auto it = tags.begin(); it != tags.end();) {
        if (nowMs - it->lastRead >= absentMs)
            it = tags.erase(it);
        else
            ++it;
    }
}

int PresenceFilter::trackedTags() const
{
    return int(tags.size());
}
