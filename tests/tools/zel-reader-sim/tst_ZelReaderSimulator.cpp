#include "ZelReaderSimulator.h"

#include "QzelHandOver.h"
#include "QzelPipeDevice.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

QByteArray hex(const QString& text)
{
    return QByteArray::fromHex(QString(text).remove(QLatin1Char(' ')).toLatin1());
}

// "gg cc payload" in hex, as the tables write frames.
QByteArray frame(const QString& text)
{
    const QStringList parts = text.simplified().split(QLatin1Char(' '));
    const QByteArray head = hex(parts.mid(0, 2).join(QString()));
    return ZelSimFrame::encode(quint8(head.at(0)), quint8(head.at(1)), hex(parts.mid(2).join(QString())));
}

QByteArray frames(const QStringList& texts)
{
    QByteArray bytes;
    for (const QString& text : texts)
        bytes += frame(text);
    return bytes;
}

const QString syncRequest = QStringLiteral("01 01");
const QString syncAnswer = QStringLiteral("01 01 20240001");

} // namespace

// The simulator as a host meets it over an in-process pipe: requests written by hand, answers
// compared byte for byte. A trailing Get Reader ID after each request proves that nothing else
// (or nothing at all) was sent in answer, since answers leave in order.
class tst_ZelReaderSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void setterGetterRoundTrips_data();
    void setterGetterRoundTrips();
    void wireSettersReachAccessors();
    void accessorsReachWire();
    void tagCommands_data();
    void tagCommands();
    void killRemovesTheTag();
    void singleInventorySplitAcrossFrames();
    void cyclicInventoryInterrupts();
    void cyclicInventoryRunTime();
    void recordKeepsTheLatestFrames();
    void notifications();
    void heartbeats();
    void pendingResults();
    void pendingWriteAndAppCommand();
    void failCommand();
    void silence();
    void answerDelayKeepsOrder();
    void damagedChecksum();
    void lineNoise_data();
    void lineNoise();
    void interruptsAndRawBytes();
    void badFramesFromHost();
    void unplugClosesThePipe();
    void ownThread();
    void callsFromManyThreads_data();
    void callsFromManyThreads();

private:
    void send(const QByteArray& bytes);
    // Sends the request and the sync request and checks that exactly the expected frames come.
    void expectAnswer(const QString& request, const QStringList& expected);
    bool waitForBytes(int size, int timeoutMs = 5000);

    ZelReaderSimulator* m_sim = nullptr;
    QzelPipeDevice* m_simEnd = nullptr;
    QzelPipeDevice* m_hostEnd = nullptr;
    QByteArray m_in;
};

void tst_ZelReaderSimulator::init()
{
    auto pair = QzelPipeDevice::createPair(QStringLiteral("sim"), QStringLiteral("host"));
    m_simEnd = pair.first;
    m_hostEnd = pair.second;
    m_in.clear();
    connect(m_hostEnd, &QIODevice::readyRead, this, [this] { m_in += m_hostEnd->readAll(); });
    m_sim = new ZelReaderSimulator;
    m_sim->attach(m_simEnd);
}

void tst_ZelReaderSimulator::cleanup()
{
    delete m_sim;
    delete m_hostEnd;
    delete m_simEnd;
    m_sim = nullptr;
    m_hostEnd = m_simEnd = nullptr;
}

void tst_ZelReaderSimulator::send(const QByteArray& bytes)
{
    QCOMPARE(m_hostEnd->write(bytes), qint64(bytes.size()));
}

bool tst_ZelReaderSimulator::waitForBytes(int size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_in.size() < size && !deadline.hasExpired())
        QTest::qWait(10);
    return m_in.size() >= size;
}

void tst_ZelReaderSimulator::expectAnswer(const QString& request, const QStringList& expected)
{
    m_in.clear();
    send(frame(request) + frame(syncRequest));
    const QByteArray wanted = frames(expected) + frame(syncAnswer);
    QVERIFY2(waitForBytes(wanted.size()), m_in.toHex(' ').constData());
    QCOMPARE(m_in.toHex(' '), wanted.toHex(' '));
}

void tst_ZelReaderSimulator::answers_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");
    auto row = [](const char* name, const char* request, QStringList expected) {
        QTest::newRow(name) << QString::fromLatin1(request) << expected;
    };
    // Identity reads answer without status byte, except the antenna count.
    row("reader id", "01 01", { "01 01 20240001" });
    row("reader type", "01 02", { "01 02 80000000" });
    row("hardware revision", "01 03", { "01 03 00000003" });
    row("software revision", "01 04", { "01 04 01020109" });
    row("bootloader revision", "01 05", { "01 05 00000102" });
    row("current system", "01 06", { "01 06 bb" });
    row("current state", "01 07", { "01 07 00" });
    row("status register", "01 08", { "01 08 0000000000000000" });
    row("antenna count", "01 10", { "01 10 00 01" });
    row("attenuation", "02 01", { "02 01 00 0013 0000" });
    row("frequency", "02 02", { "02 02 00 00 10 04 0d35a4 0d37fc 0d3a54 0d3cac" });
    row("sensitivity", "02 03", { "02 03 00 ffd8 ffa6 ffba" });
    row("lbt params", "02 04", { "02 04 00 0001 0000 0190 ffa6" });
    // RF setters under their current and their older codes.
    row("set attenuation", "02 81 0005", { "02 81 00" });
    row("set attenuation, older code", "03 04 0005", { "03 04 00" });
    row("set attenuation above maximum", "02 81 0014", { "02 81 f1" });
    row("set attenuation, short payload", "02 81 05", { "02 81 f1" });
    row("set frequency", "02 82 01 02 0d35a4 0d37fc", { "02 82 00" });
    row("set frequency, older code", "03 05 01 01 0d35a4", { "03 05 00" });
    row("set frequency, count mismatch", "02 82 01 03 0d35a4", { "02 82 f1" });
    row("set sensitivity", "02 83 ffc4", { "02 83 00 ffc4" });
    row("set sensitivity below minimum", "03 06 ff00", { "03 06 00 ffa6" });
    row("set lbt params", "02 84 0002 0003 0004 ffb0", { "02 84 00" });
    row("set lbt params, older code", "03 07 0002 0003 0004 ffb0", { "03 07 00" });
    row("set lbt params, short", "02 84 0002 0003", { "02 84 f1" });
    // Neither reboot nor system switch nor the host's heartbeat are answered.
    row("reboot", "03 01", {});
    row("switch system", "03 fe", {});
    row("host heartbeat", "90 01", {});
    row("heartbeat off", "03 02 00", { "03 02 00" });
    row("heartbeat on with interval", "03 02 02 03e8", { "03 02 00" });
    row("heartbeat, two-byte payload", "03 02 02 03", { "03 02 f1" });
    row("antenna power", "03 03 01", { "03 03 00" });
    row("restore settings", "03 20", { "03 20 00" });
    row("save settings", "03 21", { "03 21 00" });
    row("set param", "03 30 0007 02 aabb", { "03 30 00" });
    row("set param, length mismatch", "03 30 0007 03 aabb", { "03 30 f1" });
    row("get param 2", "03 31 0002", { "03 31 00 01 01" });
    row("get param never set", "03 31 0063", { "03 31 f2" });
    // The info texts a host reads at every connection: known, and empty.
    row("get info text", "03 31 fff0", { "03 31 00 00" });
    row("get last info text", "03 31 fff2", { "03 31 00 00" });
    row("set name", "03 32 616263", { "03 32 00" });
    row("get name", "03 33", { "03 33 00 5a656c6d6f6e7420444f56" });
    row("set location", "03 34 6c6162", { "03 34 00" });
    row("get location", "03 35", { "03 35 00" });
    row("switch baudrate", "03 fc 01c200", { "03 fc 00" });
    row("switch interface", "03 fd 01", { "03 fd 00" });
    row("bootloader", "03 ff 0102", { "03 ff 00 0102" });
    // GPIO reads answer without status byte, GPIO setters with one.
    row("gpio caps", "05 01", { "05 01 0000000f 00000007 00000008" });
    row("gpio direction", "05 02", { "05 02 00000007" });
    row("set gpio direction", "05 03 0000000f", { "05 03 00" });
    row("gpio values", "05 04", { "05 04 00000000" });
    row("set gpio", "05 05 00000005", { "05 05 00" });
    row("clear gpio", "05 06 00000001", { "05 06 00" });
    row("set gpio, short", "05 05 0005", { "05 05 f1" });
    row("set antenna sequence", "06 01 02 01 000003e8 02 000001f4", { "06 01 00" });
    row("set antenna sequence, short", "06 01 02 01 000003e8", { "06 01 f1" });
    row("get antenna sequence", "06 02", { "06 02 00 01 01 000003e8" });
    row("set working antenna", "06 03 02", { "06 03 00" });
    row("get working antenna", "06 04", { "06 04 00 01" });
    row("activate notification", "10 01 02", { "10 01 00" });
    row("deactivate notification", "10 02 02", { "10 02 00" });
    row("single inventory, empty field", "50 01", { "50 01 00 00 00" });
    row("cyclic inventory off", "50 02 00", { "50 02 00" });
    row("cyclic inventory, bad switch", "50 02 02", { "50 02 f1" });
    row("read from a tag not in the field", "50 03 02 abcd 01 0000 00000000 02", { "50 03 a0" });
    row("lock a tag not in the field", "50 05 02 abcd 00 01 00000000", { "50 05 a0" });
    row("kill a tag not in the field", "50 06 02 abcd 00 00000000", { "50 06 a0" });
    row("custom tag command", "50 10 03 0102", { "50 10 00" });
    row("app command", "70 01 aabb", { "70 01 00 aabb" });
    row("acknowledge status bit", "f0 01 04", { "f0 01 00" });
    row("unknown code", "01 99", { "01 99 f2" });
    row("unknown group", "07 01", { "07 01 f2" });
}

void tst_ZelReaderSimulator::answers()
{
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    expectAnswer(request, expected);
    QCOMPARE(m_sim->receivedFrames().size(), 2);
    QCOMPARE(m_sim->receivedFrames().first().encode(), frame(request));
}

void tst_ZelReaderSimulator::setterGetterRoundTrips_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("answer");
    QTest::newRow("attenuation") << "02 81 0011" << "02 01" << "02 01 00 0013 0011";
    QTest::newRow("attenuation, older code") << "03 04 0003" << "02 01" << "02 01 00 0013 0003";
    QTest::newRow("frequency") << "02 82 01 02 0d35a4 0d37fc" << "02 02" << "02 02 00 01 10 02 0d35a4 0d37fc";
    QTest::newRow("sensitivity") << "03 06 ffc4" << "02 03" << "02 03 00 ffd8 ffa6 ffc4";
    QTest::newRow("lbt params") << "02 84 0002 0003 0004 ffb0" << "02 04" << "02 04 00 0002 0003 0004 ffb0";
    QTest::newRow("param") << "03 30 0007 02 aabb" << "03 31 0007" << "03 31 00 02 aabb";
    QTest::newRow("empty param") << "03 30 0008 00" << "03 31 0008" << "03 31 00 00";
    QTest::newRow("name") << "03 32 616263" << "03 33" << "03 33 00 616263";
    QTest::newRow("location") << "03 34 6c6162" << "03 35" << "03 35 00 6c6162";
    QTest::newRow("gpio direction") << "05 03 0000000f" << "05 02" << "05 02 0000000f";
    QTest::newRow("set gpio") << "05 05 00000005" << "05 04" << "05 04 00000005";
    QTest::newRow("antenna sequence") << "06 01 02 01 000003e8 02 000001f4" << "06 02"
                                      << "06 02 00 02 01 000003e8 02 000001f4";
    QTest::newRow("working antenna") << "06 03 02" << "06 04" << "06 04 00 02";
    QTest::newRow("switch system") << "03 fe" << "01 06" << "01 06 22";
}

void tst_ZelReaderSimulator::setterGetterRoundTrips()
{
    QFETCH(QString, setter);
    QFETCH(QString, getter);
    QFETCH(QString, answer);
    m_in.clear();
    send(frame(setter) + frame(syncRequest));
    QTRY_VERIFY_WITH_TIMEOUT(m_in.endsWith(frame(syncAnswer)), 5000);
    expectAnswer(getter, { answer });
    QCOMPARE(m_sim->receivedFrames().size(), 4);
}

void tst_ZelReaderSimulator::wireSettersReachAccessors()
{
    const QStringList setters = { "02 81 0007", "02 82 02 01 0d37fc", "02 83 ffb0", "02 84 0005 0006 0007 ffa0",
        "03 02 02 01f4", "03 03 00", "03 20", "03 21", "03 21", "03 30 0100 01 42", "03 32 4e", "03 34 4c",
        "03 fc 009600", "03 fd 02", "05 03 00000003", "05 05 00000006", "05 06 00000002", "06 01 01 02 00000064",
        "06 03 02", "10 01 03", "10 01 02", "10 02 03", "f0 01 01" };
    m_sim->setStatusRegister(0x3);
    m_in.clear();
    QByteArray bytes;
    for (const QString& setter : setters)
        bytes += frame(setter);
    send(bytes + frame(syncRequest));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->receivedFrames().size(), setters.size() + 1, 5000);
    QVERIFY(waitForBytes(frame(syncAnswer).size()) && m_in.endsWith(frame(syncAnswer)));

    QCOMPARE(m_sim->attenuation(), quint16(7));
    QCOMPARE(m_sim->frequencyMode(), quint8(2));
    QCOMPARE(m_sim->frequencies(), QList<quint32>({ 866300 }));
    QCOMPARE(m_sim->sensitivity(), qint16(-80));
    QCOMPARE(m_sim->lbtListenTime(), quint16(5));
    QCOMPARE(m_sim->lbtIdleTime(), quint16(6));
    QCOMPARE(m_sim->lbtMaxAllocTime(), quint16(7));
    QCOMPARE(m_sim->lbtRssiThreshold(), qint16(-96));
    QCOMPARE(m_sim->heartbeatType(), quint8(2));
    QCOMPARE(m_sim->heartbeatInterval(), quint16(500));
    QCOMPARE(m_sim->antennaPower(), false);
    QCOMPARE(m_sim->restoreSettingsCount(), 1);
    QCOMPARE(m_sim->saveSettingsCount(), 2);
    QCOMPARE(m_sim->param(0x100), hex("42"));
    QCOMPARE(m_sim->readerName(), QStringLiteral("N"));
    QCOMPARE(m_sim->readerLocation(), QStringLiteral("L"));
    QCOMPARE(m_sim->commBaudrate(), quint32(38400));
    QCOMPARE(m_sim->commInterface(), quint8(2));
    QCOMPARE(m_sim->gpioDirection(), quint32(3));
    QCOMPARE(m_sim->gpioValues(), quint32(4));
    QCOMPARE(m_sim->antennaSequence(), (QList<QPair<quint8, quint32>>({ qMakePair(quint8(2), quint32(100)) })));
    QCOMPARE(m_sim->workingAntenna(), quint8(2));
    QCOMPARE(m_sim->activeNotifications(), QList<quint8>({ 2 }));
    QCOMPARE(m_sim->statusRegister(), quint64(0x1));
}

void tst_ZelReaderSimulator::accessorsReachWire()
{
    m_sim->setReaderId(0xCAFE0001);
    m_sim->setReaderType(0x83000609);
    m_sim->setHardwareRevision(7);
    m_sim->setSoftwareRevision(0x8103);
    m_sim->setBootloaderRevision(0x0201);
    m_sim->setCurrentSystem(false);
    m_sim->setStatusRegister(0x0001000000000010ULL);
    m_sim->setAntennaCount(4);
    m_sim->setMaxAttenuation(30);
    m_sim->setAttenuation(12);
    m_sim->setSensitivityRange(-100, -50);
    m_sim->setSensitivity(-20);
    m_sim->setGpioCaps(0xFF, 0xF0, 0x0F);
    m_in.clear();
    send(frames({ "01 01", "01 02", "01 03", "01 04", "01 05", "01 06", "01 08", "01 10", "02 01", "02 03", "05 01" }));
    const QByteArray wanted = frames({ "01 01 cafe0001", "01 02 83000609", "01 03 00000007", "01 04 00008103",
        "01 05 00000201", "01 06 22", "01 08 0001000000000010", "01 10 00 04", "02 01 00 001e 000c",
        "02 03 00 ffce ff9c ffce", "05 01 000000ff 000000f0 0000000f" });
    QVERIFY(waitForBytes(wanted.size()));
    QCOMPARE(m_in.toHex(' '), wanted.toHex(' '));
}

void tst_ZelReaderSimulator::tagCommands_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");
    auto row = [](const char* name, const char* request, QStringList expected) {
        QTest::newRow(name) << QString::fromLatin1(request) << expected;
    };
    // Tag 30 00 11 22 is in the field, its user memory set to 00..0f; word addresses.
    row("read epc bank", "50 03 04 30001122 01 0000 00000000 04", { "50 03 00 08 0000 1000 30001122" });
    row("read user words 2..3", "50 03 04 30001122 03 0002 00000000 02", { "50 03 00 04 04050607" });
    row("read rest of the bank", "50 03 04 30001122 03 0006 00000000 00", { "50 03 00 04 0c0d0e0f" });
    row("read past the bank", "50 03 04 30001122 03 0006 00000000 03", { "50 03 a3" });
    row("read, short payload", "50 03 04 30001122 03 0006 00000000", { "50 03 f1" });
    row("write", "50 04 04 30001122 03 0001 00000000 02 aabb", { "50 04 00" });
    row("write past the bank", "50 04 04 30001122 03 0007 00000000 04 aabbccdd", { "50 04 a3" });
    row("write, length mismatch", "50 04 04 30001122 03 0001 00000000 03 aabb", { "50 04 f1" });
    row("write to a tag not in the field", "50 04 02 abcd 03 0001 00000000 02 aabb", { "50 04 a0" });
    row("lock", "50 05 04 30001122 02 03 00000000", { "50 05 00" });
    row("lock, short", "50 05 04 30001122 02 03 000000", { "50 05 f1" });
    row("read multiple", "50 20 04 30001122 03 0000 00000000 01 01 0002 00000000 02",
        { "50 20 00 02 0001 04 30001122" });
    row("read multiple, broken entry", "50 20 04 30001122 03 0000 00000000", { "50 20 f1" });
    row("tag handle", "50 10 04 04 30001122", { "50 10 00 3000" });
    row("tag handle of a tag not in the field", "50 10 04 02 abcd", { "50 10 a0" });
}

void tst_ZelReaderSimulator::tagCommands()
{
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    m_sim->addTag(ZelSimTag(hex("30001122"), 2, hex("d5c1")));
    m_sim->setTagMemory(hex("30001122"), 3, hex("000102030405060708090a0b0c0d0e0f"));
    expectAnswer(request, expected);
}

void tst_ZelReaderSimulator::killRemovesTheTag()
{
    m_sim->setTags({ ZelSimTag(hex("aa")), ZelSimTag(hex("bb")) });
    expectAnswer("50 04 01 aa 03 0000 00000000 02 1234", { "50 04 00" });
    QCOMPARE(m_sim->tagMemory(hex("aa"), 3).left(3), hex("123400"));
    expectAnswer("50 06 01 aa 00 00000000", { "50 06 00" });
    QCOMPARE(m_sim->tags(), QList<ZelSimTag>({ ZelSimTag(hex("bb")) }));
    expectAnswer("50 03 01 aa 03 0000 00000000 01", { "50 03 a0" });
}

void tst_ZelReaderSimulator::singleInventorySplitAcrossFrames()
{
    QList<ZelSimTag> tags;
    for (int i = 1; i <= 5; ++i)
        tags.append(ZelSimTag(QByteArray(2, char(i)), quint8(i), hex("0102")));
    m_sim->setTags(tags);
    m_sim->setMaxTagsPerFrame(3);
    // Found 5, three in the first frame and two in the second, each a length byte and a list.
    expectAnswer("50 01", { "50 01 00 05 03 09 01020101 0501 020102 09 01020202 0502 020102 09 01020303 0503 020102",
                              "50 01 00 05 02 09 01020404 0504 020102 09 01020505 0505 020102" });

    // Without a limit, as many as fit into one frame: 30 tags of 1 + 23 bytes need three frames.
    tags.clear();
    for (int i = 0; i < 30; ++i)
        tags.append(ZelSimTag(QByteArray(16, char(i)), 1, hex("0102")));
    m_sim->setTags(tags);
    m_sim->setMaxTagsPerFrame(0);
    m_in.clear();
    send(frame("50 01"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->sentFrames().size(), 3 + 3, 5000);
    const QList<ZelSimFrame> sent = m_sim->sentFrames().mid(3);
    int total = 0;
    for (const ZelSimFrame& f : sent) {
        QCOMPARE(f.key(), quint16(0x5001));
        QCOMPARE(f.payload.left(2), hex("001e"));
        total += quint8(f.payload.at(2));
        QCOMPARE(f.payload.size(), 3 + quint8(f.payload.at(2)) * 24);
        QVERIFY(f.payload.size() <= 255);
    }
    QCOMPARE(total, 30);
}

void tst_ZelReaderSimulator::cyclicInventoryInterrupts()
{
    m_sim->addTag(ZelSimTag(hex("30001122"), 2, hex("d5c1")));
    m_sim->setStateInterrupts(true);
    m_sim->setInventoryInterval(20);
    QSignalSpy started(m_sim, &ZelReaderSimulator::inventoryStarted);
    m_in.clear();
    send(frame("50 02 01"));
    const QByteArray answer = frame("50 02 00");
    const QByteArray running = hex("5A 45 4C 01 90 03 02 01 03 10 04 D5");
    const QByteArray read = hex("5A 45 4C 01 90 02 02 0B 03 01 04 30 00 11 22 05 02 02 D5 C1 04 D9");
    QVERIFY(waitForBytes(answer.size() + running.size() + 3 * read.size()));
    QCOMPARE(m_in.left(answer.size() + running.size() + read.size()).toHex(' '), (answer + running + read).toHex(' '));
    QCOMPARE(m_in.mid(answer.size() + running.size() + read.size(), 2 * read.size()), read + read);
    QCOMPARE(started.size(), 1);
    QVERIFY(m_sim->isInventoryRunning());

    // Running: Get Current State answers 0x10.
    send(frame("01 07"));
    QTRY_VERIFY_WITH_TIMEOUT(m_in.contains(frame("01 07 10")), 5000);

    send(frame("50 02 00"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->isInventoryRunning(), 5000);
    const QByteArray stopped = frame("50 02 00") + frame("90 03 00");
    QTRY_VERIFY_WITH_TIMEOUT(m_in.endsWith(stopped), 5000);
    // No read follows the stop.
    m_in.clear();
    QTest::qWait(100);
    expectAnswer("01 07", { "01 07 00" });
}

void tst_ZelReaderSimulator::recordKeepsTheLatestFrames()
{
    // A full field read as fast as it goes: the record of frames sent stays at its bound and
    // ends with the latest frame.
    constexpr int Kept = 100000;
    QList<ZelSimTag> field;
    for (int i = 0; i < 500; ++i)
        field << ZelSimTag(hex("3039") + QByteArray(1, char(i)) + QByteArray(1, char(i >> 8)));
    m_sim->setTags(field);
    m_sim->setInventoryInterval(1);
    int sent = 0;
    QByteArray last;
    connect(m_sim, &ZelReaderSimulator::frameSent, this, [&](quint8, quint8, const QByteArray& payload) {
        ++sent;
        last = payload;
    });
    // The host end reads and drops what comes, so that the test holds no copy either.
    disconnect(m_hostEnd, &QIODevice::readyRead, this, nullptr);
    connect(m_hostEnd, &QIODevice::readyRead, this, [this] { m_hostEnd->readAll(); });
    send(frame("50 02 01"));
    QTRY_VERIFY_WITH_TIMEOUT(sent > Kept + 2 * field.size(), 60000);
    send(frame("50 02 00"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->isInventoryRunning(), 5000);
    const QList<ZelSimFrame> record = m_sim->sentFrames();
    QCOMPARE(record.size(), Kept);
    QCOMPARE(record.last().payload, last);
    QVERIFY(sent > record.size());
}

void tst_ZelReaderSimulator::cyclicInventoryRunTime()
{
    m_sim->addTag(ZelSimTag(hex("ab")));
    m_sim->setInventoryInterval(10);
    QSignalSpy stopped(m_sim, &ZelReaderSimulator::inventoryStopped);
    expectAnswer("50 02 01 00000064", { "50 02 00", "90 02 0101ab 0501 021010" });
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 5000);
    QVERIFY(!m_sim->isInventoryRunning());
}

void tst_ZelReaderSimulator::notifications()
{
    m_sim->addTag(ZelSimTag(hex("ab")));
    m_sim->setInventoryInterval(10);
    expectAnswer("10 01 02", { "10 01 00" });
    // Every round ends with the inventory end notification.
    expectAnswer("50 02 01", { "50 02 00", "90 02 0101ab 0501 021010", "90 06 02" });
    expectAnswer("50 02 00", { "50 02 00" });
    // Antenna power changes are told when notification 0 is active, and only changes.
    expectAnswer("03 03 00", { "03 03 00" });
    expectAnswer("10 01 00", { "10 01 00" });
    expectAnswer("03 03 01", { "03 03 00", "90 06 00 01" });
    expectAnswer("03 03 01", { "03 03 00" });
}

void tst_ZelReaderSimulator::heartbeats()
{
    const QByteArray beat = hex("5A 45 4C 01 90 01 02 01 03 00 04") + char(0x5A ^ 0x45 ^ 0x4C ^ 0x01 ^ 0x90 ^ 0x01 ^ 0x02 ^ 0x01 ^ 0x03 ^ 0x04);
    QCOMPARE(beat, frame("90 01 00"));
    // Off until asked for.
    expectAnswer("03 02 00 00fa", { "03 02 00" });
    expectAnswer("03 02 02 0014", { "03 02 00" });
    m_in.clear();
    QVERIFY(waitForBytes(3 * beat.size()));
    QCOMPARE(m_in.left(3 * beat.size()), beat + beat + beat);
    QCOMPARE(m_sim->heartbeatInterval(), quint16(20));

    // Silenced regardless of Set Heartbeat, then on again.
    m_sim->setHeartbeatsEnabled(false);
    m_in.clear();
    expectAnswer("01 07", { "01 07 00" });
    m_sim->setHeartbeatsEnabled(true);
    m_in.clear();
    QVERIFY(waitForBytes(beat.size()));

    // Type 0 switches them off.
    send(frame("03 02 00"));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->heartbeatType() == 0, 5000);
    expectAnswer("01 07", { "01 07 00" });
}

void tst_ZelReaderSimulator::pendingResults()
{
    m_sim->addTag(ZelSimTag(hex("30001122")));
    m_sim->setTagMemory(hex("30001122"), 3, hex("abcd"));
    m_sim->setPendingResults(true);
    m_sim->setPendingDelay(50);
    m_sim->setNextOperationId(0x55);
    m_in.clear();
    send(frame("50 03 04 30001122 03 0000 00000000 01") + frame(syncRequest));
    const QByteArray wanted = hex("5A 45 4C 01 50 03 02 02 03 01 55 04 52") + frame(syncAnswer)
        + hex("5A 45 4C 01 90 08 02 05 03 55 00 02 AB CD 04 FB");
    QVERIFY(waitForBytes(wanted.size()));
    QCOMPARE(m_in.toHex(' '), wanted.toHex(' '));
    QCOMPARE(m_sim->nextOperationId(), quint8(0x56));
}

void tst_ZelReaderSimulator::pendingWriteAndAppCommand()
{
    m_sim->addTag(ZelSimTag(hex("aa")));
    m_sim->setPendingResults(true);
    m_sim->setPendingDelay(0);
    m_sim->setNextOperationId(255);
    m_sim->setAppCommandResult(hex("0708"));
    m_in.clear();
    // Errors are delivered the same way; ids wrap from 255 to 1.
    send(frames({ "50 04 01 aa 03 0000 00000000 02 1234", "50 04 01 bb 03 0000 00000000 02 1234", "70 01 99" }));
    const QByteArray wanted = frames({ "50 04 01 ff", "90 08 ff 00", "50 04 01 01", "90 08 01 a0", "70 01 01 02",
        "90 08 02 00 0708" });
    QVERIFY(waitForBytes(wanted.size()));
    // Each result comes after its own first answer; relative order across commands is free.
    const QList<QByteArray> parts = { frame("50 04 01 ff"), frame("90 08 ff 00"), frame("50 04 01 01"),
        frame("90 08 01 a0"), frame("70 01 01 02"), frame("90 08 02 00 0708") };
    for (int i = 0; i < parts.size(); i += 2)
        QVERIFY(m_in.indexOf(parts.at(i)) >= 0 && m_in.indexOf(parts.at(i)) < m_in.indexOf(parts.at(i + 1)));
    QCOMPARE(m_in.size(), wanted.size());

    m_sim->setPendingResults(false);
    m_sim->clearAppCommandResult();
    expectAnswer("70 01 99", { "70 01 00 99" });
}

void tst_ZelReaderSimulator::failCommand()
{
    m_sim->failCommand(QzelZel::CyclicInventory, 0x42, 2);
    expectAnswer("50 02 01", { "50 02 42" });
    expectAnswer("50 02 01", { "50 02 42" });
    QVERIFY(!m_sim->isInventoryRunning());
    // Group 01 reads get the bare status byte as well.
    m_sim->failCommand(QzelZel::GetReaderType, 0x07);
    expectAnswer("01 02", { "01 02 07" });
    expectAnswer("01 02", { "01 02 80000000" });
    expectAnswer("50 02 00", { "50 02 00" });
    m_sim->failCommand(QzelZel::SaveSettings, 0x09, 5);
    m_sim->clearFaults();
    expectAnswer("03 21", { "03 21 00" });
}

void tst_ZelReaderSimulator::silence()
{
    m_sim->setSilent(QzelZel::SetAttenuation, true);
    expectAnswer("02 81 0005", {});
    // A command lost on the way has no effect.
    QCOMPARE(m_sim->attenuation(), quint16(0));
    m_sim->setSilent(QzelZel::SetAttenuation, false);
    expectAnswer("02 81 0005", { "02 81 00" });

    m_sim->setSilentAll(true);
    m_in.clear();
    send(frame("01 01") + frame("02 01"));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->receivedFrames().size(), 6, 5000);
    m_sim->setSilentAll(false);
    expectAnswer("02 01", { "02 01 00 0013 0005" });
}

void tst_ZelReaderSimulator::answerDelayKeepsOrder()
{
    m_sim->setAnswerDelay(150);
    QCOMPARE(m_sim->answerDelay(), 150);
    QElapsedTimer clock;
    clock.start();
    expectAnswer("01 02", { "01 02 80000000" });
    QVERIFY(clock.elapsed() >= 150);
    m_sim->setAnswerDelay(0);
    expectAnswer("01 03", { "01 03 00000003" });
}

void tst_ZelReaderSimulator::damagedChecksum()
{
    m_sim->damageNextChecksum(1);
    m_in.clear();
    send(frame("01 02") + frame("01 02"));
    const QByteArray good = frame("01 02 80000000");
    QByteArray damaged = good;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0xFF);
    QVERIFY(waitForBytes(2 * good.size()));
    QCOMPARE(m_in.toHex(' '), (damaged + good).toHex(' '));
}

void tst_ZelReaderSimulator::lineNoise_data()
{
    QTest::addColumn<int>("damagePerMille");
    QTest::addColumn<int>("noisePerMille");
    QTest::newRow("clean line") << 0 << 0;
    QTest::newRow("every frame damaged") << 1000 << 0;
    QTest::newRow("noise after every frame") << 0 << 1000;
}

void tst_ZelReaderSimulator::lineNoise()
{
    QFETCH(int, damagePerMille);
    QFETCH(int, noisePerMille);
    m_sim->setLineNoise(damagePerMille, noisePerMille, 7);
    QCOMPARE(m_sim->damagePerMille(), damagePerMille);
    QCOMPARE(m_sim->noisePerMille(), noisePerMille);
    m_in.clear();
    QByteArray requests;
    for (int i = 0; i < 20; ++i)
        requests += frame("01 02");
    send(requests);
    const QByteArray good = frame("01 02 80000000");
    QVERIFY(waitForBytes(20 * good.size()));
    // A clean answer behind them marks the end.
    m_sim->setLineNoise(0, 0);
    const QByteArray marker = frame("01 03 00000003");
    send(frame("01 03"));
    QTRY_VERIFY_WITH_TIMEOUT(m_in.endsWith(marker), 5000);
    const QByteArray body = m_in.left(m_in.size() - marker.size());

    QByteArray damaged = good;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0xFF);
    if (noisePerMille == 0) {
        QCOMPARE(body, (damagePerMille == 0 ? good : damaged).repeated(20));
    } else {
        QCOMPARE(body.count(good), 20);
        QVERIFY(body.size() >= 20 * (good.size() + 1));
        QVERIFY(body.size() <= 20 * (good.size() + 8));
    }
}

void tst_ZelReaderSimulator::interruptsAndRawBytes()
{
    m_in.clear();
    m_sim->sendInterrupt(QzelZel::Interrupt::StatusRegisterChanged, hex("0000000000010000"));
    m_sim->sendRaw(hex("00 5A 45"));
    const QByteArray wanted = frame("90 04 0000000000010000") + hex("00 5A 45");
    QVERIFY(waitForBytes(wanted.size()));
    QCOMPARE(m_in, wanted);
    QCOMPARE(m_sim->sentFrames().last(), ZelSimFrame(QzelZel::StatusRegisterChangedInterrupt, hex("0000000000010000")));
}

void tst_ZelReaderSimulator::badFramesFromHost()
{
    QSignalSpy bad(m_sim, &ZelReaderSimulator::badFrameReceived);
    QSignalSpy received(m_sim, &ZelReaderSimulator::frameReceived);
    QByteArray broken = frame("01 02");
    broken[broken.size() - 1] = char(broken.at(broken.size() - 1) ^ 1);
    // Not answered: a wrong checksum, then a frame cut short by noise; the next good frame is.
    expectAnswer("01 01", { "01 01 20240001" });
    m_in.clear();
    send(broken + hex("5A 45 4C 02") + frame(syncRequest));
    QVERIFY(waitForBytes(frame(syncAnswer).size()));
    QCOMPARE(m_in, frame(syncAnswer));
    QCOMPARE(m_sim->checksumErrorCount(), 1);
    QCOMPARE(m_sim->framingErrorCount(), 1);
    QCOMPARE(bad.size(), 2);
    QCOMPARE(received.size(), 3);
    QCOMPARE(received.last().at(0).value<quint8>(), quint8(0x01));
    m_sim->clearReceived();
    QVERIFY(m_sim->receivedFrames().isEmpty());
}

void tst_ZelReaderSimulator::unplugClosesThePipe()
{
    QSignalSpy gone(m_hostEnd, &QzelPipeDevice::disconnected);
    QCOMPARE(m_sim->portDescription(), QStringLiteral("pipe"));
    QVERIFY(m_sim->isAttached());
    m_sim->unplug();
    QVERIFY(!m_sim->isAttached());
    QCOMPARE(m_sim->portDescription(), QStringLiteral("unplugged"));
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 5000);
    // A pipe cannot come back.
    QString error;
    QVERIFY(!m_sim->plug(&error));
    QVERIFY(!error.isEmpty());
}

void tst_ZelReaderSimulator::ownThread()
{
    // The host blocks its own thread while it waits, as the reader library does.
    delete m_sim;
    m_sim = new ZelReaderSimulator;
    m_sim->runInOwnThread();
    QVERIFY(m_sim->thread() != QThread::currentThread());
    m_sim->attach(m_simEnd);
    QCOMPARE(m_simEnd->thread(), m_sim->thread());
    m_sim->addTag(ZelSimTag(hex("ab")));
    m_hostEnd->disconnect(this);
    m_hostEnd->write(frame("02 81 0004") + frame("50 01"));
    const QByteArray wanted = frames({ "02 81 00", "50 01 00 01 01 08 0101ab 0501 021010" });
    QByteArray in;
    QDeadlineTimer deadline(5000);
    while (in.size() < wanted.size() && !deadline.hasExpired()) {
        if (m_hostEnd->waitForReadyRead(100) || m_hostEnd->bytesAvailable())
            in += m_hostEnd->readAll();
        else
            QThread::msleep(10);
    }
    QCOMPARE(in.toHex(' '), wanted.toHex(' '));
    QCOMPARE(m_sim->attenuation(), quint16(4));
    // Detaching hands the device back to the thread that attached it.
    m_sim->detach();
    QCOMPARE(m_simEnd->thread(), QThread::currentThread());
}

void tst_ZelReaderSimulator::callsFromManyThreads_data()
{
    QTest::addColumn<int>("callers");
    QTest::addColumn<int>("rounds");
    QTest::newRow("one caller") << 1 << 200;
    QTest::newRow("four callers at once") << 4 << 1000;
}

// Every call from another thread runs exactly once in the simulator's thread, and its result
// comes back to its own caller, however the callers' requests interleave.
void tst_ZelReaderSimulator::callsFromManyThreads()
{
    QFETCH(int, callers);
    QFETCH(int, rounds);
    delete m_sim;
    m_sim = new ZelReaderSimulator;
    m_sim->runInOwnThread();

    std::vector<int> mismatches(size_t(callers), -1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back(QThread::create([this, c, rounds, &mismatches] {
            int wrong = 0;
            for (int r = 0; r < rounds; ++r) {
                const quint16 address = quint16(0x100 + c);
                const QByteArray value = QByteArray::number(c) + ':' + QByteArray::number(r);
                m_sim->setParam(address, value);
                wrong += m_sim->param(address) != value;
            }
            mismatches[size_t(c)] = wrong;
        }));
        QzelHandOver::watch(threads.back().get());
    }
    for (const auto& thread : threads)
        thread->start();
    for (const auto& thread : threads)
        QVERIFY(QzelHandOver::join(thread.get(), 60000));

    for (int c = 0; c < callers; ++c) {
        QCOMPARE(mismatches[size_t(c)], 0);
        QCOMPARE(m_sim->param(quint16(0x100 + c)), QByteArray::number(c) + ':' + QByteArray::number(rounds - 1));
    }
}

QTEST_GUILESS_MAIN(tst_ZelReaderSimulator)
#include "tst_ZelReaderSimulator.moc"
