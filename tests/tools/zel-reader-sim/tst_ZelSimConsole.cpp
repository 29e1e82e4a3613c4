/*
 * Runs command lines through ZelSimConsole::execute() and checks its three results: the returned
 * bool, the output lines and the error text. A table of rows feeds commands(), which builds a
 * fresh simulator and console for each row, so no tag or setting carries over between rows.
 * effects() and quit() look past the printed answer, at the simulator's state after a command and
 * at the signal that quit emits.
 */
#include "ZelReaderSimulator.h"
#include "ZelSimConsole.h"

#include <QtTest>

// The program's line commands, run in process against a simulator without transport.
class tst_ZelSimConsole : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void effects();
    void quit();
};

void tst_ZelSimConsole::commands_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QString>("error");
    // Rows that succeed leave out the error, since commands() reads it only when ok is false.
    auto row = [](const char* name, QStringList lines, bool ok, QStringList output, const char* error = "") {
        QTest::newRow(name) << lines << ok << output << QString::fromLatin1(error);
    };
    // The last line's result is checked; earlier lines set the scene.
    row("tag add", { "tag add 3000abcd" }, true, { "ok" });
    // The tag cd is added bare and shows the defaults, antenna 1 and RSSI 1010. The word end
    // closes each listing, even an empty one.
    row("tags listing", { "tag add ab 2 c0c1", "tag add cd", "tags" }, true, { "ab 2 c0c1", "cd 1 1010", "end" });
    // A tag is identified by its EPC, so the second add leaves one entry with antenna 4, not two
    // entries.
    row("tag add replaces the same epc", { "tag add ab 2", "tag add ab 4", "tags" }, true, { "ab 4 1010", "end" });
    row("tag remove", { "tag add ab", "tag remove ab", "tags" }, true, { "end" });
    row("tag remove unknown", { "tag remove ab" }, false, {}, "no tag ab in the field");
    row("tag clear", { "tag add ab", "tag add cd", "tag clear", "tags" }, true, { "end" });
    row("tag add, odd hex", { "tag add abc" }, false, {}, "usage: tag add");
    // 256 is one more than a single byte can hold.
    row("tag add, antenna too big", { "tag add ab 256" }, false, {}, "usage: tag add");
    row("tag add, rssi of one byte", { "tag add ab 1 c0" }, false, {}, "usage: tag add");
    row("tag add with tid", { "tag add ab tid=e2801160" }, true, { "ok" });
    row("tag add, antenna named", { "tag add ab ant=3", "tags" }, true, { "ab 3 1010", "end" });
    row("tag add, positional beside named", { "tag add ab 2 c0c1 tid=e280", "tags" }, true, { "ab 2 c0c1", "end" });
    // e28011 is three bytes and is refused, while the four bytes of e2801160 pass above: a TID has
    // to be an even number of bytes.
    row("tag add, tid of an odd byte count", { "tag add ab tid=e28011" }, false, {}, "usage: tag add");
    row("tag add, tid not hex", { "tag add ab tid=e2xx" }, false, {}, "usage: tag add");
    row("tag add, empty tid", { "tag add ab tid=" }, false, {}, "usage: tag add");
    // 254 bytes is the next even count above 252, so the length is what fails here and not the
    // rule on odd counts.
    row("tag add, tid beyond one answer", { QStringLiteral("tag add ab tid=%1").arg(QString(254 * 2, 'a')) }, false, {},
        "at most 252 bytes");
    row("tag add, tid twice", { "tag add ab tid=e280 tid=e280" }, false, {}, "tid given twice");
    row("tag add, antenna twice", { "tag add ab 2 ant=3" }, false, {}, "ant given twice");
    row("tag add, unknown name", { "tag add ab colour=red" }, false, {}, "unknown value colour");
    row("tag add, positional after named", { "tag add ab tid=e280 2" }, false, {}, "2 after a named value");
    // Two hex digits make a byte, so this is 248 bytes, the last length accepted. The next row has
    // one byte more and fails.
    row("tag add, longest epc that a frame carries", { QStringLiteral("tag add %1").arg(QString(248 * 2, 'a')) }, true, { "ok" });
    row("tag add, epc too long for a frame", { QStringLiteral("tag add %1").arg(QString(249 * 2, 'a')) }, false, {},
        "the EPC may have 248 bytes at most");
    // The limit depends on the antenna: 250 bytes pass with antenna 0, though 249 are too many
    // with the default antenna 1.
    row("tag add, long epc without antenna", { QStringLiteral("tag add %1 0").arg(QString(250 * 2, 'a')) }, true, { "ok" });
    row("tag add, three positionals", { "tag add ab 2 c0c1 9" }, false, {}, "usage: tag add");
    // The default reader is passive: two channels of full scale 32, so percentages step by 3.125.
    row("tag add, rssi percent", { "tag add ab rssi=25", "tags" }, true, { "ab 1 0808", "end" });
    // 100 percent is the full 32, hex 20, in both channels. In the same way 25 percent is 8, hence
    // the 0808 above.
    row("tag add, rssi full", { "tag add ab rssi=100", "tags" }, true, { "ab 1 2020", "end" });
    row("tag add, rssi none", { "tag add ab rssi=0", "tags" }, true, { "ab 1 0000", "end" });
    // 60 percent of 32 would be 19.2. The neighbours 19 and 20 are 59.375 and 62.5 percent, which
    // the message cuts to 59 and 62.
    row("tag add, rssi between two steps", { "tag add ab rssi=60" }, false, {},
        "this reader reports 59 or 62 percent, not 60");
    row("tag add, rssi beyond 100", { "tag add ab rssi=101" }, false, {}, "rssi is a percentage from 0 to 100");
    row("tag add, rssi not a number", { "tag add ab rssi=high" }, false, {}, "rssi is a percentage from 0 to 100");
    // The third positional and rssi= fill the same value, so giving both counts as a repeat, just
    // as 2 beside ant=3 does.
    row("tag add, rssi beside RSSIHEX", { "tag add ab 1 c0c1 rssi=50" }, false, {}, "rssi given twice");
    row("fail", { "fail 5002 a1 2" }, true, { "ok" });
    row("fail, short code", { "fail 502 a1" }, false, {}, "usage: fail");
    row("fail, zero times", { "fail 5002 a1 0" }, false, {}, "usage: fail");
    row("silent", { "silent 0101 on" }, true, { "ok" });
    row("silent all", { "silent all off" }, true, { "ok" });
    row("silent, bad switch", { "silent 0101 maybe" }, false, {}, "usage: silent");
    row("delay", { "delay 20" }, true, { "ok" });
    row("delay, negative", { "delay -1" }, false, {}, "usage: delay");
    row("corrupt", { "corrupt" }, true, { "ok" });
    row("corrupt n", { "corrupt 3" }, true, { "ok" });
    row("noise", { "noise 10 5" }, true, { "ok" });
    row("noise, per mille beyond 1000", { "noise 1001 0" }, false, {}, "usage: noise");
    row("noise, one figure", { "noise 10" }, false, {}, "usage: noise");
    row("heartbeat", { "heartbeat off" }, true, { "ok" });
    row("pending", { "pending on 30" }, true, { "ok" });
    row("interval zero", { "interval 0" }, false, {}, "usage: interval");
    row("interrupt", { "interrupt 07 0102" }, true, { "ok" });
    row("interrupt, bad code", { "interrupt 1ff" }, false, {}, "usage: interrupt");
    row("raw", { "raw 5a45" }, true, { "ok" });
    row("received, nothing yet", { "received" }, true, { "end" });
    row("clear", { "clear" }, true, { "ok" });
    // The simulator in commands() is built without a transport, so a well-formed plug still fails.
    row("plug without a port", { "plug" }, false, {}, "nothing to plug in");
    row("unknown", { "frobnicate now" }, false, {}, "unknown command: frobnicate now");
    // A line of spaces holds no word at all and gets its own message instead of the one for an
    // unknown command.
    row("blank", { "   " }, false, {}, "empty command");
}

// Needs at least one line per row, because lines.last() may not be called on an empty list. Setup
// lines must all succeed, or the row stops before the line it is about.
void tst_ZelSimConsole::commands()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, ok);
    QFETCH(QStringList, output);
    QFETCH(QString, error);
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    QStringList out;
    QString why;
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY(console.execute(lines.at(i), out, why));
    // Whatever the setup lines left in out must not count towards the output of the last line.
    out.clear();
    QCOMPARE(console.execute(lines.last(), out, why), ok);
    // Compared for failing rows too: their expected output is empty, so a refused command may not
    // print anything.
    QCOMPARE(out, output);
    if (!ok)
        QVERIFY2(why.contains(error), qPrintable(why));
}

// Every setting gets a value of its own, so a command that wrote to the wrong one would show up in
// the getters.
void tst_ZelSimConsole::effects()
{
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    QStringList out;
    QString why;
    for (const char* line :
         { "tag add 30001122 2 d5c1", "interval 250", "delay 40", "heartbeat off", "pending on 70", "noise 10 5" })
        QVERIFY2(console.execute(QString::fromLatin1(line), out, why), line);
    QCOMPARE(sim.tags(), QList<ZelSimTag>({ ZelSimTag(QByteArray::fromHex("30001122"), 2, QByteArray::fromHex("d5c1")) }));
    QCOMPARE(sim.inventoryInterval(), 250);
    QCOMPARE(sim.answerDelay(), 40);
    QVERIFY(!sim.heartbeatsEnabled());
    QVERIFY(sim.pendingResults());
    QCOMPARE(sim.pendingDelay(), 70);
    // The first figure of noise is the damage rate and the second the noise rate. Unequal figures
    // reveal a swap.
    QCOMPARE(sim.damagePerMille(), 10);
    QCOMPARE(sim.noisePerMille(), 5);
    QVERIFY(console.execute(QStringLiteral("pending off"), out, why));
    QVERIFY(!sim.pendingResults());

    // A TID goes into memory bank 2 of that tag alone; a failed command changes nothing.
    QVERIFY(console.execute(QStringLiteral("tag add 30001122 tid=e2801160aabb"), out, why));
    QVERIFY(console.execute(QStringLiteral("tag add 30003344"), out, why));
    QCOMPARE(sim.tagMemory(QByteArray::fromHex("30001122"), 2).toHex(), QByteArray("e2801160aabb"));
    // A tag added without tid= has a TID in bank 2 all the same. Only its first four bytes are
    // compared.
    QCOMPARE(sim.tagMemory(QByteArray::fromHex("30003344"), 2).left(4).toHex(), QByteArray("e2806894"));
    QVERIFY(!console.execute(QStringLiteral("tag add 30005566 7 tid=e28011"), out, why));
    // Still two tags: 30001122 was replaced in place, 30003344 is new, and 30005566 was refused
    // for its three-byte TID.
    QCOMPARE(sim.tags().size(), 2);

    // An active reader reports dBm: -60 dBm is 66 percent.
    sim.setReaderType(0x01000000);
    QVERIFY2(console.execute(QStringLiteral("tag add 30007788 rssi=66"), out, why), qPrintable(why));
    // The RSSI is a signed 16-bit value here: ffc4 is 65476, and 65476 - 65536 = -60.
    QCOMPARE(sim.tags().last().rssi.toHex(), QByteArray("ffc4"));
}

void tst_ZelSimConsole::quit()
{
    ZelReaderSimulator sim;
    ZelSimConsole console(&sim);
    // The spy has to exist before the command runs, as it records only signals emitted after its
    // construction.
    QSignalSpy quitting(&console, &ZelSimConsole::quitRequested);
    QStringList out;
    QString why;
    QVERIFY(console.execute(QStringLiteral("quit"), out, why));
    QCOMPARE(out, QStringList({ "ok" }));
    // No event loop runs in between, so the signal must have been emitted before execute()
    // returned.
    QCOMPARE(quitting.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ZelSimConsole)
#include "tst_ZelSimConsole.moc"
