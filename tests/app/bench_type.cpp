// Publishing a 24-character tag ID into a Qt editor in its own process, timed from the call to the
// text complete in the editor's file, pasted and typed (typing mode, default key delay), beside
// `xdotool type` of the same text with its default delay. Then typing mode's accuracy: IDs typed
// under the us, de, fr and ru,us layouts, every character compared.
//
//   bench_type [runs] [ids per layout]      (default 30 and 1000; starts its own Xvfb)

#include "PublishBench.h"
#include "PrivateXServer.h"
#include "QzelTrace.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

using namespace PublishBench;

int main(int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Could not start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    const int idsPerLayout = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    // Warnings and errors only: a trace line per publish would be timed with it.
    QzelTrace::setTraceLevel(0, QzelTrace::TraceToStdOut);

    X11Editor bench;
    if (!bench.start())
        return 1;
    X11Platform& platform = bench.platform;

    KeyboardPublisher typist(&platform);
    AppSettings typing;
    typing.outputMode = AppSettings::OutputMode::Type;
    typist.configure(typing);

    QList<qint64> published;
    QList<qint64> typedByUs;
    QList<qint64> typed;
    for (int i = 0; i < runs; ++i) {
        const qint64 ourTypeTime = bench.timePublish(typist);
        const qint64 publishTime = bench.timePublish(bench.publisher);
        const qint64 typeTime = bench.timeXdotoolType();
        if (ourTypeTime < 0 || publishTime < 0 || typeTime < 0) {
            std::fprintf(stderr, "text incomplete in run %d\n", i);
            return 1;
        }
        typedByUs.append(ourTypeTime);
        published.append(publishTime);
        typed.append(typeTime);
    }

    std::printf("%lld characters into a Qt editor process, call to text complete:\n", qlonglong(text.size()));
    report("KeyboardPublisher::publish", published);
    report("typing mode (2 ms delay)", typedByUs);
    report("xdotool type (default delay)", typed);
    std::printf("median ratio: publish is %.1fx faster, typing mode %.1fx faster than xdotool type\n",
                double(median(typed)) / double(median(published)), double(median(typed)) / double(median(typedByUs)));
    bench.editor.stop();

    // Accuracy: random IDs in batches, each batch into a fresh editor.
    int failures = 0;
    for (const QString& layout : {QStringLiteral("us"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ru,us")}) {
        QEventLoop loop;
        bool changed = false;
        QObject::connect(&platform, &PlatformInterface::keyboardMappingChanged, &loop, [&] {
            changed = true;
            loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        const bool set = QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}) == 0;
        if (set && !changed)
            loop.exec();
        if (!changed) {
            std::fprintf(stderr, "setxkbmap %s failed\n", qPrintable(layout));
            return 1;
        }
        qint64 wrong = 0;
        qint64 characters = 0;
        QElapsedTimer layoutClock;
        layoutClock.start();
        for (int done = 0; done < idsPerLayout;) {
            EditorTarget batchEditor;
            if (!batchEditor.start(QStringLiteral("bench-%1-%2").arg(layout).arg(done))) {
                std::fprintf(stderr, "No editor\n");
                return 1;
            }
            QString batchExpected;
            for (int i = 0; i < 100 && done < idsPerLayout; ++i, ++done) {
                QString id;
                for (int byte = 0; byte < 8; ++byte)
                    id += QStringLiteral("%1-").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char('0')).toUpper();
                id.chop(1);
                const QString line = id + QLatin1Char(';');
                batchExpected += line + QLatin1Char('\n');
                if (!typist.publish(line + QLatin1Char('\n')))
                    ++failures;
            }
            QElapsedTimer settle;
            settle.start();
            waitForText(batchEditor, batchExpected, settle);
            const QString got = batchEditor.text();
            for (int i = 0; i < qMax(got.size(), batchExpected.size()); ++i)
                wrong += i >= got.size() || i >= batchExpected.size() || got.at(i) != batchExpected.at(i);
            characters += batchExpected.size();
        }
        std::printf("typing mode, layout %-6s %d IDs, %lld characters, %lld wrong, %.1f s\n", qPrintable(layout),
                    idsPerLayout, characters, wrong, layoutClock.elapsed() / 1000.0);
    }
    if (failures)
        std::printf("%d publish calls failed\n", failures);
    return 0;
}
