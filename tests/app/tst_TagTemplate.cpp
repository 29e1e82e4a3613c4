/*
 * Checks how output templates with fields such as {gtin} or {epchex} turn a tag ID into text,
 * first through TagTemplate itself and then through formatTagOutput with the settings' prefix and
 * suffix around it. Rows from the _data slots feed the test slot of the same name. A result
 * carries either a text or a reason for failure, and the expected column holds whichever one the
 * ok column calls for. The reasons are compared word for word, so a change of wording in the
 * expansion has to be made here too.
 */
#include "TagTemplate.h"
#include "formatTagId.h"

#include <QtTest>

namespace {
// The first byte is the header that names the scheme, 0x30 for SGTIN-96. The last two bytes, 1A85,
// are 6789, the serial the rows below expect. The five IDs share the company prefix 0614141, so
// the expected numbers differ only by what the scheme adds.
const QString Sgtin = QStringLiteral("30-74-25-7B-F7-19-4E-40-00-00-1A-85");
const QString Sscc = QStringLiteral("31-14-25-7B-F4-B2-D4-00-00-00-00-00");
const QString Sgln = QStringLiteral("32-74-25-7B-F4-60-72-00-00-00-01-90");
const QString Grai = QStringLiteral("33-74-25-7B-F4-0C-0E-40-00-00-01-90");
const QString Giai = QStringLiteral("34-14-25-7B-F4-00-00-00-00-00-00-01");
} // namespace

// QtTest pairs a slot with its rows by name: expand() runs once for each row of expand_data().
// Renaming one without the other leaves the test without its columns, and QFETCH then fails.
class tst_TagTemplate : public QObject
{
    Q_OBJECT

private slots:
    void expand_data();
    void expand();
    void output_data();
    void output();
    void tid_data();
    void tid();
};

void tst_TagTemplate::expand_data()
{
    // The values of a row follow the order of these columns, and their types must match.
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("tagId");
    QTest::addColumn<bool>("splitWithMinus");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // the text, or the reason

    QTest::newRow("sgtin epc with minus") << "{epc}" << Sgtin << true << true << Sgtin;
    QTest::newRow("sgtin epc without minus")
        << "{epc}" << Sgtin << false << true << "3074257BF7194E4000001A85";
    // {epchex} has no separators even when splitWithMinus is on; only {epc} follows that flag.
    QTest::newRow("sgtin epchex") << "{epchex}" << Sgtin << true << true << "3074257BF7194E4000001A85";
    QTest::newRow("sgtin uri") << "{uri}" << Sgtin << true << true << "urn:epc:id:sgtin:0614141.812345.6789";
    QTest::newRow("sgtin tagUri") << "{tagUri}" << Sgtin << true << true
                                  << "urn:epc:tag:sgtin-96:3.0614141.812345.6789";
    // The GTIN is not a plain join of the URI's parts. From 0614141.812345 the leading 8 moves to
    // the front, 0614141 and 12345 follow, and a check digit 8 closes it: 80614141123458.
    QTest::newRow("sgtin gtin and serial")
        << "{gtin};{serial}" << Sgtin << true << true << "80614141123458;6789";
    QTest::newRow("sgtin elements") << "{elements}" << Sgtin << true << true << "(01) 80614141123458 (21) 6789";
    QTest::newRow("sgtin text around fields")
        << "GTIN {gtin} S/N {serial}." << Sgtin << true << true << "GTIN 80614141123458 S/N 6789.";
    // Built the same way from 0614141.3000238080: the 3 goes first, then 0614141, then 000238080,
    // and the check digit 9 last.
    QTest::newRow("sscc") << "{sscc}" << Sscc << true << true << "306141410002380809";
    QTest::newRow("sscc uri") << "{uri}" << Sscc << true << true << "urn:epc:id:sscc:0614141.3000238080";
    QTest::newRow("sscc tagUri") << "{tagUri}" << Sscc << true << true << "urn:epc:tag:sscc-96:0.0614141.3000238080";
    QTest::newRow("sscc elements") << "{elements}" << Sscc << true << true << "(00) 306141410002380809";
    QTest::newRow("sscc epc") << "{epc}" << Sscc << false << true << "3114257BF4B2D40000000000";
    QTest::newRow("sgln") << "{gln}" << Sgln << true << true << "0614141123452";
    // {grai} already ends with the serial: 0, 0614141, 12345, check digit 2, then 400. {serial}
    // gives the 400 alone.
    QTest::newRow("grai") << "{grai} {serial}" << Grai << true << true << "00614141123452400 400";
    // A GIAI has no check digit: the prefix 0614141 is followed directly by the asset reference 1.
    QTest::newRow("giai") << "{giai}" << Giai << true << true << "06141411";

    // A field that the tag's scheme lacks fails the expansion instead of leaving a gap in the
    // text. The reason names the header found.
    QTest::newRow("gtin of an sscc") << "{gtin}" << Sscc << true << false
                                     << "The tag holds no GTIN: it is not an SGTIN (header 0x31, SSCC-96)";
    QTest::newRow("serial of an sscc")
        << "{serial}" << Sscc << true << false
        << "The tag holds no serial: it is not an SGTIN, GRAI, GDTI or GID (header 0x31, SSCC-96)";
    QTest::newRow("sscc of an sgtin") << "{sscc}" << Sgtin << true << false
                                      << "The tag holds no SSCC: it is not an SSCC (header 0x30, SGTIN-96)";
    QTest::newRow("gln of a grai") << "{gln}" << Grai << true << false
                                   << "The tag holds no GLN: it is not an SGLN (header 0x33, GRAI-96)";
    QTest::newRow("grai of a giai") << "{grai}" << Giai << true << false
                                    << "The tag holds no GRAI: it is not a GRAI (header 0x34, GIAI-96)";
    QTest::newRow("giai of an sgtin") << "{giai}" << Sgtin << true << false
                                      << "The tag holds no GIAI: it is not a GIAI (header 0x30, SGTIN-96)";
    // The literal text before the failing field must not come out either; expand() checks that
    // text is empty on failure.
    QTest::newRow("no half text") << "before {gtin} after" << Sscc << true << false
                                  << "The tag holds no GTIN: it is not an SGTIN (header 0x31, SSCC-96)";

    QTest::newRow("undecodable epc")
        << "{gtin}" << "FF-00-11" << true << false
        << "The tag's EPC holds no GS1 identity for {gtin}: not a valid EPC: header 0xFF is none of "
           "SGTIN-96, SGTIN-198, SSCC-96, SGLN-96, SGLN-195, GRAI-96, GRAI-170, GIAI-96, GIAI-202, GDTI-96, GID-96";
    // The hex digits need no decoding, so a header that fits no scheme does not stop this field,
    // while {gtin} on the same ID fails.
    QTest::newRow("undecodable epc, hex only") << "{epchex}" << "FF-00-11" << true << true << "FF0011";
    QTest::newRow("not hexadecimal") << "{uri}" << "XY-00" << true << false
                                     << "The tag's EPC holds no GS1 identity for {uri}: XY-00 is not hexadecimal";

    QTest::newRow("unknown field") << "{foo}" << Sgtin << true << false
                                   << "The output template has an unknown field {foo}.";
    QTest::newRow("tid not read") << "{tid}" << Sgtin << true << false << "The tag's TID was not read.";
    QTest::newRow("field names are case sensitive") << "{GTIN}" << Sgtin << true << false
                                                    << "The output template has an unknown field {GTIN}.";
    QTest::newRow("empty field") << "{}" << Sgtin << true << false << "The output template has an unknown field {}.";
    QTest::newRow("open brace unclosed") << "id {gtin" << Sgtin << true << false
                                         << "The output template has a '{' without its '}' (write '{{' for a brace).";
    QTest::newRow("lone closing brace") << "id } {gtin}" << Sgtin << true << false
                                        << "The output template has a '}' without its '{' (write '}}' for a brace).";

    QTest::newRow("escaped braces") << "{{gtin}}" << Sgtin << true << true << "{gtin}";
    // Braces pair from the left: the first two give a literal brace, the third opens the field.
    // After the field's own closing brace, the remaining two give the other literal.
    QTest::newRow("escaped braces around a field")
        << "{{{gtin}}}" << Sgtin << true << true << "{80614141123458}";
    QTest::newRow("json-like") << "{{\"gtin\":\"{gtin}\"}}" << Sgtin << true << true
                               << "{\"gtin\":\"80614141123458\"}";
    QTest::newRow("no fields") << "plain" << Sgtin << true << true << "plain";
}

void tst_TagTemplate::expand()
{
    QFETCH(QString, templ);
    QFETCH(QString, tagId);
    QFETCH(bool, splitWithMinus);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    const TagTemplate::Result result = TagTemplate::expand(templ, tagId, splitWithMinus);
    QCOMPARE(result.ok, ok);
    QCOMPARE(ok ? result.text : result.reason, expected);
    // Exactly one side may be filled, so a caller can't pick up a partial text after a failure or
    // a stale reason after a success.
    QVERIFY(ok ? result.reason.isEmpty() : result.text.isEmpty());
}

// {tid} is the TID the scan read; only a template with it makes the scan read one.
void tst_TagTemplate::tid_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("tid");
    QTest::addColumn<bool>("usesTid");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // the text, or the reason

    const QString tid = QStringLiteral("E2801160200012345678ABCD");
    QTest::newRow("tid alone") << "{tid}" << tid << true << true << tid;
    QTest::newRow("tid beside the epc") << "{epchex};{tid}" << tid << true << true
                                        << "3074257BF7194E4000001A85;" + tid;
    QTest::newRow("tid beside the gtin, split ID kept")
        << "{epc} {gtin} {tid}" << tid << true << true << Sgtin + " 80614141123458 " + tid;
    QTest::newRow("tid twice") << "{tid}-{tid}" << QStringLiteral("E2003412") << true << true << "E2003412-E2003412";
    // A null TID stands for one that was not read. The template still asks for it, so usesTid is
    // true while the expansion fails.
    QTest::newRow("tid without a read one") << "x {tid}" << QString() << true << false << "The tag's TID was not read.";
    QTest::newRow("tid given, template without it") << "{gtin}" << tid << false << true << "80614141123458";
    QTest::newRow("escaped braces are no tid") << "{{tid}}" << QString() << false << true << "{tid}";
    // The template does contain {tid}, but the unclosed brace makes it unusable, so no TID is
    // asked for.
    QTest::newRow("unbalanced template asks for nothing")
        << "{tid} {" << tid << false << false
        << "The output template has a '{' without its '}' (write '{{' for a brace).";
    // usesTid looks at the template alone, without the tag, so it stays true although {sscc} can't
    // be filled from an SGTIN.
    QTest::newRow("a field the tag cannot fill beside the tid")
        << "{tid} {sscc}" << tid << true << false
        << "The tag holds no SSCC: it is not an SSCC (header 0x30, SGTIN-96)";
}

void tst_TagTemplate::tid()
{
    QFETCH(QString, templ);
    QFETCH(QString, tid);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    // QTEST compares with the current row's usesTid column by itself, which is why that column has
    // no QFETCH above.
    QTEST(TagTemplate::usesTid(templ), "usesTid");
    const TagTemplate::Result result = TagTemplate::expand(templ, Sgtin, true, tid);
    QCOMPARE(result.ok, ok);
    QCOMPARE(ok ? result.text : result.reason, expected);
}

// Prefix, suffix and line breaks go around the template's text as around the ID.
void tst_TagTemplate::output_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<bool>("openURL");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no template: the ID as ever") << "" << false << true << "\nID:" + Sgtin + ";\n";
    QTest::newRow("template with new lines") << "{gtin}" << false << true << "\nID:80614141123458;\n";
    // In URL mode the line breaks are dropped although both settings are on; the prefix and suffix
    // stay.
    QTest::newRow("template as url") << "{serial}" << true << true << "ID:6789;";
    QTest::newRow("failure has no prefix") << "{sscc}" << false << false
                                           << "The tag holds no SSCC: it is not an SSCC (header 0x30, SGTIN-96)";
}

void tst_TagTemplate::output()
{
    QFETCH(QString, templ);
    QFETCH(bool, openURL);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    AppSettings settings;
    settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
    // Both line breaks, the prefix and the suffix are on for every row, so a row shows by its
    // expected text which of them were applied.
    settings.splitWithMinus = true;
    settings.prependNewLine = true;
    settings.prependText = QStringLiteral("ID:");
    settings.appendNewLine = true;
    settings.appendText = QStringLiteral(";");
    settings.outputTemplate = templ;

    const TagTemplate::Result result = formatTagOutput(Sgtin, settings);
    QCOMPARE(result.ok, ok);
    QCOMPARE(ok ? result.text : result.reason, expected);
    // Without a template the result must equal formatTagId's output for the same settings, so the
    // two paths can't drift apart.
    if (templ.isEmpty())
        QCOMPARE(result.text, formatTagId(Sgtin, settings));
}

// Runs the slots without creating an application object, so code tested here can't depend on an
// event loop or on qApp.
QTEST_APPLESS_MAIN(tst_TagTemplate)
#include "tst_TagTemplate.moc"
