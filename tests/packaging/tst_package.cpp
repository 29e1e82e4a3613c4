// The Debian package as a user gets it: unpacked with dpkg-deb into a temporary folder (nothing is
// installed on the machine), its layout, control data, desktop files and udev rule checked, and the
// unpacked program started through its /usr/bin link.
#include "PrivateXServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int WaitMs = 60000;
const QString ManualPath = QStringLiteral("usr/share/doc/talvixapp/EN_UM - TalvixApp - User Manual.pdf");
const QString MenuEntry = QStringLiteral("usr/share/applications/example.zelmont.TalvixApp.desktop");
const QString MetaInfo = QStringLiteral("usr/share/metainfo/example.zelmont.TalvixApp.metainfo.xml");

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not finish: " + program.toLocal8Bit();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The options a --help text names: "-h", "--help", "--tcp", wherever they stand in the text.
QStringList helpOptions(const QString& help)
{
    QStringList options;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\\[|,(])(--?[A-Za-z][A-Za-z0-9-]*)"),
                                           QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!options.contains(name))
            options << name;
    }
    return options;
}

// The words of a manual page's source, without the escapes that the formatter reads: "\-" is a
// plain minus, "\fB" and friends switch fonts.
QString manualPageText(const QByteArray& source)
{
    QString text = QString::fromUtf8(source);
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// "Depends: a (>= 1), b | c" -> the package names a, b, c.
QStringList packageNames(const QString& relation)
{
    QStringList names;
    for (const QString& alternative : relation.split(QRegularExpression(QStringLiteral("[,|]")))) {
        const QString name = alternative.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

class tst_package : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void layout_data();
    void layout();
    void control_data();
    void control();
    void autostartIsConffile();
    void desktopFiles_data();
    void desktopFiles();
    void udevRule();
    void lintianFindsNothing();
    void softwareCentreMetadata();
    void manualPagesCoverHelp_data();
    void manualPagesCoverHelp();
    void unpackedProgramStartsBesideItsFiles_data();
    void unpackedProgramStartsBesideItsFiles();

private:
    QString unpacked(const QString& relative) const { return m_root.filePath(relative); }

    QTemporaryDir m_root;
    QTemporaryDir m_control;
    QMap<QString, QString> m_fields;
};

void tst_package::initTestCase()
{
    const QString deb = QStringLiteral(TALVIX_DEB_FILE);
    QVERIFY2(QFileInfo::exists(deb), qPrintable(deb + QStringLiteral(" is missing; cpack builds it")));
    QVERIFY(m_root.isValid() && m_control.isValid());

    const Result extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, m_root.path()});
    QVERIFY2(extract.exitCode == 0, extract.err.constData());
    const Result control = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb, m_control.path()});
    QVERIFY2(control.exitCode == 0, control.err.constData());

    QFile file(m_control.filePath(QStringLiteral("control")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString key;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char(' ')) && !key.isEmpty()) {
            m_fields[key] += QLatin1Char('\n') + line;
        } else if (line.contains(QLatin1Char(':'))) {
            key = line.section(QLatin1Char(':'), 0, 0);
            m_fields[key] = line.section(QLatin1Char(':'), 1).trimmed();
        }
    }
}

void tst_package::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("linkTarget");

    // The program, its sound and its manual in one folder: it finds them beside itself.
    QTest::newRow("program") << "usr/lib/talvixapp/talvixapp" << true << QString();
    QTest::newRow("sound") << "usr/lib/talvixapp/sound.wav" << false << QString();
    QTest::newRow("manual") << ManualPath << false << QString();
    QTest::newRow("manual with German title page")
        << "usr/share/doc/talvixapp/DE_UM - TalvixApp - Benutzerhandbuch.pdf" << false << QString();
    // A relative link keeps working wherever the tree is unpacked or installed.
    QTest::newRow("program on the PATH") << "usr/bin/talvixapp" << true << "../lib/talvixapp/talvixapp";
    QTest::newRow("reader tool") << "usr/bin/zelreader" << true << QString();
    QTest::newRow("reader simulator") << "usr/bin/zel-reader-sim" << true << QString();
    QTest::newRow("menu entry") << MenuEntry << false << QString();
    QTest::newRow("autostart entry") << "etc/xdg/autostart/talvixapp.desktop" << false << QString();
    QTest::newRow("software centre metadata") << MetaInfo << false << QString();
    QTest::newRow("copyright") << "usr/share/doc/talvixapp/copyright" << false << QString();
    QTest::newRow("changelog") << "usr/share/doc/talvixapp/changelog.gz" << false << QString();
    QTest::newRow("program's manual page") << "usr/share/man/man1/talvixapp.1.gz" << false << QString();
    QTest::newRow("reader tool's manual page") << "usr/share/man/man1/zelreader.1.gz" << false << QString();
    QTest::newRow("simulator's manual page") << "usr/share/man/man1/zel-reader-sim.1.gz" << false << QString();
    QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/talvixapp.svg" << false << QString();
    QTest::newRow("udev rule") << "usr/lib/udev/rules.d/60-talvixapp.rules" << false << QString();
    // A call to the bus name starts the program (talvixapp --scan while it is not running).
    QTest::newRow("bus service") << "usr/share/dbus-1/services/example.zelmont.TalvixApp.service" << false
                                 << QString();
}

void tst_package::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QFETCH(QString, linkTarget);

    const QFileInfo info(unpacked(path));
    QVERIFY2(info.exists(), qPrintable(path + QStringLiteral(" is not in the package")));
    QVERIFY2(info.size() > 0, qPrintable(path + QStringLiteral(" is empty")));
    QCOMPARE(info.isExecutable(), executable);
    if (linkTarget.isEmpty()) {
        QVERIFY2(!info.isSymLink(), qPrintable(path + QStringLiteral(" is a link")));
    } else {
        QVERIFY(info.isSymLink());
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
        QCOMPARE(QString::fromLocal8Bit(target, int(qMax<ssize_t>(length, 0))), linkTarget);
    }
    // Files belong to root in the archive; nothing in it may be writable by others.
    QVERIFY2(!(info.permissions() & QFileDevice::WriteOther), qPrintable(path));
}

void tst_package::control_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name") << "Package" << "talvixapp";
    QTest::newRow("version as the program shows it") << "Version" << TALVIX_PACKAGE_VERSION;
    QTest::newRow("architecture") << "Architecture" << "amd64";
    // Found by dpkg-shlibdeps in the binaries.
    QTest::newRow("C library") << "Depends" << "libc6";
    QTest::newRow("Qt widgets") << "Depends" << "libqt6widgets6";
    QTest::newRow("Qt serial port") << "Depends" << "libqt6serialport6";
    QTest::newRow("event sound library") << "Depends" << "libcanberra0";
    QTest::newRow("Wayland client library") << "Depends" << "libwayland-client0";
    QTest::newRow("keymap library") << "Depends" << "libxkbcommon0";
    // Loaded at run time, invisible to dpkg-shlibdeps.
    QTest::newRow("X11 platform plugin") << "Depends" << "qt6-qpa-plugins";
    QTest::newRow("SVG icon plugin") << "Depends" << "libqt6svg6";
    // The scan journal's database driver is a plugin Qt SQL loads by name.
    QTest::newRow("SQLite driver plugin") << "Depends" << "libqt6sql6-sqlite";
    QTest::newRow("sound server") << "Recommends" << "pulseaudio";
    QTest::newRow("event sound backend") << "Recommends" << "libcanberra-pulse";
    QTest::newRow("manual opener") << "Recommends" << "xdg-utils";
    QTest::newRow("Wayland platform plugin") << "Recommends" << "qt6-wayland";
}

void tst_package::control()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);

    QVERIFY2(m_fields.contains(field), qPrintable(field + QStringLiteral(" missing in the control file")));
    if (field == QLatin1String("Depends") || field == QLatin1String("Recommends"))
        QVERIFY2(packageNames(m_fields.value(field)).contains(expected), qPrintable(m_fields.value(field)));
    else
        QCOMPARE(m_fields.value(field), expected);
}

void tst_package::autostartIsConffile()
{
    // Without it an upgrade silently overwrites what the administrator changed there.
    QFile file(m_control.filePath(QStringLiteral("conffiles")));
    QVERIFY2(file.open(QIODevice::ReadOnly), "the package has no conffiles");
    const QStringList conffiles = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(conffiles.contains(QStringLiteral("/etc/xdg/autostart/talvixapp.desktop")),
             qPrintable(conffiles.join(QLatin1Char(' '))));
}

void tst_package::desktopFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fakeInput");

    // KDE Plasma's kwin looks up the running program among the menu entries for its fake keyboard.
    QTest::newRow("menu entry") << MenuEntry << true;
    QTest::newRow("autostart entry") << "etc/xdg/autostart/talvixapp.desktop" << false;
}

void tst_package::desktopFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, fakeInput);

    const Result validate = run(QStringLiteral("desktop-file-validate"), {unpacked(path)});
    QVERIFY2(validate.exitCode == 0 && validate.out.trimmed().isEmpty() && validate.err.trimmed().isEmpty(),
             (validate.out + validate.err).constData());

    // The command and the icon it names must be the ones the package brings.
    QSettings entry(unpacked(path), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString program = entry.value(QStringLiteral("Exec")).toString().section(QLatin1Char(' '), 0, 0);
    // kwin compares the path of Exec with the program's, so the entry that grants fake input names it fully.
    const QString programPath = program.startsWith(QLatin1Char('/')) ? program.mid(1) : QStringLiteral("usr/bin/") + program;
    QVERIFY2(!program.isEmpty() && QFileInfo(unpacked(programPath)).isExecutable(), qPrintable(program));
    if (fakeInput) {
        QCOMPARE(program, QStringLiteral("/usr/bin/talvixapp"));
        QCOMPARE(entry.value(QStringLiteral("X-KDE-Wayland-Interfaces")).toString(), QStringLiteral("org_kde_kwin_fake_input"));
    }
    const QString icon = entry.value(QStringLiteral("Icon")).toString();
    QVERIFY2(QFileInfo::exists(unpacked(QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(icon))),
             qPrintable(icon));
}

void tst_package::udevRule()
{
    QFile file(unpacked(QStringLiteral("usr/lib/udev/rules.d/60-talvixapp.rules")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The serial port's own rule line: udev compares sysfs texts as they are, in lower-case hex.
    QString ttyRule;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("SUBSYSTEM==\"tty\"")))
            ttyRule = line;
    }
    QVERIFY2(!ttyRule.isEmpty(), "no rule for the serial port");
    QVERIFY2(ttyRule.contains(QStringLiteral("ATTRS{idVendor}==\"1325\"")), qPrintable(ttyRule));
    QVERIFY2(ttyRule.contains(QStringLiteral("ATTRS{idProduct}==\"c02a\"")), qPrintable(ttyRule));
    QVERIFY2(ttyRule.contains(QStringLiteral("TAG+=\"uaccess\"")), qPrintable(ttyRule));
    QVERIFY2(ttyRule.contains(QStringLiteral("ENV{ID_MM_DEVICE_IGNORE}=\"1\"")), qPrintable(ttyRule));
}

void tst_package::lintianFindsNothing()
{
    // Errors, warnings and infos alike; an info that stays has its reason in the package's
    // override file, and an override that no longer matches is itself reported.
    QProcess lintian;
    lintian.start(QStringLiteral("lintian"),
                  {QStringLiteral("--display-info"), QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                   QStringLiteral("--fail-on"), QStringLiteral("error,warning,info"), QStringLiteral(TALVIX_DEB_FILE)});
    QVERIFY2(lintian.waitForStarted(WaitMs), "lintian is not installed");
    QVERIFY(lintian.waitForFinished(5 * WaitMs));
    const QString out = QString::fromUtf8(lintian.readAllStandardOutput());
    const QString err = QString::fromUtf8(lintian.readAllStandardError());
    QStringList findings;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (QRegularExpression(QStringLiteral("^[EWIXO]: ")).match(line).hasMatch())
            findings << line;
    }
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    QVERIFY2(lintian.exitCode() == 0, qPrintable(out + err));
}

void tst_package::softwareCentreMetadata()
{
    // The tree as installed: the metadata, and the menu entry it names found beside it.
    const Result validate = run(QStringLiteral("appstreamcli"),
                                {QStringLiteral("validate-tree"), QStringLiteral("--pedantic"),
                                 QStringLiteral("--no-net"), m_root.path()});
    QVERIFY2(validate.exitCode == 0, (validate.out + validate.err).constData());
    // Infos and pedantic hints may stay; warnings and errors not.
    QVERIFY2(!QRegularExpression(QStringLiteral("^\\s*[EW]: "), QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(validate.out))
                  .hasMatch(),
             validate.out.constData());

    QFile file(unpacked(MetaInfo));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id;
    QString launchable;
    QStringList binaries;
    QStringList screenshots;
    QString element;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("id")) {
            id = xml.readElementText();
        } else if (name == QLatin1String("launchable")) {
            launchable = xml.readElementText();
        } else if (name == QLatin1String("binary")) {
            binaries << xml.readElementText();
        } else if (name == QLatin1String("image")) {
            const QSize size(xml.attributes().value(QLatin1String("width")).toInt(),
                             xml.attributes().value(QLatin1String("height")).toInt());
            const QString url = xml.readElementText();
            screenshots << url;
            // The pictures are the ones in doc/images, and the sizes said are theirs.
            const QString picture = QStringLiteral(TALVIX_SOURCE_DIR "/doc/images/") + url.section(QLatin1Char('/'), -1);
            QImageReader reader(picture);
            QVERIFY2(reader.canRead(), qPrintable(picture));
            QCOMPARE(reader.size(), size);
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(!screenshots.isEmpty());
    // A software centre finds the menu entry by the id; the file name is the id.
    QCOMPARE(launchable, id + QStringLiteral(".desktop"));
    QCOMPARE(QStringLiteral("usr/share/applications/") + launchable, MenuEntry);
    QCOMPARE(binaries, (QStringList{QStringLiteral("talvixapp"), QStringLiteral("zelreader"),
                                    QStringLiteral("zel-reader-sim")}));
    for (const QString& binary : binaries)
        QVERIFY2(QFileInfo(unpacked(QStringLiteral("usr/bin/") + binary)).isExecutable(), qPrintable(binary));
}

void tst_package::manualPagesCoverHelp_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("talvixapp") << "talvixapp";
    QTest::newRow("zelreader") << "zelreader";
    QTest::newRow("zel-reader-sim") << "zel-reader-sim";
}

void tst_package::manualPagesCoverHelp()
{
    QFETCH(QString, program);

    // What --help of the packaged program says now, so that a new option without its page fails.
    const Result help = run(unpacked(QStringLiteral("usr/bin/") + program), {QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0, help.err.constData());
    const QStringList options = helpOptions(QString::fromLocal8Bit(help.out));
    QVERIFY2(options.contains(QStringLiteral("--help")), help.out.constData());

    const QString pagePath = unpacked(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program));
    const Result page = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), pagePath});
    QVERIFY2(page.exitCode == 0, page.err.constData());
    const QString text = manualPageText(page.out);
    QVERIFY2(text.startsWith(QStringLiteral(".TH ") + program.toUpper() + QLatin1Char(' ')), qPrintable(text.left(80)));

    QStringList missing;
    for (const QString& option : options) {
        const QRegularExpression word(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(option)
                                      + QStringLiteral("(?![\\w-])"));
        if (!word.match(text).hasMatch())
            missing << option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(program + QStringLiteral(": not in the manual page: ") + missing.join(QLatin1Char(' '))));
}

void tst_package::unpackedProgramStartsBesideItsFiles_data()
{
    QTest::addColumn<bool>("soundPresent");

    QTest::newRow("as packaged") << true;
    // The same run with the sound taken away shows that the run would see it missing.
    QTest::newRow("sound taken away") << false;
}

void tst_package::unpackedProgramStartsBesideItsFiles()
{
    QFETCH(bool, soundPresent);

    // What applicationDirPath() names when the program is started through its link.
    const QString link = unpacked(QStringLiteral("usr/bin/talvixapp"));
    const QString programDir = QFileInfo(QFileInfo(link).canonicalFilePath()).absolutePath();
    QCOMPARE(programDir, QFileInfo(unpacked(QStringLiteral("usr/lib/talvixapp"))).canonicalFilePath());
    QVERIFY(QFileInfo::exists(programDir + QStringLiteral("/../../share/doc/talvixapp/EN_UM - TalvixApp - User Manual.pdf")));
    const QString sound = programDir + QStringLiteral("/sound.wav");
    const QString soundAway = sound + QStringLiteral(".away");
    QVERIFY(QFileInfo::exists(sound));
    if (!soundPresent)
        QVERIFY(QFile::rename(sound, soundAway));
    const auto restore = qScopeGuard([&] {
        if (!soundPresent)
            QFile::rename(soundAway, sound);
    });

    // A short run in private folders and on an X server of its own: it comes up, loads its sound,
    // connects to the reader, and ends cleanly on SIGTERM.
    PrivateXServer xServer;
    QVERIFY(xServer.start());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(dir));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    // The packaged simulator as the reader, so that the program gets as far as connecting.
    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(unpacked(QStringLiteral("usr/bin/zel-reader-sim")), {QStringLiteral("--no-stdin")});
    const auto stopReader = qScopeGuard([&] {
        reader.terminate();
        reader.waitForFinished(WaitMs);
    });
    QTRY_VERIFY_WITH_TIMEOUT(reader.canReadLine() || reader.state() == QProcess::NotRunning, WaitMs);
    QVERIFY2(reader.readLine().startsWith("pty "), reader.readAllStandardError().constData());

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(link, {});
    QVERIFY2(program.waitForStarted(WaitMs), qPrintable(program.errorString()));

    // The search for the reader begins once the event loop runs, after the sound was handed over.
    const auto stopProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(WaitMs);
    });
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("Searching for Zelmont devices.")
                                 || program.state() == QProcess::NotRunning,
                             WaitMs);
    QByteArray err = program.readAllStandardError();
    QVERIFY2(program.state() == QProcess::Running, err.constData());
    QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Zelmont/TalvixApp.ini"))));
    // Without its sound the program names the place where it looked: beside itself, behind the link.
    const QByteArray soundWarning = "No sound file at " + QFile::encodeName(sound);
    QCOMPARE(out.contains(soundWarning), !soundPresent);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    err += program.readAllStandardError();
    QVERIFY2(!err.contains("Could not load the Qt platform plugin"), err.constData());
}

QTEST_GUILESS_MAIN(tst_package)
#include "tst_package.moc"
