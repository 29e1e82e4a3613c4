#include "QzelGen2ManipulatorInterface.h"
#include "QzelReaderManager.h"
#include "QzelVirtualSerialPorts.h"
#include "QzelZelProtocol.h"
#include "SimReaderBench.h"
#include "ZelSimConsole.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace QzelGlobal;
using namespace readertest;

namespace {
const QByteArray Password = QByteArray::fromHex("00000000");
} // namespace

// The simulator's field as its user sets it up with the program's line commands, read by the
// reader library over a pseudo-terminal the way the application reads a reader.
class tst_QzelSimulatedField : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir runtimeDir;
    std::unique_ptr<SimReaderBench> bench;
    std::unique_ptr<ZelSimConsole> console;

    // Runs console lines; false with the failing line's error.
    bool run(const QStringList& lines, QString* error = nullptr)
    {
        for (const QString& line : lines) {
            QStringList out;
            QString why;
            if (!console->execute(line, out, why)) {
                if (error)
                    *error = line + QStringLiteral(": ") + why;
                return false;
            }
        }
        return true;
    }

    // Serves the simulator on a pseudo-terminal and adds it as a serial reader.
    QzelReaderInterface* plugIn(const QString& label)
    {
        QString error;
        if (!bench->sim->servePty(label, &error)) {
            qWarning("cannot serve: %s", qPrintable(error));
            return nullptr;
        }
        QString port;
        const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
        for (const QzelSerialPortInfo& info : ports) {
            if (info.friendName == label)
                port = info.portName;
        }
        if (port.isEmpty() || bench->manager->addSerialReader(port) != READER_OK)
            return nullptr;
        return bench->onlyReader();
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tidIsReadFromBankTwo_data();
    void tidIsReadFromBankTwo();
    void rssiPercentAsTheReaderShowsIt_data();
    void rssiPercentAsTheReaderShowsIt();
    void fullFieldIsReadWholeEveryRound_data();
    void fullFieldIsReadWholeEveryRound();
};

void tst_QzelSimulatedField::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
}

void tst_QzelSimulatedField::init()
{
    bench = std::make_unique<SimReaderBench>();
    console = std::make_unique<ZelSimConsole>(bench->sim);
}

void tst_QzelSimulatedField::cleanup()
{
    console.reset();
    bench.reset();
}

void tst_QzelSimulatedField::tidIsReadFromBankTwo_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("tagId");
    QTest::addColumn<QByteArray>("tid");
    const QString tagA = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
    QTest::newRow("tid given") << QStringList({ "tag add 300833B2DDD9014000000001 tid=E2801160200012345678ABCD" })
                               << tagA << QByteArray::fromHex("E2801160200012345678ABCD");
    QTest::newRow("beside antenna and rssi")
        << QStringList({ "tag add 300833B2DDD9014000000001 2 1a1b tid=E2003412013AFE00" }) << tagA
        << QByteArray::fromHex("E2003412013AFE00");
    QTest::newRow("without tid: the made-up one") << QStringList({ "tag add 300833B2DDD9014000000001" }) << tagA
                                                  << QByteArray::fromHex("E28068940000000000000000");
    QTest::newRow("two tags, each its own")
        << QStringList({ "tag add 300833B2DDD9014000000001 tid=E2801160200000000000AAAA",
                         "tag add 300833B2DDD9014000000002 tid=E2801160200000000000BBBB" })
        << QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-02") << QByteArray::fromHex("E2801160200000000000BBBB");
    QTest::newRow("kept when the tag leaves and comes back")
        << QStringList({ "tag add 300833B2DDD9014000000001 tid=E2801160200012345678ABCD",
                         "tag remove 300833B2DDD9014000000001", "tag add 300833B2DDD9014000000001" })
        << tagA << QByteArray::fromHex("E2801160200012345678ABCD");
}

void tst_QzelSimulatedField::tidIsReadFromBankTwo()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, tagId);
    QFETCH(QByteArray, tid);
    QString error;
    QVERIFY2(run(lines, &error), qPrintable(error));
    QzelReaderInterface* reader = plugIn(QStringLiteral("field-tid"));
    QVERIFY(reader);
    QzelTagManipulatorInterface* tags = reader->getTagManipulator();
    QVERIFY(tags);
    QByteArray data;
    QCOMPARE(tags->readFromTag(tagId, 2, 0, Password, uchar(tid.size() / 2), data), int(RES_OK));
    QCOMPARE(data.toHex(), tid.toHex());
    // Beyond the TID the bank ends, as on a chip.
    QCOMPARE(tags->readFromTag(tagId, 2, 0, Password, uchar(tid.size() / 2 + 1), data) == RES_OK, false);
}

void tst_QzelSimulatedField::rssiPercentAsTheReaderShowsIt_data()
{
    QTest::addColumn<quint32>("readerType");
    QTest::addColumn<int>("percent");
    // Passive readers step by 3.125 percent, active ones by about 1.1.
    const quint32 passive = QzelZel::ReaderType::word(QzelZel::ReaderType::Family::PassiveRm1);
    const quint32 active = QzelZel::ReaderType::word(QzelZel::ReaderType::Family::ActiveRm1);
    const quint32 active2 = QzelZel::ReaderType::word(QzelZel::ReaderType::Family::ActiveRm2);
    for (int percent : { 0, 3, 28, 50, 96, 100 })
        QTest::addRow("passive %d", percent) << passive << percent;
    for (int percent : { 0, 1, 15, 66, 80, 98, 100 })
        QTest::addRow("active %d", percent) << active << percent;
    QTest::newRow("second active family") << active2 << 45;
}

void tst_QzelSimulatedField::rssiPercentAsTheReaderShowsIt()
{
    QFETCH(quint32, readerType);
    QFETCH(int, percent);
    bench->sim->setReaderType(readerType);
    QString error;
    QVERIFY2(run({ QStringLiteral("tag add 300833B2DDD9014000000001 rssi=%1").arg(percent) }, &error), qPrintable(error));
    QzelReaderInterface* reader = plugIn(QStringLiteral("field-rssi"));
    QVERIFY(reader);
    QSignalSpy reads(reader, &QzelReaderInterface::cyclicInventory);
    QCOMPARE(reader->startCyclicInventory(0), int(RES_OK));
    QTRY_VERIFY_WITH_TIMEOUT(!reads.isEmpty(), 10000);
    const TagReadEvent tag = reads.first().first().value<TagReadEvent>();
    QCOMPARE(tag.tagId, QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01"));
    QVERIFY(tag.rssi.has_value());
    QVERIFY(!tag.rssi->isEmpty());
    QCOMPARE(int(quint8(tag.rssi->at(0))), percent);
    reader->stopCyclicInventory();
}

void tst_QzelSimulatedField::fullFieldIsReadWholeEveryRound_data()
{
    QTest::addColumn<int>("tagCount");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("500 tags, rounds as fast as they go") << 500 << 1;
    QTest::newRow("500 tags, the default interval") << 500 << 100;
    QTest::newRow("one tag") << 1 << 1;
}

void tst_QzelSimulatedField::fullFieldIsReadWholeEveryRound()
{
    QFETCH(int, tagCount);
    QFETCH(int, intervalMs);
    constexpr int Rounds = 3;
    QStringList field;
    QStringList lines;
    for (int i = 0; i < tagCount; ++i) {
        QByteArray id = QByteArray::fromHex("30395DFA8300000000000000");
        id[10] = char(i >> 8);
        id[11] = char(i & 0xFF);
        field << bytesToString(id);
        lines << QStringLiteral("tag add %1 rssi=%2").arg(QString::fromLatin1(id.toHex())).arg(i % 2 ? 50 : 75);
    }
    lines << QStringLiteral("interval %1").arg(intervalMs);
    QString error;
    QVERIFY2(run(lines, &error), qPrintable(error));
    QzelReaderInterface* reader = plugIn(QStringLiteral("field-full"));
    QVERIFY(reader);
    QStringList reads;
    connect(reader, &QzelReaderInterface::cyclicInventory, this,
            [&reads](const TagReadEvent& tag) { reads << tag.tagId; });
    QCOMPARE(reader->startCyclicInventory(0), int(RES_OK));
    QTRY_VERIFY_WITH_TIMEOUT(reads.size() >= Rounds * tagCount, 60000);
    QCOMPARE(reader->stopCyclicInventory(), int(RES_OK));
    // Every round reports the whole field in its order: nothing lost, doubled or out of turn.
    for (int i = 0; i < Rounds * tagCount; ++i) {
        if (reads.at(i) != field.at(i % tagCount))
            QFAIL(qPrintable(QStringLiteral("read %1 is %2, not %3").arg(i).arg(reads.at(i), field.at(i % tagCount))));
    }
}

QTEST_GUILESS_MAIN(tst_QzelSimulatedField)
#include "tst_QzelSimulatedField.moc"
