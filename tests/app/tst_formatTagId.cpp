/*
 * Checks the text formatTagId() makes from a tag ID and the output settings. Each row of
 * format_data() gives an ID, the settings and the exact text expected; format() copies the
 * settings into a fresh AppSettings and compares the result. Together the rows fix the order: line
 * break, prefix, ID, suffix, line break.
 */
#include "formatTagId.h"

#include <QtTest>

class tst_formatTagId : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
};

void tst_formatTagId::format_data()
{
    QTest::addColumn<QString>("tagId");
    QTest::addColumn<bool>("openURL");
    QTest::addColumn<bool>("splitWithMinus");
    QTest::addColumn<bool>("prependNewLine");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("appendNewLine");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "11-22-33" << false << true << false << "" << false << "" << "11-22-33";
    QTest::newRow("without separators") << "11-22-33" << false << false << false << "" << false << ""
                                        << "112233";
    QTest::newRow("prefix and suffix with new lines")
        << "11-22-33" << false << true << true << "ID:" << true << ";" << "\nID:11-22-33;\n";
    // Same input as the row above except for the mode: prefix and suffix stay, both line breaks
    // go.
    QTest::newRow("url mode ignores new lines")
        << "11-22-33" << true << true << true << "ID:" << true << ";" << "ID:11-22-33;";
    QTest::newRow("url without separators")
        << "30-08-33-B2" << true << false << false << "https://example.org/item/" << false << ""
        << "https://example.org/item/300833B2";
    // Blanks around the text are part of the result, so trimming it would fail here.
    QTest::newRow("blanks and tabs kept") << "AA" << false << true << false << " \t" << false << "\t "
                                          << " \tAA\t ";
    QTest::newRow("new line before prefix only")
        << "AA-BB" << false << false << true << "x" << false << "" << "\nxAABB";
    QTest::newRow("new line after suffix only")
        << "AA-BB" << false << true << false << "" << true << "y" << "AA-BBy\n";
}

void tst_formatTagId::format()
{
    QFETCH(QString, tagId);
    AppSettings settings;
    QFETCH(bool, openURL);
    QFETCH(bool, splitWithMinus);
    QFETCH(bool, prependNewLine);
    QFETCH(QString, prefix);
    QFETCH(bool, appendNewLine);
    QFETCH(QString, suffix);
    // The table's bool stands for one of two modes; the rows with false all run as Paste.
    settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
    settings.splitWithMinus = splitWithMinus;
    settings.prependNewLine = prependNewLine;
    settings.prependText = prefix;
    settings.appendNewLine = appendNewLine;
    settings.appendText = suffix;

    // QTEST fetches the "expected" column itself, which is why it has no QFETCH above.
    QTEST(formatTagId(tagId, settings), "expected");
}

QTEST_APPLESS_MAIN(tst_formatTagId)
#include "tst_formatTagId.moc"
