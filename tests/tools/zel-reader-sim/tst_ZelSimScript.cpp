/*
 * Checks how script texts are accepted or refused, and then how accepted scripts play out in real
 * time. load() tests a text against the simulator it is handed, while the steps later act on the
 * simulator behind the console given to the constructor; these can be two different objects. A run
 * needs a fixed order: load the text, connect to the signals, start the clock, start the script,
 * and then let the event loop turn until finished arrives.
 */
#include "ZelReaderSimulator.h"
#include "ZelSimConsole.h"
#include "ZelSimScript.h"

#include <QElapsedTimer>
#include <QtTest>

// Timed scripts of line commands: how they are read and checked, and when their steps run.
class tst_ZelSimScript : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void order();
    void stepsRunAtTheirTimes();
    void failedStepIsToldAndTheRestRuns();
};

// A line of 0 marks a script that loads. Any other value is the line, counted from 1, that load()
// must blame.
void tst_ZelSimScript::load_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("readerType");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    const quint32 passive = 0x80000000;
    const quint32 active = 0x01000000;
    auto row = [&](const char* name, const char* text, int line, const char* error = "", quint32 type = 0x80000000) {
        QTest::newRow(name) << QByteArray(text) << type << line << QString::fromLatin1(error);
    };
    row("good", "at 0 tag add 3000aa01\nat 250 tag add 3000aa02 2 rssi=50\nat 500 tag remove 3000aa01\n", 0);
    row("comments and blank lines count", "# enter\n\n   \nat 0 tag add 3000aa01\nat x tag clear\n", 5,
        "MS is a number of milliseconds");
    row("no at", "tag add 3000aa01\n", 1, "expected \"at MS COMMAND\"");
    row("no command", "at 0 tag add 3000aa01\nat 10\n", 2, "expected \"at MS COMMAND\"");
    row("negative time", "at -5 tag clear\n", 1, "MS is a number of milliseconds");
    // 2147483648 is 2^31, one above the largest signed 32-bit integer.
    row("time beyond a timer", "at 2147483648 tag clear\n", 1, "MS is a number of milliseconds");
    row("unknown command", "at 0 tag add 3000aa01\nat 10 tag add 3000aa02\nat 20 frobnicate\n", 3,
        "unknown command: frobnicate");
    row("bad tag add", "at 0 tag add 3000aa01 tid=e2\n", 1, "usage: tag add");
    // The check follows the field from step to step: at 100 it holds 30001122, added by load()
    // below, and 3000aa01, but not 3000aa02.
    row("removed before it came", "at 0 tag add 3000aa01\nat 100 tag remove 3000aa02\n", 2,
        "no tag 3000aa02 in the field");
    // Time order, not file order: the removal at 100 comes after the addition at 50.
    row("added later in the file, earlier in time", "at 100 tag remove 3000aa02\nat 50 tag add 3000aa02\n", 0);
    row("removed after it left", "at 50 tag add 3000aa02\nat 100 tag remove 3000aa02\nat 100 tag remove 3000aa02\n",
        3, "no tag 3000aa02 in the field");
    row("a tag of the starting field", "at 10 tag remove 30001122\n", 0);
    // Loading asks for no port: plug is accepted here although the simulator has no transport.
    row("port commands keep their form", "at 10 unplug\nat 20 plug\n", 0);
    row("port command with words", "at 10 plug now\n", 1, "unknown command: plug now");
    // 66 percent of 32 would be 21.12. The steps 21 and 22 are 65.625 and 68.75 percent, shown as
    // 65 and 68.
    row("rssi the passive reader cannot show", "at 0 tag add 3000aa01 rssi=66\n", 1,
        "this reader reports 65 or 68 percent, not 66", passive);
    row("rssi the active reader shows", "at 0 tag add 3000aa01 rssi=66\n", 0, "", active);
}

void tst_ZelSimScript::load()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, readerType);
    QFETCH(int, line);
    QFETCH(QString, error);
    ZelReaderSimulator sim;
    // The type must be set before the script is loaded, since it decides which rssi percentages
    // pass the check.
    sim.setReaderType(readerType);
    sim.addTag(ZelSimTag(QByteArray::fromHex("30001122")));
    ZelSimConsole console(&sim);
    ZelSimScript script(&console);
    // Starts at a value that no row expects, so load() has to write the line itself, including the
    // 0 on success.
    int badLine = -1;
    QString why;
    QCOMPARE(script.load(text, sim, badLine, why), line == 0);
    QCOMPARE(badLine, line);
    if (line)
        QVERIFY2(why.contains(error), qPrintable(why));
    // Checking a script leaves the real reader as it was.
    QCOMPARE(sim.tags(), QList<ZelSimTag>({ ZelSimTag(QByteArray::fromHex("30001122")) }));
}

void tst_ZelSimScript::order()
{
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    ZelSimScript script(&console);
    int line = 0;
    QString why;
    QVERIFY2(script.load("at 300 tag clear\nat 100 tag add 3000aa01\n# note\nat 100 tag add 3000aa02\nat 0 tags\n",
                         sim, line, why), qPrintable(why));
    QStringList steps;
    for (const ZelSimScript::Step& step : script.steps())
        steps << QStringLiteral("%1 %2 %3").arg(step.atMs).arg(step.line).arg(step.command);
    QCOMPARE(steps, QStringList({ "0 5 tags", "100 2 tag add 3000aa01", "100 4 tag add 3000aa02", "300 1 tag clear" }));
}

void tst_ZelSimScript::stepsRunAtTheirTimes()
{
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    ZelSimScript script(&console);
    int line = 0;
    QString why;
    // Each tags step shares its time with the change before it, so it shows the field right after
    // that change. This relies on equal times keeping file order.
    QVERIFY2(script.load("at 0 tag add 3000aa01\nat 0 tags\n"
                         "at 120 tag add 3000aa02 2\nat 120 tags\n"
                         "at 240 tag remove 3000aa01\nat 240 tags\n",
                         sim, line, why), qPrintable(why));
    QElapsedTimer clock;
    QList<qint64> times;
    QList<QStringList> outputs;
    // Connected before start(), so that the output of a step at 0 cannot be missed.
    connect(&script, &ZelSimScript::stepOutput, this, [&](int, const QStringList& lines) {
        times << clock.elapsed();
        outputs << lines;
    });
    QSignalSpy finished(&script, &ZelSimScript::finished);
    // The clock must be running before it is handed over, because elapsed() is undefined on a
    // timer that was never started.
    clock.start();
    script.start(clock);
    // Runs the event loop until the signal comes. The 20 seconds are only an upper limit for slow
    // machines.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(script.isFinished());
    // Six steps give three outputs: the adding and removing steps report nothing through
    // stepOutput, only the listings do.
    QCOMPARE(outputs, QList<QStringList>({ { "3000aa01 1 1010", "end" }, { "3000aa01 1 1010", "3000aa02 2 1010", "end" },
                                           { "3000aa02 2 1010", "end" } }));
    // Never before its time; how late depends on the machine.
    QCOMPARE(times.size(), 3);
    QVERIFY2(times.at(1) >= 120, qPrintable(QString::number(times.at(1))));
    QVERIFY2(times.at(2) >= 240, qPrintable(QString::number(times.at(2))));
}

void tst_ZelSimScript::failedStepIsToldAndTheRestRuns()
{
    // Checked against a field that holds the tag; run on one that lacks it, as after a "tag clear"
    // typed on the console meanwhile.
    ZelReaderSimulator checked;
    checked.addTag(ZelSimTag(QByteArray::fromHex("3000aa01")));
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    ZelSimScript script(&console);
    int line = 0;
    QString why;
    // Loaded against checked, where the removal is valid, but run on sim, whose field is empty.
    // That lets a step pass the check and still fail when its time comes.
    QVERIFY2(script.load("at 0 tag remove 3000aa01\nat 10 tag add 3000aa02\n", checked, line, why), qPrintable(why));
    QSignalSpy failed(&script, &ZelSimScript::stepFailed);
    QSignalSpy finished(&script, &ZelSimScript::finished);
    QElapsedTimer clock;
    clock.start();
    script.start(clock);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(failed.size(), 1);
    // The signal carries the line in the script first and the console's error text second.
    QCOMPARE(failed.first().at(0).toInt(), 1);
    QCOMPARE(failed.first().at(1).toString(), QStringLiteral("no tag 3000aa01 in the field"));
    // The step at 10 ran in spite of the failure at 0, and finished was still emitted.
    QCOMPARE(sim.tags(), QList<ZelSimTag>({ ZelSimTag(QByteArray::fromHex("3000aa02")) }));
}

QTEST_GUILESS_MAIN(tst_ZelSimScript)
#include "tst_ZelSimScript.moc"
