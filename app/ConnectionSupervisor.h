#ifndef CONNECTIONSUPERVISOR_H
#define CONNECTIONSUPERVISOR_H

#include "QzelTraceModule.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;
class ScanController;

// Keeps the reader connected: tries at once, then once a second after each failed attempt until one
// works, and again after the reader was lost. There is one retry timer and at most one attempt at a
// time, so at most one loop of attempts whatever happens meanwhile.
// Threading: main thread only. An attempt on a new reader waits for the device in a thread of the
// scan controller's (a device may never answer); its end comes back here as a queued call.
class ConnectionSupervisor : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    enum State {
        Disconnected,
        Connecting,
        Connected,
        // The reader is plugged in, but this user may not open its port.
        AccessDenied,
    };
    Q_ENUM(State)

    static constexpr int RetryMs = 1000;

    // attenuation is asked at every attempt, so that a changed setting counts from the next one.
    ConnectionSupervisor(ScanController* scanner, std::function<quint16()> attenuation,
                         QObject* parent = nullptr);

    State state() const;
    bool isConnected() const;

public slots:
    // Starts the attempts; does nothing unless Disconnected.
    void start();

signals:
    void stateChanged(ConnectionSupervisor::State state);
    void connected();
    void lostReader();
    // Once until the next connection: the reader is there, but its port is closed to us.
    void accessDenied(const QString& port);

private slots:
    void attempt();
    void attemptFinished(bool connected);
    void readerLost();

private:
    void setState(State state);

    ScanController* scanner;
    std::function<quint16()> attenuation;
    QTimer* retryTimer;
    State current = Disconnected;
    bool deniedTold = false;
};

#endif // CONNECTIONSUPERVISOR_H
