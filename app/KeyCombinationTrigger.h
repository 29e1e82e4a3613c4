#ifndef KEYCOMBINATIONTRIGGER_H
#define KEYCOMBINATIONTRIGGER_H

#include "QzelTraceModule.h"

#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QPointer>

class PlatformInterface;
struct PlatformResult;

// System-wide hot-keys: each key combination is registered under a small id chosen by the caller,
// and a press anywhere on the desktop emits keyCombinationPressed(id). Only the first key of a
// sequence counts. After a change of the keyboard mapping every stored combination is taken
// again, the ones that failed before included, and registrationChanged tells which were lost or
// are back.
//
// Threading: main thread only.
class KeyCombinationTrigger : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit KeyCombinationTrigger(PlatformInterface* platform, QObject* parent = nullptr);
    ~KeyCombinationTrigger() override;

    bool registerKeyCombination(uchar id, const QKeySequence& sequence);
    bool unregisterKeyCombination(uchar id);
    // Whether the sequence could be registered at all: not empty, not one of the keys the output
    // sends (Return, the paste keys), and its first key exists on the keyboard. Says nothing about
    // other programs holding it.
    bool canRegister(const QKeySequence& sequence) const;
    // The first key with its modifiers, the keypad flag dropped: the form that is stored, grabbed
    // and compared.
    static QKeySequence firstCombination(const QKeySequence& sequence);

    // Whether the system holds the id's combination now.
    bool isRegistered(uchar id) const { return m_registered.value(id); }

signals:
    void keyCombinationPressed(uchar id);
    // A stored combination was lost (a new keyboard mapping has no key for it) or is back.
    void registrationChanged(uchar id, bool registered);

private slots:
    void _emitShortCut(uchar id);
    void _processShortCut(const QKeySequence& sequ);
    void platformKeyPressed(int qtKey, Qt::KeyboardModifiers modifiers);
    void keyboardMappingChanged();
    void grabFinished(int qtKey, Qt::KeyboardModifiers modifiers, bool granted);

private:
    // Ok, Failed, or Pending (the outcome comes with grabFinished).
    PlatformResult grab(const QKeySequence& combination);
    void setRegistered(uchar id, bool registered);

    QPointer<PlatformInterface> m_platform;
    QMap<uchar, QKeySequence> m_combinations;
    QMap<uchar, bool> m_registered;
};

#endif // KEYCOMBINATIONTRIGGER_H
