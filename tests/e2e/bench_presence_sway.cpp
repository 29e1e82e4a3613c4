// Presence mode's throughput on sway: as bench_presence, with the real program in a headless sway
// switched on by `talvixapp --presence on` and a native Wayland Qt editor as the target.
//   bench_presence_sway [COUNT] [IN_FIELD]
#include "DesktopSession.h"
#include "PresenceStream.h"
#include "PrivateSessionBus.h"
#include "ProgramWithReader.h"
#include "SwayDesktop.h"
#include "test_support/UnprivilegedUser.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int WaitMs = 30000;

QString epc(int n)
{
    return numberedEpc(QStringLiteral("E2801160600004"), n);
}

// As the program's settings of ProgramWithReader frame it, without the line break.
QString line(int n)
{
    // Has to equal a whole line of the editor's text, since the stream compares the two.
    return QStringLiteral("ID:") + dashedId(epc(n)) + QLatin1Char(';');
}

// Returns 1 so that main can report and leave in one statement; 2 is left for a finished run whose
// tally is not clean.
int fail(const QString& why)
{
    std::fprintf(stderr, "bench_presence_sway: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Comes before Qt, the bus and sway are set up, and as the first local it is also the last to
    // be destroyed.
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
    // The address must be known before sway starts, hence the bus first.
    sway.setSessionBus(bus.address());
    if (!sway.start())
        return fail(QStringLiteral("sway does not start"));
    const QProcessEnvironment client = sway.clientEnvironment();
    // Copied into this process's own environment, from which the program's is taken further down.
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_RUNTIME_DIR"})
        qputenv(name, client.value(QLatin1String(name)).toLocal8Bit());
    // Without a display name nothing started from here can fall back to X11.
    qunsetenv("DISPLAY");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("XDG_CURRENT_DESKTOP", "sway");

    WaylandEditorTarget editor;
    if (!editor.start(sway, QStringLiteral("presence bench")))
        return fail(QStringLiteral("the editor does not get the focus"));
    // A snapshot, so it has to follow the changes above; later ones would not reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    ProgramWithReader program(environment);
    // The program starts with a single tag, numbered just past the last index below count: 10000
    // by default. The field is cleared next, before the stream brings in its own tags.
    if (!program.start(epc(count)))
        return fail(program.error());
    SimulatorProcess& sim = program.simulator();
    // Two commands in one string, separated by the line break.
    if (!sim.command(QStringLiteral("tag clear\ninterval 1")))
        return fail(sim.error());
    // The status window of the start goes before the output begins.
    if (!DesktopSession::waitUntil([&] { return !sway.hasWindow(QStringLiteral("TalvixApp")); }, WaitMs)
        || !sway.waitForFocus(QStringLiteral("presence bench")))
        return fail(QStringLiteral("the editor lost the focus"));
    // A second, short-lived call of the program; its exit code tells whether the switch was
    // accepted.
    const ProgramWithReader::Run on = program.run({QStringLiteral("--presence"), QStringLiteral("on")}, WaitMs);
    if (on.exitCode != 0)
        return fail(QStringLiteral("--presence on: ") + on.error);

    PresenceStream stream;
    stream.epc = epc;
    stream.line = line;
    // Reads the editor afresh at each call; the reference holds because the editor was created
    // before the stream and outlives it.
    stream.targetText = [&editor] { return editor.text(); };
    stream.count = count;
    stream.inField = inField;
    stream.stuckMs = WaitMs;
    const PresenceStream::Tally tally = stream.run(program.simulator());
    // A failed simulator makes the figures worthless and ends with 1, whereas a stuck stream is
    // only reported and what it achieved is still printed.
    if (tally.simulatorFailed)
        return fail(QStringLiteral("simulator: ") + program.simulator().error());
    if (tally.stuck)
        std::fprintf(stderr, "bench_presence_sway: stuck at %d of %d tags\n", tally.lines, count);
    // The program is a client of sway, so it is stopped while its compositor still runs.
    program.stop();
    sway.stop();
    std::printf("presence, sway, Qt editor: %d tags (%d in the field at a time), simulator every 1 ms\n", count,
                inField);
    // The rate counts the lines that arrived, not the tags asked for: 9000 lines in 100 s are 90.0
    // tags/s even if count is 10000.
    std::printf("  handed out:     %8.1f tags/s (%.1f s; goal: at least 20 tags/s)\n", tally.lines / tally.seconds,
                tally.seconds);
    std::printf("  lost %d, doubled %d, out of order %d, not ours %d\n", tally.lost, tally.doubled, tally.outOfOrder,
                tally.unknown);
    return tally.clean() ? 0 : 2;
}
