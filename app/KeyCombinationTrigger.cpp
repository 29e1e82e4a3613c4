#include "KeyCombinationTrigger.h"

#include "platform/PlatformInterface.h"
#include "QzelFunctionTrace.h"

#include <QMetaEnum>
#include <QTimer>

namespace {
constexpr Qt::KeyboardModifiers hotKeyModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The keys the output sends: as a hot-key they would catch our own keystrokes.
const QKeyCombination outputKeys[] = {
    QKeyCombination(Qt::NoModifier, Qt::Key_Return),
    QKeyCombination(Qt::ControlModifier, Qt::Key_V),
    QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V),
    QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert),
};
} // namespace

KeyCombinationTrigger::KeyCombinationTrigger(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("KeyCombinationTrigger"))
    , m_platform(platform)
    , m_retryTimer(new QTimer(this))
{
    m_retryTimer->setInterval(RetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &KeyCombinationTrigger::retry);
    if (!platform)
        return;
    connect(platform, &PlatformInterface::keyPressed, this, &KeyCombinationTrigger::platformKeyPressed);
    connect(platform, &PlatformInterface::keyboardMappingChanged, this,
            &KeyCombinationTrigger::keyboardMappingChanged);
    connect(platform, &PlatformInterface::grabFinished, this, &KeyCombinationTrigger::grabFinished);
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
    if (combination.isEmpty() || combination[0].key() == 0 || combination[0].key() == Qt::Key_unknown)
        return false;
    for (const QKeyCombination& output : outputKeys) {
        if (combination[0] == output)
            return false;
    }
    return m_platform && m_platform->canGrabKey(combination[0].key());
}

bool KeyCombinationTrigger::isProblem(Registration registration)
{
    return registration == Registration::NoKey || registration == Registration::Refused
        || registration == Registration::Declined || registration == Registration::Unanswered;
}

KeyCombinationTrigger::Outcome KeyCombinationTrigger::grab(uchar id)
{
    m_asked.remove(id);
    const QKeySequence combination = m_combinations.value(id);
    if (!canRegister(combination))
        return {Registration::NoKey, QStringLiteral("no such key, or one the output sends")};
    const PlatformResult result = m_platform->grabKey(combination[0].key(), combination[0].keyboardModifiers());
    switch (result.status) {
    case PlatformResult::Status::Ok:
        return {Registration::Held, QString()};
    case PlatformResult::Status::Pending:
        m_asked[id].start();
        return {Registration::Asked, QString()};
    case PlatformResult::Status::Declined:
        return {Registration::Declined, result.reason};
    case PlatformResult::Status::Failed:
        break;
    }
    return {Registration::Refused, result.reason};
}

bool KeyCombinationTrigger::registerKeyCombination(uchar id, const QKeySequence& sequence)
{
    QzelFunctionTrace functionTrace(this, QStringLiteral("registerKeyCombination"),
                                    {QString::number(id), sequence.toString(QKeySequence::PortableText)});

    // Compared by the first key, the part that is registered: another id with the same first key
    // would share the system's registration.
    const QKeySequence combination = firstCombination(sequence);
    if (m_combinations.contains(id) && m_combinations.value(id) == combination && isRegistered(id)) {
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
    // A pending grab counts as registered once the desktop says so.
    const Outcome outcome = grab(id);
    m_registration.insert(id, outcome.registration);
    updateRetryTimer();
    if (outcome.registration == Registration::Held || outcome.registration == Registration::Asked)
        return true;
    traceRefusal(outcome);
    return false;
}

void KeyCombinationTrigger::traceRefusal(const Outcome& outcome)
{
    if (!outcome.reason.isEmpty() && m_platform)
        trace(1, m_platform->backendName() + QStringLiteral(": ") + outcome.reason);
    error(QStringLiteral("Could not register key code in the system"));
}

bool KeyCombinationTrigger::unregisterKeyCombination(uchar id)
{
    QzelFunctionTrace functionTrace(this, QStringLiteral("unregisterKeyCombination"), {QString::number(id)});

    if (!m_combinations.contains(id)) {
        trace(1, QStringLiteral("Id not stored"));
        return false;
    }
    // A request still unanswered is withdrawn like a grab.
    if (isRegistered(id) || m_asked.contains(id)) {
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
    m_registration.remove(id);
    m_asked.remove(id);
    updateRetryTimer();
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
    // The system dropped the grabs of the old mapping; the keys may sit elsewhere now, be gone, or
    // be back. Every stored combination is tried, whatever became of it before.
    const QList<uchar> ids = m_combinations.keys();
    for (const uchar id : ids) {
        const Outcome outcome = grab(id);
        if (outcome.registration == Registration::Asked)
            continue;
        if (outcome.registration != Registration::Held)
            traceRefusal(outcome);
        setRegistration(id, outcome.registration);
    }
    updateRetryTimer();
}

void KeyCombinationTrigger::retry()
{
    const QList<uchar> ids = m_combinations.keys();
    for (const uchar id : ids) {
        const Registration now = registration(id);
        if (m_asked.contains(id)) {
            if (m_asked.value(id).elapsed() < ConfirmMs)
                continue;
            // The request is withdrawn, so that the desktop does not bind it behind our back.
            warning(QStringLiteral("The desktop did not confirm the hot-key within %1 ms; asking again").arg(ConfirmMs));
            const QKeyCombination combination = m_combinations.value(id)[0];
            if (m_platform)
                m_platform->ungrabKey(combination.key(), combination.keyboardModifiers());
            m_asked.remove(id);
            setRegistration(id, Registration::Unanswered);
        } else if (now != Registration::Refused && now != Registration::Unanswered) {
            // Held; a missing key waits for another mapping, a declined one for the user.
            continue;
        }
        const Outcome outcome = grab(id);
        // Told once, when it changes; asked again quietly.
        if (outcome.registration == Registration::Asked || outcome.registration == registration(id))
            continue;
        if (outcome.registration != Registration::Held)
            traceRefusal(outcome);
        setRegistration(id, outcome.registration);
    }
    updateRetryTimer();
}

void KeyCombinationTrigger::updateRetryTimer()
{
    bool needed = !m_asked.isEmpty();
    for (auto it = m_registration.cbegin(); it != m_registration.cend() && !needed; ++it)
        needed = it.value() == Registration::Refused || it.value() == Registration::Unanswered;
    if (!needed)
        m_retryTimer->stop();
    else if (!m_retryTimer->isActive())
        m_retryTimer->start();
}

void KeyCombinationTrigger::grabFinished(int qtKey, Qt::KeyboardModifiers modifiers, const PlatformResult& result)
{
    const QKeySequence combination(QKeyCombination(modifiers, Qt::Key(qtKey)));
    for (auto it = m_combinations.cbegin(); it != m_combinations.cend(); ++it) {
        if (it.value() == combination) {
            const uchar id = it.key();
            m_asked.remove(id);
            Registration now = Registration::Held;
            if (result.status == PlatformResult::Status::Declined)
                now = Registration::Declined;
            else if (!result.isOk())
                now = Registration::Refused;
            // Told once; a desktop that keeps failing is asked again quietly.
            if (now != Registration::Held && now != registration(id))
                traceRefusal({now, result.reason});
            setRegistration(id, now);
            updateRetryTimer();
            return;
        }
    }
}

void KeyCombinationTrigger::setRegistration(uchar id, Registration registration)
{
    const Registration before = this->registration(id);
    m_registration.insert(id, registration);
    if (before == registration)
        return;
    trace(1, QStringLiteral("Hot-key #%1: %2")
                 .arg(id)
                 .arg(QString::fromLatin1(QMetaEnum::fromType<Registration>().valueToKey(int(registration)))));
    emit registrationChanged(id, registration == Registration::Held, before);
}
