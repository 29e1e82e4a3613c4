#include "KeySequenceLineEdit.h"

#include <QKeyEvent>

namespace {
// Shift, Control, Alt and Meta; the keypad and group-switch bits do not belong in a hot-key.
constexpr int ModifierMask = 0x1E000000;

// AltGr, Super and Hyper are modifier keys too on X11 keymaps that report them by these names;
// released alone they must not become a hot-key such as "Meta+Super_L".
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}
// Keys nobody types text with or moves through it by: they may be a hot-key without Ctrl, Alt or
// Meta. The media, launch and application keys end before the input-method and dead keys, which
// are part of typing; the phone and remote-control keys come after them.
bool typesNoText(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    switch (key) {
    case Qt::Key_Pause:
    case Qt::Key_Print:
    case Qt::Key_SysReq:
    case Qt::Key_ScrollLock:
        return true;
    default:
        break;
    }
    constexpr int firstInputMethodKey = 0x01001100;
    return (key >= Qt::Key_Back && key < firstInputMethodKey) || (key >= Qt::Key_Select && key < Qt::Key_unknown);
}
} // namespace

bool KeySequenceLineEdit::canStandAsHotKey(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return false;
    const QKeyCombination first = sequence[0];
    if (first.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    return typesNoText(first.key());
}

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
    if (!canStandAsHotKey(sequence) || (m_check && !m_check(sequence))) {
        warning(QStringLiteral("Key sequence cannot be a hot-key: ")
                + sequence.toString(QKeySequence::NativeText));
        emit refusedKeySequence(sequence);
        return;
    }
    emit receivedKeySequence(sequence);
}
