#ifndef QZELUNIXSIGNALWATCHER_H
#define QZELUNIXSIGNALWATCHER_H

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal on the thread that owns the watcher. The handler only
// writes the signal number into a socket pair; the event loop reads it back.
class QzelUnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Only one watcher may exist at a time: the handler's socket is process-wide.
    explicit QzelUnixSignalWatcher(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~QzelUnixSignalWatcher() override;

    bool isValid() const;

signals:
    void unixSignal(int signalNumber);

private slots:
    void readSignal();

private:
    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

#endif // QZELUNIXSIGNALWATCHER_H
