#ifndef ZELTESTRIG_H
#define ZELTESTRIG_H

// Test rig for the vendor protocol handler: a scripted reader on the far end of a real transport
// (in-process pipe, pseudo-terminal with a serial port, TCP on loopback), running in a thread of
// its own because the handler's commands block the test thread, and a capture of the trace lines
// through the real trace sink.

#include "QzelPipeDevice.h"
#include "QzelProtocolHandlerZEL.h"
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"
#include "QzelTrace.h"
#include "ZelSimFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zeltest {

// Bytes from a hex text; blanks are ignored.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A frame as the reader sends it, built by the simulator's own encoder (independent of the code under test).
inline QByteArray frame(uchar group, uchar code, const QByteArray& payload)
{
    return ZelSimFrame::encode(group, code, payload);
}

inline QByteArray frame(QzelZel::Code code, const QByteArray& payload)
{
    return ZelSimFrame::encode(code.group, code.code, payload);
}

// The same frame with a wrong checksum.
inline QByteArray damaged(const QByteArray& f)
{
    QByteArray d = f;
    d[d.size() - 1] = char(d.at(d.size() - 1) ^ 0xFF);
    return d;
}

struct Frame
{
    uchar group = 0;
    uchar code = 0;
    QByteArray payload;
    QByteArray raw;
    bool checksumOk = false;
};

// The reader side. Every received frame consumes the next scripted reaction, if any: its chunks
// are written one by one, with a pause between them, so that the handler reads them separately.
class Peer : public QObject
{
public:
    struct Reaction
    {
        QList<QByteArray> chunks;
        int pauseMs = 0;
    };

    Peer()
    {
        // The wake-up timer is wired before the thread starts, so that the thread sees it whole.
        m_wake = new QTimer(this);
        m_wake->setSingleShot(true);
        QObject::connect(m_wake, &QTimer::timeout, this, [this] { runTasks(); });
        // A plain thread that runs an event loop: its start and join are visible to race
        // detectors, which Qt's own thread hand-over is not.
        m_worker = std::thread([this] {
            QEventLoop loop;
            {
                std::lock_guard<std::mutex> guard(m_taskLock);
                m_loop = &loop;
                m_qthread = QThread::currentThread();
            }
            m_taskDone.notify_all();
            loop.exec();
        });
        std::unique_lock<std::mutex> lock(m_taskLock);
        m_taskDone.wait(lock, [this] { return m_qthread != nullptr; });
        lock.unlock();
        moveToThread(m_qthread);
    }

    ~Peer() override
    {
        QThread* home = QThread::currentThread();
        inThread([this, home] {
            delete m_device;
            delete m_server;
            moveToThread(home);
            m_loop->quit();
        });
        m_worker.join();
    }

    // A pipe end made in another thread and without parent.
    void attachPipe(QzelPipeDevice* end)
    {
        end->moveToThread(m_qthread);
        inThread([this, end] { attachInThread(end); });
    }

    // A new pseudo-terminal; returns the path a serial port opens.
    QString attachPty()
    {
        QString path;
        inThread([this, &path] {
            auto* pty = new QzelPseudoTerminal;
            if (pty->open(QIODevice::ReadWrite)) {
                path = pty->slavePath();
                attachInThread(pty);
            } else {
                delete pty;
            }
        });
        return path;
    }

    // Listens on loopback for one client; returns the port.
    quint16 listenTcp()
    {
        quint16 port = 0;
        inThread([this, &port] {
            m_server = new QTcpServer;
            QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
                if (QTcpSocket* s = m_server->nextPendingConnection()) {
                    s->setParent(nullptr);
                    attachInThread(s);
                }
            });
            if (m_server->listen(QHostAddress::LocalHost, 0))
                port = m_server->serverPort();
        });
        return port;
    }

    bool isAttached()
    {
        bool attached = false;
        inThread([this, &attached] { attached = m_device != nullptr; });
        return attached;
    }

    void react(const QList<QByteArray>& chunks, int pauseMs = 5)
    {
        QMutexLocker locker(&m_lock);
        m_reactions.append(Reaction{ chunks, pauseMs });
    }
    // The next received frame gets no answer.
    void ignoreNext() { react({}); }

    void send(const QByteArray& bytes)
    {
        inThread([this, bytes] { writeNow(bytes); });
    }

    void sendChunks(const QList<QByteArray>& chunks, int pauseMs = 5)
    {
        inThread([this, chunks, pauseMs] { writeChunks(chunks, pauseMs); });
    }

    void closeDevice()
    {
        inThread([this] {
            if (m_device)
                m_device->close();
        });
    }

    // Copies made under the lock: a shared list would be read here while the peer thread moves
    // its elements.
    QList<Frame> frames()
    {
        QMutexLocker locker(&m_lock);
        QList<Frame> copy;
        copy.reserve(m_frames.size());
        for (const Frame& f : std::as_const(m_frames))
            copy.append(f);
        return copy;
    }

    QByteArray rawReceived()
    {
        QMutexLocker locker(&m_lock);
        return QByteArray(m_raw.constData(), m_raw.size());
    }

    bool waitForFrames(int count, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (frames().size() < count) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_frames.clear();
        m_raw.clear();
        m_reactions.clear();
    }

private:
    struct Task
    {
        std::function<void()> run;
        bool done = false;
    };

    // Runs f in the peer's thread and waits for it.
    void inThread(const std::function<void()>& f)
    {
        if (QThread::currentThread() == m_qthread) {
            f();
            return;
        }
        auto task = std::make_shared<Task>();
        task->run = f;
        {
            std::lock_guard<std::mutex> guard(m_taskLock);
            m_tasks.push_back(task);
        }
        QMetaObject::invokeMethod(m_wake, "start", Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(m_taskLock);
        m_taskDone.wait(lock, [&task] { return task->done; });
    }

    void runTasks()
    {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard<std::mutex> guard(m_taskLock);
                if (m_tasks.empty())
                    return;
                task = m_tasks.front();
                m_tasks.pop_front();
            }
            task->run();
            {
                std::lock_guard<std::mutex> guard(m_taskLock);
                task->done = true;
            }
            m_taskDone.notify_all();
        }
    }

    void attachInThread(QIODevice* device)
    {
        m_device = device;
        QObject::connect(device, &QIODevice::readyRead, this, [this] { onReadyRead(); });
        onReadyRead();
    }

    void writeNow(const QByteArray& bytes)
    {
        if (!m_device)
            return;
        m_device->write(bytes);
        if (auto* socket = qobject_cast<QTcpSocket*>(m_device.data()))
            socket->flush();
        if (auto* pty = qobject_cast<QzelPseudoTerminal*>(m_device.data()))
            pty->waitForBytesWritten(1000);
    }

    void writeChunks(const QList<QByteArray>& chunks, int pauseMs)
    {
        for (int i = 0; i < chunks.size(); ++i) {
            if (i > 0 && pauseMs > 0)
                QThread::msleep(pauseMs);
            writeNow(chunks.at(i));
        }
    }

    void onReadyRead()
    {
        if (!m_device)
            return;
        const QByteArray bytes = m_device->readAll();
        QList<Reaction> due;
        {
            QMutexLocker locker(&m_lock);
            m_raw.append(bytes);
            m_pending.append(bytes);
            for (;;) {
                const qsizetype start = m_pending.indexOf(QByteArray::fromHex("5a454c01"));
                if (start < 0) {
                    m_pending = m_pending.right(3);
                    break;
                }
                m_pending.remove(0, start);
                if (m_pending.size() < 8)
                    break;
                const int n = uchar(m_pending.at(7));
                const int total = n > 0 ? 11 + n : 10;
                if (m_pending.size() < total)
                    break;
                Frame f;
                f.raw = m_pending.left(total);
                f.group = uchar(f.raw.at(4));
                f.code = uchar(f.raw.at(5));
                f.payload = n > 0 ? f.raw.mid(9, n) : QByteArray();
                uchar x = 0;
                for (int i = 0; i < total - 1; ++i)
                    x ^= uchar(f.raw.at(i));
                f.checksumOk = x == uchar(f.raw.at(total - 1));
                m_frames.append(f);
                m_pending.remove(0, total);
                if (!m_reactions.isEmpty())
                    due.append(m_reactions.takeFirst());
            }
        }
        for (const Reaction& r : due)
            writeChunks(r.chunks, r.pauseMs);
    }

    std::thread m_worker;
    QThread* m_qthread = nullptr;
    QEventLoop* m_loop = nullptr;
    QTimer* m_wake = nullptr;
    std::mutex m_taskLock;
    std::condition_variable m_taskDone;
    std::deque<std::shared_ptr<Task> > m_tasks;
    QPointer<QIODevice> m_device;
    QTcpServer* m_server = nullptr;
    QMutex m_lock;
    QList<Reaction> m_reactions;
    QList<Frame> m_frames;
    QByteArray m_raw;
    QByteArray m_pending;
};

// Trace lines as the sink hands them out through its signal (queued into the test thread).
class TraceCapture : public QObject
{
public:
    // Detail up to the handler's byte traces (level 6 + offset 6).
    static constexpr int Level = 12;

    TraceCapture()
    {
        QzelTrace::setTraceLevel(Level, QzelTrace::TraceToSignal);
        QObject::connect(QzelTrace::instance(), &QzelTrace::traceSignal, this,
                         [this](const QString& line) { m_lines.append(line); }, Qt::QueuedConnection);
    }

    // Lines received so far; runs the event loop once so that queued lines are in.
    QStringList lines()
    {
        QCoreApplication::processEvents();
        return m_lines;
    }

    // The text of every line, without the time, module and thread prefix.
    QStringList texts()
    {
        QStringList out;
        for (const QString& line : lines())
            out.append(textOf(line));
        return out;
    }

    static QString textOf(const QString& line)
    {
        const qsizetype at = line.indexOf(QLatin1String("| - "));
        return at < 0 ? line : line.mid(at + 4);
    }

    int count(const QString& text) { return int(texts().count(text)); }

    bool waitFor(const QString& text, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!texts().contains(text)) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    bool waitForStart(const QString& start, int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (const QString& text : texts()) {
                if (text.startsWith(start))
                    return true;
            }
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(2);
        }
    }

    // Lets queued lines arrive, then forgets them.
    void clear()
    {
        QTest::qWait(20);
        m_lines.clear();
    }

private:
    QStringList m_lines;
};

// A handler on one end of an in-process pipe, the scripted reader on the other.
struct PipeRig
{
    std::unique_ptr<Peer> peer{ new Peer };
    QzelProtocolHandlerZEL* handler = nullptr;

    PipeRig()
    {
        const auto ends = QzelPipeDevice::createPair(QStringLiteral("host"), QStringLiteral("reader"));
        peer->attachPipe(ends.second);
        handler = new QzelProtocolHandlerZEL(ends.first, QzelGlobal::DEVICE_Pipe);
    }

    ~PipeRig()
    {
        delete handler;
        peer.reset();
    }
};

} // namespace zeltest

#endif // ZELTESTRIG_H
