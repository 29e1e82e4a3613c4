// Unplugging and plugging the simulated reader again and again while the real program runs on a
// desktop of its own: every loss must be noticed and every reader come back (goal: within 5 s),
// scans through the hot-key must still paste the tag ID, and the program must not gather file
// descriptors or threads.
//
//   soak_program_unplug [CYCLES]        1000 cycles unless given
#include "../ProcessFigures.h"
#include "DesktopSession.h"
#include "DesktopTargets.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <iterator>

namespace {

// Far above the goal, so that a slow recovery is measured rather than counted as missed.
constexpr int WaitMs = 20000;
// A scan through the hot-key every so many cycles, besides the ones at the start and the end.
constexpr int ScanEveryCycles = 10;
// The status window hides 3 s after connecting and fades for 1 s; balloons last up to 2 s.
constexpr int QuietMs = 6000;
constexpr int SteadyMs = 2000;

const QString Tag = QStringLiteral("300833B2DDD9014000000001");
const QString TagLine = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01\n");
// Plugged back at once, before the program's first retry, or after a user's moment, when some
// retries have found no reader.
const int PlugPausesMs[] = {0, 1500};

struct Resources
{
    int fds = -1;
    int threads = -1;
    bool operator==(const Resources& other) const { return fds == other.fds && threads == other.threads; }
};

Resources resourcesOf(qint64 pid)
{
    return {soak::openFileDescriptors(pid), soak::threads(pid)};
}

// Once the program has been quiet for a while and its figures have stopped changing.
Resources settledResources(qint64 pid)
{
    DesktopSession::waitUntil([] { return false; }, QuietMs, 100);
    Resources last = resourcesOf(pid);
    QElapsedTimer steady;
    steady.start();
    DesktopSession::waitUntil(
        [&] {
            const Resources now = resourcesOf(pid);
            if (!(now == last)) {
                last = now;
                steady.restart();
            }
            return steady.elapsed() >= SteadyMs;
        },
        WaitMs, 100);
    return last;
}

// The tray icon is blue with a reader and grey without. Repainted over its old picture, its edges
// blend with that, so its blue pixels are counted rather than the pictures compared.
int bluePixels(const QImage& icon)
{
    int blue = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (qBlue(pixel) - qRed(pixel) > 60)
                ++blue;
        }
    }
    return blue;
}

// A scan through the hot-key: exactly one more tag ID line in the editor.
bool scanPastes(DesktopSession& session, EditorTarget& editor)
{
    const QString expected = editor.text() + TagLine;
    if (!editor.focus() || !session.pressKeys())
        return false;
    return DesktopSession::waitUntil([&] { return editor.text() == expected; }, WaitMs, 20);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int cycles = soak::countArgument(argc, argv, 1000);

    DesktopSession session;
    if (!session.start()
        || !session.writeSettings({{QStringLiteral("Output/AppendNewLine"), true}, {QStringLiteral("Scan/TimeOut"), 3000}})
        || !session.startSimulator({Tag}) || !session.startProgram() || !session.waitForReaderConnected(WaitMs)) {
        std::fprintf(stderr, "soak_program_unplug: %s\n", qPrintable(session.error()));
        return 1;
    }
    EditorTarget editor;
    if (!editor.start(QStringLiteral("Soak target"))) {
        std::fprintf(stderr, "soak_program_unplug: no editor\n");
        return 1;
    }
    const qint64 pid = session.programPid();

    // The first scan brings up what the program makes only then (its sound output): before the
    // figures at the start.
    int scans = 1;
    int scansFailed = scanPastes(session, editor) ? 0 : 1;
    const bool firstScanPasted = scansFailed == 0;
    const Resources atStart = settledResources(pid);
    const int blueWithReader = bluePixels(session.trayIcon());
    if (blueWithReader == 0) {
        std::fprintf(stderr, "soak_program_unplug: no blue icon of the program in the tray\n");
        return 1;
    }
    const auto iconShowsReader = [&](bool reader) {
        const QImage icon = session.trayIcon();
        const int blue = bluePixels(icon);
        return !icon.isNull() && (reader ? blue >= blueWithReader / 2 : blue == 0);
    };

    std::vector<qint64> detection;
    std::vector<qint64> recovery;
    std::vector<qint64> downtime;
    int losses = 0;
    int returns = 0;
    int done = 0;
    for (; done < cycles && session.programRunning(); ++done) {
        QElapsedTimer sinceUnplug;
        sinceUnplug.start();
        if (!session.unplugReader()) {
            std::fprintf(stderr, "soak_program_unplug: the simulator did not unplug\n");
            break;
        }
        if (DesktopSession::waitUntil([&] { return iconShowsReader(false); }, WaitMs, 5)) {
            ++losses;
            detection.push_back(sinceUnplug.elapsed());
        }

        const int pauseMs = PlugPausesMs[done % std::size(PlugPausesMs)];
        if (pauseMs > 0)
            DesktopSession::waitUntil([] { return false; }, pauseMs, 20);
        if (!session.plugReader()) {
            std::fprintf(stderr, "soak_program_unplug: the simulator did not plug in again\n");
            break;
        }
        QElapsedTimer sincePlug;
        sincePlug.start();
        // Back: the icon says so, and the reader got the attenuation command, the last step of
        // connecting.
        if (DesktopSession::waitUntil([&] { return iconShowsReader(true); }, WaitMs, 5)) {
            const qint64 afterPlug = sincePlug.elapsed();
            const qint64 afterUnplug = sinceUnplug.elapsed();
            if (session.waitForReaderConnected(WaitMs)) {
                ++returns;
                recovery.push_back(afterPlug);
                downtime.push_back(afterUnplug);
            }
        }

        if ((done + 1) % ScanEveryCycles == 0) {
            ++scans;
            if (!scanPastes(session, editor))
                ++scansFailed;
        }
        if ((done + 1) % 100 == 0)
            std::fprintf(stderr, "%d cycles\n", done + 1);
    }
    // The last scan shows the reader is really back at the end.
    ++scans;
    const bool lastScanPasted = scanPastes(session, editor);
    if (!lastScanPasted)
        ++scansFailed;
    const Resources atEnd = settledResources(pid);
    const bool running = session.programRunning();
    const int exitCode = session.stopProgram(SIGTERM);

    soak::printCount("cycles", done);
    soak::printCount("losses detected", losses);
    soak::printCount("readers back", returns);
    soak::printSpread("loss detected after unplug", detection);
    soak::printSpread("reader back after plug", recovery);
    soak::printSpread("reader back after unplug", downtime);
    soak::printCount("scans through the hot-key", scans);
    soak::printCount("scans that pasted no tag ID", scansFailed);
    soak::printCount("file descriptors at start", atStart.fds);
    soak::printCount("file descriptors at end", atEnd.fds);
    soak::printCount("threads at start", atStart.threads);
    soak::printCount("threads at end", atEnd.threads);
    soak::printCount("exit status after SIGTERM", exitCode);

    const bool ok = running && exitCode == 0 && done == cycles && losses == cycles && returns == cycles && firstScanPasted
        && lastScanPasted && scansFailed == 0 && atStart == atEnd;
    return ok ? 0 : 2;
}
