#include "KeySequenceLineEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class tst_KeySequenceLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void release_data();
    void release();
    void modifierAloneIgnored_data();
    void modifierAloneIgnored();
    void keyPressesDoNotEdit();
    void check_data();
    void check();
    void keysThatTypeText_data();
    void keysThatTypeText();
    void realKeyboard_data();
    void realKeyboard();
};

void tst_KeySequenceLineEdit::release_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QKeySequence>("expected");

    QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::AltModifier)
                                << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S);
    QTest::newRow("Meta+I") << int(Qt::Key_I) << int(Qt::MetaModifier) << QKeySequence(Qt::META | Qt::Key_I);
    QTest::newRow("plain F5") << int(Qt::Key_F5) << 0 << QKeySequence(Qt::Key_F5);
    QTest::newRow("all four modifiers")
        << int(Qt::Key_A) << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
        << QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_A);
    // The keypad bit is not a modifier a hot-key can carry.
    QTest::newRow("keypad bit dropped") << int(Qt::Key_5) << int(Qt::KeypadModifier | Qt::ControlModifier)
                                        << QKeySequence(Qt::CTRL | Qt::Key_5);
}

void tst_KeySequenceLineEdit::release()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QKeySequence, expected);

    KeySequenceLineEdit edit;
    edit.setReadOnly(true);
    QSignalSpy received(&edit, &KeySequenceLineEdit::receivedKeySequence);

    const auto mods = Qt::KeyboardModifiers(modifiers);
    QTest::keyPress(&edit, Qt::Key(key), mods);
    QCOMPARE(received.count(), 0);
    QTest::keyRelease(&edit, Qt::Key(key), mods);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).value<QKeySequence>(), expected);
    QCOMPARE(KeySequenceLineEdit::sequenceForRelease(key, mods), expected);
}

void tst_KeySequenceLineEdit::modifierAloneIgnored_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifier");

    QTest::newRow("Ctrl") << int(Qt::Key_Control) << int(Qt::ControlModifier);
    QTest::newRow("Shift") << int(Qt::Key_Shift) << int(Qt::ShiftModifier);
    QTest::newRow("Alt") << int(Qt::Key_Alt) << int(Qt::AltModifier);
    QTest::newRow("Meta") << int(Qt::Key_Meta) << int(Qt::MetaModifier);
    // X11 reports the key that carries Meta as Super, with the modifier already set.
    QTest::newRow("Super_L") << int(Qt::Key_Super_L) << int(Qt::MetaModifier);
    QTest::newRow("Super_R") << int(Qt::Key_Super_R) << int(Qt::MetaModifier);
    QTest::newRow("AltGr") << int(Qt::Key_AltGr) << 0;
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << 0;
}

void tst_KeySequenceLineEdit::modifierAloneIgnored()
{
    QFETCH(int, key);
    QFETCH(int, modifier);

    KeySequenceLineEdit edit;
    edit.setReadOnly(true);
    edit.setText(QStringLiteral("Meta+I"));
    QSignalSpy received(&edit, &KeySequenceLineEdit::receivedKeySequence);
    QSignalSpy refused(&edit, &KeySequenceLineEdit::refusedKeySequence);

    // Sent as raw events: QTest refuses Qt::Key_unknown, which macro tools do produce.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifier));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifier));
    QApplication::sendEvent(&edit, &press);
    QApplication::sendEvent(&edit, &release);
    QCOMPARE(received.count(), 0);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(edit.text(), QStringLiteral("Meta+I"));
    QVERIFY(KeySequenceLineEdit::sequenceForRelease(key, Qt::KeyboardModifiers(modifier)).isEmpty());
}

void tst_KeySequenceLineEdit::keyPressesDoNotEdit()
{
    KeySequenceLineEdit edit;
    edit.setReadOnly(true);
    edit.setText(QStringLiteral("Meta+I"));
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QStringLiteral("Meta+I"));
}

void tst_KeySequenceLineEdit::check_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("accepted by the check") << true;
    QTest::newRow("refused by the check") << false;
}

void tst_KeySequenceLineEdit::check()
{
    QFETCH(bool, allowed);

    KeySequenceLineEdit edit;
    QList<QKeySequence> asked;
    edit.setKeySequenceCheck([&](const QKeySequence& sequence) {
        asked.append(sequence);
        return allowed;
    });
    QSignalSpy received(&edit, &KeySequenceLineEdit::receivedKeySequence);
    QSignalSpy refused(&edit, &KeySequenceLineEdit::refusedKeySequence);

    QTest::keyRelease(&edit, Qt::Key_K, Qt::ControlModifier);

    const QKeySequence expected(Qt::CTRL | Qt::Key_K);
    QCOMPARE(asked, QList<QKeySequence>{expected});
    QCOMPARE(received.count(), allowed ? 1 : 0);
    QCOMPARE(refused.count(), allowed ? 0 : 1);
    const QSignalSpy& emitted = allowed ? received : refused;
    QCOMPARE(emitted.at(0).at(0).value<QKeySequence>(), expected);
}

void tst_KeySequenceLineEdit::keysThatTypeText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("taken");

    // Every "k" typed anywhere would start a scan.
    QTest::newRow("K") << int(Qt::Key_K) << 0 << false;
    QTest::newRow("Shift+K") << int(Qt::Key_K) << int(Qt::ShiftModifier) << false;
    QTest::newRow("1") << int(Qt::Key_1) << 0 << false;
    QTest::newRow("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << false;
    QTest::newRow("a-umlaut") << int(Qt::Key_Adiaeresis) << 0 << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << false;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << false;
    QTest::newRow("Shift+Left") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << false;
    QTest::newRow("Menu") << int(Qt::Key_Menu) << 0 << false;
    QTest::newRow("dead acute") << int(Qt::Key_Dead_Acute) << 0 << false;
    QTest::newRow("Kanji") << int(Qt::Key_Kanji) << 0 << false;
    // With Ctrl, Alt or Meta any key will do.
    QTest::newRow("Ctrl+K") << int(Qt::Key_K) << int(Qt::ControlModifier) << true;
    QTest::newRow("Alt+Space") << int(Qt::Key_Space) << int(Qt::AltModifier) << true;
    QTest::newRow("Meta+Shift+1") << int(Qt::Key_1) << int(Qt::MetaModifier | Qt::ShiftModifier) << true;
    // Keys nobody types text with may stand alone.
    QTest::newRow("F1") << int(Qt::Key_F1) << 0 << true;
    QTest::newRow("F24") << int(Qt::Key_F24) << 0 << true;
    QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier) << true;
    QTest::newRow("Pause") << int(Qt::Key_Pause) << 0 << true;
    QTest::newRow("Print") << int(Qt::Key_Print) << 0 << true;
    QTest::newRow("ScrollLock") << int(Qt::Key_ScrollLock) << 0 << true;
    QTest::newRow("Media Play") << int(Qt::Key_MediaPlay) << 0 << true;
    QTest::newRow("Volume Up") << int(Qt::Key_VolumeUp) << 0 << true;
    QTest::newRow("Launch Mail") << int(Qt::Key_LaunchMail) << 0 << true;
    QTest::newRow("Calculator") << int(Qt::Key_Calculator) << 0 << true;
    QTest::newRow("Call") << int(Qt::Key_Call) << 0 << true;
}

// Refused by the field itself, whatever the hot-key layer could register.
void tst_KeySequenceLineEdit::keysThatTypeText()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, taken);

    KeySequenceLineEdit edit;
    edit.setReadOnly(true);
    edit.setText(QStringLiteral("Meta+I"));
    edit.setKeySequenceCheck([](const QKeySequence&) { return true; });
    QSignalSpy received(&edit, &KeySequenceLineEdit::receivedKeySequence);
    QSignalSpy refused(&edit, &KeySequenceLineEdit::refusedKeySequence);

    const auto mods = Qt::KeyboardModifiers(modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(&edit, &release);

    const QKeySequence expected = KeySequenceLineEdit::sequenceForRelease(key, mods);
    QCOMPARE(received.count(), taken ? 1 : 0);
    QCOMPARE(refused.count(), taken ? 0 : 1);
    QCOMPARE((taken ? received : refused).at(0).at(0).value<QKeySequence>(), expected);
    QCOMPARE(KeySequenceLineEdit::canStandAsHotKey(expected), taken);
    QCOMPARE(edit.text(), QStringLiteral("Meta+I"));
}

void tst_KeySequenceLineEdit::realKeyboard_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<QKeySequence>>("expected");

    QTest::newRow("Ctrl+Alt+S") << "keydown ctrl keydown alt key s keyup alt keyup ctrl"
                                << QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)};
    QTest::newRow("Super+I") << "keydown super key i keyup super"
                             << QList<QKeySequence>{QKeySequence(Qt::META | Qt::Key_I)};
    QTest::newRow("Shift+F9") << "keydown shift key F9 keyup shift"
                              << QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_F9)};
    // What counts is what is held when the key goes up.
    QTest::newRow("Ctrl let go before F5") << "keydown ctrl keydown F5 keyup ctrl keyup F5"
                                           << QList<QKeySequence>{QKeySequence(Qt::Key_F5)};
    QTest::newRow("Ctrl let go before S") << "keydown ctrl keydown s keyup ctrl keyup s" << QList<QKeySequence>();
    QTest::newRow("Super alone") << "key super" << QList<QKeySequence>();
    QTest::newRow("Ctrl and Alt alone") << "key ctrl key alt key ctrl+alt" << QList<QKeySequence>();
    QTest::newRow("AltGr alone") << "key ISO_Level3_Shift" << QList<QKeySequence>();
}

// Key events as the X server delivers them, typed by xdotool through XTest.
void tst_KeySequenceLineEdit::realKeyboard()
{
    QFETCH(QString, keys);
    QFETCH(QList<QKeySequence>, expected);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");

    KeySequenceLineEdit edit;
    edit.setReadOnly(true);
    QList<QKeySequence> received;
    connect(&edit, &KeySequenceLineEdit::receivedKeySequence, this,
            [&received](const QKeySequence& sequence) { received.append(sequence); });
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    QTRY_VERIFY(edit.hasFocus());

    // F12 last marks the end: once it has arrived, every key before it has been handled.
    const QStringList arguments = (keys + QStringLiteral(" key F12")).split(QLatin1Char(' '));
    QCOMPARE(QProcess::execute(xdotool, arguments), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty() && received.last() == QKeySequence(Qt::Key_F12), 10000);
    received.removeLast();
    QCOMPARE(received, expected);
}

QTEST_MAIN(tst_KeySequenceLineEdit)
#include "tst_KeySequenceLineEdit.moc"
