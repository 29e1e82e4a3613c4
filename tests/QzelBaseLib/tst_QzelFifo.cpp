#include "QzelFifo.h"
#include "QzelHandOver.h"

#include <QHash>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

class tst_QzelFifo : public QObject
{
    Q_OBJECT

private slots:
    void openIsUnbuffered();
    void readsInOrder_data();
    void readsInOrder();
    void emptyReadGivesNothing();
    void oneReadyReadPerWrite();
    void readyReadNeverInsideWrite();
    void resetDiscardsUnread();
    void readAllTakesEverything();
    void crossThreadWriterNotifiesInFifoThread();
};

void tst_QzelFifo::openIsUnbuffered()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    QVERIFY(fifo.openMode() & QIODevice::Unbuffered);
    QVERIFY(fifo.isReadable());
    QVERIFY(fifo.isWritable());
}

// Each write is a list of bytes, each read a maximum; expected holds what each read returns.
void tst_QzelFifo::readsInOrder_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<int>>("reads");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("3+2 read 4 then 1")
            << QList<QByteArray>{"abc", "de"} << QList<int>{4, 4} << QList<QByteArray>{"abcd", "e"};
    QTest::newRow("read more than held")
            << QList<QByteArray>{"xy"} << QList<int>{10, 10} << QList<QByteArray>{"xy", ""};
    QTest::newRow("single bytes")
            << QList<QByteArray>{"a", "b", "c"} << QList<int>{1, 1, 1, 1}
            << QList<QByteArray>{"a", "b", "c", ""};
    QTest::newRow("binary with zero bytes")
            << QList<QByteArray>{QByteArray("\x00\x01", 2), QByteArray("\x00", 1)} << QList<int>{3}
            << QList<QByteArray>{QByteArray("\x00\x01\x00", 3)};
}

void tst_QzelFifo::readsInOrder()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, reads);
    QFETCH(QList<QByteArray>, expected);

    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    qint64 total = 0;
    for (const QByteArray& w : writes) {
        QCOMPARE(fifo.write(w), qint64(w.size()));
        total += w.size();
    }
    QCOMPARE(fifo.bytesAvailable(), total);
    for (int i = 0; i < reads.size(); ++i) {
        QCOMPARE(fifo.read(reads.at(i)), expected.at(i));
        total -= expected.at(i).size();
        QCOMPARE(fifo.bytesAvailable(), total);
    }
}

void tst_QzelFifo::emptyReadGivesNothing()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    char buffer[8];
    QCOMPARE(fifo.read(buffer, sizeof buffer), qint64(0));
    QCOMPARE(fifo.bytesAvailable(), qint64(0));
    QVERIFY(fifo.readAll().isEmpty());
    QVERIFY(fifo.atEnd());
}

void tst_QzelFifo::oneReadyReadPerWrite()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    QList<QByteArray> taken;
    connect(&fifo, &QIODevice::readyRead, this, [&] { taken.append(fifo.readAll()); });

    fifo.write("abc");
    fifo.write("de");
    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), 2, 5000);
    // The first notification finds both writes; the second finds nothing left.
    QCOMPARE(taken.at(0), QByteArray("abcde"));
    QCOMPARE(taken.at(1), QByteArray());
}

void tst_QzelFifo::readyReadNeverInsideWrite()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    QSignalSpy spy(&fifo, &QIODevice::readyRead);
    fifo.write("x");
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
}

void tst_QzelFifo::resetDiscardsUnread()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    fifo.write("hello");
    QCOMPARE(fifo.read(2), QByteArray("he"));
    QVERIFY(fifo.reset());
    QCOMPARE(fifo.bytesAvailable(), qint64(0));
    QVERIFY(fifo.readAll().isEmpty());
    // Still usable afterwards.
    fifo.write("z");
    QCOMPARE(fifo.readAll(), QByteArray("z"));
}

void tst_QzelFifo::readAllTakesEverything()
{
    QzelFifo fifo;
    QVERIFY(fifo.open(QIODevice::ReadWrite));
    QByteArray big(100000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    fifo.write(big.left(60000));
    fifo.write(big.mid(60000));
    QCOMPARE(fifo.readAll(), big);
}

namespace {
// Frames of 8 bytes: writer id, 4-byte sequence number, 3 filler bytes.
QByteArray frame(char writerId, quint32 seq)
{
    QByteArray f(8, char(0x55));
    f[0] = writerId;
    for (int i = 0; i < 4; ++i)
        f[1 + i] = char(seq >> (8 * i));
    return f;
}

class Writer : public QThread
{
public:
    Writer(QzelFifo* fifo, char id, quint32 frames)
        : m_fifo(fifo)
        , m_id(id)
        , m_frames(frames)
    {
        QzelHandOver::watch(this);
    }

protected:
    void run() override
    {
        for (quint32 i = 0; i < m_frames; ++i)
            m_fifo->write(frame(m_id, i));
    }

private:
    QzelFifo* m_fifo;
    char m_id;
    quint32 m_frames;
};

// Lives in the FIFO's thread and reads on every notification.
class Reader : public QObject
{
public:
    explicit Reader(QzelFifo* fifo)
        : m_fifo(fifo)
    {
        connect(fifo, &QIODevice::readyRead, this, [this] {
            if (QThread::currentThread() != m_fifo->thread())
                wrongThread = true;
            const QByteArray bytes = m_fifo->readAll();
            QMutexLocker locker(&lock);
            ++notifications;
            received += bytes;
        });
    }

    QzelFifo* m_fifo;
    QMutex lock;
    QByteArray received;
    int notifications = 0;
    std::atomic<bool> wrongThread{false};
};
} // namespace

// Two writer threads and the main thread feed a FIFO that belongs to a third thread.
void tst_QzelFifo::crossThreadWriterNotifiesInFifoThread()
{
    const quint32 framesPerWriter = 3000;
    QThread owner;
    auto* fifo = new QzelFifo;
    QVERIFY(fifo->open(QIODevice::ReadWrite));
    auto* reader = new Reader(fifo);
    fifo->moveToThread(&owner);
    reader->moveToThread(&owner);
    QzelHandOver::watch(&owner);
    owner.start();

    Writer a(fifo, 'A', framesPerWriter);
    Writer b(fifo, 'B', framesPerWriter);
    a.start();
    b.start();
    for (quint32 i = 0; i < framesPerWriter; ++i)
        fifo->write(frame('M', i));
    QVERIFY(QzelHandOver::join(&a, 60000));
    QVERIFY(QzelHandOver::join(&b, 60000));

    const int writes = int(3 * framesPerWriter);
    const auto notifications = [reader] {
        QMutexLocker locker(&reader->lock);
        return reader->notifications;
    };
    QTRY_COMPARE_WITH_TIMEOUT(notifications(), writes, 20000);
    QByteArray received;
    {
        QMutexLocker locker(&reader->lock);
        received = reader->received;
    }
    QVERIFY(!reader->wrongThread);
    QCOMPARE(received.size(), writes * 8);

    // Each write arrives whole, and each writer's frames in the order written.
    QHash<char, quint32> next;
    for (int pos = 0; pos < received.size(); pos += 8) {
        const QByteArray f = received.mid(pos, 8);
        const char id = f.at(0);
        QVERIFY2(id == 'A' || id == 'B' || id == 'M', qPrintable(QString::number(pos)));
        QCOMPARE(f, frame(id, next[id]));
        ++next[id];
    }
    QCOMPARE(next.value('A'), framesPerWriter);
    QCOMPARE(next.value('B'), framesPerWriter);
    QCOMPARE(next.value('M'), framesPerWriter);

    owner.quit();
    QVERIFY(QzelHandOver::join(&owner, 10000));
    // Deleted here once the owner thread is gone, so that the deletion follows all of its work.
    delete reader;
    delete fifo;
}

QTEST_GUILESS_MAIN(tst_QzelFifo)
#include "tst_QzelFifo.moc"
