#ifndef QZELPSEUDOTERMINAL_H
#define QZELPSEUDOTERMINAL_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal pair that stands in for a serial line. The master side is this device
// (sequential, event driven: readyRead when the other side wrote); the slave side is a path that
// a serial port opens like any tty. Writes go to the kernel at once; what it does not take yet is
// kept and sent as soon as it can (by the event loop or waitForBytesWritten).
//
// The slave is put into raw mode (no echo, no line editing) before anyone opens it, and one
// slave descriptor stays open for the lifetime of the pair so that the master never sees a
// hang-up while no client has the port open. Data written here before a client opens the slave
// is delivered to that client. Lives in and must be used from one thread.
class QzelPseudoTerminal : public QIODevice
{
    Q_OBJECT

public:
    explicit QzelPseudoTerminal(QObject* parent = nullptr);
    ~QzelPseudoTerminal() override;

    // Creates a new pair; the device is always unbuffered (this class buffers itself).
    bool open(OpenMode mode = ReadWrite) override;
    void close() override;
    bool isSequential() const override;

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

    // Path of the slave side, e.g. "/dev/pts/3"; empty while closed.
    QString slavePath() const;
    // The master descriptor, -1 while closed. Non-blocking.
    int masterFd() const;

protected:
    qint64 readData(char* data, qint64 maxLength) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool fail(const QString& what);
    // Moves what the kernel holds into the read buffer; false on a hard error.
    bool fillReadBuffer();
    // Writes as much of the write buffer as the kernel takes; false on a hard error.
    bool flushWriteBuffer();
    void onReadable();
    void onWritable();
    bool poll(short events, int msecs) const;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
};

#endif // QZELPSEUDOTERMINAL_H
