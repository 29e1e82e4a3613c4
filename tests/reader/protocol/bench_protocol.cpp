// Figures for the vendor protocol stack (not a test):
// - tag-read interrupts per second through parser, queued emission and a slot in the main thread,
//   over the in-process pipe and over a pseudo-terminal, beside the raw byte throughput of the same
//   pseudo-terminal;
// - command round trip (send, answer, sendAndWait returns) over the pipe and over a
//   pseudo-terminal, beside a raw echo round trip over the same pseudo-terminal.
// The reader side runs in a thread of its own. Tracing is set up as the application does it.

#include "QzelPipeDevice.h"
#include "QzelProtocolHandlerZEL.h"
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"
#include "QzelTrace.h"
#include "ZelSimFrame.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QByteArray frame(QzelZel::Code code, const QByteArray& payload)
{
    return ZelSimFrame::encode(code, payload);
}

// A tag read as the reader reports it during a cyclic inventory: 12-byte EPC, RSSI, antenna.
const QByteArray tagRead = frame(QzelZel::CyclicInventoryInterrupt, QByteArray::fromHex("010c300833b2ddd9014000000001" "02d5c1" "0502"));
const QByteArray answer0101 = frame(QzelZel::GetReaderID, QByteArray::fromHex("12345678"));

// The reader side: a thread with its own event loop that owns the reader's end of the line.
class Reader : public QObject
{
public:
    Reader()
    {
        m_thread.start();
        moveToThread(&m_thread);
    }

    ~Reader() override
    {
        run([this] { delete m_device; });
        m_thread.quit();
        m_thread.wait();
    }

    void run(const std::function<void()>& f) { QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection); }

    void attachPipe(QzelPipeDevice* end)
    {
        end->moveToThread(&m_thread);
        run([this, end] { attach(end); });
    }

    QString attachPty()
    {
        QString path;
        run([this, &path] {
            auto* pty = new QzelPseudoTerminal;
            pty->open(QIODevice::ReadWrite);
            path = pty->slavePath();
            attach(pty);
        });
        return path;
    }

    // Answers every command frame with Get Reader ID's answer.
    void setAnswering(bool on) { m_answering = on; }

    // Writes count frames in batches, as fast as the line takes them.
    void blast(const QByteArray& f, int count)
    {
        QMetaObject::invokeMethod(this, [this, f, count] {
            const int batch = 64;
            QByteArray chunk;
            for (int i = 0; i < batch; ++i)
                chunk += f;
            for (int sent = 0; sent < count; sent += batch) {
                const int n = std::min(batch, count - sent);
                m_device->write(n == batch ? chunk : chunk.left(n * f.size()));
                if (auto* pty = qobject_cast<QzelPseudoTerminal*>(m_device))
                    pty->waitForBytesWritten(-1);
            }
        });
    }

private:
    void attach(QIODevice* device)
    {
        m_device = device;
        QObject::connect(device, &QIODevice::readyRead, this, [this] { onReadyRead(); });
    }

    void onReadyRead()
    {
        m_pending += m_device->readAll();
        if (!m_answering) {
            m_pending.clear();
            return;
        }
        // Whole frames only; one answer per frame.
        int answers = 0;
        for (;;) {
            const qsizetype at = m_pending.indexOf("ZEL\x01");
            if (at < 0 || m_pending.size() - at < 8)
                break;
            const int n = uchar(m_pending.at(at + 7));
            const int total = n > 0 ? 11 + n : 10;
            if (m_pending.size() - at < total)
                break;
            m_pending.remove(0, at + total);
            ++answers;
        }
        for (int i = 0; i < answers; ++i)
            m_device->write(answer0101);
        if (auto* pty = qobject_cast<QzelPseudoTerminal*>(m_device))
            pty->waitForBytesWritten(1000);
    }

    QThread m_thread;
    QIODevice* m_device = nullptr;
    QByteArray m_pending;
    bool m_answering = false;
};

QzelSerialPort* openPort(const QString& path)
{
    auto* port = new QzelSerialPort;
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(port->errorString()));
        delete port;
        return nullptr;
    }
    return port;
}

// Interrupts per second until the last one reached a slot in this thread.
double interruptRate(QzelProtocolHandlerZEL* handler, Reader& reader, int count)
{
    int received = 0;
    QEventLoop loop;
    QObject::connect(handler, &QzelProtocolHandlerZEL::cyclicInventory, &loop,
                     [&](const QzelGlobal::TagEvent& e) {
                         if (e.tagIdBytes.size() == 12 && ++received == count)
                             loop.quit();
                     });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    reader.blast(tagRead, count);
    loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (received != count)
        std::printf("  (only %d of %d interrupts arrived)\n", received, count);
    return received / seconds;
}

// Raw bytes per second from the pseudo-terminal master to a serial port reading in this thread.
double rawPtyThroughput(int frames)
{
    Reader reader;
    const QString path = reader.attachPty();
    QzelSerialPort* port = openPort(path);
    if (!port)
        return 0;
    const qint64 total = qint64(frames) * tagRead.size();
    qint64 received = 0;
    QEventLoop loop;
    QObject::connect(port, &QIODevice::readyRead, &loop, [&] {
        received += port->readAll().size();
        if (received >= total)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    reader.blast(tagRead, frames);
    loop.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    delete port;
    return received / seconds;
}

struct Percentiles
{
    double median = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    Percentiles p;
    p.median = ns[ns.size() / 2] / 1000.0;
    p.p99 = ns[std::min(ns.size() - 1, size_t(ns.size() * 0.99))] / 1000.0;
    return p;
}

Percentiles commandRoundTrip(QzelProtocolHandlerZEL* handler, int count)
{
    std::vector<qint64> ns;
    ns.reserve(count);
    QByteArray response;
    for (int i = 0; i < count + 200; ++i) {
        QElapsedTimer t;
        t.start();
        const int r = handler->sendAndWait(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 1000, QStringLiteral("Get Reader ID"), response);
        const qint64 elapsed = t.nsecsElapsed();
        if (r != 0) {
            std::printf("  command failed: %d\n", r);
            break;
        }
        if (i >= 200)  // warm-up
            ns.push_back(elapsed);
    }
    return percentiles(ns);
}

// The same exchange without the protocol stack: write the request frame, wait for the answer bytes.
Percentiles rawEchoRoundTrip(int count)
{
    Reader reader;
    reader.setAnswering(true);
    const QString path = reader.attachPty();
    QzelSerialPort* port = openPort(path);
    if (!port)
        return {};
    const QByteArray request = frame(QzelZel::GetReaderID, QByteArray());
    std::vector<qint64> ns;
    ns.reserve(count);
    for (int i = 0; i < count + 200; ++i) {
        QElapsedTimer t;
        t.start();
        port->write(request);
        port->waitForBytesWritten(1000);
        qint64 got = 0;
        while (got < answer0101.size()) {
            if (!port->bytesAvailable() && !port->waitForReadyRead(1000))
                break;
            got += port->readAll().size();
        }
        const qint64 elapsed = t.nsecsElapsed();
        if (got < answer0101.size()) {
            std::printf("  raw echo timed out\n");
            break;
        }
        if (i >= 200)
            ns.push_back(elapsed);
    }
    delete port;
    return percentiles(ns);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir traceDir;
    QzelTrace::setTraceFilePath(traceDir.path());
    QzelTrace::setTraceFileName(QStringLiteral("bench"));
    QzelTrace::setLineTerminator(QStringLiteral("\n"));
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);

    const int interrupts = 400000;
    const int ptyInterrupts = 200000;
    const int commands = 5000;
    std::printf("frame of one tag read: %d bytes\n\n", int(tagRead.size()));
    // Optional section names (pipe, pty, ptystack, commands, ptycommands) run only those, e.g. for profiling.
    const QStringList only = app.arguments().mid(1);
    auto wanted = [&only](const char* section) { return only.isEmpty() || only.contains(QLatin1String(section)); };

    if (wanted("pipe")) {
        Reader reader;
        const auto ends = QzelPipeDevice::createPair(QStringLiteral("host"), QStringLiteral("reader"));
        reader.attachPipe(ends.second);
        auto* handler = new QzelProtocolHandlerZEL(ends.first, QzelGlobal::DEVICE_Pipe);
        const double rate = interruptRate(handler, reader, interrupts);
        std::printf("interrupts over pipe:            %10.0f /s  (%6.1f MB/s of frames)\n", rate,
                    rate * tagRead.size() / 1e6);
        delete handler;
    }
    if (wanted("pty") || only.contains(QLatin1String("ptystack"))) {
        const double raw = wanted("pty") ? rawPtyThroughput(ptyInterrupts) : 1;
        Reader reader;
        QzelSerialPort* port = openPort(reader.attachPty());
        auto* handler = new QzelProtocolHandlerZEL(port, QzelGlobal::DEVICE_Serial);
        const double rate = interruptRate(handler, reader, ptyInterrupts);
        std::printf("interrupts over pseudo-terminal: %10.0f /s  (%6.1f MB/s of frames)\n", rate,
                    rate * tagRead.size() / 1e6);
        std::printf("raw pseudo-terminal throughput:                 (%6.1f MB/s)  stack/raw = %.2f\n\n", raw / 1e6,
                    rate * tagRead.size() / raw);
        delete handler;
    }
    if (wanted("commands")) {
        Reader reader;
        reader.setAnswering(true);
        const auto ends = QzelPipeDevice::createPair(QStringLiteral("host"), QStringLiteral("reader"));
        reader.attachPipe(ends.second);
        auto* handler = new QzelProtocolHandlerZEL(ends.first, QzelGlobal::DEVICE_Pipe);
        const Percentiles p = commandRoundTrip(handler, commands);
        std::printf("command round trip over pipe:            median %7.1f us  p99 %7.1f us\n", p.median, p.p99);
        delete handler;
    }
    if (wanted("ptycommands")) {
        const Percentiles raw = rawEchoRoundTrip(commands);
        Reader reader;
        reader.setAnswering(true);
        QzelSerialPort* port = openPort(reader.attachPty());
        auto* handler = new QzelProtocolHandlerZEL(port, QzelGlobal::DEVICE_Serial);
        const Percentiles p = commandRoundTrip(handler, commands);
        std::printf("command round trip over pseudo-terminal: median %7.1f us  p99 %7.1f us\n", p.median, p.p99);
        std::printf("raw echo over pseudo-terminal:           median %7.1f us  p99 %7.1f us  stack/raw = %.2f "
                    "(median), %.2f (p99)\n",
                    raw.median, raw.p99, p.median / raw.median, p.p99 / raw.p99);
        delete handler;
    }
    return 0;
}
