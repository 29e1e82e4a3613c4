#ifndef KEYSEQUENCELINEEDIT_H
#define KEYSEQUENCELINEEDIT_H

#include "QzelTraceModule.h"

#include <QKeySequence>
#include <QLineEdit>

#include <functional>

class QKeyEvent;

// Read-only field that turns the next key release into a key sequence: the released key with the
// modifiers held at that moment. Releasing a modifier alone changes nothing. A key that types text
// is refused without Ctrl, Alt or Meta: as a global hot-key it would start a scan at every use.
// Threading: main thread only (a widget).
class KeySequenceLineEdit : public QLineEdit, public QzelTraceModule
{
    Q_OBJECT

public:
    using Check = std::function<bool(const QKeySequence&)>;

    explicit KeySequenceLineEdit(QWidget* parent = nullptr);

    // Sequences the check refuses (ones the hot-key layer could never register) are not passed
    // on; refusedKeySequence is emitted instead. Without a check every sequence is passed on.
    void setKeySequenceCheck(Check check);

    // The sequence a release of key with modifiers held makes; empty for a modifier alone or an
    // unknown key.
    static QKeySequence sequenceForRelease(int key, Qt::KeyboardModifiers modifiers);
    // False for a first key that types text, moves the cursor or edits without Ctrl, Alt or Meta
    // ("K", "Shift+K", "Space", "Left"); function, Pause, Print, ScrollLock and media keys may
    // stand alone.
    static bool canStandAsHotKey(const QKeySequence& sequence);

signals:
    void receivedKeySequence(const QKeySequence& sequ);
    void refusedKeySequence(const QKeySequence& sequ);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Check m_check;
};

#endif // KEYSEQUENCELINEEDIT_H
