#include "ConnectionSupervisor.h"

#include "ScanController.h"

#include <QTimer>

ConnectionSupervisor::ConnectionSupervisor(ScanController* scanner,
                                           std::function<quint16()> attenuation, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("ConnectionSupervisor"))
    , scanner(scanner)
    , attenuation(std::move(attenuation))
    , retryTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(RetryMs);
    connect(retryTimer, &QTimer::timeout, this, &ConnectionSupervisor::attempt);
    connect(scanner, &ScanController::lostReader, this, &ConnectionSupervisor::readerLost);
    connect(scanner, &ScanController::connectFinished, this, &ConnectionSupervisor::attemptFinished);
}

ConnectionSupervisor::State ConnectionSupervisor::state() const
{
    return current;
}

bool ConnectionSupervisor::isConnected() const
{
    return current == Connected;
}

void ConnectionSupervisor::setState(State state)
{
    if (state == current)
        return;
    current = state;
    emit stateChanged(state);
}

void ConnectionSupervisor::start()
{
    if (current != Disconnected || retryTimer->isActive())
        return;
    attempt();
}

void ConnectionSupervisor::attempt()
{
    // The attempt under way ends the loop's turn itself.
    if (current == Connected || scanner->isConnecting())
        return;
    retryTimer->stop();
    setState(Connecting);
    if (!scanner->isReaderPresent()) {
        attemptFinished(false);
        return;
    }
    scanner->beginConnect(attenuation());
}

void ConnectionSupervisor::attemptFinished(bool connected)
{
    if (connected) {
        deniedTold = false;
        setState(Connected);
        emit this->connected();
        return;
    }
    const QString denied = scanner->accessDeniedPort();
    setState(denied.isEmpty() ? Disconnected : AccessDenied);
    retryTimer->start();
    if (!denied.isEmpty() && !deniedTold) {
        deniedTold = true;
        emit accessDenied(denied);
    }
}

void ConnectionSupervisor::readerLost()
{
    const bool wasConnected = current == Connected;
    setState(Disconnected);
    // The one retry timer: a reader lost while attempts are running (its attenuation was refused)
    // restarts the same loop rather than adding one.
    retryTimer->start();
    // Only a connection the user was told of can be lost.
    if (wasConnected)
        emit lostReader();
}
