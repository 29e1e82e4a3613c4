// Hot-key text as the settings file gives it. Whatever it parses to is registered only if the
// desktop can grab it, fires when that combination is pressed, and is written back as text that
// reads as the same hot-key.

#include "FuzzSupport.h"

#include "KeyCombinationTrigger.h"
#include "test_support/RecordingPlatform.h"
#include "SettingsFile.h"
#include "platform/x11/X11KeyTable.h"
#include "hotKeyReadsBack.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace {

// What kind of key a combination holds. Qt parses the text, so without marks for the kinds of
// hot-key reached every input would look the same to the fuzzer.
int keyClass(int key)
{
    if (key == 0)
        return 0;
    if (key == Qt::Key_unknown)
        return 1;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 2;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 3;
    if (key < 0x80)
        return 4;
    if (key <= 0xff)
        return 5;
    if (key < Qt::Key_Escape)
        return 6;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 7;
    if (key < Qt::Key_Back)
        return 8;
    return 9; // media, browser and launch keys
}
constexpr int keyClasses = 10;

// Shift, Control, Alt, Meta and Keypad as five bits.
int modifierBits(QKeyCombination combination)
{
    return int((combination.keyboardModifiers().toInt() >> 25) & 0x1f);
}

void markKinds(const QKeySequence& sequence, bool registered)
{
    for (int i = 0; i < sequence.count(); ++i)
        fuzz::reached((i == 0 ? 0 : keyClasses * 32) + keyClass(sequence[i].key()) * 32
                      + modifierBits(sequence[i]));
    fuzz::reached(2 * keyClasses * 32 + sequence.count());
    fuzz::reachedIf(2 * keyClasses * 32 + 5, registered);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QKeySequence sequence = SettingsFile::keySequenceFromText(text);

    const QKeySequence combination = KeyCombinationTrigger::firstCombination(sequence);
    const int key = combination.isEmpty() ? 0 : combination[0].key();
    // A key the X backend can grab must come back as the same key when pressed.
    const quint32 keysym = X11KeyTable::keysymForQtKey(key);
    fuzz::check(keysym == 0 || X11KeyTable::qtKeyForKeysym(keysym) == key,
                "grabbed key comes back as another key");

    RecordingPlatform platform;
    KeyCombinationTrigger trigger(&platform);
    int fired = 0;
    QObject::connect(&trigger, &KeyCombinationTrigger::keyCombinationPressed, &trigger,
                     [&fired](uchar id) { fired += id == 1 ? 1 : 100; });

    // Written at every save, read at the next start.
    const QKeySequence again = SettingsFile::keySequenceFromText(SettingsFile::storedKeySequenceText(sequence));
    fuzz::check(hotKeyReadsBack(sequence, again), "hot-key text does not read back as the same hot-key");
    fuzz::check(trigger.canRegister(again) == trigger.canRegister(sequence)
                    && (!trigger.canRegister(sequence)
                        || KeyCombinationTrigger::firstCombination(again) == combination),
                "a usable hot-key changes when written and read back");

    const bool registered = trigger.registerKeyCombination(1, sequence);
    markKinds(sequence, registered);
    fuzz::check(registered == trigger.canRegister(sequence), "registered against canRegister");
    fuzz::check(!registered || key != 0, "key code 0 was grabbed");
    fuzz::check(platform.grabs() == (registered ? QList<QKeyCombination>{ combination[0] }
                                                : QList<QKeyCombination>{}),
                "grabs differ from the registered combination");
    if (registered) {
        platform.pressKey(key, combination[0].keyboardModifiers());
        QCoreApplication::processEvents();
        fuzz::check(fired == 1, "the registered combination did not fire once");
    }
    fuzz::check(trigger.unregisterKeyCombination(1), "registration could not be released");
    fuzz::check(platform.grabs().isEmpty(), "a grab outlived its registration");
    return 0;
}
