#include "QzelVirtualSerialPorts.h"

#include "QzelTraceModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
        result.append(QzelSerialPortInfo(entry.symLinkTarget(), entry.absoluteFilePath(), label,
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
    // Hidden, so a listing never shows the half-made link.
    const QString temporary = dir + QStringLiteral("/.new-%1-%2").arg(::getpid()).arg(name);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    ::unlink(nativeTemporary.constData());
    if (::symlink(QFile::encodeName(QFileInfo(targetPath).absoluteFilePath()).constData(),
                  nativeTemporary.constData()) != 0
        || ::rename(nativeTemporary.constData(), QFile::encodeName(linkPath).constData()) != 0) {
        setError(error, QStringLiteral("Cannot register %1: %2.").arg(linkPath, systemError()));
        ::unlink(nativeTemporary.constData());
        return QString();
    }
    return linkPath;
}

bool QzelVirtualSerialPorts::unregisterPort(const QString& linkPath)
{
    const QFileInfo link(linkPath);
    if (QDir::cleanPath(link.absolutePath()) != QDir::cleanPath(folder()) || !link.isSymLink())
        return false;
    return ::unlink(QFile::encodeName(link.absoluteFilePath()).constData()) == 0;
}
