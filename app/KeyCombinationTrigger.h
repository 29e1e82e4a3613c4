#ifndef KEYCOMBINATIONTRIGGER_H
#define KEYCOMBINATIONTRIGGER_H

#include "QzelTraceModule.h"

#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QPointer>

class PlatformInterface;

// System-wide hot-keys: each key combination is registered under a small id chosen by the caller,
// and a press anywhere on the desktop emits keyCombinationPressed(id). Only the first key of a
// sequence counts.
class KeyCombinationTrigger : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit KeyCombinationTrigger(PlatformInterface* platform, QObject* parent = nullptr);
    ~KeyCombinationTrigger() override;

    bool registerKeyCombination(uchar id, const QKeySequence& sequence);
    bool unregisterKeyCombination(uchar id);
    // Whether the sequence could be registered at all: not empty, and its first key exists on the
    // keyboard. Says nothing about other programs holding it.
    bool canRegister(const QKeySequence& sequence) const;
    // The first key with its modifiers, the keypad flag dropped: the form that is stored, grabbed
    // and compared.
    static QKeySequence firstCombination(const QKeySequence& sequence);

signals:
    void keyCombinationPressed(uchar id);

private slots:
    void _emitShortCut(uchar id);
    void _processShortCut(const QKeySequence& sequ);
    void platformKeyPressed(int qtKey, Qt::KeyboardModifiers modifiers);
    void keyboardMappingChanged();

private:
    bool grab(const QKeySequence& combination);

    QPointer<PlatformInterface> m_platform;
    QMap<uchar, QKeySequence> m_combinations;
    QMap<uchar, bool> m_registered;
};

#endif // KEYCOMBINATIONTRIGGER_H
