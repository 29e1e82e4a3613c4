#include "QzelPrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

bool QzelPrivateFile::restrict(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    // Somebody else's file (a folder shared on purpose, a link into another home) stays as it is.
    if (status.st_uid != ::geteuid())
        return false;
    return ::chmod(name.constData(), status.st_mode & (S_IRWXU | S_ISVTX)) == 0;
}

bool QzelPrivateFile::makeFolder(const QString& path)
{
    const QFileInfo folder(path);
    if (!folder.isDir()) {
        QDir().mkpath(folder.absolutePath());
        // Made private at once: nobody can look into it between its making and a chmod.
        QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    restrict(path);
    return QFileInfo(path).isDir();
}
