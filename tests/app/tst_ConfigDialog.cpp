/*
 * Drives the settings dialog through its real widgets and checks what it shows and what it writes
 * back into the AppSettings record behind it. Typically a test fills a record, builds a
 * ConfigDialog on it and hands runDialog a callback that runs inside the modal event loop. There
 * it simulates input, copies widget state into locals and closes the dialog. Assertions follow
 * after the dialog has closed, since a failing QCOMPARE or QVERIFY returns only from the function
 * it stands in, which would be the callback. Widgets are found by object name, so renaming one in
 * the form breaks these tests.
 */
#include "ConfigDialog.h"
#include "KeySequenceLineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <QSpinBox>

#include <functional>

namespace {
AppSettings sampleSettings()
{
    AppSettings s;
    s.timeOut = 6000;
    s.attenuation = 7;
    s.outputMode = AppSettings::OutputMode::Paste;
    s.splitWithMinus = true;
    s.prependNewLine = false;
    s.prependText = QStringLiteral("old<");
    s.appendNewLine = true;
    s.appendText = QStringLiteral(">old");
    s.keySequence = QKeySequence(Qt::META | Qt::Key_I);
    return s;
}

// The output options of a test row: the columns, and a record that takes them over.
void addOutputColumns()
{
    // The order here fixes the order of the << values in the rows that use these columns. A test
    // adds its own columns after this call, so their values come last in the row.
    QTest::addColumn<bool>("openURL");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("prependNewLine");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("appendNewLine");
    QTest::addColumn<QString>("suffix");
}

// Works only while a row with the columns of addOutputColumns is active, because QFETCH reads the
// current row of the running test, even from a helper. The record is taken by value, so the
// caller's copy stays as it was and can serve as the "before" state.
AppSettings withOutputRow(AppSettings settings)
{
    QFETCH(bool, openURL);
    QFETCH(bool, split);
    QFETCH(bool, prependNewLine);
    QFETCH(QString, prefix);
    QFETCH(bool, appendNewLine);
    QFETCH(QString, suffix);
    // The bool column selects between URL and Paste only; the Type mode is covered by
    // outputChoices.
    settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
    settings.splitWithMinus = split;
    settings.prependNewLine = prependNewLine;
    settings.prependText = prefix;
    settings.appendNewLine = appendNewLine;
    settings.appendText = suffix;
    return settings;
}

// A failed comparison returns from this helper and not from the calling test, which goes on to its
// next statement; the failure is still recorded. A field added to AppSettings has to be added here
// too, otherwise the tests for OK and Cancel say nothing about it.
void compareSettings(const AppSettings& actual, const AppSettings& expected)
{
    QCOMPARE(actual.timeOut, expected.timeOut);
    QCOMPARE(actual.attenuation, expected.attenuation);
    QCOMPARE(actual.outputMode, expected.outputMode);
    QCOMPARE(actual.typeDelay, expected.typeDelay);
    QCOMPARE(actual.restoreClipboard, expected.restoreClipboard);
    QCOMPARE(actual.splitWithMinus, expected.splitWithMinus);
    QCOMPARE(actual.prependNewLine, expected.prependNewLine);
    QCOMPARE(actual.prependText, expected.prependText);
    QCOMPARE(actual.appendNewLine, expected.appendNewLine);
    QCOMPARE(actual.appendText, expected.appendText);
    QCOMPARE(actual.outputTemplate, expected.outputTemplate);
    QCOMPARE(actual.keySequence, expected.keySequence);
    // ScanRules is compared as a whole through its operator==, so a mismatch here is reported
    // without the differing values.
    QVERIFY(actual.scan == expected.scan);
}

// Scan rules far from the defaults, each at an end of what the file takes.
ScanRules unusualRules()
{
    // Used to see whether the scanning page can show and return such values. A QSpinBox clamps
    // what it is given to its range, so a box with too narrow a range would change a value just by
    // opening the dialog and pressing OK.
    ScanRules rules;
    rules.mode = ScanRules::Mode::Presence;
    rules.reads = 100000;
    rules.absentMs = 3600000;
    rules.idleMinutes = 0;
    rules.batchMs = 1;
    rules.batchReads = 7;
    rules.twoTags = ScanRules::TwoTags::Nearest;
    rules.nearestLead = 100;
    return rules;
}

// The dialog's widgets by their form names.
struct Form
{
    // findChild searches the dialog's whole child tree and returns null when no child has both the
    // name and the type. A widget that changes its class therefore counts as absent, just like a
    // renamed one. The pointers are borrowed from the dialog and valid only as long as it lives.
    explicit Form(QDialog& d)
        : prependNewLine(d.findChild<QCheckBox*>(QStringLiteral("prependNewLineBox")))
        , prefix(d.findChild<QLineEdit*>(QStringLiteral("prependTextEdit")))
        , split(d.findChild<QCheckBox*>(QStringLiteral("splitIdWithMinusBox")))
        , suffix(d.findChild<QLineEdit*>(QStringLiteral("appendTextEdit")))
        , appendNewLine(d.findChild<QCheckBox*>(QStringLiteral("appendNewLineBox")))
        , writeText(d.findChild<QRadioButton*>(QStringLiteral("writeTextButton")))
        , openUrl(d.findChild<QRadioButton*>(QStringLiteral("openURLButton")))
        , example(d.findChild<QTextBrowser*>(QStringLiteral("exampleBrowser")))
        , keyEdit(d.findChild<KeySequenceLineEdit*>(QStringLiteral("keySequenceEdit")))
        , hint(d.findChild<QLabel*>(QStringLiteral("keySequenceHintLabel")))
        , buttons(d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        , tabs(d.findChild<QTabWidget*>(QStringLiteral("tabWidget")))
    {
    }
    bool complete() const
    {
        // Must name each pointer of the struct: runDialog calls the callback only when this holds,
        // which is why callbacks use these members without null checks.
        return prependNewLine && prefix && split && suffix && appendNewLine && writeText && openUrl
            && example && keyEdit && hint && buttons && tabs;
    }
    void click(QDialogButtonBox::StandardButton which) const
    {
        // Sends a real mouse click to the standard button, so the dialog closes through the button
        // box's own signals and not through a direct accept() or reject(). The button has to exist
        // in the box, as button() returns null otherwise.
        QTest::mouseClick(buttons->button(which), Qt::LeftButton);
    }

    QCheckBox* prependNewLine;
    QLineEdit* prefix;
    QCheckBox* split;
    QLineEdit* suffix;
    QCheckBox* appendNewLine;
    QRadioButton* writeText;
    QRadioButton* openUrl;
    QTextBrowser* example;
    KeySequenceLineEdit* keyEdit;
    QLabel* hint;
    QDialogButtonBox* buttons;
    QTabWidget* tabs;
};

// Runs the modal dialog; inside runs in its event loop and must close it.
int runDialog(ConfigDialog& dialog, const std::function<void(const Form&)>& inside)
{
    // The zero timer is set before exec() but can fire only once exec() has shown the dialog and
    // runs its event loop. That is how the callback gets at a visible modal dialog although exec()
    // blocks the test. With the dialog as context object, the timer is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, inside] {
        const Form form(dialog);
        if (!form.complete()) {
            // Closes the dialog without running the callback, so that exec() returns. Locals the
            // callback would have filled then keep their starting values.
            dialog.reject();
            return;
        }
        inside(form);
        // A case that forgot to close the dialog fails instead of hanging.
        if (dialog.isVisible())
            dialog.done(-1);
    });
    // Returns Accepted (1), Rejected (0), or the -1 set above, which equals neither and so fails a
    // comparison with either of them.
    return dialog.exec();
}

// Twelve bytes as 24 hex digits with 11 minus signs between the pairs, 35 characters in all. This
// is the ID the example shows when no template is set; with separators off it becomes
// 112233445566778899001122.
const QString Sample = QStringLiteral("11-22-33-44-55-66-77-88-99-00-11-22");
} // namespace

// Qt Test runs the private slots as test functions in the order of their declaration. A slot
// ending in _data is not a test of its own: it runs before the slot of the same name and supplies
// its rows, so both names must change together.
class tst_ConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void formNames();
    void exampleOnOpening_data();
    void exampleOnOpening();
    void exampleFollowsEdits_data();
    void exampleFollowsEdits();
    void templateExample_data();
    void templateExample();
    void urlModeDisablesNewLineBoxes();
    void rejectKeepsRecord_data();
    void rejectKeepsRecord();
    void okCopiesEveryField_data();
    void okCopiesEveryField();
    void okUnchangedKeepsValues();
    void outputChoices_data();
    void outputChoices();
    void keyCapture_data();
    void keyCapture();
    void refusedSequenceNotStored();
    void capturedSequenceStoredUnchanged_data();
    void capturedSequenceStoredUnchanged();
    void scanningPageKeepsAndTakesRules();
    void scanningFieldsFollowMode_data();
    void scanningFieldsFollowMode();
    void batchExample_data();
    void batchExample();
};

// Checks the constructed dialog without running it, so the widgets must exist as soon as the
// constructor returns. It also guards the names the other tests look up: a missing widget is
// reported here directly, while elsewhere it shows up only as a callback that did not run.
void tst_ConfigDialog::formNames()
{
    AppSettings settings = sampleSettings();
    ConfigDialog dialog(&settings, nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("ConfigDialogClass"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TalvixApp - Config"));
    QVERIFY(!dialog.windowIcon().isNull());
    QVERIFY(Form(dialog).complete());
    QVERIFY(Form(dialog).keyEdit->isReadOnly());
    // The dialog opens on the first tab; the key tests switch to index 1 themselves.
    QCOMPARE(Form(dialog).tabs->currentIndex(), 0);
}

void tst_ConfigDialog::exampleOnOpening_data()
{
    addOutputColumns();
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << false << true << false << "" << false << "" << Sample;
    QTest::newRow("no separators") << false << false << false << "<" << false << ">"
                                   << "<112233445566778899001122>";
    // Shows the order of the parts: line break, prefix, ID, suffix, line break. With "ID:" and ";"
    // the text starts with a break, then reads ID:11-22-...-22; and ends with a break.
    QTest::newRow("prefix and suffix with new lines")
        << false << true << true << "ID:" << true << ";" << "\nID:" + Sample + ";\n";
    // Both new-line boxes are on in the record, yet the expected text has no break at either end,
    // because in URL mode the prefix and ID have to form one address.
    QTest::newRow("url mode ignores the checked new-line boxes")
        << true << false << true << "https://example.org/?id=" << true << ""
        << "https://example.org/?id=112233445566778899001122";
}

void tst_ConfigDialog::exampleOnOpening()
{
    AppSettings settings = withOutputRow(sampleSettings());

    ConfigDialog dialog(&settings, nullptr);
    QString shown;
    // Starts as true, the value the test rejects, so the check below fails if the callback did not
    // run. The other tests preset their flags the same way.
    bool richText = true;
    runDialog(dialog, [&](const Form& form) {
        // Read before any input, so it is the text built from the record on opening and not the
        // result of a change signal.
        shown = form.example->toPlainText();
        richText = form.example->acceptRichText();
        form.click(QDialogButtonBox::Cancel);
    });
    QTEST(shown, "expected");
    QVERIFY(!richText);
}

void tst_ConfigDialog::exampleFollowsEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("expected");

    // Opened on the plain record: separators on, no prefix, suffix or new lines.
    QTest::newRow("separators off") << "split" << "112233445566778899001122";
    // The row edits one widget by its key in the edit column; an entry without a matching branch
    // in the test would leave the dialog untouched and show the plain ID.
    QTest::newRow("prefix typed") << "prefix" << "ab" + Sample;
    QTest::newRow("suffix typed") << "suffix" << Sample + "ab";
    QTest::newRow("new line before") << "prependNewLine" << "\n" + Sample;
    QTest::newRow("new line after") << "appendNewLine" << Sample + "\n";
    QTest::newRow("url mode after new lines") << "newLinesThenUrl" << Sample;
    QTest::newRow("back to text mode") << "urlThenText" << "\n" + Sample + "\n";
}

void tst_ConfigDialog::exampleFollowsEdits()
{
    QFETCH(QString, edit);
    // Starts from the default record and not from sampleSettings, whose prefix, suffix and
    // appended line break would appear in each expected text.
    AppSettings settings;
    settings.splitWithMinus = true;
    ConfigDialog dialog(&settings, nullptr);

    QString shown;
    runDialog(dialog, [&](const Form& form) {
        if (edit == QLatin1String("split")) {
            form.split->click();
        } else if (edit == QLatin1String("prefix")) {
            QTest::keyClicks(form.prefix, QStringLiteral("ab"));
        } else if (edit == QLatin1String("suffix")) {
            QTest::keyClicks(form.suffix, QStringLiteral("ab"));
        } else if (edit == QLatin1String("prependNewLine")) {
            form.prependNewLine->click();
        } else if (edit == QLatin1String("appendNewLine")) {
            form.appendNewLine->click();
        } else if (edit == QLatin1String("newLinesThenUrl")) {
            // The boxes are clicked before the switch to URL mode, because click() does nothing on
            // a disabled button and URL mode disables both of them.
            form.prependNewLine->click();
            form.appendNewLine->click();
            form.openUrl->click();
        } else if (edit == QLatin1String("urlThenText")) {
            form.prependNewLine->click();
            form.appendNewLine->click();
            form.openUrl->click();
            // Going back to text mode brings both line breaks back, which shows that URL mode only
            // ignores the checked boxes and does not clear them.
            form.writeText->click();
        }
        shown = form.example->toPlainText();
        form.click(QDialogButtonBox::Cancel);
    });
    QTEST(shown, "expected");
}

void tst_ConfigDialog::templateExample_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("fieldKeys"); // keys pressed on the field box after typing
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("label");

    // The sample tag behind the templates. Its last 38 bits hold the serial: 0x1A85 is 6789. Its
    // company prefix 0614141 and item reference 812345 give the GTIN: the leading 8, then 0614141,
    // then 12345, then the check digit 8, together 80614141123458.
    const QString sgtin = QStringLiteral("For the SGTIN 30-74-25-7B-F7-19-4E-40-00-00-1A-85");
    QTest::newRow("no template: the plain ID") << "" << QList<int>{} << Sample << "For ID: " + Sample;
    QTest::newRow("gtin and serial typed")
        << "{gtin}/{serial}" << QList<int>{} << "80614141123458/6789" << sgtin;
    // Key_Down moves the combo box one entry on from where it opens, and choosing an entry inserts
    // that field into the template edit. The text typed before stays in front, so "id " is
    // followed by the ID with its separators.
    QTest::newRow("field inserted from the box")
        << "id " << QList<int>{Qt::Key_Down} << "id 30-74-25-7B-F7-19-4E-40-00-00-1A-85" << sgtin;
    const QString withTid = sgtin + QStringLiteral(" with the TID E2801160200012345678ABCD");
    QTest::newRow("last field inserted") << "" << QList<int>{Qt::Key_End} << "E2801160200012345678ABCD" << withTid;
    // Down and End pick two fields in turn. The second is added behind the first with nothing in
    // between, so the ID ends in 85 and the TID starts right after it with E280.
    QTest::newRow("two fields inserted") << "" << QList<int>{Qt::Key_Down, Qt::Key_End}
                                         << "30-74-25-7B-F7-19-4E-40-00-00-1A-85E2801160200012345678ABCD"
                                         << withTid;
    QTest::newRow("tid typed beside the gtin")
        << "{gtin} {tid}" << QList<int>{} << "80614141123458 E2801160200012345678ABCD" << withTid;
    // When the template cannot be filled, the example shows the error text in place of the output.
    // The dialog can still be accepted: this row and the next also expect OK to store the template
    // as typed.
    QTest::newRow("a field the sample cannot fill")
        << "{sscc}" << QList<int>{} << "The tag holds no SSCC: it is not an SSCC (header 0x30, SGTIN-96)" << sgtin;
    QTest::newRow("unknown field") << "{tin}" << QList<int>{} << "The output template has an unknown field {tin}."
                                   << sgtin;
}

// The example shows a template's text for a sample SGTIN; accepting the dialog keeps the template.
void tst_ConfigDialog::templateExample()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, fieldKeys);
    AppSettings settings;
    settings.splitWithMinus = true;
    ConfigDialog dialog(&settings, nullptr);

    QString shown;
    QString label;
    QString templ;
    const int result = runDialog(dialog, [&](const Form& form) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("templateEdit"));
        auto* box = dialog.findChild<QComboBox*>(QStringLiteral("templateFieldBox"));
        auto* example = dialog.findChild<QLabel*>(QStringLiteral("label_6"));
        // Returning early leaves the dialog open, so runDialog ends it with -1 and the check for
        // Accepted fails, instead of a null pointer being used.
        if (!edit || !box || !example)
            return;
        QTest::keyClicks(edit, typed);
        for (int key : fieldKeys)
            QTest::keyClick(box, Qt::Key(key));
        // Read before OK is clicked. The template is taken from the edit as well, since fields
        // inserted from the box add text that the typed column does not contain.
        shown = form.example->toPlainText();
        label = example->text();
        templ = edit->text();
        form.click(QDialogButtonBox::Ok);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QTEST(shown, "expected");
    QTEST(label, "label");
    QCOMPARE(settings.outputTemplate, templ);
}

void tst_ConfigDialog::urlModeDisablesNewLineBoxes()
{
    // Opens directly in URL mode, so the disabling has to come from loading the record and not
    // only from a click on the radio button.
    AppSettings settings = sampleSettings();
    settings.outputMode = AppSettings::OutputMode::URL;
    settings.prependNewLine = true;
    settings.appendNewLine = true;
    ConfigDialog dialog(&settings, nullptr);

    bool urlChecked = false;
    bool textChecked = true;
    bool enabledInUrlMode = true;
    bool checkedKept = false;
    bool enabledInTextMode = false;
    runDialog(dialog, [&](const Form& form) {
        urlChecked = form.openUrl->isChecked();
        textChecked = form.writeText->isChecked();
        // Joined with || so that a single box left enabled fails the test; the text-mode check
        // below uses && because there both boxes have to be enabled.
        enabledInUrlMode = form.prependNewLine->isEnabled() || form.appendNewLine->isEnabled();
        checkedKept = form.prependNewLine->isChecked() && form.appendNewLine->isChecked();
        form.writeText->click();
        enabledInTextMode = form.prependNewLine->isEnabled() && form.appendNewLine->isEnabled();
        form.click(QDialogButtonBox::Cancel);
    });
    QVERIFY(urlChecked);
    QVERIFY(!textChecked);
    QVERIFY(!enabledInUrlMode);
    QVERIFY(checkedKept);
    QVERIFY(enabledInTextMode);
}

void tst_ConfigDialog::rejectKeepsRecord_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("reject from outside") << "reject";
    // QDialog treats closing a visible window as a rejection, so this path too must return
    // Rejected and leave the record alone.
    QTest::newRow("window closed") << "close";
}

void tst_ConfigDialog::rejectKeepsRecord()
{
    QFETCH(QString, how);
    AppSettings settings = sampleSettings();
    // Copy for the comparison at the end. The dialog holds a pointer to settings, so a widget that
    // wrote to the record while being edited would show up as a difference from this copy.
    const AppSettings before = settings;
    ConfigDialog dialog(&settings, nullptr);

    const int result = runDialog(dialog, [&](const Form& form) {
        form.openUrl->click();
        form.split->click();
        form.prependNewLine->click();
        form.prefix->setText(QStringLiteral("new"));
        form.suffix->setText(QStringLiteral("new"));
        dialog.findChild<QLineEdit*>(QStringLiteral("templateEdit"))->setText(QStringLiteral("{gtin}"));
        // A key release alone is enough to capture a sequence, here Ctrl+Alt+S. Should it reach
        // the record despite the rejection, keySequence would no longer be Meta+I.
        QTest::keyRelease(form.keyEdit, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        if (how == QLatin1String("cancel"))
            form.click(QDialogButtonBox::Cancel);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else if (how == QLatin1String("reject"))
            dialog.reject();
        else
            dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    compareSettings(settings, before);
}

void tst_ConfigDialog::okCopiesEveryField_data()
{
    addOutputColumns();

    // URL mode with both new-line boxes on: the record has to keep both flags as true although the
    // boxes are disabled and the output ignores them.
    QTest::newRow("everything on") << true << true << true << "pre fix" << true << "suf\tfix";
    QTest::newRow("everything off") << false << false << false << "" << false << "";
    // Text mode with a prefix that looks like an address: the mode follows the radio button and
    // not the content of the prefix.
    QTest::newRow("mixed") << false << true << false << "https://x.example/?a=1&b=" << true << "";
    QTest::newRow("non-ASCII") << true << false << true << QStringLiteral("Größe ") << false
                               << QStringLiteral(" Maß");
}

void tst_ConfigDialog::okCopiesEveryField()
{
    QFETCH(bool, openURL);
    QFETCH(bool, split);
    QFETCH(bool, prependNewLine);
    QFETCH(QString, prefix);
    QFETCH(bool, appendNewLine);
    QFETCH(QString, suffix);

    AppSettings settings = sampleSettings();
    // Same row applied straight to a copy of the record. Fields the row does not cover keep their
    // sample values, so the comparison also catches OK changing something the user did not touch.
    AppSettings expected = withOutputRow(settings);
    expected.keySequence = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S);

    ConfigDialog dialog(&settings, nullptr);
    const int result = runDialog(dialog, [&](const Form& form) {
        // New-line boxes first: URL mode disables them but keeps what they say.
        form.prependNewLine->setChecked(prependNewLine);
        form.appendNewLine->setChecked(appendNewLine);
        (openURL ? form.openUrl : form.writeText)->setChecked(true);
        form.split->setChecked(split);
        form.prefix->setText(prefix);
        form.suffix->setText(suffix);
        QTest::keyRelease(form.keyEdit, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        form.click(QDialogButtonBox::Ok);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    compareSettings(settings, expected);
}

void tst_ConfigDialog::outputChoices_data()
{
    // The button column holds an object name that the test passes to findChild. The mode column is
    // an int, so the enum class itself need not be a column type; the test casts the stored mode
    // to int to compare.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("restoreEnabled");
    QTest::addColumn<bool>("delayEnabled");

    // The restore box is usable only for Paste and the delay box only for Type; for URL both are
    // disabled. The delay is still expected in the record in each row, also where its box is
    // disabled.
    QTest::newRow("paste, clipboard restored") << "writeTextButton" << true << 2 << int(AppSettings::OutputMode::Paste)
                                               << true << false;
    QTest::newRow("type, 25 ms") << "typeKeysButton" << false << 25 << int(AppSettings::OutputMode::Type) << false
                                 << true;
    QTest::newRow("URL") << "openURLButton" << false << 2 << int(AppSettings::OutputMode::URL) << false << false;
}

void tst_ConfigDialog::outputChoices()
{
    QFETCH(QString, button);
    QFETCH(bool, restore);
    QFETCH(int, delay);
    AppSettings settings = sampleSettings();
    ConfigDialog dialog(&settings, nullptr);
    bool restoreEnabled = false;
    bool delayEnabled = false;
    const int result = runDialog(dialog, [&](const Form& form) {
        auto* restoreBox = dialog.findChild<QCheckBox*>(QStringLiteral("restoreClipboardBox"));
        auto* delayBox = dialog.findChild<QSpinBox*>(QStringLiteral("typeDelayBox"));
        // The radio button comes first because it decides which of the two boxes is enabled. The
        // setters below work on disabled widgets too, unlike simulated clicks or keys.
        dialog.findChild<QRadioButton*>(button)->setChecked(true);
        restoreBox->setChecked(restore);
        delayBox->setValue(delay);
        restoreEnabled = restoreBox->isEnabled();
        delayEnabled = delayBox->isEnabled();
        form.click(QDialogButtonBox::Ok);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QTEST(int(settings.outputMode), "mode");
    QCOMPARE(settings.restoreClipboard, restore);
    QCOMPARE(settings.typeDelay, quint32(delay));
    QTEST(restoreEnabled, "restoreEnabled");
    QTEST(delayEnabled, "delayEnabled");

    // Shown again as stored.
    QCOMPARE(runDialog(dialog, [](const Form& form) { form.click(QDialogButtonBox::Ok); }), int(QDialog::Accepted));
    QTEST(int(settings.outputMode), "mode");
    QCOMPARE(settings.typeDelay, quint32(delay));
}

void tst_ConfigDialog::okUnchangedKeepsValues()
{
    // The dialog shows a plain record the second time without leftovers of the first.
    for (const bool openURL : {true, false}) {
        AppSettings settings = sampleSettings();
        settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
        const AppSettings before = settings;
        ConfigDialog dialog(&settings, nullptr);
        QCOMPARE(runDialog(dialog, [](const Form& form) { form.click(QDialogButtonBox::Ok); }),
                 int(QDialog::Accepted));
        compareSettings(settings, before);
        QCOMPARE(runDialog(dialog, [](const Form& form) { form.click(QDialogButtonBox::Ok); }),
                 int(QDialog::Accepted));
        compareSettings(settings, before);
    }
}

void tst_ConfigDialog::keyCapture_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QKeySequence>("expected");

    // Key and modifiers are passed as int and cast back in the test. Where the expected sequence
    // is Meta+I, the key must be refused and the sample's sequence stays.
    QTest::newRow("Ctrl+Alt+S") << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::AltModifier)
                                << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S);
    QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier)
                              << QKeySequence(Qt::SHIFT | Qt::Key_F9);
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << int(Qt::ControlModifier)
                                << QKeySequence(Qt::META | Qt::Key_I);
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << int(Qt::AltModifier)
                               << QKeySequence(Qt::META | Qt::Key_I);
    // A key that types text needs Ctrl, Alt or Meta.
    QTest::newRow("K alone") << int(Qt::Key_K) << 0 << QKeySequence(Qt::META | Qt::Key_I);
    QTest::newRow("Shift+K") << int(Qt::Key_K) << int(Qt::ShiftModifier) << QKeySequence(Qt::META | Qt::Key_I);
    // A function key types no text, so it is accepted without a modifier, in contrast to K and
    // Shift+K above.
    QTest::newRow("F8 alone") << int(Qt::Key_F8) << 0 << QKeySequence(Qt::Key_F8);
}

void tst_ConfigDialog::keyCapture()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QKeySequence, expected);

    AppSettings settings = sampleSettings();
    ConfigDialog dialog(&settings, nullptr);
    QString fieldBefore;
    QString fieldAfter;
    runDialog(dialog, [&](const Form& form) {
        fieldBefore = form.keyEdit->text();
        form.tabs->setCurrentIndex(1);
        // The tab is switched first because a widget on a hidden page cannot take the keyboard
        // focus.
        form.keyEdit->setFocus();
        QTest::keyPress(form.keyEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyRelease(form.keyEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Releasing the modifiers afterwards changes nothing.
        QTest::keyRelease(form.keyEdit, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(form.keyEdit, Qt::Key_Alt, Qt::NoModifier);
        fieldAfter = form.keyEdit->text();
        form.click(QDialogButtonBox::Ok);
    });
    // Compared through toString(NativeText) and not with a literal, because key names in native
    // text differ between platforms.
    QCOMPARE(fieldBefore, QKeySequence(Qt::META | Qt::Key_I).toString(QKeySequence::NativeText));
    QCOMPARE(fieldAfter, expected.toString(QKeySequence::NativeText));
    QCOMPARE(settings.keySequence, expected);
}

void tst_ConfigDialog::refusedSequenceNotStored()
{
    AppSettings settings = sampleSettings();
    ConfigDialog dialog(&settings, nullptr);
    // The check refuses just Ctrl+F35 and accepts the rest. It stays installed on the dialog, so
    // it also applies to the second run below.
    dialog.setKeySequenceCheck([](const QKeySequence& sequence) {
        return sequence != QKeySequence(Qt::CTRL | Qt::Key_F35);
    });

    QString fieldAfterRefusal;
    bool hintShown = false;
    QString hintText;
    bool hintAfterGoodKey = true;
    runDialog(dialog, [&](const Form& form) {
        // isVisible() is true only if the widget's parents are visible too, so the hint's page has
        // to be the current tab. For the same reason it is read before OK hides the dialog.
        form.tabs->setCurrentIndex(1);
        QTest::keyRelease(form.keyEdit, Qt::Key_F35, Qt::ControlModifier);
        fieldAfterRefusal = form.keyEdit->text();
        hintShown = form.hint->isVisible();
        hintText = form.hint->text();
        // OK still works after a refusal and stores the sequence the field shows, which is the
        // earlier Meta+I.
        form.click(QDialogButtonBox::Ok);
    });
    QCOMPARE(fieldAfterRefusal, QKeySequence(Qt::META | Qt::Key_I).toString(QKeySequence::NativeText));
    QVERIFY(hintShown);
    QVERIFY2(hintText.contains(QKeySequence(Qt::CTRL | Qt::Key_F35).toString(QKeySequence::NativeText)),
             qPrintable(hintText));
    QCOMPARE(settings.keySequence, QKeySequence(Qt::META | Qt::Key_I));

    // A sequence the check accepts afterwards is taken and the hint goes away.
    runDialog(dialog, [&](const Form& form) {
        form.tabs->setCurrentIndex(1);
        // Repeats the refused key so that the hint is shown again in this run; only then does
        // Ctrl+K have something to clear.
        QTest::keyRelease(form.keyEdit, Qt::Key_F35, Qt::ControlModifier);
        QTest::keyRelease(form.keyEdit, Qt::Key_K, Qt::ControlModifier);
        hintAfterGoodKey = form.hint->isVisible();
        form.click(QDialogButtonBox::Ok);
    });
    QVERIFY(!hintAfterGoodKey);
    QCOMPARE(settings.keySequence, QKeySequence(Qt::CTRL | Qt::Key_K));
}

void tst_ConfigDialog::capturedSequenceStoredUnchanged_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    // Keys whose text contains the separator or a blank, and keys with long names.
    QTest::newRow("Ctrl+Plus") << int(Qt::Key_Plus) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+Comma") << int(Qt::Key_Comma) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Meta+Space") << int(Qt::Key_Space) << int(Qt::MetaModifier);
    QTest::newRow("Alt+Backslash") << int(Qt::Key_Backslash) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+Alt+Delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Print") << int(Qt::Key_Print) << 0;
    QTest::newRow("Meta+PageDown") << int(Qt::Key_PageDown) << int(Qt::MetaModifier);
    QTest::newRow("Ctrl+Shift+Minus") << int(Qt::Key_Minus) << int(Qt::ControlModifier | Qt::ShiftModifier);
}

void tst_ConfigDialog::capturedSequenceStoredUnchanged()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto mods = Qt::KeyboardModifiers(modifiers);

    AppSettings settings = sampleSettings();
    ConfigDialog dialog(&settings, nullptr);
    runDialog(dialog, [&](const Form& form) {
        QTest::keyRelease(form.keyEdit, Qt::Key(key), mods);
        form.click(QDialogButtonBox::Ok);
    });
    // The expected value comes from the same static function the edit offers for a release. The
    // test thus shows that the dialog stores this result unchanged, not which sequence the
    // function should give; keyCapture checks that with literal sequences.
    QCOMPARE(settings.keySequence, KeySequenceLineEdit::sequenceForRelease(key, mods));

    // Opened again, the dialog shows it and OK keeps it.
    const QKeySequence stored = settings.keySequence;
    runDialog(dialog, [](const Form& form) { form.click(QDialogButtonBox::Ok); });
    QCOMPARE(settings.keySequence, stored);
}

void tst_ConfigDialog::scanningPageKeepsAndTakesRules()
{
    AppSettings settings = sampleSettings();
    // Presence mode leaves several fields disabled, among them the batch ones, yet OK must hand
    // back their unusual values as well.
    settings.scan = unusualRules();
    const AppSettings before = settings;
    ConfigDialog dialog(&settings, nullptr);
    QCOMPARE(runDialog(dialog, [](const Form& form) { form.click(QDialogButtonBox::Ok); }), int(QDialog::Accepted));
    compareSettings(settings, before);

    QCOMPARE(runDialog(dialog,
                       [&dialog](const Form& form) {
                           // Indexes stand for enum values here: entry 2 of the mode box is Batch
                           // and entry 0 of the two-tags box is Refuse. Reordering the entries in
                           // the form breaks this test.
                           dialog.findChild<QComboBox*>(QStringLiteral("scanModeBox"))->setCurrentIndex(2);
                           dialog.findChild<QSpinBox*>(QStringLiteral("batchTimeBox"))->setValue(2500);
                           dialog.findChild<QSpinBox*>(QStringLiteral("batchReadsBox"))->setValue(3);
                           dialog.findChild<QComboBox*>(QStringLiteral("twoTagsBox"))->setCurrentIndex(0);
                           form.click(QDialogButtonBox::Ok);
                       }),
             int(QDialog::Accepted));
    // Starts from the unusual rules again and changes four fields. Reads, absentMs, idleMinutes
    // and nearestLead must therefore come through the switch to Batch as they were.
    ScanRules expected = unusualRules();
    expected.mode = ScanRules::Mode::Batch;
    expected.batchMs = 2500;
    expected.batchReads = 3;
    expected.twoTags = ScanRules::TwoTags::Refuse;
    QVERIFY(settings.scan == expected);

    // Cancel keeps them.
    QCOMPARE(runDialog(dialog,
                       [&dialog](const Form& form) {
                           dialog.findChild<QComboBox*>(QStringLiteral("scanModeBox"))->setCurrentIndex(0);
                           form.click(QDialogButtonBox::Cancel);
                       }),
             int(QDialog::Rejected));
    QVERIFY(settings.scan == expected);
}

void tst_ConfigDialog::scanningFieldsFollowMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("twoTags");
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("single, refuse") << int(ScanRules::Mode::Single) << int(ScanRules::TwoTags::Refuse)
                                    << QStringList{"readsBox", "twoTagsBox"};
    // The lead field depends on two choices: it is enabled only for Nearest in Single mode. The
    // presence row also has Nearest set, but there both two-tags fields are disabled.
    QTest::newRow("single, nearest") << int(ScanRules::Mode::Single) << int(ScanRules::TwoTags::Nearest)
                                     << QStringList{"readsBox", "twoTagsBox", "nearestLeadBox"};
    QTest::newRow("presence") << int(ScanRules::Mode::Presence) << int(ScanRules::TwoTags::Nearest)
                              << QStringList{"readsBox", "absentBox", "idleBox"};
    QTest::newRow("batch") << int(ScanRules::Mode::Batch) << int(ScanRules::TwoTags::Refuse)
                           << QStringList{"batchTimeBox", "batchReadsBox"};
}

void tst_ConfigDialog::scanningFieldsFollowMode()
{
    QFETCH(int, mode);
    QFETCH(int, twoTags);
    QFETCH(QStringList, enabled);

    AppSettings settings = sampleSettings();
    settings.scan.mode = ScanRules::Mode(mode);
    settings.scan.twoTags = ScanRules::TwoTags(twoTags);
    ConfigDialog dialog(&settings, nullptr);
    QStringList shown;
    QString hint;
    runDialog(dialog, [&](const Form& form) {
        // The names found enabled are collected in this order, and QCOMPARE on string lists
        // respects order, so the lists in the rows must follow it. No tab switch is needed, since
        // isEnabled(), unlike isVisible(), does not depend on the page being shown.
        for (const char* name : {"readsBox", "twoTagsBox", "nearestLeadBox", "absentBox", "idleBox", "batchTimeBox",
                                 "batchReadsBox"}) {
            if (dialog.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled())
                shown << QString::fromLatin1(name);
        }
        hint = dialog.findChild<QLabel*>(QStringLiteral("scanModeHintLabel"))->text();
        form.click(QDialogButtonBox::Cancel);
    });
    QCOMPARE(shown, enabled);
    QVERIFY(!hint.isEmpty());
}

void tst_ConfigDialog::batchExample_data()
{
    addOutputColumns();
    QTest::addColumn<QString>("expected");

    const QString next = QStringLiteral("11-22-33-44-55-66-77-88-99-00-11-23");
    // Batch mode shows two IDs, the sample and one ending in 23. With neither new-line box on, a
    // single break is put between them and none after the last.
    QTest::newRow("one Enter between") << false << true << false << "" << false << "" << Sample + "\n" + next;
    // The appended break already separates the two IDs, so a further one would leave a blank line.
    // The text is <first>, break, <second>, break.
    QTest::newRow("a line break after each: none added")
        << false << true << false << "<" << true << ">" << "<" + Sample + ">\n<" + next + ">\n";
    // Here the break sits in front of each ID, so the text starts with one and has none at the
    // end.
    QTest::newRow("a line break before each: none added")
        << false << false << true << "" << false << "" << "\n112233445566778899001122\n112233445566778899001123";
    // A URL takes a single ID, so the second sample ID does not appear even though the mode is
    // Batch.
    QTest::newRow("url mode: one URL") << true << false << false << "https://example.org/?id=" << false << ""
                                       << "https://example.org/?id=112233445566778899001122";
}

void tst_ConfigDialog::batchExample()
{
    AppSettings settings = withOutputRow(sampleSettings());
    QFETCH(QString, expected);
    // Set after the output row is applied, as withOutputRow leaves the scan rules alone. This
    // alone makes the example show two IDs instead of one.
    settings.scan.mode = ScanRules::Mode::Batch;
    ConfigDialog dialog(&settings, nullptr);
    QString shown;
    runDialog(dialog, [&](const Form& form) {
        shown = form.example->toPlainText();
        form.click(QDialogButtonBox::Cancel);
    });
    QCOMPARE(shown, expected);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_ConfigDialog)
#include "tst_ConfigDialog.moc"
