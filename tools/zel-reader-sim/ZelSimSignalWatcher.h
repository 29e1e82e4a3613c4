#ifndef ZELSIMSIGNALWATCHER_H
#define ZELSIMSIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal in the event loop, so that the program can remove
// its port link before it ends. One instance per process.
class ZelSimSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ZelSimSignalWatcher(QObject* parent = nullptr);
    ~ZelSimSignalWatcher() override;

    bool isWatching() const;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    static void onSignal(int signalNumber);
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

#endif // ZELSIMSIGNALWATCHER_H
