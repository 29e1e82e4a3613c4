#ifndef SCANHOTKEY_H
#define SCANHOTKEY_H

#include "AppSettings.h"
#include "KeyCombinationTrigger.h"

#include <QObject>
#include <QString>

class QzelTraceModule;
class TrayIconManager;

// The scan hot-key as the user meets it: its text, whether it works and why not, and each change
// of its registration told in a balloon. The key sequence stays in the settings record and the
// registration with the trigger; both are asked each time. A refusal of the request made at
// start is left to the controller's message box (refusedAtStart).
// Threading: main thread only.
class ScanHotKey : public QObject
{
    Q_OBJECT

public:
    // id: the scan hot-key's at trigger. trace writes as the controller.
    ScanHotKey(KeyCombinationTrigger* trigger, uchar id, const AppSettings& settings, TrayIconManager* tray,
               const QzelTraceModule& trace, QObject* parent = nullptr);

    // The key sequence as the user reads it.
    QString text() const;
    // The hot-key does not work, for a reason the user has been told.
    bool isProblem() const;
    // Why the hot-key does not work, for the user; empty while it works or is being asked for.
    QString problemText() const;

signals:
    // The registration has changed: the tray's icon and tooltip follow.
    void changed();
    // The desktop said no to the request the program made, as a refusal at once would have been.
    void refusedAtStart();

private:
    void registrationChanged(uchar id, bool registered, KeyCombinationTrigger::Registration before);
    static QString problemText(KeyCombinationTrigger::Registration registration);

    KeyCombinationTrigger* trigger;
    uchar id;
    const AppSettings& settings;
    TrayIconManager* tray;
    const QzelTraceModule& traceModule;
};

#endif // SCANHOTKEY_H
