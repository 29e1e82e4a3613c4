/*
 * Gathers the reads of one batch: start() clears the state, read() counts per tag and keeps the
 * order of first sightings, and the deadline and the result are worked out from that state at each
 * call.
 */
#include "BatchCollector.h"

BatchCollector::BatchCollector(quint32 batchReads, qint64 batchMs, qint64 timeOutMs, qint64 quietMs)
    : batchReads(qMax<quint32>(batchReads, 1))
    , batchMs(batchMs)
    , timeOutMs(timeOutMs)
    , quietMs(quietMs)
{
}

void BatchCollector::start(qint64 nowMs)
{
    startMs = nowMs;
    lastNewMs = -1;
    order.clear();
    counts.clear();
}

bool BatchCollector::read(const QString& id, qint64 nowMs)
{
    // Indexing an unknown ID inserts it with 0, so its first read makes 1; repeats leave the
    // deadline alone.
    quint32& count = counts[id];
    if (++count > 1)
        return false;
    order.append(id);
    lastNewMs = nowMs;
    return true;
}

qint64 BatchCollector::deadline() const
{
    // With the defaults and a start at 0 the end is 2000; a first tag at 300 moves it to 800, a
    // second at 700 to 1200.
    qint64 end = startMs + qMin(batchMs, timeOutMs);
    if (lastNewMs >= 0)
        end = qMin(end, lastNewMs + quietMs);
    return end;
}

bool BatchCollector::isDue(qint64 nowMs) const
{
    return nowMs >= deadline();
}

QStringList BatchCollector::result() const
{
    QStringList ids;
    for (const QString& id : order) {
        if (counts.value(id) >= batchReads)
            ids.append(id);
    }
    return ids;
}

int BatchCollector::seenTags() const
{
    return int(order.size());
}

QString BatchCollector::joinTexts(const QStringList& texts)
{
    QString joined;
    for (const QString& text : texts) {
        if (!joined.isEmpty() && !joined.endsWith(QLatin1Char('\n')) && !text.startsWith(QLatin1Char('\n')))
            joined += QLatin1Char('\n');
        joined += text;
    }
    return joined;
}
