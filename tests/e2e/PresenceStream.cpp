#include "PresenceStream.h"

#include "SimulatorProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

QString numberedEpc(const QString& prefix, int n)
{
    return (prefix + QStringLiteral("%1").arg(n, 24 - int(prefix.size()), 16, QLatin1Char('0'))).toUpper();
}

QString dashedId(const QString& epcHex)
{
    return QString::fromLatin1(QByteArray::fromHex(epcHex.toLatin1()).toHex('-')).toUpper();
}

PresenceStream::Tally PresenceStream::run(SimulatorProcess& simulator) const
{
    Tally tally;
    QHash<QString, int> numberOf;
    for (int n = 0; n < count; ++n)
        numberOf.insert(line(n), n);
    int entered = 0;
    int seenLines = 0;
    QList<int> present;
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgress = 0;
    while (seenLines < count) {
        const QStringList lines = targetText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList commands;
        // The tags whose IDs are out leave the field; new ones take their places.
        for (int i = seenLines; i < lines.size(); ++i) {
            const int n = numberOf.value(lines.at(i), -1);
            if (present.removeOne(n))
                commands << QStringLiteral("tag remove ") + epc(n);
        }
        if (lines.size() > seenLines)
            lastProgress = clock.elapsed();
        seenLines = int(lines.size());
        while (present.size() < inField && entered < count) {
            commands << QStringLiteral("tag add ") + epc(entered);
            present << entered++;
        }
        if (!commands.isEmpty() && !simulator.command(commands.join(QLatin1Char('\n')))) {
            tally.simulatorFailed = true;
            return tally;
        }
        if (clock.elapsed() - lastProgress > stuckMs) {
            tally.stuck = true;
            break;
        }
        QCoreApplication::processEvents();
    }
    tally.seconds = clock.nsecsElapsed() / 1e9;

    const QStringList lines = targetText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    tally.lines = int(lines.size());
    QHash<int, int> times;
    int last = -1;
    for (const QString& text : lines) {
        const int n = numberOf.value(text, -1);
        if (n < 0) {
            ++tally.unknown;
            continue;
        }
        if (++times[n] == 1) {
            if (n < last)
                ++tally.outOfOrder;
            last = qMax(last, n);
        }
    }
    for (int n = 0; n < count; ++n) {
        const int t = times.value(n);
        tally.lost += t == 0;
        tally.doubled += t > 1 ? t - 1 : 0;
    }
    return tally;
}
