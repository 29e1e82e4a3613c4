// The settings file as the user's account leaves it: a file the program may not read or write is
// told once and never replaced by the defaults, and the file is the user's alone. File modes mean
// nothing to root, so run as root this program drops to an unprivileged user before anything else.

#include "../reader/model/SimReaderBench.h"
#include "test_support/RecordingPlatform.h"
#include "test_support/UnprivilegedUser.h"
#include "StatusWindow.h"
#include "TalvixHelper.h"
#include "TrayIconManager.h"
#include "common/FileMode.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int WaitMs = 15000;
// The user's own choices, none of them a default.
const QByteArray UserIni = "[Output]\nOutputMode=Type\nPrependText=id:\n[Trigger]\nKeySequence=Ctrl+Alt+K\n";

using testsupport::modeOf;
} // namespace

class tst_SettingsAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsFile_data();
    void settingsFile();
};

void tst_SettingsAccess::initTestCase()
{
    QVERIFY2(geteuid() != 0, "runs as an unprivileged user");
    // A new Debian account: what is made without a mode of its own is readable by all.
    ::umask(022);
}

void tst_SettingsAccess::settingsFile_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("modeAfter");
    QTest::addColumn<bool>("userValues");

    // place: what the user's account holds where the file belongs.
    QTest::newRow("no file yet") << "none" << QString() << "0600" << false;
    QTest::newRow("earlier file readable by all") << "0644" << QString() << "0600" << true;
    QTest::newRow("file at mode 000") << "0000" << "could not be read" << "0000" << false;
    // Qt could write over it: the defaults must not.
    QTest::newRow("write-only file") << "0200" << "could not be read" << "0200" << false;
    QTest::newRow("folder in the file's place") << "folder" << "could not be read" << "0755" << false;
    QTest::newRow("read-only folder") << "read-only folder" << "could not be written" << "0600" << true;
}

void tst_SettingsAccess::settingsFile()
{
    QFETCH(QString, place);
    QFETCH(QString, told);
    QFETCH(QString, modeAfter);
    QFETCH(bool, userValues);

    QTemporaryDir configDir;
    QVERIFY(configDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir.path());
    const QString folder = configDir.filePath(QStringLiteral("Zelmont"));
    const QString ini = folder + QStringLiteral("/TalvixApp.ini");
    QVERIFY(QDir().mkpath(folder));
    const auto releaseFolder = qScopeGuard([folder] { ::chmod(QFile::encodeName(folder).constData(), 0700); });
    if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(ini));
    } else if (place != QLatin1String("none")) {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(UserIni), qint64(UserIni.size()));
        file.close();
        const bool octal = place.startsWith(QLatin1Char('0'));
        const mode_t mode = octal ? mode_t(place.toUInt(nullptr, 8)) : 0600;
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode), 0);
        if (place == QLatin1String("read-only folder"))
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }

    readertest::TraceCapture trace(1);
    RecordingPlatform platform;
    auto helper = std::make_unique<TalvixHelper>(&platform);
    auto* tray = helper->statusWindow()->findChild<TrayIconManager*>();
    QVERIFY(tray);
    QSignalSpy balloons(tray, &TrayIconManager::messageShown);
    const QString hotKey = userValues ? QStringLiteral("Ctrl+Alt+K") : QStringLiteral("Meta+I");
    QVERIFY(trace.count(QStringLiteral("KeySequence     \t\t= ") + hotKey) > 0);
    // The dialog's OK saves again; nothing more is told.
    QVERIFY(QMetaObject::invokeMethod(helper.get(), "saveSettings"));
    if (told.isEmpty()) {
        QCoreApplication::processEvents();
        QCOMPARE(balloons.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(balloons.count(), 1, WaitMs);
        QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("Warning"));
        const QString text = balloons.first().at(1).toString();
        QVERIFY2(text.contains(ini) && text.contains(told), qPrintable(text));
    }
    // The end of the run saves once more.
    helper.reset();
    QCOMPARE(balloons.count(), told.isEmpty() ? 0 : 1);
    const QString warningText = QStringLiteral("WARNING: The settings file ")
        + (told.isEmpty() ? QString() : ini + QLatin1Char(' ') + told);
    QCOMPARE(trace.count(warningText), told.isEmpty() ? 0 : 1);

    QCOMPARE(modeOf(ini), modeAfter);
    if (place == QLatin1String("folder")) {
        QVERIFY(QFileInfo(ini).isDir());
    } else if (place != QLatin1String("none")) {
        // What the user set is still there, whatever the program could do with it.
        QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0600), 0);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (place == QLatin1String("0644")) {
            QSettings written(ini, QSettings::IniFormat);
            QCOMPARE(written.value(QStringLiteral("Output/PrependText")).toString(), QStringLiteral("id:"));
            QCOMPARE(written.allKeys().size(), 23);
        } else {
            QCOMPARE(content, UserIni);
        }
    }
}

int main(int argc, char* argv[])
{
    // Settings and trace files in the unprivileged user's folders.
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;
    // The X server's authority file belongs to the user who started it.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    tst_SettingsAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SettingsAccess.moc"
