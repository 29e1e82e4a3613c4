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
    QTest::newRow("Ctrl let go before S") << "keydown ctrl keydown s keyup ctrl keyup s"
                                          << QList<QKeySequence>{QKeySequence(Qt::Key_S)};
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
