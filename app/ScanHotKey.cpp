/*
 * Turns the registration state that KeyCombinationTrigger keeps for one hotkey into texts and
 * balloons for the user. That state is not stored here: isProblem() and problemText() ask the
 * trigger on each call, with the id given at construction. The trigger's signal drives
 * registrationChanged(), which emits changed() for its own id and then ends in at most one of a
 * balloon, a trace line or refusedAtStart().
 */
#include "ScanHotKey.h"

#include "QzelTraceModule.h"
#include "SettingsFile.h"
#include "TrayIconManager.h"

#include <QCoreApplication>

namespace {
// Balloon icons, as QSystemTrayIcon::MessageIcon.
constexpr int Information = 1;
constexpr int Warning = 2;
} // namespace

// The texts are the controller's balloons: they keep its translation context.

ScanHotKey::ScanHotKey(KeyCombinationTrigger* trigger, uchar id, const AppSettings& settings, TrayIconManager* tray,
                       const QzelTraceModule& trace, QObject* parent)
    : QObject(parent)
    , trigger(trigger)
    , id(id)
    , settings(settings)
    , tray(tray)
    , traceModule(trace)
{
    connect(trigger, &KeyCombinationTrigger::registrationChanged, this, &ScanHotKey::registrationChanged);
}

QString ScanHotKey::text() const
{
    return SettingsFile::keySequenceText(settings.keySequence);
}

bool ScanHotKey::isProblem() const
{
    return KeyCombinationTrigger::isProblem(trigger->registration(id));
}

QString ScanHotKey::problemText() const
{
    return problemText(trigger->registration(id));
}

QString ScanHotKey::problemText(KeyCombinationTrigger::Registration registration)
{
    using Registration = KeyCombinationTrigger::Registration;
    switch (registration) {
    case Registration::NoKey:
        return QCoreApplication::translate("TalvixHelper", "The keyboard layout has no key for it.");
    case Registration::Refused:
        return QCoreApplication::translate("TalvixHelper", "The desktop or another program refused it; it is tried again.");
    case Registration::Declined:
        return QCoreApplication::translate("TalvixHelper", "The desktop's shortcut service gave it up.");
    case Registration::Unanswered:
        return QCoreApplication::translate("TalvixHelper",
                                           "The desktop's shortcut service did not confirm it; it is asked for again.");
    // These states have no problem text: the empty string returned for them keeps
    // registrationChanged() from showing a warning. Naming them instead of using a default lets
    // the compiler warn when a new state is left out.
    case Registration::None:
    case Registration::Asked:
    case Registration::Held:
        break;
    }
    return QString();
}

void ScanHotKey::registrationChanged(uchar changedId, bool registered, KeyCombinationTrigger::Registration before)
{
    using Registration = KeyCombinationTrigger::Registration;
    // The signal carries the id of the hotkey it is about; a change to another one must not emit
    // changed() here.
    if (changedId != id)
        return;
    // Goes out before the cases are told apart, so listeners also hear of changes that show no
    // balloon.
    emit changed();
    const Registration now = trigger->registration(id);
    if (registered) {
        // A grant of the request made at start is what was expected: nothing to say.
        if (KeyCombinationTrigger::isProblem(before)) {
            tray->showMessage(QCoreApplication::translate("TalvixHelper", "Information"),
                              QCoreApplication::translate("TalvixHelper", "Hotkey %1 works again.").arg(text()),
                              Information, 2000);
        } else {
            traceModule.trace(1, QStringLiteral("Hotkey ") + text() + QStringLiteral(" registered"));
        }
        return;
    }
    // The desktop said no to the request the program made: as a refusal at once would have been.
    if (before == Registration::Asked && now == Registration::Declined) {
        // Needs both states: Held followed by Declined does not come here but reaches the warning
        // below, with the text that the shortcut service gave it up.
        emit refusedAtStart();
        return;
    }
    const QString why = problemText(now);
    if (why.isEmpty())
        return;
    tray->showMessage(QCoreApplication::translate("TalvixHelper", "Warning"),
                      QCoreApplication::translate("TalvixHelper", "Could not register hotkey ") + text()
                          + QStringLiteral(" .\n") + why,
                      Warning, 2000);
}
