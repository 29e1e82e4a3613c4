// GNOME's custom shortcut for the scan, written to and removed from GSettings' keyfile backend (the
// real schema of GNOME's settings daemon), read back with the gsettings tool.
#include "ConfigDialog.h"
#include "GnomeShortcut.h"
#include "GnomeShortcutPanel.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString ListSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
// GSettings requires the closing slash on a path.
const QString EntryPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/talvixapp/");
// Stands for a shortcut of the user's own. Only its place in the list is tested; nothing is stored
// under the path itself.
const QString OtherPath = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
} // namespace

// Two tests check pure conversions, of a key sequence and of a program path; the other three
// change settings and read them back through a separate process. The settings outlive each test:
// addAndRemoveKeepOtherShortcuts() leaves OtherPath in the list, so the later tests compare with
// the list as they found it, not with a fixed value.
class tst_GnomeShortcut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accelerator_data();
    void accelerator();
    void scanCommandIsQuoted_data();
    void scanCommandIsQuoted();
    void addAndRemoveKeepOtherShortcuts();
    void keyGnomeCannotBindWritesNothing();
    void panelWritesOnlyOnClick();

private:
    // gsettings' answer, as the user's GNOME would read the settings.
    QString gsettings(const QStringList& arguments);
    // The schema has no path of its own, so the tool needs it as schema:path. Strings come back in
    // GVariant notation, with their quotes: '<Super>i', or '' when empty.
    QString entry(const QString& key) { return gsettings({QStringLiteral("get"), GnomeShortcut::EntrySchema + QLatin1Char(':') + EntryPath, key}); }
    QString list() { return gsettings({QStringLiteral("get"), ListSchema, QStringLiteral("custom-keybindings")}); }

    // Holds the keyfile, so the settings of whoever runs the test stay untouched; deleted with the
    // test object.
    QTemporaryDir m_config;
};

void tst_GnomeShortcut::initTestCase()
{
    // Set before GLib reads them, at the first use of GSettings.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // The keyfile backend stores below this folder. The gsettings child processes inherit both
    // variables and so see the same file as the code under test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QVERIFY2(GnomeShortcut::isAvailable(), "GNOME's media-keys schema is not installed");
}

// A failure comes back as text instead of ending the test, so the caller's comparison fails and
// prints the reason. A successful "set" prints nothing and gives an empty string.
QString tst_GnomeShortcut::gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("(gsettings failed: %1)").arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Modifiers come in a fixed order and letters in lower case. An empty expected string means that
// the sequence has no accelerator.
void tst_GnomeShortcut::accelerator_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("expected");

    QTest::newRow("the default, Meta+I") << QKeySequence(Qt::META | Qt::Key_I) << QStringLiteral("<Super>i");
    QTest::newRow("all modifiers") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::META | Qt::Key_S)
                                   << QStringLiteral("<Control><Shift><Alt><Super>s");
    QTest::newRow("function key alone") << QKeySequence(Qt::Key_F9) << QStringLiteral("F9");
    QTest::newRow("digit") << QKeySequence(Qt::CTRL | Qt::Key_1) << QStringLiteral("<Control>1");
    QTest::newRow("punctuation by keysym name") << QKeySequence(Qt::ALT | Qt::Key_Comma)
                                                << QStringLiteral("<Alt>comma");
    QTest::newRow("page key") << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << QStringLiteral("<Control>Page_Down");
    // Qt::Key_Enter is the Enter of the keypad; the main one is Qt::Key_Return.
    QTest::newRow("keypad Enter") << QKeySequence(Qt::META | Qt::Key_Enter) << QStringLiteral("<Super>KP_Enter");
    QTest::newRow("media key") << QKeySequence(Qt::Key_MediaPlay) << QStringLiteral("XF86AudioPlay");
    // Nothing GNOME could bind.
    QTest::newRow("empty") << QKeySequence() << QString();
    // A QKeySequence can hold several key presses in a row, an accelerator only one.
    QTest::newRow("two keys in a row") << QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_S) << QString();
    // The whole result is empty, not a lone "<Super>".
    QTest::newRow("key without a name") << QKeySequence(Qt::META | Qt::Key_Launch0) << QString();
}

void tst_GnomeShortcut::accelerator()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, expected);
    QCOMPARE(GnomeShortcut::accelerator(sequence), expected);
}

void tst_GnomeShortcut::scanCommandIsQuoted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("/usr/lib/talvixapp/talvixapp")
                           << QStringLiteral("'/usr/lib/talvixapp/talvixapp' --scan");
    // GNOME splits the command like a shell: a space or quote in the folder must not split it.
    QTest::newRow("space and quote") << QStringLiteral("/home/a b/it's/talvixapp")
                                     << QStringLiteral("'/home/a b/it'\\''s/talvixapp' --scan");
}

// A quote inside the path closes the quoted part, adds an escaped quote and opens a new part: it's
// becomes 'it'\''s'. The option stays outside the quotes, so it is an argument of its own.
void tst_GnomeShortcut::scanCommandIsQuoted()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(GnomeShortcut::scanCommand(path), expected);
}

void tst_GnomeShortcut::addAndRemoveKeepOtherShortcuts()
{
    // A shortcut of the user's own is there already.
    QCOMPARE(gsettings({QStringLiteral("set"), ListSchema, QStringLiteral("custom-keybindings"),
                        QStringLiteral("['%1']").arg(OtherPath)}),
             QString());

    GnomeShortcut shortcut(QStringLiteral("/opt/talvixapp --scan"));
    QVERIFY(!shortcut.isInstalled());
    GnomeShortcut::Result result = shortcut.add(QKeySequence(Qt::META | Qt::Key_I));
    QVERIFY2(result.ok, qPrintable(result.reason));
    // The new entry goes behind the user's one, which keeps its place.
    QCOMPARE(list(), QStringLiteral("['%1', '%2']").arg(OtherPath, EntryPath));
    QCOMPARE(entry(QStringLiteral("command")), QStringLiteral("'/opt/talvixapp --scan'"));
    QCOMPARE(entry(QStringLiteral("binding")), QStringLiteral("'<Super>i'"));
    QVERIFY(!entry(QStringLiteral("name")).isEmpty());
    QVERIFY(shortcut.isInstalled());

    // Added again with another key: one entry, the new key.
    result = shortcut.add(QKeySequence(Qt::CTRL | Qt::Key_F5));
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(list(), QStringLiteral("['%1', '%2']").arg(OtherPath, EntryPath));
    // Read through the class, the accelerator has no GVariant quotes around it.
    QCOMPARE(shortcut.installedAccelerator(), QStringLiteral("<Control>F5"));

    result = shortcut.remove();
    QVERIFY2(result.ok, qPrintable(result.reason));
    QCOMPARE(list(), QStringLiteral("['%1']").arg(OtherPath));
    // Removal also empties the entry's own keys, not just its place in the list.
    QCOMPARE(entry(QStringLiteral("binding")), QStringLiteral("''"));
    QCOMPARE(entry(QStringLiteral("command")), QStringLiteral("''"));
    QVERIFY(!shortcut.isInstalled());
    // Removing what is not there is no error.
    QVERIFY(shortcut.remove().ok);
}

// Two key presses in a row give an empty accelerator, so add() has to refuse with a reason and
// leave the list alone.
void tst_GnomeShortcut::keyGnomeCannotBindWritesNothing()
{
    const QString before = list();
    GnomeShortcut shortcut(QStringLiteral("talvixapp --scan"));
    const GnomeShortcut::Result result = shortcut.add(QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_S));
    QVERIFY(!result.ok);
    QVERIFY(!result.reason.isEmpty());
    QCOMPARE(list(), before);
}

void tst_GnomeShortcut::panelWritesOnlyOnClick()
{
    const QString before = list();
    AppSettings settings;
    // The panel binds the key from these settings; the check after the click expects it as
    // <Super>i.
    settings.keySequence = QKeySequence(Qt::META | Qt::Key_I);
    ConfigDialog dialog(&settings, nullptr);
    dialog.offerGnomeShortcut(QStringLiteral("talvixapp --scan"));
    GnomeShortcutPanel* panel = dialog.gnomeShortcutPanel();
    QVERIFY(panel);
    QString listOnOpening;
    // These start with the opposite of what is expected, so the checks fail if the timer's code
    // never runs.
    bool shown = false;
    bool removable = true;
    // exec() blocks in its own event loop, so the steps are queued beforehand and run once the
    // dialog is open.
    QTimer::singleShot(0, &dialog, [&] {
        listOnOpening = list();
        // The user turns to the Trigger page.
        dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        // True only with the dialog open and the panel's page in front, hence the page change
        // first.
        shown = panel->isVisible();
        removable = panel->removeButton()->isEnabled();
        panel->addButton()->click();
        // Ends exec(). The shortcut is expected to stay although the dialog is rejected, as the
        // click itself writes it.
        dialog.reject();
    });
    dialog.exec();
    // Opening the dialog wrote nothing; the click did.
    QCOMPARE(listOnOpening, before);
    QVERIFY(shown);
    QVERIFY(!removable);
    QVERIFY2(list().contains(EntryPath), qPrintable(list()));
    QCOMPARE(entry(QStringLiteral("binding")), QStringLiteral("'<Super>i'"));
    QVERIFY2(panel->statusText().contains(QStringLiteral("<Super>i")), qPrintable(panel->statusText()));
    QVERIFY(panel->removeButton()->isEnabled());

    // The closed dialog still exists, so its buttons still work. This also takes the entry out
    // again and restores the list.
    panel->removeButton()->click();
    QCOMPARE(list(), before);
    QVERIFY(!panel->removeButton()->isEnabled());
}

// The dialog has widgets, so this needs a full application object, unlike a test without a GUI.
QTEST_MAIN(tst_GnomeShortcut)
#include "tst_GnomeShortcut.moc"
