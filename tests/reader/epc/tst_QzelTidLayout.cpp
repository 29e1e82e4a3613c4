/*
 * Feeds QzelTidLayout::length() with the beginnings of TIDs and checks the word count and the
 * reason it returns. length_data() fills the table, and QtTest runs length() once for each row.
 * Rows with a usable header expect a count and an empty reason; the others expect 0 words and a
 * text that says why.
 */
#include "QzelTidLayout.h"

#include <QtTest>

// The words of a TID from what its header tells: asked with the first words, then again with as
// many as the answer called for.
class tst_QzelTidLayout : public QObject
{
    Q_OBJECT

private slots:
    void length_data();
    void length();
};

void tst_QzelTidLayout::length_data()
{
    QTest::addColumn<QByteArray>("known");
    QTest::addColumn<int>("words");
    QTest::addColumn<QString>("reason");

    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    QTest::newRow("E2, extended bit clear") << hex("E2003412") << 2 << QString();
    QTest::newRow("E2, extended bit clear, more read") << hex("E2003412013AFE00") << 2 << QString();
    // The top bit of the second byte (0x80) announces an extended header, but the word holding it
    // is not there yet. The answer is then 6, enough to read that header and ask again.
    QTest::newRow("E2, extended bit set, header only") << hex("E2801160") << 6 << QString();
    QTest::newRow("E2, other bits of the byte do not count") << hex("E27FFFFF") << 2 << QString();
    QTest::newRow("E2, extended, no serialisation") << hex("E2806894000000000000") << 6 << QString();
    QTest::newRow("E2, extended, 48-bit serial") << hex("E28011602000") << 6 << QString();
    // The top three bits of the third word give the serial's size: 0x4000 has n = 2, so 48 + 16 *
    // (n - 1) = 64 bits or 4 words, which with the 3 words before them makes 7.
    QTest::newRow("E2, extended, 64-bit serial") << hex("E28011604000") << 7 << QString();
    QTest::newRow("E2, extended, 80-bit serial") << hex("E28011606000") << 8 << QString();
    QTest::newRow("E2, extended, 144-bit serial") << hex("E2801160E000") << 12 << QString();
    QTest::newRow("E2, extended, low bits of the extended header do not count")
        << hex("E28011603FFF") << 6 << QString();
    QTest::newRow("E0") << hex("E0040100") << 4 << QString();
    QTest::newRow("E3") << hex("E3FF0000") << 4 << QString();
    QTest::newRow("E1 is not known") << hex("E1000000") << 0 << QStringLiteral("the TID has the unknown class 0xE1");
    QTest::newRow("00 is not known") << hex("00000000") << 0 << QStringLiteral("the TID has the unknown class 0x00");
    QTest::newRow("header cut short") << hex("E280") << 0 << QStringLiteral("the TID's header was not read whole");
    QTest::newRow("nothing read") << QByteArray() << 0 << QStringLiteral("the TID's header was not read whole");
}

void tst_QzelTidLayout::length()
{
    QFETCH(QByteArray, known);
    const QzelTidLayout::Length length = QzelTidLayout::length(known);
    QTEST(length.words, "words");
    QTEST(length.reason, "reason");
}

QTEST_GUILESS_MAIN(tst_QzelTidLayout)
#include "tst_QzelTidLayout.moc"
