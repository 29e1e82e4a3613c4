// The user interface in the user's language: the translations chosen from the locale, and a German
// desktop (LANG=de_DE.UTF-8, set before the application starts) meeting German menus, balloons and
// dialogs, Qt's own buttons included.
#include "AppTranslations.h"
#include "ConfigDialog.h"
#include "KeySequenceLineEdit.h"
#include "ProgramFiles.h"
#include "SettingsFile.h"
#include "test_support/RecordingPlatform.h"
#include "SimulatedReader.h"
#include "TalvixHelper.h"
#include "StatusWindow.h"
#include "TrayIconManager.h"
#include "runOnPrivateXServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace apptest;

namespace {
constexpr int WaitMs = 15000;

QString settingsText()
{
    return QCoreApplication::translate("TrayIconManager", "&Settings");
}
} // namespace

class tst_AppTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void languageFromLocale_data();
    void languageFromLocale();
    void germanDesktop();
    void hotKeyInEveryLanguage_data();
    void hotKeyInEveryLanguage();
    void manualOfTheLanguage_data();
    void manualOfTheLanguage();
};

void tst_AppTranslations::initTestCase()
{
    static PrivatePortFolder ports;
    QVERIFY(ports.isValid());
}

void tst_AppTranslations::languageFromLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("settings");

    // What main() hands over: the locale of the environment, German here.
    QTest::newRow("the user's locale") << QLocale() << ":/i18n/talvixapp_de.qm" << "&Einstellungen";
    QTest::newRow("German of Austria") << QLocale(QStringLiteral("de_AT")) << ":/i18n/talvixapp_de.qm"
                                       << "&Einstellungen";
    // English is the source language: nothing to load.
    QTest::newRow("English") << QLocale(QStringLiteral("en_GB")) << QString() << "&Settings";
    // A language without translation falls back to English, not to another translation.
    QTest::newRow("French") << QLocale(QStringLiteral("fr_FR")) << QString() << "&Settings";
}

void tst_AppTranslations::languageFromLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    QFETCH(QString, settings);

    {
        const AppTranslations translations(locale);
        QCOMPARE(translations.result().installed, !file.isEmpty());
        QCOMPARE(translations.result().file, file);
        QCOMPARE(settingsText(), settings);
    }
    // Gone with the object.
    QCOMPARE(settingsText(), QStringLiteral("&Settings"));
}

void tst_AppTranslations::germanDesktop()
{
    QTemporaryDir configDir;
    QVERIFY(configDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir.path());
    QVERIFY(QDir().mkpath(configDir.filePath(QStringLiteral("Zelmont"))));
    QSettings(configDir.filePath(QStringLiteral("Zelmont/TalvixApp.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("Scan/TimeOut"), 1000);
    const AppTranslations translations;
    QVERIFY(translations.result().installed);

    SimulatedReader reader;
    QVERIFY(reader.plugIn());
    RecordingPlatform platform;
    TalvixHelper helper(&platform);
    auto* tray = helper.statusWindow()->findChild<TrayIconManager*>();
    QVERIFY(tray);
    QSignalSpy balloons(tray, &TrayIconManager::messageShown);
    helper.registerTrigger();

    // The tray menu.
    QStringList menu;
    for (const QAction* action : tray->findChildren<QAction*>())
        menu << action->text();
    for (const QString& entry : {QStringLiteral("Ü&ber"), QStringLiteral("&Benutzerhandbuch"),
                                 QStringLiteral("&Einstellungen"), QStringLiteral("&Beenden"),
                                 QStringLiteral("&Präsenzmodus")})
        QVERIFY2(menu.contains(entry), qPrintable(menu.join(QLatin1Char(' '))));

    // The balloons of the controller, and of the scan controller when no tag answers.
    QTimer::singleShot(0, &helper, &TalvixHelper::init);
    QTRY_COMPARE_WITH_TIMEOUT(balloons.size(), 1, WaitMs);
    QCOMPARE(balloons.at(0).at(0).toString(), QStringLiteral("Information"));
    QCOMPARE(balloons.at(0).at(1).toString(),
             QStringLiteral("Lesegerät erkannt und verbunden.\nDie Anwendung ist jetzt bereit."));
    platform.pressKey(Qt::Key_I, Qt::MetaModifier);
    QTRY_COMPARE_WITH_TIMEOUT(balloons.size(), 2, 3 * WaitMs);
    QCOMPARE(balloons.at(1).at(0).toString(), QStringLiteral("Warnung"));
    QCOMPARE(balloons.at(1).at(1).toString(), QStringLiteral("Zeitüberschreitung bei der Suche nach einem Tag."));

    // The settings dialog, its own texts and Qt's buttons.
    auto* dialog = helper.settingsDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("TalvixApp - Einstellungen"));
    auto* tabs = dialog->findChild<QTabWidget*>();
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Ausgabe"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Auslöser"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QStringList buttonTexts;
    for (const QAbstractButton* button : buttons->buttons())
        buttonTexts << button->text();
    QVERIFY2(buttonTexts.contains(QStringLiteral("Abbrechen")), qPrintable(buttonTexts.join(QLatin1Char(' '))));
}

void tst_AppTranslations::hotKeyInEveryLanguage_data()
{
    // What the file holds, empty for no key at all.
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<QLocale>("readUnder");
    QTest::addColumn<QKeySequence>("expected");

    const QLocale german(QStringLiteral("de_DE"));
    const QLocale english(QStringLiteral("en_GB"));
    const QKeySequence ctrlShiftF5(Qt::CTRL | Qt::SHIFT | Qt::Key_F5);
    // Written by older versions in the language of the moment.
    QTest::newRow("German text under German") << "Strg+Umschalt+F5" << german << ctrlShiftF5;
    QTest::newRow("German key name under German") << "Druck" << german << QKeySequence(Qt::Key_Print);
    QTest::newRow("English text under German") << "Ctrl+Shift+F5" << german << ctrlShiftF5;
    QTest::newRow("English text under English") << "Ctrl+Shift+F5" << english << ctrlShiftF5;
    QTest::newRow("media key under German") << "Media Play" << german << QKeySequence(Qt::Key_MediaPlay);
    QTest::newRow("page key under English") << "Meta+PgUp" << english << QKeySequence(Qt::META | Qt::Key_PageUp);
    QTest::newRow("no key under German") << "" << german << QKeySequence(Qt::META | Qt::Key_I);
}

// The hot-key read in the form the file has, written in one that reads back whatever language the
// next start runs in; the dialog shows it in the user's language.
void tst_AppTranslations::hotKeyInEveryLanguage()
{
    QFETCH(QString, fileText);
    QFETCH(QLocale, readUnder);
    QFETCH(QKeySequence, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("TalvixApp.ini"));
    if (!fileText.isEmpty())
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("Trigger/KeySequence"), fileText);

    {
        const AppTranslations translations(readUnder);
        QCOMPARE(translations.result().installed, readUnder.language() == QLocale::German);
        QSettings file(path, QSettings::IniFormat);
        AppSettings settings = SettingsFile::read(file);
        QCOMPARE(settings.keySequence, expected);
        SettingsFile::write(file, settings);

        ConfigDialog dialog(&settings, nullptr);
        QString shown;
        QTimer::singleShot(0, &dialog, [&] {
            shown = dialog.findChild<KeySequenceLineEdit*>()->text();
            dialog.accept();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(shown, expected.toString(QKeySequence::NativeText));
        QCOMPARE(settings.keySequence, expected);
    }

    // Read again in either language.
    for (const QLocale& next : {QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("en_GB"))}) {
        const AppTranslations translations(next);
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(SettingsFile::read(file).keySequence, expected);
    }
}

void tst_AppTranslations::manualOfTheLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("manual");

    QTest::newRow("German") << QLocale(QStringLiteral("de_DE")) << "DE_UM - TalvixApp - Benutzerhandbuch.pdf";
    QTest::newRow("English") << QLocale(QStringLiteral("en_US")) << "EN_UM - TalvixApp - User Manual.pdf";
}

void tst_AppTranslations::manualOfTheLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, manual);

    // The manuals the build made beside the program: the name the translation gives is the one
    // the build wrote.
    const AppTranslations translations(locale);
    const QString path = ProgramFiles::userManualPath(QStringLiteral(TALVIXAPP_DIR));
    QCOMPARE(QFileInfo(path).fileName(), manual);
    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
}

int main(int argc, char* argv[])
{
    // A German desktop: LANG alone decides, as on most. Set before anything asks for the locale.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    qputenv("LANG", "de_DE.UTF-8");
    return runOnPrivateXServer<tst_AppTranslations>(argc, argv);
}

#include "tst_AppTranslations.moc"
