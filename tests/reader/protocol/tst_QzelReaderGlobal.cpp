#include "QzelReaderGlobal.h"
#include "QzelTagReadEvent.h"

#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QtTest>

using namespace QzelGlobal;

namespace {

// Receives a tag read in its own thread through a queued call by type name.
class TagReadSink : public QObject
{
    Q_OBJECT
public:
    QString lastId;
    QAtomicInt calls;
public slots:
    void take(const QzelGlobal::TagReadEvent& event)
    {
        lastId = event.tagId;
        calls.ref();
    }
};

} // namespace

class tst_QzelReaderGlobal : public QObject
{
    Q_OBJECT

private slots:
    void bytesToString_data();
    void bytesToString();
    void stringToBytes_data();
    void stringToBytes();
    void stringToBytesAcceptsNullOk();
    void roundTrip_data();
    void roundTrip();
    void tagReadEventDefaults();
    void tagReadEventCrossesThreadsByName();
};

void tst_QzelReaderGlobal::bytesToString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("<zero>");
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << QStringLiteral("00");
    QTest::newRow("upper case, joined") << QByteArray::fromHex("0aff10") << QStringLiteral("0A-FF-10");
    QTest::newRow("tag id") << QByteArray::fromHex("300833b2") << QStringLiteral("30-08-33-B2");
}

void tst_QzelReaderGlobal::bytesToString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(QzelGlobal::bytesToString(bytes), text);
}

void tst_QzelReaderGlobal::stringToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");

    QTest::newRow("zero literal") << QStringLiteral("<zero>") << QByteArray() << true;
    QTest::newRow("lower case") << QStringLiteral("aa-0b") << QByteArray::fromHex("aa0b") << true;
    QTest::newRow("upper case") << QStringLiteral("0A-FF-10") << QByteArray::fromHex("0aff10") << true;
    QTest::newRow("single digit") << QStringLiteral("a-1") << QByteArray::fromHex("0a01") << true;
    QTest::newRow("long part keeps low byte") << QStringLiteral("1FF") << QByteArray::fromHex("ff") << true;
    QTest::newRow("16-bit part") << QStringLiteral("ABCD-01") << QByteArray::fromHex("cd01") << true;
    QTest::newRow("beyond 16 bits") << QStringLiteral("10000") << QByteArray() << false;
    QTest::newRow("empty text") << QString() << QByteArray() << false;
    QTest::newRow("adjacent separators") << QStringLiteral("AA--BB") << QByteArray() << false;
    QTest::newRow("trailing separator") << QStringLiteral("AA-") << QByteArray() << false;
    QTest::newRow("leading separator") << QStringLiteral("-AA") << QByteArray() << false;
    QTest::newRow("not hex") << QStringLiteral("AA-GG") << QByteArray() << false;
    QTest::newRow("zero literal in other case") << QStringLiteral("<ZERO>") << QByteArray() << false;
}

void tst_QzelReaderGlobal::stringToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);

    bool actualOk = !ok;
    QCOMPARE(QzelGlobal::stringToBytes(text, &actualOk), bytes);
    QCOMPARE(actualOk, ok);
}

void tst_QzelReaderGlobal::stringToBytesAcceptsNullOk()
{
    QCOMPARE(QzelGlobal::stringToBytes(QStringLiteral("01-02")), QByteArray::fromHex("0102"));
    QCOMPARE(QzelGlobal::stringToBytes(QStringLiteral("x")), QByteArray());
}

void tst_QzelReaderGlobal::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one") << QByteArray::fromHex("7f");
    QTest::newRow("epc") << QByteArray::fromHex("e2003412013f000012345678");
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QTest::newRow("every byte value") << all;
}

void tst_QzelReaderGlobal::roundTrip()
{
    QFETCH(QByteArray, bytes);
    bool ok = false;
    QCOMPARE(QzelGlobal::stringToBytes(QzelGlobal::bytesToString(bytes), &ok), bytes);
    QVERIFY(ok);
}

void tst_QzelReaderGlobal::tagReadEventDefaults()
{
    const TagReadEvent event;
    QCOMPARE(event.tagType, 0);
    QVERIFY(event.tagId.isEmpty());
    QVERIFY(event.tagIdBytes.isEmpty());
    QVERIFY(!event.antennaId && !event.rssi && !event.readFrequency && !event.memory);
    QVERIFY(!event.trigger && !event.handle && !event.state && !event.battery);
    QVERIFY(!event.pc && !event.messageId && !event.applicationInfo);
    QVERIFY(event.triggerName.isEmpty() && event.stateName.isEmpty());
}

void tst_QzelReaderGlobal::tagReadEventCrossesThreadsByName()
{
    // Known by name before anything here registered it.
    QVERIFY(QMetaType::fromName("QzelGlobal::TagReadEvent").isValid());

    QThread thread;
    TagReadSink sink;
    sink.moveToThread(&thread);
    thread.start();

    TagReadEvent event;
    event.tagId = QStringLiteral("30-08-33-B2");
    QVERIFY(QMetaObject::invokeMethod(&sink, "take", Qt::QueuedConnection,
                                      QGenericArgument("QzelGlobal::TagReadEvent", &event)));
    QTRY_COMPARE_WITH_TIMEOUT(sink.calls.loadAcquire(), 1, 5000);
    thread.quit();
    thread.wait();
    QCOMPARE(sink.lastId, QStringLiteral("30-08-33-B2"));
}

QTEST_GUILESS_MAIN(tst_QzelReaderGlobal)
#include "tst_QzelReaderGlobal.moc"
