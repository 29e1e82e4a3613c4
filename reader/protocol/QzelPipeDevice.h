#ifndef QZELPIPEDEVICE_H
#define QZELPIPEDEVICE_H

#include <QIODevice>
#include <QPair>
#include <QString>

#include <memory>

// One end of an in-process byte pipe. Bytes written to one end are read from the other. Both ends
// may live in different threads; readyRead() and disconnected() always arrive through the event
// loop of the receiving end's thread, never inside the writer's call.
class QzelPipeDevice : public QIODevice
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    // Both ends come back open for reading and writing, without parent.
    static QPair<QzelPipeDevice*, QzelPipeDevice*> createPair(const QString& nameA, const QString& nameB);

    ~QzelPipeDevice() override;

    QString name() const;
    bool isPeerConnected() const;

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    void close() override;

Q_SIGNALS:
    // The other end was closed or destroyed; bytes already sent stay readable.
    void disconnected();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    struct Channel;

    QzelPipeDevice(const QString& name, std::shared_ptr<Channel> channel, int side);

    Q_INVOKABLE void deliverReadyRead();
    Q_INVOKABLE void deliverDisconnected();
    void detachFromChannel();

    const QString m_name;
    const std::shared_ptr<Channel> m_channel;
    const int m_side;
};

#endif // QZELPIPEDEVICE_H
