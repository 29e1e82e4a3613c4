#ifndef TESTS_COMMON_FILEMODE_H
#define TESTS_COMMON_FILEMODE_H

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace testsupport {

// The mode as ls shows it in octal ("0644"); "<missing>" when there is nothing.
inline QString modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("<missing>");
    return QStringLiteral("%1").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

} // namespace testsupport

#endif // TESTS_COMMON_FILEMODE_H
