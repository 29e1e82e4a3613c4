#include "KeyCombinationTrigger.h"
#include "QzelTrace.h"
#include "test_support/RecordingPlatform.h"

#include <QtTest>

#include <memory>

// The trigger's bookkeeping, results and texts over a desktop that only records what it is asked.
// The X server side (grabs with locks, presses, other programs) is tst_X11Platform's.
class tst_KeyCombinationTrigger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registerGrabsFirstKey_data();
    void registerGrabsFirstKey();
    void pressEmitsQueuedOncePerPress();
    void pressOfOtherCombinationIsIgnored();
    void registeredKeysAreRecognised_data();
    void registeredKeysAreRecognised();
    void sameIdSameSequenceKeepsRegistration();
    void sameIdOtherSequenceReplacesIt();
    void otherIdSameFirstKeyIsRefused_data();
    void otherIdSameFirstKeyIsRefused();
    void refusedRegistrationStaysStored();
    void ungrabbableKeyIsNeverGrabbed_data();
    void ungrabbableKeyIsNeverGrabbed();
    void unregisterUnknownId();
    void failedUngrabKeepsRegistration();
    void canRegister_data();
    void canRegister();
    void mappingChangeGrabsAgain();
    void refusedCombinationTakenOnceFreed();
    void pendingGrab_data();
    void pendingGrab();
    void destructorReleasesEverything();

private:
    bool traced(const QString& text) const;

    QStringList m_traces;
    std::unique_ptr<RecordingPlatform> m_platform;
    std::unique_ptr<KeyCombinationTrigger> m_trigger;
};

namespace {
const QKeySequence metaI(QKeyCombination(Qt::MetaModifier, Qt::Key_I));
using Registration = KeyCombinationTrigger::Registration;
}

Q_DECLARE_METATYPE(Registration)

void tst_KeyCombinationTrigger::initTestCase()
{
    connect(QzelTrace::instance(), &QzelTrace::traceSignal, this,
            [this](const QString& line) { m_traces.append(line); }, Qt::DirectConnection);
    QzelTrace::setTraceLevel(20, QzelTrace::TraceToSignal);
}

void tst_KeyCombinationTrigger::init()
{
    m_traces.clear();
    m_platform = std::make_unique<RecordingPlatform>();
    m_trigger = std::make_unique<KeyCombinationTrigger>(m_platform.get());
}

void tst_KeyCombinationTrigger::cleanup()
{
    m_trigger.reset();
    m_platform.reset();
}

bool tst_KeyCombinationTrigger::traced(const QString& text) const
{
    for (const QString& line : m_traces) {
        if (line.endsWith(QStringLiteral("| - ") + text) || line.endsWith(QStringLiteral("ERROR: ") + text))
            return true;
    }
    return false;
}

void tst_KeyCombinationTrigger::registerGrabsFirstKey_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("grab");

    QTest::newRow("Meta+I") << metaI << "grab Meta+I";
    QTest::newRow("all modifiers") << QKeySequence(QStringLiteral("Ctrl+Alt+Shift+Meta+F5"))
                                   << "grab Meta+Ctrl+Alt+Shift+F5";
    QTest::newRow("multi-key sequence uses its first key")
        << QKeySequence(QStringLiteral("Ctrl+K, Ctrl+X")) << "grab Ctrl+K";
    QTest::newRow("keypad flag dropped")
        << QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::KeypadModifier, Qt::Key_Enter)) << "grab Meta+Enter";
}

void tst_KeyCombinationTrigger::registerGrabsFirstKey()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, grab);
    QVERIFY(m_trigger->registerKeyCombination(1, sequence));
    QCOMPARE(m_platform->eventTexts(), QStringList{grab});
    QCOMPARE(m_platform->grabs().size(), 1);
}

void tst_KeyCombinationTrigger::pressEmitsQueuedOncePerPress()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);

    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    // Queued: receivers run from the event loop, never inside the native event filter.
    QCOMPARE(pressed.count(), 0);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(1));

    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    QTRY_COMPARE(pressed.count(), 3);
}

void tst_KeyCombinationTrigger::pressOfOtherCombinationIsIgnored()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(7, QKeySequence(QStringLiteral("Ctrl+F9"))));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);

    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier | Qt::ShiftModifier);
    m_platform->pressKey(Qt::Key_O, Qt::MetaModifier);
    m_platform->pressKey(Qt::Key_F9, Qt::ControlModifier);
    // The last press is a known one; once it has arrived the others would have too.
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(7));
}

void tst_KeyCombinationTrigger::registeredKeysAreRecognised_data()
{
    QTest::addColumn<QKeySequence>("sequence");

    // These two used to be registered but never recognised.
    QTest::newRow("keypad Enter") << QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_Enter));
    QTest::newRow("Backtab") << QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Backtab));
    QTest::newRow("Return") << QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_Return));
    QTest::newRow("F24") << QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key_F24));
}

void tst_KeyCombinationTrigger::registeredKeysAreRecognised()
{
    QFETCH(QKeySequence, sequence);
    QVERIFY(m_trigger->registerKeyCombination(3, sequence));
    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);

    // The backend reports a press with the key and modifiers it grabbed.
    const QKeyCombination grabbed = m_platform->grabs().value(0);
    m_platform->pressKey(grabbed.key(), grabbed.keyboardModifiers());
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(3));
}

void tst_KeyCombinationTrigger::sameIdSameSequenceKeepsRegistration()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    m_platform->clearEvents();

    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_platform->eventTexts().isEmpty());
    QVERIFY(traced(QStringLiteral("Desired combination already registered successfully")));
}

void tst_KeyCombinationTrigger::sameIdOtherSequenceReplacesIt()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    m_platform->clearEvents();

    QVERIFY(m_trigger->registerKeyCombination(1, QKeySequence(QStringLiteral("Meta+O"))));
    QCOMPARE(m_platform->eventTexts(), (QStringList{QStringLiteral("ungrab Meta+I"), QStringLiteral("grab Meta+O")}));

    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    m_platform->pressKey(Qt::Key_O, Qt::MetaModifier);
    QTRY_COMPARE(pressed.count(), 1);
}

void tst_KeyCombinationTrigger::otherIdSameFirstKeyIsRefused_data()
{
    QTest::addColumn<QKeySequence>("second");

    QTest::newRow("same sequence") << metaI;
    // It would share the first one's grab, and unregistering either would end both.
    QTest::newRow("same first key") << QKeySequence(QStringLiteral("Meta+I, X"));
}

void tst_KeyCombinationTrigger::otherIdSameFirstKeyIsRefused()
{
    QFETCH(QKeySequence, second);
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    m_platform->clearEvents();

    QVERIFY(!m_trigger->registerKeyCombination(2, second));
    QVERIFY(traced(QStringLiteral("Combination already stored")));
    QVERIFY(m_platform->eventTexts().isEmpty());
    QVERIFY(!m_trigger->unregisterKeyCombination(2));
    QVERIFY(traced(QStringLiteral("Id not stored")));
}

void tst_KeyCombinationTrigger::refusedRegistrationStaysStored()
{
    m_platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});

    QVERIFY(!m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(traced(QStringLiteral("Could not register key code in the system")));
    // Stored: another id cannot take the same combination.
    QVERIFY(!m_trigger->registerKeyCombination(2, metaI));
    QVERIFY(traced(QStringLiteral("Combination already stored")));

    m_platform->clearEvents();
    QVERIFY(m_trigger->unregisterKeyCombination(1));
    QVERIFY(traced(QStringLiteral("Key combination not registered successfully")));
    QVERIFY(m_platform->eventTexts().isEmpty());
    QVERIFY(!m_trigger->unregisterKeyCombination(1));
}

void tst_KeyCombinationTrigger::ungrabbableKeyIsNeverGrabbed_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QSet<int>>("missingKeys");

    QTest::newRow("empty sequence") << QKeySequence() << QSet<int>();
    QTest::newRow("modifiers only") << QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key(0))) << QSet<int>();
    QTest::newRow("key not on the keyboard") << QKeySequence(QKeyCombination(Qt::MetaModifier, Qt::Key_F25))
                                             << QSet<int>{Qt::Key_F25};
    // What Qt makes of hot-key text it cannot read, e.g. from a hand-edited settings file.
    QTest::newRow("unreadable text") << QKeySequence(QStringLiteral("x+y"), QKeySequence::NativeText)
                                     << QSet<int>();
}

void tst_KeyCombinationTrigger::ungrabbableKeyIsNeverGrabbed()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QSet<int>, missingKeys);
    m_platform->setMissingKeys(missingKeys);

    // Key code 0 is "any key": a grab of it would take the whole keyboard.
    QVERIFY(!m_trigger->registerKeyCombination(1, sequence));
    QVERIFY(m_platform->eventTexts().isEmpty());
    QVERIFY(traced(QStringLiteral("Could not register key code in the system")));
    QVERIFY(m_trigger->unregisterKeyCombination(1));
    QVERIFY(m_platform->eventTexts().isEmpty());
}

void tst_KeyCombinationTrigger::unregisterUnknownId()
{
    QVERIFY(!m_trigger->unregisterKeyCombination(4));
    QVERIFY(traced(QStringLiteral("Id not stored")));
}

void tst_KeyCombinationTrigger::failedUngrabKeepsRegistration()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    m_platform->setUngrabFails(true);

    QVERIFY(!m_trigger->unregisterKeyCombination(1));
    QVERIFY(traced(QStringLiteral("Could not unregister key code")));
    m_traces.clear();
    QVERIFY(!m_trigger->registerKeyCombination(1, QKeySequence(QStringLiteral("Meta+O"))));
    QVERIFY(traced(QStringLiteral("Could not unregister key code")));

    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    m_platform->pressKey(Qt::Key_I, Qt::MetaModifier);
    QTRY_COMPARE(pressed.count(), 1);
    m_platform->setUngrabFails(false);
}

void tst_KeyCombinationTrigger::canRegister_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("expected");

    QTest::newRow("Meta+I") << metaI << true << true;
    QTest::newRow("empty") << QKeySequence() << true << false;
    QTest::newRow("missing key") << QKeySequence(QStringLiteral("Meta+F25")) << true << false;
    QTest::newRow("no desktop") << metaI << false << false;
    QTest::newRow("unreadable text") << QKeySequence(QStringLiteral("Meta+x+y"), QKeySequence::NativeText)
                                     << true << false;
    // Keys the output sends would be caught by the hot-key's own grab.
    QTest::newRow("Return") << QKeySequence(Qt::Key_Return) << true << false;
    QTest::newRow("Ctrl+V") << QKeySequence(QStringLiteral("Ctrl+V")) << true << false;
    QTest::newRow("Ctrl+Shift+V") << QKeySequence(QStringLiteral("Ctrl+Shift+V")) << true << false;
    QTest::newRow("Shift+Insert") << QKeySequence(QStringLiteral("Shift+Ins")) << true << false;
    QTest::newRow("Ctrl+Return") << QKeySequence(QStringLiteral("Ctrl+Return")) << true << true;
    QTest::newRow("Alt+V") << QKeySequence(QStringLiteral("Alt+V")) << true << true;
}

void tst_KeyCombinationTrigger::canRegister()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(bool, available);
    m_platform->setMissingKeys({Qt::Key_F25});
    m_platform->setAvailable(available);
    QTEST(m_trigger->canRegister(sequence), "expected");
    QVERIFY(m_platform->eventTexts().isEmpty());
}

void tst_KeyCombinationTrigger::mappingChangeGrabsAgain()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    m_platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_O)});
    QVERIFY(!m_trigger->registerKeyCombination(2, QKeySequence(QStringLiteral("Meta+O"))));
    QVERIFY(m_trigger->registerKeyCombination(3, QKeySequence(QStringLiteral("Ctrl+F2"))));
    m_platform->clearEvents();
    QSignalSpy changed(m_trigger.get(), &KeyCombinationTrigger::registrationChanged);

    m_platform->changeKeyboardMapping();
    // Every stored combination is tried again, the one refused before too.
    QCOMPARE(m_platform->eventTexts(), (QStringList{QStringLiteral("grab Meta+I"), QStringLiteral("grab Meta+O"),
                                                    QStringLiteral("grab Ctrl+F2")}));
    QVERIFY(changed.isEmpty());

    // A key that is gone with the new layout: registration lost and told.
    m_platform->setMissingKeys({Qt::Key_F2});
    m_traces.clear();
    m_platform->changeKeyboardMapping();
    QVERIFY(traced(QStringLiteral("Could not register key code in the system")));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0), (QVariantList{QVariant::fromValue(uchar(3)), false, QVariant::fromValue(Registration::Held)}));
    QCOMPARE(m_trigger->registration(3), Registration::NoKey);
    QVERIFY(!m_trigger->isRegistered(3));

    // Back with the next layout, and the one the other program has let go of as well.
    m_platform->setMissingKeys({});
    m_platform->setRefusedGrabs({});
    m_platform->changeKeyboardMapping();
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(1), (QVariantList{QVariant::fromValue(uchar(2)), true, QVariant::fromValue(Registration::Refused)}));
    QCOMPARE(changed.at(2), (QVariantList{QVariant::fromValue(uchar(3)), true, QVariant::fromValue(Registration::NoKey)}));
    QVERIFY(m_trigger->isRegistered(2) && m_trigger->isRegistered(3));

    QSignalSpy pressed(m_trigger.get(), &KeyCombinationTrigger::keyCombinationPressed);
    m_platform->pressKey(Qt::Key_F2, Qt::ControlModifier);
    QTRY_COMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<uchar>(), uchar(3));
}

void tst_KeyCombinationTrigger::refusedCombinationTakenOnceFreed()
{
    m_platform->setRefusedGrabs({QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
    QVERIFY(!m_trigger->registerKeyCombination(1, metaI));
    QCOMPARE(m_trigger->registration(1), Registration::Refused);
    QSignalSpy changed(m_trigger.get(), &KeyCombinationTrigger::registrationChanged);
    // Still held by the other program: asked again, nothing new to tell.
    QTRY_VERIFY_WITH_TIMEOUT(m_platform->eventTexts().count(QStringLiteral("grab Meta+I")) >= 2,
                             3 * KeyCombinationTrigger::RetryMs);
    QVERIFY(changed.isEmpty());

    // The other program lets go: taken without anyone asking.
    m_platform->setRefusedGrabs({});
    QVERIFY(changed.wait(3 * KeyCombinationTrigger::RetryMs));
    QCOMPARE(changed.first(), (QVariantList{QVariant::fromValue(uchar(1)), true, QVariant::fromValue(Registration::Refused)}));
    QVERIFY(m_trigger->isRegistered(1));
    QCOMPARE(m_platform->grabs(), QList<QKeyCombination>{QKeyCombination(Qt::MetaModifier, Qt::Key_I)});
}

void tst_KeyCombinationTrigger::pendingGrab_data()
{
    // The desktop's answers in turn: 1 granted, 0 declined, 2 failed, -1 none within the confirm
    // time.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<Registration>>("registrations");

    QTest::newRow("granted") << QList<int>{1} << QList<Registration>{Registration::Held};
    QTest::newRow("declined") << QList<int>{0} << QList<Registration>{Registration::Declined};
    QTest::newRow("failed, then granted") << QList<int>{2, 1}
                                          << QList<Registration>{Registration::Refused, Registration::Held};
    QTest::newRow("unanswered, then granted") << QList<int>{-1, 1}
                                              << QList<Registration>{Registration::Unanswered, Registration::Held};
}

void tst_KeyCombinationTrigger::pendingGrab()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<Registration>, registrations);
    const QKeyCombination combination(Qt::MetaModifier, Qt::Key_I);

    m_platform->setGrabsPending(true);
    QSignalSpy changed(m_trigger.get(), &KeyCombinationTrigger::registrationChanged);
    // Counted as registered until the desktop says otherwise.
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QCOMPARE(m_trigger->registration(1), Registration::Asked);
    QVERIFY(!m_trigger->isRegistered(1));
    QVERIFY(!KeyCombinationTrigger::isProblem(m_trigger->registration(1)));

    Registration before = Registration::Asked;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (answers.at(i) < 0) {
            // Withdrawn and asked for again once the confirm time has passed.
            m_platform->clearEvents();
            QVERIFY(changed.wait(KeyCombinationTrigger::ConfirmMs + 3 * KeyCombinationTrigger::RetryMs));
            QTRY_COMPARE(m_platform->eventTexts(), (QStringList{QStringLiteral("ungrab Meta+I"), QStringLiteral("grab Meta+I")}));
            QVERIFY(traced(QStringLiteral("WARNING: The desktop did not confirm the hot-key within %1 ms; asking again")
                               .arg(KeyCombinationTrigger::ConfirmMs)));
        } else {
            // After a failure the desktop is asked again unprompted.
            QTRY_VERIFY_WITH_TIMEOUT(!m_platform->pendingGrabs().isEmpty(), 3 * KeyCombinationTrigger::RetryMs);
            const PlatformResult::Status answer = answers.at(i) == 1 ? PlatformResult::Status::Ok
                : answers.at(i) == 0                                 ? PlatformResult::Status::Declined
                                                                     : PlatformResult::Status::Failed;
            QVERIFY(m_platform->answerGrab(combination, answer));
        }
        QCOMPARE(changed.size(), i + 1);
        QCOMPARE(changed.at(i), (QVariantList{QVariant::fromValue(uchar(1)), registrations.at(i) == Registration::Held,
                                              QVariant::fromValue(before)}));
        QCOMPARE(m_trigger->registration(1), registrations.at(i));
        before = registrations.at(i);
    }
    QCOMPARE(m_trigger->isRegistered(1), before == Registration::Held);
    // A held or declined combination is not put to the desktop again unasked.
    m_platform->clearEvents();
    QTest::qWait(2 * KeyCombinationTrigger::RetryMs);
    QVERIFY(m_platform->eventTexts().isEmpty());
    QCOMPARE(changed.size(), answers.size());
}

void tst_KeyCombinationTrigger::destructorReleasesEverything()
{
    QVERIFY(m_trigger->registerKeyCombination(1, metaI));
    QVERIFY(m_trigger->registerKeyCombination(2, QKeySequence(QStringLiteral("Ctrl+F2"))));
    m_trigger.reset();
    QVERIFY(m_platform->grabs().isEmpty());
}

QTEST_GUILESS_MAIN(tst_KeyCombinationTrigger)
#include "tst_KeyCombinationTrigger.moc"
