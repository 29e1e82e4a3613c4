#include "test_support/RecordingPlatform.h"

#include "QzelSleeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>

bool RecordingPlatform::Event::operator==(const Event& other) const
{
    return type == other.type && combination == other.combination && text == other.text;
}

QString RecordingPlatform::Event::toString() const
{
    switch (type) {
    case Grab:
        return QStringLiteral("grab ") + QKeySequence(combination).toString(QKeySequence::PortableText);
    case Ungrab:
        return QStringLiteral("ungrab ") + QKeySequence(combination).toString(QKeySequence::PortableText);
    case Paste:
        return QStringLiteral("paste ") + text;
    case Enter:
        return QStringLiteral("enter");
    }
    return QString();
}

RecordingPlatform::RecordingPlatform(QObject* parent)
    : PlatformInterface(parent)
{
}

QStringList RecordingPlatform::eventTexts() const
{
    QStringList texts;
    for (const Event& event : m_events)
        texts.append(event.toString());
    return texts;
}

bool RecordingPlatform::isAvailable() const
{
    return m_available;
}

bool RecordingPlatform::canGrabKey(int qtKey) const
{
    return m_available && qtKey != 0 && !m_missingKeys.contains(qtKey);
}

bool RecordingPlatform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const QKeyCombination combination(modifiers, Qt::Key(qtKey));
    m_events.append({Grab, combination, QString()});
    if (!canGrabKey(qtKey) || m_refusedGrabs.contains(combination))
        return false;
    m_grabs.append(combination);
    return true;
}

bool RecordingPlatform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const QKeyCombination combination(modifiers, Qt::Key(qtKey));
    m_events.append({Ungrab, combination, QString()});
    if (m_ungrabFails || !m_grabs.contains(combination))
        return false;
    m_grabs.removeOne(combination);
    return true;
}

bool RecordingPlatform::waitForModifiersReleased(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return m_available && !m_modifiersHeld;
}

bool RecordingPlatform::pasteClipboard(int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    if (!m_available)
        return false;
    m_events.append({Paste, QKeyCombination(), QGuiApplication::clipboard()->text(QClipboard::Clipboard)});
    const int index = m_pasteCount++;
    if (m_fetchDelayMs > 0)
        QzelSleeper::MSleepAlive(m_fetchDelayMs);
    return m_unfetchedFrom < 0 || index < m_unfetchedFrom;
}

bool RecordingPlatform::pressEnter()
{
    if (!m_available)
        return false;
    m_events.append({Enter, QKeyCombination(), QString()});
    return true;
}

WId RecordingPlatform::activeWindow() const
{
    return m_activeWindow;
}

void RecordingPlatform::pressKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    emit keyPressed(qtKey, modifiers);
}

void RecordingPlatform::changeKeyboardMapping()
{
    m_grabs.clear();
    emit keyboardMappingChanged();
}
