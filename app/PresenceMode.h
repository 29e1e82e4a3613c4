#ifndef PRESENCEMODE_H
#define PRESENCEMODE_H

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class PlatformInterface;
class QTimer;
class ScanController;

// Presence mode as the user meets it: switched on and off, each tag the scan controller lets through
// handed out one after another in the order they arrived, whatever becomes of the one before, and
// switched off when the keyboard focus moves to another window (where the backend tells the focused
// window), so that the output never follows the user there. The controller decides on the tags.
// Threading: main thread only. A hand-out may run a nested event loop; tags arriving meanwhile
// wait in the queue and go out after it.
class PresenceMode : public QObject
{
    Q_OBJECT

public:
    // Success, or false and what the user was told.
    using HandOut = std::function<QPair<bool, QString>(const QString& epc)>;

    static constexpr int FocusCheckMs = 250;

    PresenceMode(ScanController* controller, PlatformInterface* platform, HandOut handOut, QObject* parent = nullptr);

    bool isOn() const;
    // False when it could not be switched on: busy, no reader, or the reader refused; reason says
    // why.
    bool setOn(bool on, QString* reason = nullptr);

signals:
    // Every change, asked for or not; reason for the user when it switched itself off, else empty.
    void switched(bool on, const QString& reason);
    // Each tag once handed out or failed; textOrReason as TalvixHelper::scanFinished has it.
    void handedOut(bool success, const QString& epc, const QString& textOrReason);

private:
    void tagArrived(const QString& epc);
    void drain();
    // Whether the focus is still where it was at the switch-on; switches off when not.
    bool focusStays();
    void switchOff(const QString& reason);
    // The controller's presence has ended, by this object or by itself.
    void ended(const QString& reason);

    ScanController* controller;
    PlatformInterface* platform;
    HandOut handOut;
    QTimer* focusTimer;
    QStringList queue;
    bool draining = false;
    // The focused window at the switch-on (PlatformInterface::focusedWindowKey); empty where the
    // backend cannot tell.
    QString target;
};

#endif // PRESENCEMODE_H
