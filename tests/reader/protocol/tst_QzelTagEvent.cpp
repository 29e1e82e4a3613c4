/*
 * Checks how TagEvent::fromElementList turns a reader's list of tagged elements into optional
 * fields, and how toString prints them. One data-driven test compares the text form for many byte
 * lists, and separate tests read the fields directly, including the application data that the text
 * leaves out. The last test sends a parsed event through a queued call to a sink object in a
 * second thread, which needs the type to be known to the meta-object system by name.
 */
#include "QzelTagEvent.h"

#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QtTest>

using QzelGlobal::TagEvent;

namespace {

// Lives in the worker thread while the test reads it from the main thread, so calls is atomic and
// serves as the signal that lastId has been written.
class TagEventSink : public QObject
{
    Q_OBJECT
public:
    QByteArray lastId;
    QAtomicInt calls;
public slots:
    // The parameter type is spelled with its namespace because the slot signature is stored as
    // text and must match the name given to invokeMethod.
    void take(const QzelGlobal::TagEvent& event)
    {
        // Written before the counter goes up, so a reader that sees calls at 1 through loadAcquire
        // also sees this ID.
        lastId = event.tagIdBytes;
        calls.ref();
    }
};

} // namespace

class tst_QzelTagEvent : public QObject
{
    Q_OBJECT

private slots:
    void defaultRecord();
    void parse_data();
    void parse();
    void parsedFields();
    void applicationInfoTakesTheRest();
    void crossesThreadsByName();
};

void tst_QzelTagEvent::defaultRecord()
{
    const TagEvent event;
    QVERIFY(event.tagIdBytes.isEmpty());
    QVERIFY(!event.antennaId && !event.rssi && !event.readFrequency && !event.memory);
    QVERIFY(!event.trigger && !event.handle && !event.state && !event.battery);
    QVERIFY(!event.pc && !event.messageId && !event.applicationInfo);
    QCOMPARE(event.toString(), QStringLiteral("[]"));
}

// The text form shows every parsed attribute but the application data, so it serves as the
// expected value of most rows.
void tst_QzelTagEvent::parse_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty list") << QByteArray() << true << "[]";
    // The two literals are joined before fromHex runs, so the break inside a byte does not matter:
    // 01 04 30001122, 05 02, 02 d5c1.
    QTest::newRow("id, antenna, rssi") << QByteArray::fromHex("01043000112205020" "2d5c1") << true
                                       << "[30001122] (RSSI:d5c1) (ANTENNA: 2)";
    // The length byte says 5 but 2 bytes follow: ok turns false, yet those 2 bytes are kept as the
    // ID.
    QTest::newRow("id length overrun") << QByteArray::fromHex("01053000") << false << "[3000]";
    QTest::newRow("id length 0") << QByteArray::fromHex("0100") << true << "[]";
    QTest::newRow("id length 0, then antenna") << QByteArray::fromHex("01000503") << true << "[] (ANTENNA: 3)";
    QTest::newRow("state") << QByteArray::fromHex("0102abcd081234") << true << "[abcd] (STATE: 1234)";
    QTest::newRow("state zero-filled") << QByteArray::fromHex("08000a") << true << "[] (STATE: 000a)";
    QTest::newRow("frequency") << QByteArray::fromHex("06000102") << true << "[] (FREQUENCY: 258)";
    QTest::newRow("frequency 24 bits") << QByteArray::fromHex("06ffffff") << true << "[] (FREQUENCY: 16777215)";
    // An unknown ID is skipped as a single byte with no length read: 0c goes, 01 01 aa is the tag
    // ID, 55 goes, 05 01 is the antenna.
    QTest::newRow("unknown ids skipped") << QByteArray::fromHex("0c0101aa550501") << true << "[aa] (ANTENNA: 1)";
    QTest::newRow("fixed text order")
        << QByteArray::fromHex("05020b09" "02d5c1" "0101aa") << true << "[aa] (RSSI:d5c1) (ANTENNA: 2) (MessageID: 9)";
    QTest::newRow("every attribute")
        << QByteArray::fromHex("01023008" "02d5c1" "03010020" "02abcd" "0407" "0501" "060d3b98" "071234"
                               "08000a" "0964" "0a3000" "0b09")
        << true
        << "[3008] (RSSI:d5c1) (MEM: 1, 32, abcd) (TRIGGER: 7) (ANTENNA: 1) (FREQUENCY: 867224) "
           "(HANDLE: 1234) (STATE: 000a) (BATTERY: 100) (PC: 3000) (MessageID: 9)";
    QTest::newRow("memory address big-endian") << QByteArray::fromHex("0302010201ff") << true << "[] (MEM: 2, 258, ff)";
    QTest::newRow("memory of length 0") << QByteArray::fromHex("03010010000502") << true << "[] (MEM: 1, 16, ) (ANTENNA: 2)";
    // Unlike an ID overrun, a cut-short attribute leaves ok true and is merely absent.
    QTest::newRow("truncated rssi not set") << QByteArray::fromHex("0101aa02d5") << true << "[aa]";
    // Here 04 is the memory length, not a trigger element; 1 of the 4 bytes is present.
    QTest::newRow("truncated memory not set") << QByteArray::fromHex("0101aa03010000" "0411") << true << "[aa]";
    QTest::newRow("repeated element replaces") << QByteArray::fromHex("021122" "023344") << true << "[] (RSSI:3344)";
    // A repeat that is cut short also removes the value read earlier.
    QTest::newRow("repeated rssi cut short") << QByteArray::fromHex("021122" "0233") << true << "[]";
    QTest::newRow("repeated handle cut short") << QByteArray::fromHex("071234" "0756") << true << "[]";
    QTest::newRow("repeated pc cut short") << QByteArray::fromHex("0a3000" "0a30") << true << "[]";
    QTest::newRow("repeated memory cut short") << QByteArray::fromHex("03010010" "01ee" "030100") << true << "[]";
    QTest::newRow("repeated id replaces") << QByteArray::fromHex("0101aa" "0102bbcc") << true << "[bbcc]";
    QTest::newRow("application info not printed") << QByteArray::fromHex("0101aa7003050201") << true << "[aa]";
}

void tst_QzelTagEvent::parse()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    // Starts as the opposite of the expected value, so the comparison fails if fromElementList
    // leaves it unwritten.
    bool actualOk = !ok;
    const TagEvent event = TagEvent::fromElementList(list, &actualOk);
    QCOMPARE(actualOk, ok);
    QCOMPARE(event.toString(), text);

    // Null ok pointer is allowed and changes nothing.
    QCOMPARE(TagEvent::fromElementList(list, nullptr).toString(), text);
}

void tst_QzelTagEvent::parsedFields()
{
    bool ok = false;
    const TagEvent event = TagEvent::fromElementList(
        QByteArray::fromHex("01043000112205020" "2d5c1" "0302abcd01ee" "060d3b98"), &ok);
    QVERIFY(ok);
    QCOMPARE(event.tagIdBytes, QByteArray::fromHex("30001122"));
    QCOMPARE(event.antennaId, std::optional<uchar>(2));
    QCOMPARE(event.rssi, std::optional<QByteArray>(QByteArray::fromHex("d5c1")));
    QVERIFY(event.memory);
    QCOMPARE(event.memory->bank, uchar(2));
    QCOMPARE(event.memory->address, ushort(0xabcd));
    QCOMPARE(event.memory->data, QByteArray::fromHex("ee"));
    QCOMPARE(event.readFrequency, std::optional<quint32>(0x0d3b98));
    QVERIFY(!event.state && !event.handle && !event.applicationInfo);
}

void tst_QzelTagEvent::applicationInfoTakesTheRest()
{
    // The length byte 03 is not trusted, and what looks like an antenna and an ID afterwards is
    // application data.
    bool ok = false;
    const TagEvent event = TagEvent::fromElementList(QByteArray::fromHex("0101aa" "7003" "0502" "0101bb"), &ok);
    QVERIFY(ok);
    QCOMPARE(event.tagIdBytes, QByteArray::fromHex("aa"));
    QVERIFY(!event.antennaId);
    QCOMPARE(event.applicationInfo, std::optional<QByteArray>(QByteArray::fromHex("05020101bb")));

    // Present from its length byte on, even with no data after it.
    const TagEvent bare = TagEvent::fromElementList(QByteArray::fromHex("7005"), &ok);
    QVERIFY(ok);
    QVERIFY(bare.applicationInfo);
    QVERIFY(bare.applicationInfo->isEmpty());
}

void tst_QzelTagEvent::crossesThreadsByName()
{
    QVERIFY(QMetaType::fromName("QzelGlobal::TagEvent").isValid());

    QThread thread;
    TagEventSink sink;
    sink.moveToThread(&thread);
    thread.start();

    bool ok = false;
    const TagEvent event = TagEvent::fromElementList(QByteArray::fromHex("0104300011220502"), &ok);
    // A queued call stores a copy of the argument, made through the meta type found under this
    // name.
    QVERIFY(QMetaObject::invokeMethod(&sink, "take", Qt::QueuedConnection,
                                      QGenericArgument("QzelGlobal::TagEvent", &event)));
    QTRY_COMPARE_WITH_TIMEOUT(sink.calls.loadAcquire(), 1, 5000);
    thread.quit();
    // The sink is read after the thread has ended, and must not be destroyed while that thread
    // could still deliver to it.
    thread.wait();
    QCOMPARE(sink.lastId, QByteArray::fromHex("30001122"));
}

QTEST_GUILESS_MAIN(tst_QzelTagEvent)
#include "tst_QzelTagEvent.moc"
