/*
 * Checks an in-process pair of connected devices: what is written to one end is read at the other,
 * and an end whose peer has gone says so. A test builds its pair with createPair and takes both
 * ends into unique_ptr, so either can be destroyed early by resetting it. Bytes are available at
 * the peer as soon as write returns, while readyRead is delivered by the receiver's event loop,
 * which is why signal checks use the QTRY macros.
 */
#include "QzelPipeDevice.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

class tst_QzelPipeDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesTravelBothWays_data();
    void bytesTravelBothWays();
    void readyReadArrivesThroughReceiverEventLoop();
    void writesFromAnotherThreadKeepOrder();
    void peerGoneIsReported_data();
    void peerGoneIsReported();
    void bytesSentBeforeCloseStayReadable();
};

void tst_QzelPipeDevice::bytesTravelBothWays_data()
{
    QTest::addColumn<bool>("fromA");
    QTest::newRow("a to b") << true;
    QTest::newRow("b to a") << false;
}

void tst_QzelPipeDevice::bytesTravelBothWays()
{
    QFETCH(bool, fromA);
    auto pair = QzelPipeDevice::createPair("host", "reader");
    std::unique_ptr<QzelPipeDevice> a(pair.first), b(pair.second);
    QCOMPARE(a->name(), QString("host"));
    QCOMPARE(b->name(), QString("reader"));
    QVERIFY(a->isOpen() && b->isOpen());
    QVERIFY(a->isSequential());

    QzelPipeDevice* writer = fromA ? a.get() : b.get();
    QzelPipeDevice* reader = fromA ? b.get() : a.get();
    const QByteArray frame = QByteArray::fromHex("5a454c010101020004 54");
    // No event loop runs between this write and the reads below.
    QCOMPARE(writer->write(frame), qint64(frame.size()));
    QCOMPARE(reader->bytesAvailable(), qint64(frame.size()));
    // A write must not loop back to the end it was made on.
    QCOMPARE(writer->bytesAvailable(), qint64(0));
    QCOMPARE(reader->readAll(), frame);
    QCOMPARE(reader->bytesAvailable(), qint64(0));
}

void tst_QzelPipeDevice::readyReadArrivesThroughReceiverEventLoop()
{
    auto pair = QzelPipeDevice::createPair("a", "b");
    std::unique_ptr<QzelPipeDevice> a(pair.first), b(pair.second);
    QSignalSpy spy(b.get(), &QIODevice::readyRead);
    a->write("12");
    a->write("345");
    // Never inside the writer's call.
    QCOMPARE(spy.count(), 0);
    // The two writes may share one signal, so the number is left open; what counts is that one
    // readAll gives both pieces joined.
    QTRY_VERIFY(spy.count() >= 1);
    QCOMPARE(b->readAll(), QByteArray("12345"));
}

void tst_QzelPipeDevice::writesFromAnotherThreadKeepOrder()
{
    auto pair = QzelPipeDevice::createPair("a", "b");
    std::unique_ptr<QzelPipeDevice> a(pair.first), b(pair.second);

    QByteArray received;
    QThread* readyReadThread = nullptr;
    // With this as context the lambda runs in the test thread, so received needs no lock.
    connect(b.get(), &QIODevice::readyRead, this, [&] {
        readyReadThread = QThread::currentThread();
        received += b->readAll();
    });

    const int chunks = 2000;
    QByteArray expected;
    // Gives "0;1;2;" up to "1999;", 8890 bytes. A lost chunk shows in the size, a swapped one in
    // the contents.
    for (int i = 0; i < chunks; ++i)
        expected += QByteArray::number(i) + ';';

    // A plain thread, whose start and join the race detector can see. Writes need no event loop
    // on the writer's side, so it is joined before the reader's side runs.
    std::thread writer([&a] {
        for (int i = 0; i < chunks; ++i)
            a->write(QByteArray::number(i) + ';');
    });
    writer.join();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), 10000);
    QCOMPARE(received, expected);
    QCOMPARE(readyReadThread, QThread::currentThread());
}

void tst_QzelPipeDevice::peerGoneIsReported_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed") << false;
    QTest::newRow("destroyed") << true;
}

void tst_QzelPipeDevice::peerGoneIsReported()
{
    QFETCH(bool, destroy);
    auto pair = QzelPipeDevice::createPair("a", "b");
    std::unique_ptr<QzelPipeDevice> a(pair.first), b(pair.second);
    QSignalSpy spy(a.get(), &QzelPipeDevice::disconnected);
    QVERIFY(a->isPeerConnected());
    // After reset b is null, so only the "closed" row closes a second time below.
    if (destroy)
        b.reset();
    else
        b->close();
    QVERIFY(!a->isPeerConnected());
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(a->write("x"), qint64(-1));
    // Closing again, or the other side going later, does not report twice.
    if (b)
        b->close();
    // Leaves time for a second report, which would raise the count to 2.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
}

void tst_QzelPipeDevice::bytesSentBeforeCloseStayReadable()
{
    auto pair = QzelPipeDevice::createPair("a", "b");
    std::unique_ptr<QzelPipeDevice> a(pair.first), b(pair.second);
    b->write("last words");
    // The writer is destroyed before anything was read, so the bytes must not depend on it.
    b.reset();
    QCOMPARE(a->readAll(), QByteArray("last words"));
}

QTEST_MAIN(tst_QzelPipeDevice)
#include "tst_QzelPipeDevice.moc"
