/*
 * Builds the About dialog with a program name and a version and checks what the user sees: texts,
 * logo, fixed size, the hidden licence box and the closing button. Child widgets are looked up by
 * object name, so renaming one in the dialog breaks these tests even when it looks the same. Each
 * test builds its own dialog and shares no state with the others. Checks that depend on visibility
 * first show the dialog and wait until its window is exposed.
 */
#include "QzelZelAboutDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_QzelZelAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void namesFromConstructor_data();
    void namesFromConstructor();
    void fixedSize();
    void licenseBoxStaysHidden();
    void logoPicture();
    void makerBlocks();
    void closeAccepts();
};

void tst_QzelZelAboutDialog::namesFromConstructor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("versionText");

    QTest::newRow("three-part version") << "TalvixApp" << "1.2.03" << "Version 1.2.03";
    QTest::newRow("program version") << "TalvixApp" << "1.0.07" << "Version 1.0.07";
    // The prefix stays, with its trailing space, when there is no version to show.
    QTest::newRow("empty version") << "Other" << "" << "Version ";
}

void tst_QzelZelAboutDialog::namesFromConstructor()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QzelZelAboutDialog dialog(name, version);

    // findChild() returns null when no child has this name and type, so each pointer is checked
    // before it is used.
    auto* nameLabel = dialog.findChild<QLabel*>(QStringLiteral("applicationNameLabel"));
    auto* versionLabel = dialog.findChild<QLabel*>(QStringLiteral("versionLabel"));
    QVERIFY(nameLabel);
    QVERIFY(versionLabel);
    QCOMPARE(nameLabel->text(), name);
    // QTEST compares with the column of that name in the current data row.
    QTEST(versionLabel->text(), "versionText");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
}

void tst_QzelZelAboutDialog::fixedSize()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    QCOMPARE(dialog.size(), QSize(420, 500));
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(420, 500));
    QCOMPARE(dialog.maximumSize(), QSize(420, 500));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A resize request is clamped to the range between minimum and maximum, so both a larger and a
    // smaller one must end at 420 by 500.
    dialog.resize(800, 900);
    QCOMPARE(dialog.size(), QSize(420, 500));
    dialog.resize(10, 10);
    QCOMPARE(dialog.size(), QSize(420, 500));
}

void tst_QzelZelAboutDialog::licenseBoxStaysHidden()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    auto* licenseBox = dialog.findChild<QGroupBox*>(QStringLiteral("licenseBox"));
    auto* disclaimerBox = dialog.findChild<QGroupBox*>(QStringLiteral("groupBox"));
    QVERIFY(licenseBox);
    QVERIFY(disclaimerBox);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A child of a hidden window is never visible, so this means something only once the dialog is
    // shown. The disclaimer box checked next proves that the dialog's contents really are on
    // screen.
    QVERIFY(!licenseBox->isVisible());
    QVERIFY(disclaimerBox->isVisible());

    // Showing the box again after closing must not bring the licences back.
    dialog.accept();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!licenseBox->isVisible());
}

void tst_QzelZelAboutDialog::logoPicture()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    auto* logo = dialog.findChild<QLabel*>(QStringLiteral("logoLabel"));
    QVERIFY(logo);
    // A missing resource or image plugin leaves a null picture.
    QVERIFY(!logo->pixmap().isNull());
    QCOMPARE(logo->pixmap().size(), QSize(400, 118));
    // The label must have room for the whole 400 by 118 picture, or a layout could shrink it and
    // cut the logo.
    QVERIFY(logo->minimumSize().width() >= 400);
    QVERIFY(logo->minimumSize().height() >= 118);
}

void tst_QzelZelAboutDialog::makerBlocks()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    auto* notice = dialog.findChild<QLabel*>(QStringLiteral("label_4"));
    auto* contact = dialog.findChild<QLabel*>(QStringLiteral("label_5"));
    auto* disclaimer = dialog.findChild<QLabel*>(QStringLiteral("label_6"));
    QVERIFY(notice);
    QVERIFY(contact);
    QVERIFY(disclaimer);
    QVERIFY(contact->text().contains(QStringLiteral("https://www.zelmont.example")));
    QVERIFY(contact->text().contains(QStringLiteral("mailto:")));
    QVERIFY(notice->text().contains(QStringLiteral("Zelmont")));
    // Text that equals its own upper-case form has no lower-case letters, so the wording can
    // change but the capitals must stay.
    QCOMPARE(disclaimer->text(), disclaimer->text().toUpper());
    QVERIFY(disclaimer->text().contains(QStringLiteral("MERCHANTABILITY")));
    // Without wrapping, the long text would run past the fixed width of the dialog.
    QVERIFY(disclaimer->wordWrap());
}

void tst_QzelZelAboutDialog::closeAccepts()
{
    QzelZelAboutDialog dialog(QStringLiteral("TalvixApp"), QStringLiteral("1.0.07"));
    auto* closeButton = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
    QVERIFY(closeButton);
    // Connected before the click, since the spy records only what is emitted after its creation.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    // The button has to end the dialog through accept(); merely closing the window would give
    // Rejected.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(tst_QzelZelAboutDialog)
#include "tst_QzelZelAboutDialog.moc"
