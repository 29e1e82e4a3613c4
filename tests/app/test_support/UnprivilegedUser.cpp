/*
 * Gives up root where the process has it, then redirects the home and XDG variables into a
 * temporary folder.
 */
#include "test_support/UnprivilegedUser.h"

#include <QFile>

#include <cstdio>
#include <grp.h>
#include <unistd.h>

namespace {
constexpr uid_t NobodyId = 65534;
} // namespace

UnprivilegedUser::UnprivilegedUser()
{
    if (geteuid() == 0) {
        // The order matters: setgroups() and setgid() need the privileges that setuid() gives
        // away. On failure m_home stays null, which makes isValid() false.
        if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) {
            std::perror("dropping privileges");
            return;
        }
    }
    // Made after the drop, so that the user owns it.
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(m_home->errorString()));
        return;
    }
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home->path()));
}
