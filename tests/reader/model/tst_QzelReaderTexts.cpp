/*
 * Checks the functions that turn a reader's module number and its revision words into display
 * text. Each table function lists inputs with the exact text expected, and the test of the same
 * name runs once per row without any shared state.
 */
#include "QzelReaderTexts.h"

#include <QTest>

using namespace QzelGlobal;

class tst_QzelReaderTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerTypeNames_data();
    void readerTypeNames();
    void revisionWords_data();
    void revisionWords();
    void softwareRevisions_data();
    void softwareRevisions();
    void bootloaderRevisions_data();
    void bootloaderRevisions();
    void hardwareRevisions();
};

void tst_QzelReaderTexts::readerTypeNames_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "DOV RM1";
    QTest::newRow("1") << 1 << "DOV RM2";
    QTest::newRow("2") << 2 << "DOV RM3";
    QTest::newRow("3") << 3 << "WEX RM1";
    QTest::newRow("4") << 4 << "WEX RM2";
    // Numbers on either side of the range 0 to 4 give the same fallback text and are not used as
    // an index.
    QTest::newRow("5") << 5 << "Unknown";
    QTest::newRow("negative") << -1 << "Unknown";
}

void tst_QzelReaderTexts::readerTypeNames()
{
    QFETCH(int, module);
    QFETCH(QString, text);
    QCOMPARE(readerTypeName(module), text);
}

void tst_QzelReaderTexts::revisionWords_data()
{
    // The column has 64 bits on each platform, while ulong may have 32. The values in these tables
    // fit into 32 bits, so the cast in the test loses nothing.
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0ULL << "00-00-00-00";
    QTest::newRow("bytes in order, lower case") << 0x0102ABFFULL << "01-02-ab-ff";
    QTest::newRow("reader id") << 0x20240001ULL << "20-24-00-01";
    QTest::newRow("all ones") << 0xFFFFFFFFULL << "ff-ff-ff-ff";
}

void tst_QzelReaderTexts::revisionWords()
{
    QFETCH(qulonglong, value);
    QFETCH(QString, text);
    QCOMPARE(revisionToString(ulong(value)), text);
}

void tst_QzelReaderTexts::softwareRevisions_data()
{
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QString>("text");
    // The upper 16 bits hold the application version and the lower 16 the kernel version, one
    // digit per nibble: 0x0102 reads v01.02.
    QTest::newRow("application and kernel") << 0x01020103ULL << "Appl - v01.02 Kernel - v01.03";
    QTest::newRow("test build kernel only") << 0x8103ULL << "Test - Kernel - v01.03";
    QTest::newRow("kernel only") << 0x0108ULL << "Kernel - v01.08";
    QTest::newRow("nibble above 9 continues after '9'") << 0x010AULL << "Kernel - v01.0:";
    // Bit 15 marks a test build and is removed from the digit it shares: 0xF leaves 7, so 0xF123
    // reads v71.23.
    QTest::newRow("test bit left out of the first digit") << 0xF123ULL << "Test - Kernel - v71.23";
    QTest::newRow("test build with application")
        << 0x12348765ULL << "Test - Appl - v12.34 Kernel - v07.65";
    // Any upper half other than zero brings in the application part, and the kernel part is
    // printed even when it is zero.
    QTest::newRow("smallest application part") << 0x00010000ULL << "Appl - v00.01 Kernel - v00.00";
    // The word with all bits set is recognised as a whole, before it is split; otherwise it would
    // pass for a test build.
    QTest::newRow("nothing installed") << 0xFFFFFFFFULL << "No software installed";
}

void tst_QzelReaderTexts::softwareRevisions()
{
    QFETCH(qulonglong, value);
    QFETCH(QString, text);
    QCOMPARE(softwareRevisionToString(ulong(value)), text);
}

void tst_QzelReaderTexts::bootloaderRevisions_data()
{
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 0x0102ULL << "v01.02";
    // There is no test mark in a bootloader word, so the nibble 9 is printed in full.
    QTest::newRow("bit 15 is a digit here") << 0x9102ULL << "v91.02";
    QTest::newRow("upper half ignored") << 0x00AB0102ULL << "v01.02";
    QTest::newRow("nothing installed") << 0xFFFFFFFFULL << "No bootloader installed";
}

void tst_QzelReaderTexts::bootloaderRevisions()
{
    QFETCH(qulonglong, value);
    QFETCH(QString, text);
    QCOMPARE(bootloaderRevisionToString(ulong(value)), text);
}

void tst_QzelReaderTexts::hardwareRevisions()
{
    QCOMPARE(hardwareRevisionToString(3), QStringLiteral("Rev. 3"));
    // The number is printed in decimal, unlike the other revisions.
    QCOMPARE(hardwareRevisionToString(0x100), QStringLiteral("Rev. 256"));
}

QTEST_GUILESS_MAIN(tst_QzelReaderTexts)
#include "tst_QzelReaderTexts.moc"
