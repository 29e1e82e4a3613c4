#ifndef PUBLISHBENCH_H
#define PUBLISHBENCH_H

// What the publishing benchmarks share: the tag ID they publish, the wait for it in the editor
// process, the figures they print, and the X11 set-up with a Qt editor in its own process.
#include "DesktopTargets.h"
#include "KeyboardPublisher.h"
#include "platform/x11/X11Platform.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace PublishBench {

inline const QString tagId = QStringLiteral("E2-80-11-60-60-00-02-05"); // 23 characters and the suffix
inline const QString text = tagId + QLatin1Char(';');

// Microseconds until the editor's file reads expected; -1 after 10 s.
template<typename Editor>
qint64 waitForText(const Editor& editor, const QString& expected, const QElapsedTimer& clock)
{
    while (clock.elapsed() < 10000) {
        if (editor.text() == expected)
            return clock.nsecsElapsed() / 1000;
        QThread::usleep(200);
    }
    return -1;
}

inline void report(const char* name, QList<qint64> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) { return times.at(qMin(times.size() - 1, int(share * times.size()))); };
    std::printf("%-28s runs %3lld  median %8.2f ms  p10 %8.2f  p90 %8.2f  min %8.2f  max %8.2f\n", name,
                qlonglong(times.size()), at(0.5) / 1000.0, at(0.1) / 1000.0, at(0.9) / 1000.0,
                times.first() / 1000.0, times.last() / 1000.0);
}

inline qint64 median(QList<qint64> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The X11 platform of the running display with a publisher (default settings: pasted) and a Qt
// editor; each timed call adds the text to what the editor must hold.
class X11Editor
{
public:
    bool start()
    {
        if (!platform.isAvailable() || !editor.start(QStringLiteral("bench-editor"))) {
            std::fprintf(stderr, "No X11 desktop or no editor\n");
            return false;
        }
        return true;
    }
    // Microseconds from the call to the text complete in the editor; -1 on failure.
    qint64 timePublish(KeyboardPublisher& by)
    {
        expected += text;
        QElapsedTimer clock;
        clock.start();
        return by.publish(text) ? waitForText(editor, expected, clock) : -1;
    }
    qint64 timeXdotoolType()
    {
        expected += text;
        QElapsedTimer clock;
        clock.start();
        return xdotool({QStringLiteral("type"), QStringLiteral("--"), text}) ? waitForText(editor, expected, clock) : -1;
    }

    X11Platform platform;
    KeyboardPublisher publisher{&platform};
    EditorTarget editor;

private:
    QString expected;
};

} // namespace PublishBench

#endif // PUBLISHBENCH_H
