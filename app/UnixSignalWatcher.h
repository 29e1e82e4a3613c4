#ifndef UNIXSIGNALWATCHER_H
#define UNIXSIGNALWATCHER_H

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal on the thread that owns the watcher. The handler only
// writes the signal number into a socket pair; the event loop reads it back.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Only one watcher may exist at a time: the handler's socket is process-wide.
    explicit UnixSignalWatcher(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    bool isValid() const;

signals:
    void unixSignal(int signalNumber);

private slots:
    void readSignal();

private:
    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

#endif // UNIXSIGNALWATCHER_H
