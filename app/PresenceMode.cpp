#include "PresenceMode.h"

#include "ScanController.h"
#include "platform/PlatformInterface.h"

#include <QTimer>

PresenceMode::PresenceMode(ScanController* controller, PlatformInterface* platform, HandOut handOut, QObject* parent)
    : QObject(parent)
    , controller(controller)
    , platform(platform)
    , handOut(std::move(handOut))
    , focusTimer(new QTimer(this))
{
    focusTimer->setInterval(FocusCheckMs);
    connect(focusTimer, &QTimer::timeout, this, &PresenceMode::focusStays);
    // Queued: the controller tells from inside the reader's emission.
    connect(controller, &ScanController::presenceTag, this, &PresenceMode::tagArrived, Qt::QueuedConnection);
    connect(controller, &ScanController::presenceEnded, this, &PresenceMode::ended);
}

bool PresenceMode::isOn() const
{
    return controller->state() == ScanState::Presence;
}

bool PresenceMode::setOn(bool on, QString* reason)
{
    if (on == isOn())
        return true;
    if (!on) {
        switchOff(QString());
        return true;
    }
    if (!controller->start_presence()) {
        if (reason)
            *reason = controller->lastError();
        return false;
    }
    queue.clear();
    target = platform ? platform->focusedWindowKey() : QString();
    if (!target.isEmpty())
        focusTimer->start();
    emit switched(true, QString());
    return true;
}

void PresenceMode::switchOff(const QString& reason)
{
    if (!isOn())
        return;
    controller->stop_presence();
    ended(reason);
}

void PresenceMode::ended(const QString& reason)
{
    focusTimer->stop();
    // Tags that arrived but are not out yet are dropped: they were meant for the window left, or
    // for a mode the user has ended.
    queue.clear();
    emit switched(false, reason);
}

bool PresenceMode::focusStays()
{
    if (target.isEmpty() || !isOn())
        return true;
    const QString now = platform->focusedWindowKey();
    // Empty: no window, or one the backend cannot name; the next check tells.
    if (now.isEmpty() || now == target)
        return true;
    switchOff(tr("Presence mode switched itself off: the focus moved to another window."));
    return false;
}

void PresenceMode::tagArrived(const QString& epc)
{
    if (!isOn())
        return;
    queue.append(epc);
    drain();
}

void PresenceMode::drain()
{
    if (draining)
        return;
    draining = true;
    while (!queue.isEmpty() && isOn() && focusStays()) {
        const QString epc = queue.takeFirst();
        const QPair<bool, QString> outcome = handOut(epc);
        // A failure is told by the hand-out; the mode goes on with the next tag.
        emit handedOut(outcome.first, epc, outcome.second);
    }
    draining = false;
}
