/*
 * Creates a pseudo-terminal pair and moves bytes between its master descriptor and two memory
 * buffers. The read notifier drains the kernel into the read buffer and then emits readyRead. A
 * write goes through the write buffer and is flushed at once; the write notifier runs only while a
 * remainder is left. The two waitFor methods do the same work by polling the descriptor, so they
 * need no event loop. The drain and flush loops rely on the master being non-blocking: EAGAIN is
 * what normally ends them.
 */
#include "QzelPseudoTerminal.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

QzelPseudoTerminal::QzelPseudoTerminal(QObject* parent)
    : QIODevice(parent)
{
}

QzelPseudoTerminal::~QzelPseudoTerminal()
{
    close();
}

// Call it directly after the failed system call: errno is read first, before the closes can
// overwrite it. Both descriptors return to -1, so open() can be tried again.
bool QzelPseudoTerminal::fail(const QString& what)
{
    setErrorString(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
    m_slavePath.clear();
    return false;
}

bool QzelPseudoTerminal::open(OpenMode mode)
{
    if (isOpen())
        return false;

    // O_NOCTTY keeps the terminal from becoming the controlling terminal of this process, and
    // O_CLOEXEC keeps the descriptor out of programs it executes.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail(QStringLiteral("posix_openpt"));
    // The slave can be opened only after grantpt() and unlockpt() have succeeded on the master.
    if (::grantpt(m_master) != 0)
        return fail(QStringLiteral("grantpt"));
    if (::unlockpt(m_master) != 0)
        return fail(QStringLiteral("unlockpt"));
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail(QStringLiteral("ptsname"));
    // Without O_NONBLOCK the read loop in fillReadBuffer() would hang as soon as the kernel had no
    // more bytes.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(QStringLiteral("fcntl"));

    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(QStringLiteral("open slave"));
    termios settings;
    if (::tcgetattr(m_slave, &settings) != 0)
        return fail(QStringLiteral("tcgetattr"));
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return fail(QStringLiteral("tcsetattr"));
    m_slavePath = QString::fromLocal8Bit(name);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &QzelPseudoTerminal::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // The master is writable nearly all the time, so an enabled notifier would fire without pause.
    // flushWriteBuffer() enables it when bytes are left over.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &QzelPseudoTerminal::onWritable);

    return QIODevice::open(mode | Unbuffered);
}

void QzelPseudoTerminal::close()
{
    // After a failed open() nothing is left to release here, because fail() has already closed the
    // descriptors.
    if (!isOpen())
        return;
    QIODevice::close();
    // The notifiers go before the descriptors they watch; otherwise they would be watching a
    // closed or reused number.
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_slave);
    ::close(m_master);
    m_slave = m_master = -1;
    m_slavePath.clear();
    m_readBuffer.clear();
    m_writeBuffer.clear();
}

bool QzelPseudoTerminal::isSequential() const
{
    return true;
}

qint64 QzelPseudoTerminal::bytesAvailable() const
{
    return m_readBuffer.size() + QIODevice::bytesAvailable();
}

qint64 QzelPseudoTerminal::bytesToWrite() const
{
    return m_writeBuffer.size() + QIODevice::bytesToWrite();
}

QString QzelPseudoTerminal::slavePath() const
{
    return m_slavePath;
}

int QzelPseudoTerminal::masterFd() const
{
    return m_master;
}

qint64 QzelPseudoTerminal::readData(char* data, qint64 maxLength)
{
    // The kernel is asked only when the buffer is empty, which lets a read work without the event
    // loop. With 3 bytes buffered, a request for 10 returns 3.
    if (m_readBuffer.isEmpty())
        fillReadBuffer();
    const qint64 n = qMin<qint64>(maxLength, m_readBuffer.size());
    if (n <= 0)
        return 0;
    std::memcpy(data, m_readBuffer.constData(), size_t(n));
    m_readBuffer.remove(0, n);
    return n;
}

qint64 QzelPseudoTerminal::writeData(const char* data, qint64 length)
{
    if (m_master < 0)
        return -1;
    m_writeBuffer.append(data, length);
    // The full length is reported even if the kernel took only part, because the rest stays in the
    // write buffer.
    if (!flushWriteBuffer())
        return -1;
    return length;
}

bool QzelPseudoTerminal::fillReadBuffer()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            m_readBuffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        // EIO (no slave open) cannot happen while we hold the slave; anything else is fatal.
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        // A descriptor in error can stay ready for reading, so an enabled notifier would call back
        // endlessly.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return false;
    }
}

bool QzelPseudoTerminal::flushWriteBuffer()
{
    while (!m_writeBuffer.isEmpty()) {
        const ssize_t n = ::write(m_master, m_writeBuffer.constData(), size_t(m_writeBuffer.size()));
        if (n > 0) {
            m_writeBuffer.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        // The unsent bytes are dropped on a hard error and are not retried by later writes.
        m_writeBuffer.clear();
        return false;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_writeBuffer.isEmpty());
    return true;
}

void QzelPseudoTerminal::onReadable()
{
    // The buffer can only grow here, so comparing sizes shows whether new bytes came; older unread
    // ones cause no second signal.
    const qsizetype before = m_readBuffer.size();
    fillReadBuffer();
    if (m_readBuffer.size() > before)
        emit readyRead();
}

void QzelPseudoTerminal::onWritable()
{
    flushWriteBuffer();
}

bool QzelPseudoTerminal::poll(short events, int msecs) const
{
    QDeadlineTimer deadline(msecs); // negative: forever
    for (;;) {
        pollfd p{m_master, events, 0};
        // The remaining time is taken anew after an interrupting signal: a 100 ms wait interrupted
        // after 30 goes on for 70.
        const qint64 left = deadline.remainingTime();
        const int r = ::poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX)));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

bool QzelPseudoTerminal::waitForReadyRead(int msecs)
{
    if (m_master < 0)
        return false;
    QDeadlineTimer deadline(msecs); // negative: forever
    // Only newly arriving bytes count, not those already buffered. An endless deadline reports -1
    // as its remaining time, which passes through qMin unchanged and again means forever.
    while (poll(POLLIN, int(qMin<qint64>(deadline.remainingTime(), INT_MAX)))) {
        const qsizetype before = m_readBuffer.size();
        if (!fillReadBuffer())
            return false;
        if (m_readBuffer.size() > before) {
            emit readyRead();
            return true;
        }
        if (deadline.hasExpired())
            break;
    }
    return false;
}

bool QzelPseudoTerminal::waitForBytesWritten(int msecs)
{
    if (m_master < 0 || m_writeBuffer.isEmpty())
        return false;
    QDeadlineTimer deadline(msecs); // negative: forever
    // One flush may send only part, so success is reported only once the whole buffer has gone to
    // the kernel.
    while (!m_writeBuffer.isEmpty()) {
        if (!poll(POLLOUT, int(qMin<qint64>(deadline.remainingTime(), INT_MAX))))
            return false;
        if (!flushWriteBuffer())
            return false;
    }
    return true;
}
