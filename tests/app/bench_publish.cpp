// Publishing a 24-character tag ID into a Qt editor in its own process, timed from the call to the
// text complete in the editor's file: on X11 beside `xdotool type` of the same text with its default
// delay, on a headless sway (wlroots backend, the editor a native Wayland client) pasted and typed,
// on a headless mutter (GNOME backend) pasted, and on a headless kwin (KDE backend) pasted. sway
// refuses to run as root: run as root, the benchmark drops to an unprivileged user.
//
//   bench_publish [runs]        (default 30; starts its own Xvfb, sway, mutter and kwin)

#include "KwinDesktop.h"
#include "MutterDesktop.h"
#include "PrivateXServer.h"
#include "PublishBench.h"
#include "QzelTrace.h"
#include "SwayDesktop.h"
#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/KdePlatform.h"
#include "platform/wayland/WlrootsPlatform.h"
#include "test_support/UnprivilegedUser.h"

#include <QApplication>

#include <cstdio>

using namespace PublishBench;

namespace {
bool benchX11(int runs)
{
    X11Editor bench;
    if (!bench.start())
        return false;
    QList<qint64> published;
    QList<qint64> typed;
    for (int i = 0; i < runs; ++i) {
        const qint64 publishTime = bench.timePublish(bench.publisher);
        const qint64 typeTime = bench.timeXdotoolType();
        if (publishTime < 0 || typeTime < 0) {
            std::fprintf(stderr, "text incomplete in run %d\n", i);
            return false;
        }
        published.append(publishTime);
        typed.append(typeTime);
    }

    std::printf("X11 (Xvfb): %lld characters into a Qt editor process, call to text complete:\n",
                qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    report("xdotool type (default delay)", typed);
    std::printf("median ratio: publish is %.1fx faster\n", double(median(typed)) / double(median(published)));
    return true;
}

bool benchWlroots(int runs)
{
    SwayCompositor sway;
    if (!sway.start()) {
        std::fprintf(stderr, "Could not start sway\n");
        return false;
    }
    WlrootsPlatform platform(sway.socketPath());
    KeyboardPublisher publisher(&platform);
    WaylandEditorTarget editor;
    if (!platform.isAvailable() || !editor.start(sway, QStringLiteral("bench-editor"))) {
        std::fprintf(stderr, "No wlroots backend (%s) or no editor\n", qPrintable(platform.unavailableReason()));
        return false;
    }

    QString expected;
    QList<qint64> published;
    QList<qint64> typed;
    for (int i = 0; i < runs; ++i) {
        // Spaced as scans are, see benchGnome.
        QThread::msleep(250);
        expected += text;
        QElapsedTimer clock;
        clock.start();
        if (!publisher.publish(text)) {
            std::fprintf(stderr, "publish failed in run %d\n", i);
            return false;
        }
        const qint64 publishTime = waitForText(editor, expected, clock);

        QThread::msleep(250);
        expected += text;
        clock.start();
        const PlatformResult result = platform.typeText(text, 0);
        if (!result.isOk()) {
            std::fprintf(stderr, "typeText failed in run %d: %s\n", i, qPrintable(result.reason));
            return false;
        }
        const qint64 typeTime = waitForText(editor, expected, clock);
        if (publishTime < 0 || typeTime < 0) {
            std::fprintf(stderr, "text incomplete in run %d\n", i);
            return false;
        }
        published.append(publishTime);
        typed.append(typeTime);
    }

    std::printf("wlroots (headless sway): %lld characters into a native Wayland Qt editor, call to text "
                "complete:\n",
                qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    report("WlrootsPlatform::typeText", typed);
    return true;
}

// Microseconds from each publish to its text complete in the editor, which already shows
// expected; empty when a run fails.
QList<qint64> timePublishes(KeyboardPublisher& publisher, const WaylandEditorTarget& editor, QString& expected, int runs)
{
    QList<qint64> published;
    for (int i = 0; i < runs; ++i) {
        // Spaced as scans are (one takes 200 ms at least): a paste leaves the target time to take
        // its text before a key that follows, which would otherwise fall into the next run.
        QThread::msleep(250);
        expected += text;
        QElapsedTimer clock;
        clock.start();
        if (!publisher.publish(text)) {
            std::fprintf(stderr, "publish failed in run %d\n", i);
            return {};
        }
        const qint64 publishTime = waitForText(editor, expected, clock);
        if (publishTime < 0) {
            std::fprintf(stderr, "text incomplete in run %d\n", i);
            return {};
        }
        published.append(publishTime);
    }
    return published;
}

bool benchGnome(int runs)
{
    MutterCompositor mutter;
    if (!mutter.start()) {
        std::fprintf(stderr, "Could not start mutter\n");
        return false;
    }
    GnomePlatform platform(mutter.bus(), mutter.socketPath());
    KeyboardPublisher publisher(&platform);
    WaylandEditorTarget editor;
    if (!platform.isAvailable() || !editor.start(mutter.clientEnvironment(), QStringLiteral("bench-editor"))) {
        std::fprintf(stderr, "No GNOME backend (%s) or no editor\n", qPrintable(platform.unavailableReason()));
        return false;
    }
    // mutter gives no word when the window has the keyboard: a probe key until it arrives.
    QString expected;
    for (int attempt = 0; attempt < 50 && expected.isEmpty(); ++attempt) {
        platform.typeText(QStringLiteral("="), 0);
        expected = editor.waitForText(QStringLiteral("="), 200);
    }
    if (expected.isEmpty()) {
        std::fprintf(stderr, "The editor never took a key\n");
        return false;
    }

    const QList<qint64> published = timePublishes(publisher, editor, expected, runs);
    if (published.isEmpty())
        return false;
    std::printf("GNOME (headless mutter 43): %lld characters into a native Wayland Qt editor, call to text "
                "complete:\n",
                qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    return true;
}

bool benchKde(int runs)
{
    KwinCompositor kwin;
    // Fake input for this program, as the installed desktop file grants it to talvixapp.
    if (!kwin.start(QStringLiteral("us"), QCoreApplication::applicationFilePath())) {
        std::fprintf(stderr, "Could not start kwin\n");
        return false;
    }
    KdePlatform platform(kwin.socketPath(), kwin.bus());
    KeyboardPublisher publisher(&platform);
    WaylandEditorTarget editor;
    if (!platform.isAvailable() || !editor.start(kwin.clientEnvironment(), QStringLiteral("bench-editor"))
        || !kwin.waitForFocus(QStringLiteral("bench-editor"))) {
        std::fprintf(stderr, "No KDE backend (%s) or no editor\n", qPrintable(platform.unavailableReason()));
        return false;
    }

    QString expected;
    const QList<qint64> published = timePublishes(publisher, editor, expected, runs);
    if (published.isEmpty())
        return false;
    std::printf("KDE Plasma (headless kwin 5.27): %lld characters into a native Wayland Qt editor, call to text "
                "complete:\n",
                qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;

    PrivateXServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    // Warnings and errors only: a trace line per publish would be timed with it.
    QzelTrace::setTraceLevel(0, QzelTrace::TraceToStdOut);

    return benchX11(runs) && benchWlroots(runs) && benchGnome(runs) && benchKde(runs) ? 0 : 1;
}
