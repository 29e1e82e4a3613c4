#ifndef KEYCOMBINATIONTRIGGER_H
#define KEYCOMBINATIONTRIGGER_H

#include "QzelTraceModule.h"
#include "platform/PlatformResult.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMap>
#include <QObject>
#include <QPointer>

class PlatformInterface;
class QTimer;

// System-wide hot-keys: each key combination is registered under a small id chosen by the caller,
// and a press anywhere on the desktop emits keyCombinationPressed(id). Only the first key of a
// sequence counts. After a change of the keyboard mapping every stored combination is taken
// again, the ones that failed before included, and registrationChanged tells which were lost or
// are back.
//
// A combination another program holds is tried again every RetryMs, so that it is taken once
// that program lets go. One the desktop is asked for and does not confirm within ConfirmMs is
// told as Unanswered and asked for again; one the desktop declined is left alone (asking again
// could put the same question to the user over and over).
//
// Threading: main thread only.
class KeyCombinationTrigger : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    // What became of an id's combination; the one place that knows whether a hot-key works.
    enum class Registration {
        // Not stored.
        None,
        // Asked for; the desktop answers later.
        Asked,
        Held,
        // No such key on the keyboard now (or a key the output sends).
        NoKey,
        // The system refused it, as when another program holds it, or the desktop could not take it
        // now; tried again.
        Refused,
        // The desktop said no to the request.
        Declined,
        // The desktop did not confirm the request in time; asked again.
        Unanswered,
    };
    Q_ENUM(Registration)

    static constexpr int RetryMs = 2000;
    static constexpr int ConfirmMs = 10000;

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
    bool isRegistered(uchar id) const { return registration(id) == Registration::Held; }
    Registration registration(uchar id) const { return m_registration.value(id, Registration::None); }
    // Stored, and not taken for a reason the user must hear of (not while it is being asked for).
    static bool isProblem(Registration registration);

signals:
    void keyCombinationPressed(uchar id);
    // What became of a stored combination changed: registered tells whether it is held now,
    // before what it was.
    void registrationChanged(uchar id, bool registered, KeyCombinationTrigger::Registration before);

private slots:
    void _emitShortCut(uchar id);
    void _processShortCut(const QKeySequence& sequ);
    void platformKeyPressed(int qtKey, Qt::KeyboardModifiers modifiers);
    void keyboardMappingChanged();
    void grabFinished(int qtKey, Qt::KeyboardModifiers modifiers, const PlatformResult& result);
    void retry();

private:
    struct Outcome
    {
        Registration registration;
        // Why it was refused, for the trace.
        QString reason;
    };
    // Grabs the id's stored combination: Held, Asked (the answer comes with grabFinished), NoKey,
    // Refused or Declined. Only the wait for an answer is noted; the caller stores the outcome.
    Outcome grab(uchar id);
    void traceRefusal(const Outcome& outcome);
    void setRegistration(uchar id, Registration registration);
    void updateRetryTimer();

    QPointer<PlatformInterface> m_platform;
    QMap<uchar, QKeySequence> m_combinations;
    QMap<uchar, Registration> m_registration;
    // The ids whose grab waits for the desktop's answer, since when.
    QMap<uchar, QElapsedTimer> m_asked;
    QTimer* m_retryTimer;
};

#endif // KEYCOMBINATIONTRIGGER_H
