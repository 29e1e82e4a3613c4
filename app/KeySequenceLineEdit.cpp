#include "KeySequenceLineEdit.h"

#include <QKeyEvent>

namespace {
// Shift, Control, Alt and Meta; the keypad and group-switch bits do not belong in a hot-key.
constexpr int ModifierMask = 0x1E000000;

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt;
}
} // namespace

KeySequenceLineEdit::KeySequenceLineEdit(QWidget* parent)
    : QLineEdit(parent)
    , QzelTraceModule(QStringLiteral("KeySequenceLineEdit"))
{
}

void KeySequenceLineEdit::setKeySequenceCheck(Check check)
{
    m_check = std::move(check);
}

QKeySequence KeySequenceLineEdit::sequenceForRelease(int key, Qt::KeyboardModifiers modifiers)
{
    if (isModifierKey(key) || key == Qt::Key_unknown)
        return QKeySequence();
    const int code = key + (int(modifiers) & ModifierMask);
    return QKeySequence(QKeyCombination::fromCombined(code));
}

void KeySequenceLineEdit::keyReleaseEvent(QKeyEvent* event)
{
    trace(1, QStringLiteral("KeyRelease ") + event->text());
    const int key = event->key();
    if (isModifierKey(key)) {
        trace(1, QStringLiteral("Single click of special key: Ctrl, Shift, Alt or Meta"));
        return;
    }
    if (key == Qt::Key_unknown) {
        trace(1, QStringLiteral("Unknown key from a macro probably"));
        return;
    }
    trace(1, QStringLiteral("Pressed Key:") + event->text());
    const QKeySequence sequence = sequenceForRelease(key, event->modifiers());
    trace(1, QStringLiteral("New KeySequence:") + sequence.toString(QKeySequence::NativeText));
    if (m_check && !m_check(sequence)) {
        warning(QStringLiteral("Key sequence cannot be a hot-key: ")
                + sequence.toString(QKeySequence::NativeText));
        emit refusedKeySequence(sequence);
        return;
    }
    emit receivedKeySequence(sequence);
}
