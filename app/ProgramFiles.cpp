#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString ProgramFiles::userManualPath()
{
    return userManualPath(QCoreApplication::applicationDirPath());
}

QString ProgramFiles::userManualPath(const QString& programDir)
{
    const QString english = QStringLiteral("EN_UM - TalvixApp - User Manual.pdf");
    // The translation names the manual of its language; the English one stands in where it is missing.
    const QStringList names{QCoreApplication::translate("TalvixHelper", "EN_UM - TalvixApp - User Manual.pdf"), english};
    // Beside the program in the build tree; the package keeps documentation where Debian wants it,
    // in <prefix>/share/doc/talvixapp/ beside <prefix>/lib/talvixapp/.
    const QStringList folders{programDir + QStringLiteral("/doc/"),
                              QDir::cleanPath(programDir + QStringLiteral("/../../share/doc/talvixapp")) + QLatin1Char('/')};
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            if (QFileInfo::exists(folder + name))
                return folder + name;
        }
    }
    return folders.first() + english;
}

QString ProgramFiles::soundPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sound.wav");
}
