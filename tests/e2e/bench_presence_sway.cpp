// Presence mode's throughput on sway: as bench_presence, with the real program in a headless sway
// switched on by `talvixapp --presence on` and a native Wayland Qt editor as the target.
//   bench_presence_sway [COUNT] [IN_FIELD]
#include "DesktopSession.h"
#include "PrivateSessionBus.h"
#include "ProgramWithReader.h"
#include "SwayDesktop.h"
#include "test_support/UnprivilegedUser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <cstdio>

namespace {

constexpr int WaitMs = 30000;

QString epc(int n)
{
    return QStringLiteral("E2801160600004%1").arg(n, 10, 16, QLatin1Char('0')).toUpper();
}

// As the program's settings of ProgramWithReader frame it, without the line break.
QString line(int n)
{
    const QString hex = epc(n);
    QStringList bytes;
    for (int i = 0; i < hex.size(); i += 2)
        bytes << hex.mid(i, 2);
    return QStringLiteral("ID:") + bytes.join(QLatin1Char('-')) + QLatin1Char(';');
}

int fail(const QString& why)
{
    std::fprintf(stderr, "bench_presence_sway: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int inField = argc > 2 ? QByteArray(argv[2]).toInt() : 8;

    PrivateSessionBus bus;
    if (!bus.start())
        return fail(QStringLiteral("no session bus"));
    SwayCompositor sway;
    sway.setSessionBus(bus.address());
    if (!sway.start())
        return fail(QStringLiteral("sway does not start"));
    const QProcessEnvironment client = sway.clientEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR"})
        qputenv(name, client.value(QLatin1String(name)).toLocal8Bit());
    qunsetenv("DISPLAY");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "sway");

    WaylandEditorTarget editor;
    if (!editor.start(sway, QStringLiteral("presence bench")))
        return fail(QStringLiteral("the editor does not get the focus"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    ProgramWithReader program(environment);
    if (!program.start(epc(count)))
        return fail(program.error());
    SimulatorProcess& sim = program.simulator();
    if (!sim.command(QStringLiteral("tag clear\ninterval 1")))
        return fail(sim.error());
    // The status window of the start goes before the output begins.
    if (!DesktopSession::waitUntil([&] { return !sway.hasWindow(QStringLiteral("TalvixApp")); }, WaitMs)
        || !sway.waitForFocus(QStringLiteral("presence bench")))
        return fail(QStringLiteral("the editor lost the focus"));
    const ProgramWithReader::Run on = program.run({QStringLiteral("--presence"), QStringLiteral("on")}, WaitMs);
    if (on.exitCode != 0)
        return fail(QStringLiteral("--presence on: ") + on.error);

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
        const QStringList lines = editor.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList commands;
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
        if (!commands.isEmpty() && !sim.command(commands.join(QLatin1Char('\n'))))
            return fail(QStringLiteral("simulator: ") + sim.error());
        if (clock.elapsed() - lastProgress > WaitMs) {
            std::fprintf(stderr, "bench_presence_sway: stuck at %d of %d tags\n", seenLines, count);
            break;
        }
        QCoreApplication::processEvents();
    }
    const double seconds = clock.nsecsElapsed() / 1e9;

    const QStringList lines = editor.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QHash<int, int> times;
    int outOfOrder = 0;
    int last = -1;
    int unknown = 0;
    for (const QString& text : lines) {
        const int n = numberOf.value(text, -1);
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
    program.stop();
    sway.stop();
    std::printf("presence, sway, Qt editor: %d tags (%d in the field at a time), simulator every 1 ms\n", count,
                inField);
    std::printf("  handed out:     %8.1f tags/s (%.1f s; goal: at least 20 tags/s)\n", lines.size() / seconds, seconds);
    std::printf("  lost %d, doubled %d, out of order %d, not ours %d\n", lost, doubled, outOfOrder, unknown);
    return lost || doubled || outOfOrder || unknown ? 2 : 0;
}
