#include "test_support/RecordingPlatform.h"

#include "QzelSleeper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>

bool RecordingPlatform::Event::operator==(const Event& other) const
{
    // Fields an event type does not use are stored empty, so comparing all three works for every
    // type.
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
    case Type:
        return QStringLiteral("type ") + text;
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

QString RecordingPlatform::backendName() const
{
    return m_backendName;
}

QString RecordingPlatform::desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const
{
    if (m_desktopHint.isEmpty())
        return QString();
    return m_desktopHint.arg(QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey))).toString(QKeySequence::PortableText));
}

bool RecordingPlatform::isAvailable() const
{
    return m_available;
}

bool RecordingPlatform::canGrabKey(int qtKey) const
{
    return m_available && qtKey != 0 && !m_missingKeys.contains(qtKey);
}

PlatformResult RecordingPlatform::grabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const QKeyCombination combination(modifiers, Qt::Key(qtKey));
    m_events.append({Grab, combination, QString()});
    if (!canGrabKey(qtKey))
        return PlatformResult::failed(QStringLiteral("no such key"));
    if (m_refusedGrabs.contains(combination))
        return PlatformResult::failed(QStringLiteral("held by another program"));
    if (m_grabsPending) {
        if (!m_pendingGrabs.contains(combination))
            m_pendingGrabs.append(combination);
        return PlatformResult::pending();
    }
    if (!m_grabs.contains(combination))
        m_grabs.append(combination);
    return PlatformResult::ok();
}

bool RecordingPlatform::ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const QKeyCombination combination(modifiers, Qt::Key(qtKey));
    m_events.append({Ungrab, combination, QString()});
    if (m_ungrabFails || (!m_grabs.contains(combination) && !m_pendingGrabs.contains(combination)))
        return false;
    m_grabs.removeOne(combination);
    m_pendingGrabs.removeOne(combination);
    return true;
}

bool RecordingPlatform::answerGrab(QKeyCombination combination, PlatformResult::Status answer)
{
    if (!m_pendingGrabs.removeOne(combination))
        return false;
    if (answer == PlatformResult::Status::Ok)
        m_grabs.append(combination);
    emit grabFinished(combination.key(), combination.keyboardModifiers(),
                      {answer, answer == PlatformResult::Status::Ok ? QString() : QStringLiteral("the desktop said no")});
    return true;
}

PlatformResult RecordingPlatform::waitForModifiersReleased(int timeoutMs)
{
    // The answer comes at once from the flags; no time passes.
    Q_UNUSED(timeoutMs);
    if (!m_available)
        return PlatformResult::failed(QStringLiteral("no desktop"));
    if (m_modifiersHeld)
        return PlatformResult::failed(QStringLiteral("modifier keys still held"));
    return PlatformResult::ok();
}

PlatformResult RecordingPlatform::output(EventType type, const QString& line)
{
    if (!m_available)
        return PlatformResult::failed(QStringLiteral("no desktop"));
    if (type == Paste)
        QGuiApplication::clipboard()->setText(line, QClipboard::Clipboard);
    m_events.append({type, QKeyCombination(), line});
    // Counts pastes and typed lines together and is not reset by clearEvents(). With
    // m_unfetchedFrom at 1, the first line (index 0) succeeds and the second fails, though both
    // are recorded.
    const int index = m_outputCount++;
    if (m_fetchDelayMs > 0)
        QzelSleeper::MSleepAlive(m_fetchDelayMs);
    if (m_unfetchedFrom >= 0 && index >= m_unfetchedFrom)
        return PlatformResult::failed(QStringLiteral("nobody fetched the text"));
    return PlatformResult::ok();
}

PlatformResult RecordingPlatform::pasteText(const QString& line, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    return output(Paste, line);
}

PlatformResult RecordingPlatform::typeText(const QString& line, int keyDelayMs)
{
    // Noted even if output() then fails.
    m_typeDelays.append(keyDelayMs);
    return output(Type, line);
}

PlatformResult RecordingPlatform::pressEnter()
{
    if (!m_available)
        return PlatformResult::failed(QStringLiteral("no desktop"));
    m_events.append({Enter, QKeyCombination(), QString()});
    return PlatformResult::ok();
}

ClipboardSnapshot RecordingPlatform::clipboardSnapshot()
{
    if (!m_available)
        return {PlatformResult::failed(QStringLiteral("no desktop")), std::nullopt};
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return {PlatformResult::ok(), std::nullopt};
    return {PlatformResult::ok(), data->text()};
}

PlatformResult RecordingPlatform::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    if (!m_available)
        return PlatformResult::failed(QStringLiteral("no desktop"));
    if (snapshot.text)
        QGuiApplication::clipboard()->setText(*snapshot.text, QClipboard::Clipboard);
    else
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return PlatformResult::ok();
}

WId RecordingPlatform::activeWindow() const
{
    // Events of every type count. After moveFocusAfterEvents(2, w), zero or one event gives
    // m_activeWindow and two or more give w; clearing the events moves the focus back.
    if (m_focusMovesAfter >= 0 && m_events.size() >= m_focusMovesAfter)
        return m_movedFocus;
    return m_activeWindow;
}

void RecordingPlatform::pressKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // m_grabs is not consulted, so the signal also goes out for a combination nobody grabbed.
    emit keyPressed(qtKey, modifiers);
}

void RecordingPlatform::changeKeyboardMapping()
{
    // Cleared before the signal, so that a slot called directly finds no grabs left and can grab
    // anew without losing them again.
    m_grabs.clear();
    emit keyboardMappingChanged();
}
