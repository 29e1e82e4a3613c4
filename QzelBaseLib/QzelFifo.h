#ifndef QZELFIFO_H
#define QZELFIFO_H

#include <QByteArray>
#include <QIODevice>
#include <mutex>

// In-memory first-in first-out byte buffer. Any thread may write; readyRead is always delivered
// through the event loop of the thread the FIFO belongs to, once per write, never inside the
// writer's call.
//
// The device is sequential: QIODevice keeps a read/write position for random-access devices,
// and that bookkeeping is not guarded against a writer and a reader on different threads.
class QzelFifo : public QIODevice
{
    Q_OBJECT

public:
    explicit QzelFifo(QObject* parent = nullptr);
    ~QzelFifo() override;

    // Always opened unbuffered, so that every read goes to the FIFO's own buffer.
    bool open(OpenMode mode) override;
    bool isSequential() const override;
    // Discards everything not yet read.
    bool reset() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxLength) override;
    qint64 writeData(const char* data, qint64 length) override;

private slots:
    void _q_emitSignals();

private:
    // A standard lock, so that ThreadSanitizer sees it (Qt's recursive mutex is not annotated).
    mutable std::recursive_mutex m_lock;
    QByteArray m_buffer;
};

#endif // QZELFIFO_H
