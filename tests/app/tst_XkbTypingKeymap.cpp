// The keyboard map the Wayland backend types with: every character, in the US map or not, comes
// from one key and its modifiers, read back through libxkbcommon from the map's text as the
// compositor and the focused program get it.

#include "platform/wayland/XkbTypingKeymap.h"

#include <QtTest>

#include <xkbcommon/xkbcommon.h>

namespace {
// The character the key gives with the modifiers, in the map as text; 0 when the map does not compile.
char32_t characterOf(const QByteArray& keymapText, const XkbTypingKeymap::Stroke& stroke)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, keymapText.constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    char32_t character = 0;
    if (keymap) {
        xkb_state* state = xkb_state_new(keymap);
        xkb_state_update_mask(state, stroke.modifiers, 0, 0, 0, 0, 0);
        character = xkb_state_key_get_utf32(state, stroke.key + 8);
        xkb_state_unref(state);
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return character;
}

QList<char32_t> characters(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    return QList<char32_t>(codePoints.cbegin(), codePoints.cend());
}
} // namespace

class tst_XkbTypingKeymap : public QObject
{
    Q_OBJECT

private slots:
    void strokeGivesCharacter_data();
    void strokeGivesCharacter();
    void moreCharactersThanSpareKeys();
    void carriedMapIsKept();
};

void tst_XkbTypingKeymap::strokeGivesCharacter_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("shifted");
    QTest::addColumn<bool>("inUsMap");

    QTest::newRow("a") << QStringLiteral("a") << false << true;
    QTest::newRow("Z needs Shift") << QStringLiteral("Z") << true << true;
    QTest::newRow("hex digit") << QStringLiteral("9") << false << true;
    QTest::newRow("minus, the main key not the keypad's") << QStringLiteral("-") << false << true;
    QTest::newRow("colon needs Shift") << QStringLiteral(":") << true << true;
    QTest::newRow("space") << QStringLiteral(" ") << false << true;
    QTest::newRow("tab") << QStringLiteral("\t") << false << true;
    QTest::newRow("a umlaut on a spare key") << QStringLiteral("ä") << false << false;
    QTest::newRow("Cyrillic capital") << QStringLiteral("Ж") << false << false;
    // The US map has it only on a key above 255, which no X11 program sees.
    QTest::newRow("euro sign on a spare key") << QStringLiteral("€") << false << false;
    QTest::newRow("pound sign on a spare key") << QStringLiteral("£") << false << false;
}

void tst_XkbTypingKeymap::strokeGivesCharacter()
{
    QFETCH(QString, character);
    QFETCH(bool, shifted);
    QFETCH(bool, inUsMap);

    XkbTypingKeymap keymap;
    QVERIFY2(keymap.isValid(), qPrintable(keymap.errorText()));
    const char32_t wanted = characters(character).first();
    XkbTypingKeymap::Stroke stroke;
    QCOMPARE(keymap.strokeFor(wanted, &stroke), inUsMap);

    bool changed = false;
    QString reason;
    QVERIFY2(keymap.carry({wanted}, &changed, &reason), qPrintable(reason));
    QCOMPARE(changed, !inUsMap);
    QVERIFY(keymap.strokeFor(wanted, &stroke));
    QCOMPARE(stroke.modifiers, shifted ? keymap.shiftMask() : 0u);
    QCOMPARE(characterOf(keymap.keymapText(), stroke), wanted);
    // Programs on XWayland see key codes up to 255 only.
    QVERIFY(stroke.key + 8 <= 255);
}

void tst_XkbTypingKeymap::moreCharactersThanSpareKeys()
{
    XkbTypingKeymap keymap;
    QVERIFY(keymap.spareKeyCount() > 0);
    // CJK ideographs, none in the US map, more different ones than one map carries.
    QString text;
    for (int i = 0; i < keymap.spareKeyCount() + 5; ++i)
        text += QChar(0x4e00 + i) + QStringLiteral("a");
    const QList<char32_t> all = characters(text);

    qsizetype position = 0;
    int maps = 0;
    while (position < all.size()) {
        const qsizetype end = keymap.fittingLength(all, position);
        QVERIFY(end > position);
        const QList<char32_t> piece = all.mid(position, end - position);
        bool changed = false;
        QString reason;
        QVERIFY2(keymap.carry(piece, &changed, &reason), qPrintable(reason));
        ++maps;
        for (const char32_t character : piece) {
            XkbTypingKeymap::Stroke stroke;
            QVERIFY(keymap.strokeFor(character, &stroke));
            QCOMPARE(characterOf(keymap.keymapText(), stroke), character);
        }
        position = end;
    }
    QCOMPARE(maps, 2);

    bool changed = false;
    QString reason;
    QVERIFY(!keymap.carry(all, &changed, &reason));
    QCOMPARE(reason, QStringLiteral("Too many different characters for one keyboard map"));
}

void tst_XkbTypingKeymap::carriedMapIsKept()
{
    XkbTypingKeymap keymap;
    bool changed = false;
    QString reason;
    QVERIFY(keymap.carry(characters(QStringLiteral("äb")), &changed, &reason));
    QVERIFY(changed);
    const QByteArray text = keymap.keymapText();
    // The focused program gets a new map each time it changes: not again for the same characters.
    QVERIFY(keymap.carry(characters(QStringLiteral("bä")), &changed, &reason));
    QVERIFY(!changed);
    QCOMPARE(keymap.keymapText(), text);
    // Only US characters: no spare key is needed, the map stays as well.
    QVERIFY(keymap.carry(characters(QStringLiteral("E2-80")), &changed, &reason));
    QVERIFY(!changed);
}

QTEST_GUILESS_MAIN(tst_XkbTypingKeymap)
#include "tst_XkbTypingKeymap.moc"
