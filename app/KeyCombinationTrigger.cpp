#include "KeyCombinationTrigger.h"

#include "platform/PlatformInterface.h"
#include "QzelFunctionTrace.h"

namespace {
constexpr Qt::KeyboardModifiers hotKeyModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
}

KeyCombinationTrigger::KeyCombinationTrigger(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("KeyCombinationTrigger"))
    , m_platform(platform)
{
    if (!platform)
        return;
    connect(platform, &PlatformInterface::keyPressed, this, &KeyCombinationTrigger::platformKeyPressed);
    connect(platform, &PlatformInterface::keyboardMappingChanged, this,
            &KeyCombinationTrigger::keyboardMappingChanged);
}

KeyCombinationTrigger::~KeyCombinationTrigger()
{
    const QList<uchar> ids = m_combinations.keys();
    for (const uchar id : ids)
        unregisterKeyCombination(id);
}

QKeySequence KeyCombinationTrigger::firstCombination(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return QKeySequence();
    const QKeyCombination first = sequence[0];
    return QKeySequence(QKeyCombination(first.keyboardModifiers() & hotKeyModifiers, first.key()));
}

bool KeyCombinationTrigger::canRegister(const QKeySequence& sequence) const
{
    const QKeySequence combination = firstCombination(sequence);
    // Key code 0 is "any key" to the system: grabbing it would take the whole keyboard. An unknown
    // key is what Qt makes of text it cannot read; it is written back as nothing.
    return !combination.isEmpty() && combination[0].key() != 0
        && combination[0].key() != Qt::Key_unknown && m_platform
        && m_platform->canGrabKey(combination[0].key());
}

bool KeyCombinationTrigger::grab(const QKeySequence& combination)
{
    if (!canRegister(combination))
        return false;
    const PlatformResult result = m_platform->grabKey(combination[0].key(), combination[0].keyboardModifiers());
    if (!result.isOk() && !result.reason.isEmpty())
        trace(1, m_platform->backendName() + QStringLiteral(": ") + result.reason);
    return result.isOk();
}

bool KeyCombinationTrigger::registerKeyCombination(uchar id, const QKeySequence& sequence)
{
    QzelFunctionTrace functionTrace(this, QStringLiteral("registerKeyCombination"),
                                    {QString::number(id), sequence.toString(QKeySequence::PortableText)});

    // Compared by the first key, the part that is registered: another id with the same first key
    // would share the system's registration.
    const QKeySequence combination = firstCombination(sequence);
    if (m_combinations.contains(id) && m_combinations.value(id) == combination && m_registered.value(id)) {
        error(QStringLiteral("Desired combination already registered successfully"));
        return true;
    }
    if (m_combinations.contains(id) && !unregisterKeyCombination(id)) {
        error(QStringLiteral("Could not unregister key code"));
        return false;
    }
    for (auto it = m_combinations.cbegin(); it != m_combinations.cend(); ++it) {
        if (it.value() == combination) {
            error(QStringLiteral("Combination already stored"));
            return false;
        }
    }

    m_combinations.insert(id, combination);
    m_registered.insert(id, false);
    const bool ok = grab(combination);
    m_registered.insert(id, ok);
    if (!ok)
        error(QStringLiteral("Could not register key code in the system"));
    return ok;
}

bool KeyCombinationTrigger::unregisterKeyCombination(uchar id)
{
    QzelFunctionTrace functionTrace(this, QStringLiteral("unregisterKeyCombination"), {QString::number(id)});

    if (!m_combinations.contains(id)) {
        trace(1, QStringLiteral("Id not stored"));
        return false;
    }
    if (m_registered.value(id)) {
        const QKeyCombination combination = m_combinations.value(id)[0];
        if (!m_platform
            || !m_platform->ungrabKey(combination.key(), combination.keyboardModifiers())) {
            trace(1, QStringLiteral("Could not unregister key code"));
            return false;
        }
    } else {
        trace(1, QStringLiteral("Key combination not registered successfully"));
    }
    m_combinations.remove(id);
    m_registered.remove(id);
    return true;
}

void KeyCombinationTrigger::platformKeyPressed(int qtKey, Qt::KeyboardModifiers modifiers)
{
    _processShortCut(QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey))));
}

void KeyCombinationTrigger::_processShortCut(const QKeySequence& sequ)
{
    for (auto it = m_combinations.cbegin(); it != m_combinations.cend(); ++it) {
        if (it.value() == sequ) {
            // Not from inside the native event filter: the receivers may open windows or nest loops.
            QMetaObject::invokeMethod(this, "_emitShortCut", Qt::QueuedConnection, Q_ARG(uchar, it.key()));
            return;
        }
    }
}

void KeyCombinationTrigger::_emitShortCut(uchar id)
{
    emit keyCombinationPressed(id);
}

void KeyCombinationTrigger::keyboardMappingChanged()
{
    // The system dropped the grabs of the old mapping; the keys may sit elsewhere now, or be gone.
    for (auto it = m_registered.begin(); it != m_registered.end(); ++it) {
        if (!it.value())
            continue;
        it.value() = grab(m_combinations.value(it.key()));
        if (!it.value())
            error(QStringLiteral("Could not register key code in the system"));
    }
}
