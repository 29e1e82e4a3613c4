#include "QzelVirtualSerialPorts.h"

#include "QzelTraceModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString moduleName = QStringLiteral("QzelVirtualSerialPorts");

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool setError(QString* error, const QString& text)
{
    QzelTraceModule::staticWarning(moduleName, text);
    if (error)
        *error = text;
    return false;
}

// Creates path and its missing parents, each with mode 0700 whatever the umask.
bool makeFolder(const QString& path, QString* error)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0700) == 0) {
            ::chmod(native.constData(), 0700);
        } else if (errno != EEXIST) {
            return setError(error, QStringLiteral("Cannot create %1: %2.").arg(prefix, systemError()));
        }
    }
    return true;
}

// The owner records this process holds, by link path: open and locked until the port is
// unregistered or the process ends.
QMutex ownedMutex;
QHash<QString, int> owned;

void release(const QString& linkPath)
{
    const QMutexLocker lock(&ownedMutex);
    const int fd = owned.take(linkPath);
    if (fd > 0)
        ::close(fd);
}

// True while some process holds the record locked: the program that registered the port still
// serves it. A lock outlives no process, whatever way it ended.
bool ownerServes(const QString& recordPath)
{
    const int fd = ::open(QFile::encodeName(recordPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Pseudo-terminal slaves (/dev/pts/N), which sysfs does not list.
constexpr unsigned int FirstPtySlaveMajor = 136;
constexpr unsigned int LastPtySlaveMajor = 143;

// A terminal line: a pseudo-terminal slave or a character device of the tty class (serial
// adapters, UARTs). Told by its device number alone: opening a serial line to ask would raise
// its modem lines, and the list is read every second.
bool isTerminalDevice(const struct stat& st)
{
    if (!S_ISCHR(st.st_mode))
        return false;
    const unsigned int major = ::major(st.st_rdev);
    if (major >= FirstPtySlaveMajor && major <= LastPtySlaveMajor)
        return true;
    // Major 5 holds /dev/tty, /dev/console and /dev/ptmx: names for other terminals, or new ones.
    if (major == 5)
        return false;
    const QString subsystem = QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major).arg(::minor(st.st_rdev));
    return QFileInfo(QFileInfo(subsystem).symLinkTarget()).fileName() == QLatin1String("tty");
}

// Why the link's target cannot be the registering user's port; empty when it can. Another user's
// terminal can sit on a pseudo-terminal number this user's program had before.
QString unfitTarget(const QString& target)
{
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) != 0)
        return systemError();
    if (!isTerminalDevice(st))
        return QStringLiteral("not a terminal device");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("a terminal of user id %1").arg(st.st_uid);
    return QString();
}

// The links told about as unfit, with the line told: each is said once while it stays so, not
// at every look at the list.
QMutex unfitMutex;
QHash<QString, QString> toldUnfit;

void tellUnfit(const QString& linkPath, const QString& target, const QString& reason)
{
    const QString line = QStringLiteral("Ignoring virtual serial port %1: its target %2 is %3.")
                             .arg(linkPath, target, reason);
    {
        const QMutexLocker lock(&unfitMutex);
        QString& told = toldUnfit[linkPath];
        if (told == line)
            return;
        told = line;
    }
    QzelTraceModule::staticWarning(moduleName, line);
}

void forgetUnfit(const QString& linkPath)
{
    const QMutexLocker lock(&unfitMutex);
    toldUnfit.remove(linkPath);
}

// "VVVV-PPPP-label": vendor and product id in four hex digits each, then the label. Parsed by
// hand: a regular expression would bring its library into the idle program that looks every second.
bool parseLinkName(const QString& name, quint16* vid, quint16* pid, QString* label)
{
    if (name.size() < 11 || name.at(4) != QLatin1Char('-') || name.at(9) != QLatin1Char('-'))
        return false;
    const auto hex = [&name](int from, quint16* value) {
        for (int i = from; i < from + 4; ++i) {
            const char16_t c = name.at(i).unicode();
            if (c > 0x7f || !std::isxdigit(c))
                return false;
        }
        *value = quint16(name.mid(from, 4).toUShort(nullptr, 16));
        return true;
    };
    if (!hex(0, vid) || !hex(5, pid))
        return false;
    *label = name.mid(10);
    return true;
}
} // namespace

QString QzelVirtualSerialPorts::folder()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QStringLiteral("/zelmont/serial-ports");
    return QStringLiteral("/tmp/zelmont-serial-ports-%1").arg(::geteuid());
}

QString QzelVirtualSerialPorts::ownerRecord(const QString& linkPath)
{
    const QFileInfo link(linkPath);
    return link.absolutePath() + QStringLiteral("/.owner-") + link.fileName();
}

bool QzelVirtualSerialPorts::isTrustedFolder(const QString& path, QString* reason)
{
    QString why;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        why = systemError();
    else if (!S_ISDIR(st.st_mode))
        why = QStringLiteral("not a directory");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("owned by user id %1").arg(st.st_uid);
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        why = QStringLiteral("writable by group or others");
    else
        return true;
    if (reason)
        *reason = why;
    return false;
}

QList<QzelSerialPortInfo> QzelVirtualSerialPorts::ports()
{
    QList<QzelSerialPortInfo> result;
    const QString dir = folder();
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 && errno == ENOENT)
        return result; // nothing registered
    QString reason;
    if (!isTrustedFolder(dir, &reason)) {
        QzelTraceModule::staticWarning(moduleName, QStringLiteral("Ignoring virtual serial ports in %1: %2.")
                                                       .arg(dir, reason));
        return result;
    }

    const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink() || !entry.exists())
            continue;
        quint16 vid = 0;
        quint16 pid = 0;
        QString label;
        if (!parseLinkName(entry.fileName(), &vid, &pid, &label))
            continue;
        // Left behind by a program that ended without unregistering (killed, crashed): its
        // pseudo-terminal number now belongs to whoever got it next.
        const QString record = ownerRecord(entry.absoluteFilePath());
        if (!ownerServes(record)) {
            QzelTraceModule::staticWarning(moduleName, QStringLiteral("Removing virtual serial port %1: the program "
                                                                      "that registered it has ended.")
                                                           .arg(entry.absoluteFilePath()));
            ::unlink(QFile::encodeName(entry.absoluteFilePath()).constData());
            ::unlink(QFile::encodeName(record).constData());
            continue;
        }
        const QString target = entry.symLinkTarget();
        const QString unfit = unfitTarget(target);
        if (!unfit.isEmpty()) {
            tellUnfit(entry.absoluteFilePath(), target, unfit);
            continue;
        }
        forgetUnfit(entry.absoluteFilePath());
        result.append(QzelSerialPortInfo(target, entry.absoluteFilePath(), label,
                                         QLatin1String(EnumeratorName), vid, pid));
    }
    return result;
}

QString QzelVirtualSerialPorts::registerPort(quint16 vid, quint16 pid, const QString& label,
                                             const QString& targetPath, QString* error)
{
    if (label.isEmpty() || label.contains(QLatin1Char('/')) || label.startsWith(QLatin1Char('.'))
        || label.contains(QChar(0))) {
        setError(error, QStringLiteral("Invalid virtual port label \"%1\".").arg(label));
        return QString();
    }
    if (targetPath.isEmpty() || !QFileInfo::exists(targetPath)) {
        setError(error, QStringLiteral("Virtual port target \"%1\" does not exist.").arg(targetPath));
        return QString();
    }

    const QString dir = folder();
    if (!makeFolder(dir, error))
        return QString();
    QString reason;
    if (!isTrustedFolder(dir, &reason)) {
        setError(error, QStringLiteral("Refusing to register in %1: %2.").arg(dir, reason));
        return QString();
    }

    const QString name = QStringLiteral("%1-%2-%3")
                                 .arg(vid, 4, 16, QLatin1Char('0'))
                                 .arg(pid, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .arg(label);
    const QString linkPath = dir + QLatin1Char('/') + name;
    // The owner record first, locked, then the link: no listing sees the link without its owner.
    // Hidden, so a listing never shows the half-made link.
    const QString recordTemporary = dir + QStringLiteral("/.new-owner-%1-%2").arg(::getpid()).arg(name);
    const QByteArray nativeRecordTemporary = QFile::encodeName(recordTemporary);
    ::unlink(nativeRecordTemporary.constData());
    const int record = ::open(nativeRecordTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0600);
    if (record < 0 || ::flock(record, LOCK_EX | LOCK_NB) != 0
        || ::rename(nativeRecordTemporary.constData(), QFile::encodeName(ownerRecord(linkPath)).constData()) != 0) {
        setError(error, QStringLiteral("Cannot register %1: %2.").arg(linkPath, systemError()));
        if (record >= 0)
            ::close(record);
        ::unlink(nativeRecordTemporary.constData());
        return QString();
    }
    const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n';
    // Only the lock tells; the number is for a person looking at the folder.
    const ssize_t written = ::write(record, owner.constData(), size_t(owner.size()));
    Q_UNUSED(written)
    release(linkPath); // a port this process registered before under the same name
    {
        const QMutexLocker lock(&ownedMutex);
        owned.insert(linkPath, record);
    }

    const QString temporary = dir + QStringLiteral("/.new-%1-%2").arg(::getpid()).arg(name);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    ::unlink(nativeTemporary.constData());
    if (::symlink(QFile::encodeName(QFileInfo(targetPath).absoluteFilePath()).constData(),
                  nativeTemporary.constData()) != 0
        || ::rename(nativeTemporary.constData(), QFile::encodeName(linkPath).constData()) != 0) {
        setError(error, QStringLiteral("Cannot register %1: %2.").arg(linkPath, systemError()));
        ::unlink(nativeTemporary.constData());
        ::unlink(QFile::encodeName(ownerRecord(linkPath)).constData());
        release(linkPath);
        return QString();
    }
    return linkPath;
}

bool QzelVirtualSerialPorts::unregisterPort(const QString& linkPath)
{
    const QFileInfo link(linkPath);
    if (QDir::cleanPath(link.absolutePath()) != QDir::cleanPath(folder()) || !link.isSymLink())
        return false;
    const bool removed = ::unlink(QFile::encodeName(link.absoluteFilePath()).constData()) == 0;
    ::unlink(QFile::encodeName(ownerRecord(link.absoluteFilePath())).constData());
    release(link.absoluteFilePath());
    return removed;
}
