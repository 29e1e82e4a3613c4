/*
 * Checks, on real pseudo-terminals and in a temporary runtime directory, how
 * QzelVirtualSerialPorts publishes, lists and withdraws serial ports as symbolic links in a
 * per-user folder. A link is named by vendor id, product id and label, as in 1325-C02A-Sim, and an
 * owner record beside it, held under a file lock, shows that the registering program still runs.
 * initTestCase has to come first: it points XDG_RUNTIME_DIR at the temporary directory and turns
 * on the warning signal that the spies count. init then drops the held locks and removes the
 * folder, so that tests do not see each other's links. The tests place links through registerPort
 * or by hand through plant, then compare what ports() returns and, in several cases, the warnings
 * and what is left on disk.
 */
#include "QzelPseudoTerminal.h"
#include "QzelSerialPort.h"
#include "QzelTrace.h"
#include "QzelVirtualSerialPorts.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
enum EntryKind { LinkToExisting, DanglingLink, RegularFile, Directory };
// Who stands behind a link: this process, a process that was killed, a record nobody holds, none.
enum Owner { ServingOwner, KilledOwner, UnlockedRecord, NoRecord };
// What a live link leads to.
enum Target { OwnTerminal, ForeignTerminal, PlainFile, NonTerminalDevice };

// Uses lstat, so a symbolic link is judged by itself and not by what it leads to. The mask keeps
// the permission bits together with setuid, setgid and sticky. A failed call gives 0, which a
// comparison with 0700 reports as a mismatch.
mode_t modeOf(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Restores an environment variable when the test ends, whatever happened.
class EnvGuard
{
public:
    // Keeps the pointer and not a copy of the name, so the string must outlive the guard; a
    // literal does. The old value is read here, so the guard has to be created before the test
    // changes the variable.
    explicit EnvGuard(const char* name)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    ~EnvGuard()
    {
        // An unset variable and an empty one both read as an empty array, so the separate flag
        // decides whether to put the value back or to remove the variable.
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};
} // namespace

// The macro has to stand at global scope, outside the unnamed namespace. It lets the enums travel
// through QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(EntryKind)
Q_DECLARE_METATYPE(Owner)
Q_DECLARE_METATYPE(Target)

class tst_QzelVirtualSerialPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and again before each data row, so rows of one
    // table start without the links of the row before.
    void init();
    void folderLocation_data();
    void folderLocation();
    void missingFolderListsNothing();
    void registerCreatesPrivateFolder();
    void entries_data();
    void entries();
    void listedInNameOrder();
    void untrustedFolderIgnored_data();
    void untrustedFolderIgnored();
    void foreignOwnerIgnored();
    void registerRejects_data();
    void registerRejects();
    void registerReplacesSameName();
    void unregister();
    void openedByPathWorks();
    void endedOwnerRemoved_data();
    void endedOwnerRemoved();
    void unfitTargetIgnored_data();
    void unfitTargetIgnored();

private:
    QString makeFolder();
    // A link made by hand, with an owner record this process holds as a registering program does.
    bool plant(const QString& target, const QString& linkPath);
    // Descriptors of the owner records that plant has locked. A lock lasts as long as its
    // descriptor stays open, so they are kept here until the next init closes them.
    QList<int> m_owners;
    QTemporaryDir m_runtime;
    // Lives outside the runtime directory and is not emptied by init, so what a test puts here
    // stays for later tests unless that test removes it.
    QTemporaryDir m_targets;
    // The terminal the links lead to, as a simulator's would.
    QzelPseudoTerminal m_pty;
    // Path of the slave side of m_pty. It exists only while m_pty is open, which is why the
    // terminal is a member and not a local of initTestCase.
    QString m_target;
    QString m_plainFile;
};

void tst_QzelVirtualSerialPorts::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_targets.isValid());
    // Redirects folder() for the whole run, so the tests do not work in the real runtime directory
    // of the user who starts them.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(m_pty.open());
    m_target = m_pty.slavePath();
    m_plainFile = m_targets.filePath(QStringLiteral("plain-file"));
    QFile file(m_plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Warnings reach the sink's signal only while tracing is on.
    QzelTrace::setTraceLevel(1, QzelTrace::TraceToSignal);
}

void tst_QzelVirtualSerialPorts::init()
{
    // Closing the descriptor also releases its lock. Without this, records planted by the previous
    // row would stay locked and descriptors would pile up over the run.
    for (int fd : std::as_const(m_owners))
        ::close(fd);
    m_owners.clear();
    // Removes the parent directory and not just the folder with the links, so the next
    // registration has to create both levels again.
    QDir(m_runtime.filePath(QStringLiteral("zelmont"))).removeRecursively();
}

bool tst_QzelVirtualSerialPorts::plant(const QString& target, const QString& linkPath)
{
    // Opens the record without truncating it, creating it if needed with access for the user
    // alone. O_CLOEXEC keeps a program started from here from inheriting the descriptor and with
    // it the lock.
    const int fd = ::open(QFile::encodeName(QzelVirtualSerialPorts::ownerRecord(linkPath)).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Stored before the lock is tried, so init closes the descriptor even when locking or linking
    // fails.
    m_owners.append(fd);
    // LOCK_NB makes a record that is already locked an immediate failure instead of a hang. The
    // link is made only after the lock is held, so there is no moment at which it exists without a
    // live owner.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && QFile::link(target, linkPath);
}

QString tst_QzelVirtualSerialPorts::makeFolder()
{
    const QString folder = QzelVirtualSerialPorts::folder();
    // The mode that mkpath gives depends on the umask, and a group-writable folder would be
    // refused. The chmod that follows fixes it at 0700 whatever the umask is.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

void tst_QzelVirtualSerialPorts::folderLocation_data()
{
    QTest::addColumn<QString>("runtime"); // "<tmp>" stands for a real directory
    QTest::addColumn<bool>("unset");
    QTest::addColumn<bool>("underRuntime");
    QTest::newRow("runtime directory") << "<tmp>" << false << true;
    QTest::newRow("unset") << "" << true << false;
    // Set but empty must count the same as unset. The next rows add values that are present but do
    // not name an existing absolute directory; they too fall back to the path under /tmp.
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("missing directory") << "/nonexistent/runtime" << false << false;
    QTest::newRow("a file") << "<file>" << false << false;
    QTest::newRow("relative") << "relative/dir" << false << false;
}

void tst_QzelVirtualSerialPorts::folderLocation()
{
    QFETCH(QString, runtime);
    QFETCH(bool, unset);
    QFETCH(bool, underRuntime);
    EnvGuard guard("XDG_RUNTIME_DIR");
    runtime.replace(QStringLiteral("<tmp>"), m_runtime.path());
    runtime.replace(QStringLiteral("<file>"), m_plainFile);
    if (unset)
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    // The fallback carries the effective user id, so two users sharing /tmp get different folders:
    // user 1000 gets /tmp/zelmont-serial-ports-1000.
    const QString expected = underRuntime
            ? m_runtime.path() + QStringLiteral("/zelmont/serial-ports")
            : QStringLiteral("/tmp/zelmont-serial-ports-%1").arg(::geteuid());
    QCOMPARE(QzelVirtualSerialPorts::folder(), expected);
}

void tst_QzelVirtualSerialPorts::missingFolderListsNothing()
{
    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    // Guards the premise: init has removed the folder and nothing has been registered since.
    // Having no folder is the normal state before the first registration, so it must produce
    // neither ports nor a warning.
    QVERIFY(!QFileInfo::exists(QzelVirtualSerialPorts::folder()));
    QVERIFY(QzelVirtualSerialPorts::ports().isEmpty());
    QCOMPARE(warnings.count(), 0);
}

void tst_QzelVirtualSerialPorts::registerCreatesPrivateFolder()
{
    // With a umask of 0 nothing is masked out, so the 0700 checked below must come from the
    // registering code itself. The old mask goes back before the first check, because a failing
    // check returns from the function at once.
    const mode_t oldMask = ::umask(0);
    QString error;
    const QString link = QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("Sim"),
                                                              m_target, &error);
    ::umask(oldMask);
    QVERIFY2(!link.isEmpty(), qPrintable(error));

    const QString folder = QzelVirtualSerialPorts::folder();
    QCOMPARE(link, folder + QStringLiteral("/1325-C02A-Sim"));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(modeOf(m_runtime.filePath(QStringLiteral("zelmont"))), mode_t(0700));
    QCOMPARE(QFileInfo(link).symLinkTarget(), m_target);

    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.first().portName, m_target);
    QCOMPARE(ports.first().physName, link);
    QCOMPARE(ports.first().friendName, QStringLiteral("Sim"));
    QCOMPARE(ports.first().enumName, QStringLiteral("virtual"));
    QCOMPARE(ports.first().vendorID, quint16(0x1325));
    // 49194 is 0xC02A in decimal: 12 * 4096 + 2 * 16 + 10. It is above 32767, so the id would come
    // out negative if it passed through a signed 16-bit type.
    QCOMPARE(ports.first().productID, quint16(49194));
}

void tst_QzelVirtualSerialPorts::entries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<EntryKind>("kind");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("label");

    QTest::newRow("maker reader") << "1325-C02A-Reader" << LinkToExisting << true << 0x1325 << 0xC02A << "Reader";
    QTest::newRow("lower-case hex") << "1325-c02a-sim" << LinkToExisting << true << 0x1325 << 0xC02A << "sim";
    QTest::newRow("highest ids") << "FFFF-FFFF-x" << LinkToExisting << true << 0xFFFF << 0xFFFF << "x";
    // Only the first two dashes separate fields. The name splits into 0000, 0001 and "my sim-2",
    // so the label keeps its own dash and space, and a vendor id of 0 is accepted.
    QTest::newRow("label with dashes and spaces") << "0000-0001-my sim-2" << LinkToExisting << true << 0 << 1 << "my sim-2";
    QTest::newRow("vid too short") << "132-C02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("vid too long") << "13250-C02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("pid too short") << "1325-C02-Reader" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("non-hex vid") << "13G5-C02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    // The four characters in the product id's place are "-02A". The length is right, so a check of
    // length alone would pass them on to number parsing, where a sign can be accepted.
    QTest::newRow("sign in pid") << "1325--02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    // "0x13" is also four characters long, and number parsers commonly accept it as base 16. Each
    // of the four has to be a hex digit.
    QTest::newRow("hex prefix") << "0x13-C02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("empty label") << "1325-C02A-" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("no label") << "1325-C02A" << LinkToExisting << false << 0 << 0 << "";
    QTest::newRow("other separator") << "1325_C02A_Reader" << LinkToExisting << false << 0 << 0 << "";
    // Owner records share the folder and begin with a dot, as in .owner-1325-C02A-R, so names with
    // a leading dot must not be taken for ports.
    QTest::newRow("hidden") << ".1325-C02A-Reader" << LinkToExisting << false << 0 << 0 << "";
    // From here on the names are well formed, so the kind of entry alone has to keep them off the
    // list.
    QTest::newRow("dangling") << "1325-C02A-Gone" << DanglingLink << false << 0 << 0 << "";
    QTest::newRow("regular file") << "1325-C02A-File" << RegularFile << false << 0 << 0 << "";
    QTest::newRow("directory") << "1325-C02A-Dir" << Directory << false << 0 << 0 << "";
}

void tst_QzelVirtualSerialPorts::entries()
{
    QFETCH(QString, name);
    QFETCH(EntryKind, kind);
    QFETCH(bool, listed);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, label);

    const QString entry = makeFolder() + QLatin1Char('/') + name;
    switch (kind) {
    case LinkToExisting:
        // Planting a held owner record as well leaves the name as the only reason for a link to be
        // refused.
        QVERIFY(plant(m_target, entry));
        break;
    case DanglingLink:
        QVERIFY(plant(m_targets.filePath(QStringLiteral("unplugged")), entry));
        break;
    case RegularFile: {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Directory:
        QVERIFY(QDir().mkdir(entry));
        break;
    }

    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), listed ? 1 : 0);
    if (listed) {
        QCOMPARE(ports.first().portName, m_target);
        QCOMPARE(int(ports.first().vendorID), vid);
        QCOMPARE(int(ports.first().productID), pid);
        QCOMPARE(ports.first().friendName, label);
        QCOMPARE(ports.first().enumName, QStringLiteral("virtual"));
    }
}

void tst_QzelVirtualSerialPorts::listedInNameOrder()
{
    const QString folder = makeFolder();
    const QStringList names{QStringLiteral("1325-C02A-b"), QStringLiteral("0001-0002-z"),
                            QStringLiteral("1325-C02A-a"), QStringLiteral("1325-C02A-bad/"),};
    for (const QString& name : names.mid(0, 3))
        QVERIFY(plant(m_target, folder + QLatin1Char('/') + name));
    // Would sort between z and a if it were listed, so the comparison below also shows that a link
    // with a missing target drops out without disturbing the order.
    QVERIFY(plant(m_targets.filePath(QStringLiteral("gone")), folder + QStringLiteral("/1325-C02A-0")));

    QStringList labels;
    for (const QzelSerialPortInfo& port : QzelVirtualSerialPorts::ports())
        labels << port.friendName;
    // Order follows the whole link name and not the label: 0001-0002-z comes before 1325-C02A-a
    // and 1325-C02A-b although z is the last label.
    QCOMPARE(labels, (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("b")}));
}

void tst_QzelVirtualSerialPorts::untrustedFolderIgnored_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("symlinked");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("private") << 0700 << false << true;
    // Reading by the group is tolerated; the write bits decide. 0770 has the group's write bit and
    // 0703 the one for others, and in 01777 the sticky bit does not make up for them.
    QTest::newRow("group may read") << 0750 << false << true;
    QTest::newRow("group-writable") << 0770 << false << false;
    QTest::newRow("others-writable") << 0703 << false << false;
    QTest::newRow("sticky world-writable") << 01777 << false << false;
    QTest::newRow("folder is a symlink") << 0700 << true << false;
}

void tst_QzelVirtualSerialPorts::untrustedFolderIgnored()
{
    QFETCH(int, mode);
    QFETCH(bool, symlinked);
    QFETCH(bool, trusted);

    const QString folder = QzelVirtualSerialPorts::folder();
    QString real = folder;
    // Creates only the parent, so that the last component can become either a real directory or a
    // symbolic link.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    if (symlinked) {
        // A private directory elsewhere, reached through a link in place of the folder.
        real = m_targets.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, folder));
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    // The link and its locked record are valid in every row, so an empty list can only come from
    // the state of the folder. The mode is set afterwards and explicitly, which keeps the umask
    // out of it.
    QVERIFY(plant(m_target, real + QStringLiteral("/1325-C02A-Planted")));
    QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);

    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), trusted ? 1 : 0);
    QCOMPARE(warnings.count(), trusted ? 0 : 1);
    if (!trusted)
        QVERIFY2(warnings.first().first().toString().contains(folder),
                 qPrintable(warnings.first().first().toString()));
    QCOMPARE(QzelVirtualSerialPorts::isTrustedFolder(folder), trusted);

    // Registering refuses an untrusted folder too, and leaves it as it is.
    QString error;
    const QString link = QzelVirtualSerialPorts::registerPort(1, 2, QStringLiteral("New"), m_target, &error);
    QCOMPARE(link.isEmpty(), !trusted);
    QCOMPARE(error.isEmpty(), trusted);
    // Looks in the real directory, so a link written through the symbolic link would be noticed
    // too. The ids 1 and 2 are padded to four digits in the name.
    QCOMPARE(QFileInfo::exists(real + QStringLiteral("/0001-0002-New")), trusted);

    ::chmod(QFile::encodeName(real).constData(), 0700);
    // init does not reach the directory under m_targets, so it is removed here. The line after it
    // takes away the symbolic link; in the other rows the folder is already gone and that call has
    // nothing to do.
    QDir(real).removeRecursively();
    QFile::remove(folder);
}

void tst_QzelVirtualSerialPorts::foreignOwnerIgnored()
{
    if (::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    const QString folder = makeFolder();
    QVERIFY(plant(m_target, folder + QStringLiteral("/1325-C02A-Planted")));
    // The mode stays 0700 from makeFolder, so ownership is the only thing wrong. Root can still
    // read and write the folder, which means the refusals below cannot come from file permissions.
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);

    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    QVERIFY(QzelVirtualSerialPorts::ports().isEmpty());
    QCOMPARE(warnings.count(), 1);
    QVERIFY(QzelVirtualSerialPorts::registerPort(1, 2, QStringLiteral("New"), m_target).isEmpty());
}

void tst_QzelVirtualSerialPorts::registerRejects_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("target"); // "<target>" stands for an existing file
    QTest::newRow("empty label") << "" << "<target>";
    QTest::newRow("slash") << "a/b" << "<target>";
    // Two levels up from zelmont/serial-ports is the runtime directory itself, which is why the
    // test looks for "evil" there.
    QTest::newRow("climbs out") << "../../evil" << "<target>";
    QTest::newRow("dot") << ".hidden" << "<target>";
    QTest::newRow("dot dot") << ".." << "<target>";
    QTest::newRow("missing target") << "Reader" << "/nonexistent/tty";
    QTest::newRow("empty target") << "Reader" << "";
}

void tst_QzelVirtualSerialPorts::registerRejects()
{
    QFETCH(QString, label);
    QFETCH(QString, target);
    target.replace(QStringLiteral("<target>"), m_target);

    QString error;
    QVERIFY(QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, label, target, &error).isEmpty());
    // Refusal has two parts: an empty path as the result, and a reason in the error string.
    QVERIFY(!error.isEmpty());
    QVERIFY(QzelVirtualSerialPorts::ports().isEmpty());
    // Nothing landed next to the folder either.
    QVERIFY(!QFileInfo::exists(m_runtime.filePath(QStringLiteral("evil"))));
}

// The second registration happens while the first is still in force, and must win without an
// unregister in between. The directory listing at the end asks for hidden entries to see the owner
// record, and for system entries because the link leads to a device.
void tst_QzelVirtualSerialPorts::registerReplacesSameName()
{
    QzelPseudoTerminal secondPty;
    QVERIFY(secondPty.open());
    const QString second = secondPty.slavePath();

    const QString first = QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("R"), m_target);
    const QString again = QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("R"), second);
    QCOMPARE(again, first);
    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), 1);
    QCOMPARE(ports.first().portName, second);
    // No temporary left behind: the link and its owner record.
    QCOMPARE(QDir(QzelVirtualSerialPorts::folder())
                     .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral(".owner-1325-C02A-R"), QStringLiteral("1325-C02A-R")}));
}

void tst_QzelVirtualSerialPorts::unregister()
{
    const QString link = QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("R"), m_target);
    QVERIFY(!link.isEmpty());

    // Only links in the folder go.
    QVERIFY(!QzelVirtualSerialPorts::unregisterPort(m_target));
    QVERIFY(QFileInfo::exists(m_target));
    // Same name pattern and same target as a registered link, but in another directory, so only
    // its location can make unregisterPort refuse it.
    const QString outside = m_targets.filePath(QStringLiteral("1325-C02A-R"));
    QVERIFY(QFile::link(m_target, outside));
    QVERIFY(!QzelVirtualSerialPorts::unregisterPort(outside));
    QVERIFY(QFileInfo(outside).isSymLink());
    const QString plainFile = QzelVirtualSerialPorts::folder() + QStringLiteral("/1325-C02A-File");
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!QzelVirtualSerialPorts::unregisterPort(plainFile));
    QVERIFY(QFileInfo::exists(plainFile));

    // Takes away the link and its owner record but not the terminal behind them. A second call on
    // the same path finds nothing to remove and returns false.
    QVERIFY(QzelVirtualSerialPorts::unregisterPort(link));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(QzelVirtualSerialPorts::ownerRecord(link)));
    QVERIFY(QFileInfo::exists(m_target));
    QVERIFY(QzelVirtualSerialPorts::ports().isEmpty());
    QVERIFY(!QzelVirtualSerialPorts::unregisterPort(link));
}

void tst_QzelVirtualSerialPorts::openedByPathWorks()
{
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    QVERIFY(!QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("Simulator"), pty.slavePath())
                     .isEmpty());

    // Found the way the scan looks for the reader: by its ids.
    QString portName;
    for (const QzelSerialPortInfo& info : QzelSerialPort::getPorts()) {
        if (info.vendorID == 0x1325 && info.productID == 0xC02A)
            portName = info.portName;
    }
    // The port is reported under the terminal's path and not the link's, and that path is what
    // gets opened below.
    QCOMPARE(portName, pty.slavePath());

    QzelSerialPort port;
    port.setPortName(portName);
    port.setFlowControl(QSerialPort::NoFlowControl);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    pty.write("ping");
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(4), 5000);
    QCOMPARE(port.readAll(), QByteArray("ping"));
    port.write("pong");
    QTRY_COMPARE_WITH_TIMEOUT(pty.bytesAvailable(), qint64(4), 5000);
    // Had the terminal echoed "ping" back, it would arrive ahead of "pong" and this comparison
    // would fail.
    QCOMPARE(pty.readAll(), QByteArray("pong"));
}

void tst_QzelVirtualSerialPorts::endedOwnerRemoved_data()
{
    QTest::addColumn<Owner>("owner");
    QTest::addColumn<bool>("listed");
    QTest::newRow("registered by this process") << ServingOwner << true;
    QTest::newRow("registering process killed") << KilledOwner << false;
    QTest::newRow("record that nobody holds") << UnlockedRecord << false;
    QTest::newRow("no owner record") << NoRecord << false;
}

// A program killed without unregistering leaves its link, and the kernel hands its
// pseudo-terminal number to the next program that asks: such a link must lead nowhere.
void tst_QzelVirtualSerialPorts::endedOwnerRemoved()
{
    QFETCH(Owner, owner);
    QFETCH(bool, listed);

    // Stays open in this process for the whole test, so the target exists even after the child is
    // killed. The link is therefore not dangling, and only the owner record can tell that its
    // program has ended.
    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    const QString link = makeFolder() + QStringLiteral("/1325-C02A-Sim");
    const QString record = QzelVirtualSerialPorts::ownerRecord(link);
    switch (owner) {
    case ServingOwner:
        QCOMPARE(QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("Sim"), pty.slavePath()), link);
        break;
    case KilledOwner: {
        // The child registers and then kills itself with SIGKILL, so no destructor or exit handler
        // can tidy up. The kernel closes its descriptors, which releases the lock on the record.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QzelVirtualSerialPorts::registerPort(0x1325, 0xC02A, QStringLiteral("Sim"), pty.slavePath());
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Tells death by signal from the _exit(1) fallback. The two checks after it show that the
        // child did register and left both files behind; otherwise an empty list would prove
        // nothing.
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(record));
        break;
    }
    case UnlockedRecord: {
        // The file is created but never locked, and it is closed at the end of this block. The
        // record's existence alone must not count as a living owner.
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(pty.slavePath(), link));
        break;
    }
    case NoRecord:
        QVERIFY(QFile::link(pty.slavePath(), link));
        break;
    }

    // Created after the set-up, so only warnings from the lookups below are counted.
    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), listed ? 1 : 0);
    if (listed)
        QCOMPARE(ports.first().portName, pty.slavePath());
    // A link that leads nowhere is cleaned up, once, with a line that names it.
    QCOMPARE(QFileInfo(link).isSymLink(), listed);
    QCOMPARE(QFileInfo::exists(record), listed);
    QCOMPARE(warnings.count(), listed ? 0 : 1);
    if (!listed)
        QVERIFY2(warnings.first().first().toString().contains(link), qPrintable(warnings.first().first().toString()));
    // The second look finds the dead link already removed, so the count of warnings must not grow.
    QVERIFY(QzelVirtualSerialPorts::ports().size() == ports.size());
    QCOMPARE(warnings.count(), listed ? 0 : 1);
    if (listed)
        QVERIFY(QzelVirtualSerialPorts::unregisterPort(link));
}

void tst_QzelVirtualSerialPorts::unfitTargetIgnored_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("listed");
    QTest::newRow("the user's own terminal") << OwnTerminal << true;
    // Another user's simulator on a pseudo-terminal number this user's program had before.
    QTest::newRow("another user's terminal") << ForeignTerminal << false;
    QTest::newRow("a plain file") << PlainFile << false;
    QTest::newRow("a device that is no terminal") << NonTerminalDevice << false;
}

// A link whose registering program still serves it counts only when it leads to a terminal of
// the user's own.
void tst_QzelVirtualSerialPorts::unfitTargetIgnored()
{
    QFETCH(Target, target);
    QFETCH(bool, listed);

    QzelPseudoTerminal pty;
    QVERIFY(pty.open());
    QString path = pty.slavePath();
    switch (target) {
    case OwnTerminal:
        break;
    case ForeignTerminal:
        if (::geteuid() != 0)
            QSKIP("Giving a terminal to another user needs root");
        // Changes only the owner of the terminal; the path stays a working pseudo-terminal.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        break;
    case PlainFile:
        // This file belongs to the user, so ownership alone is not enough for a target to be
        // accepted.
        path = m_plainFile;
        break;
    case NonTerminalDevice:
        // A character device like a terminal, so being a device is not enough either.
        path = QStringLiteral("/dev/null");
        break;
    }
    const QString link = makeFolder() + QStringLiteral("/1325-C02A-Sim");
    // The record is locked by this process, so the link counts as served and the verdict rests on
    // the target alone.
    QVERIFY(plant(path, link));

    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    const QList<QzelSerialPortInfo> ports = QzelVirtualSerialPorts::ports();
    QCOMPARE(ports.size(), listed ? 1 : 0);
    if (listed)
        QCOMPARE(ports.first().portName, path);
    QCOMPARE(warnings.count(), listed ? 0 : 1);
    if (!listed) {
        // The message has to name both ends, since the link by itself does not show which target
        // was refused.
        const QString line = warnings.first().first().toString();
        QVERIFY2(line.contains(link) && line.contains(path), qPrintable(line));
    }
    // Said once, not at every look; the link stays: its program still serves it.
    QCOMPARE(QzelVirtualSerialPorts::ports().size(), ports.size());
    QCOMPARE(warnings.count(), listed ? 0 : 1);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(::unlink(QFile::encodeName(link).constData()) == 0);
}

QTEST_GUILESS_MAIN(tst_QzelVirtualSerialPorts)
#include "tst_QzelVirtualSerialPorts.moc"
