// Publishing a 24-character tag ID into a Qt editor in its own process, timed from the call to the
// text complete in the editor's file, beside `xdotool type` of the same text with its default delay.
//
//   bench_publish [runs]        (default 30; starts its own Xvfb)

#include "DesktopTargets.h"
#include "KeyboardPublisher.h"
#include "PrivateXServer.h"
#include "QzelTrace.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {
const QString tagId = QStringLiteral("E2-80-11-60-60-00-02-05"); // 23 characters and the suffix
const QString text = tagId + QLatin1Char(';');

// Microseconds until the editor's file reads expected; -1 after 10 s.
qint64 waitForText(const EditorTarget& editor, const QString& expected, const QElapsedTimer& clock)
{
    while (clock.elapsed() < 10000) {
        if (editor.text() == expected)
            return clock.nsecsElapsed() / 1000;
        QThread::usleep(200);
    }
    return -1;
}

void report(const char* name, QList<qint64> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) { return times.at(qMin(times.size() - 1, int(share * times.size()))); };
    std::printf("%-28s runs %3lld  median %8.2f ms  p10 %8.2f  p90 %8.2f  min %8.2f  max %8.2f\n", name,
                qlonglong(times.size()), at(0.5) / 1000.0, at(0.1) / 1000.0, at(0.9) / 1000.0,
                times.first() / 1000.0, times.last() / 1000.0);
}
} // namespace

int main(int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    // Warnings and errors only: a trace line per publish would be timed with it.
    QzelTrace::setTraceLevel(0, QzelTrace::TraceToStdOut);

    X11Platform platform;
    KeyboardPublisher publisher(&platform);
    EditorTarget editor;
    if (!platform.isAvailable() || !editor.start(QStringLiteral("bench-editor"))) {
        std::fprintf(stderr, "No X11 desktop or no editor\n");
        return 1;
    }

    QString expected;
    QList<qint64> published;
    QList<qint64> typed;
    for (int i = 0; i < runs; ++i) {
        expected += text;
        QElapsedTimer clock;
        clock.start();
        if (!publisher.publish(text)) {
            std::fprintf(stderr, "publish failed in run %d\n", i);
            return 1;
        }
        const qint64 publishTime = waitForText(editor, expected, clock);

        expected += text;
        clock.start();
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--"), text})) {
            std::fprintf(stderr, "xdotool type failed in run %d\n", i);
            return 1;
        }
        const qint64 typeTime = waitForText(editor, expected, clock);
        if (publishTime < 0 || typeTime < 0) {
            std::fprintf(stderr, "text incomplete in run %d\n", i);
            return 1;
        }
        published.append(publishTime);
        typed.append(typeTime);
    }

    std::printf("%lld characters into a Qt editor process, call to text complete:\n", qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    report("xdotool type (default delay)", typed);
    std::sort(published.begin(), published.end());
    std::sort(typed.begin(), typed.end());
    std::printf("median ratio: publish is %.1fx faster\n",
                double(typed.at(typed.size() / 2)) / double(published.at(published.size() / 2)));
    return 0;
}
