// Presence mode's throughput: tags entering the simulated reader's field a few at a time and leaving
// it once their ID is in a Qt editor, the simulator reading at its fastest interval, until COUNT
// distinct tags have gone through. Prints the tags per second and checks the editor's text: every ID
// once, none lost, none doubled, in the order the tags entered.
//   bench_presence [COUNT] [IN_FIELD]
#include "DesktopSession.h"
#include "DesktopTargets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>

namespace {

QString epc(int n)
{
    return QStringLiteral("E2801160600002%1").arg(n, 10, 16, QLatin1Char('0')).toUpper();
}

QString idText(int n)
{
    const QString hex = epc(n);
    QStringList bytes;
    for (int i = 0; i < hex.size(); i += 2)
        bytes << hex.mid(i, 2);
    return bytes.join(QLatin1Char('-'));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int inField = argc > 2 ? QByteArray(argv[2]).toInt() : 8;

    DesktopSession session;
    if (!session.start()
        || !session.writeSettings({{QStringLiteral("Scan/Mode"), QStringLiteral("Presence")},
                                   {QStringLiteral("Output/AppendNewLine"), true}})
        || !session.startSimulator({}, 1) || !session.startProgram() || !session.waitForReaderConnected()) {
        std::fprintf(stderr, "bench_presence: %s\n", qPrintable(session.error()));
        return 1;
    }
    EditorTarget editor;
    if (!editor.start(QStringLiteral("Qt target"))) {
        std::fprintf(stderr, "bench_presence: no editor\n");
        return 1;
    }
    session.pressKeys();
    if (!session.waitForOutput(QStringLiteral("| - Presence mode on"))) {
        std::fprintf(stderr, "bench_presence: presence mode did not come on\n");
        return 1;
    }

    SimulatorProcess& sim = session.simulator();
    QHash<QString, int> numberOf;
    for (int n = 0; n < count; ++n)
        numberOf.insert(idText(n), n);
    int entered = 0;
    int seenLines = 0;
    QList<int> present;
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgress = 0;
    while (seenLines < count) {
        const QStringList lines = editor.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList commands;
        // The tags whose IDs are out leave the field; new ones take their places.
        for (int i = seenLines; i < lines.size(); ++i) {
            const int n = numberOf.value(lines.at(i), -1);
            if (present.removeOne(n))
                commands << QStringLiteral("tag remove ") + epc(n);
        }
        seenLines = int(lines.size());
        while (present.size() < inField && entered < count) {
            commands << QStringLiteral("tag add ") + epc(entered);
            present << entered++;
        }
        if (!commands.isEmpty() && !sim.command(commands.join(QLatin1Char('\n')))) {
            std::fprintf(stderr, "bench_presence: simulator: %s\n", qPrintable(sim.error()));
            return 1;
        }
        if (seenLines > lastProgress) {
            lastProgress = clock.elapsed();
        } else if (clock.elapsed() - lastProgress > 30000) {
            std::fprintf(stderr, "bench_presence: stuck at %d of %d tags\n", seenLines, count);
            break;
        }
        QCoreApplication::processEvents();
    }
    const double seconds = clock.nsecsElapsed() / 1e9;

    // The editor's text against the order the tags entered.
    const QStringList lines = editor.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QHash<int, int> times;
    int outOfOrder = 0;
    int last = -1;
    int unknown = 0;
    for (const QString& line : lines) {
        const int n = numberOf.value(line, -1);
        if (n < 0) {
            ++unknown;
            continue;
        }
        if (++times[n] == 1) {
            if (n < last)
                ++outOfOrder;
            last = qMax(last, n);
        }
    }
    int lost = 0;
    int doubled = 0;
    for (int n = 0; n < count; ++n) {
        const int t = times.value(n);
        lost += t == 0;
        doubled += t > 1 ? t - 1 : 0;
    }
    std::printf("presence, X11, Qt editor: %d tags (%d in the field at a time), simulator every 1 ms\n", count,
                inField);
    std::printf("  handed out:     %8.1f tags/s (%.1f s; goal: at least 20 tags/s)\n", lines.size() / seconds, seconds);
    std::printf("  lost %d, doubled %d, out of order %d, not ours %d\n", lost, doubled, outOfOrder, unknown);
    return lost || doubled || outOfOrder || unknown ? 2 : 0;
}
