#include "test_support/LockedTerminal.h"

#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

LockedTerminal::LockedTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    // grantpt gives the device to this user; without unlockpt nobody can open it.
    char name[64];
    if (::grantpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
        return;
    m_path = QFile::decodeName(name);
}

LockedTerminal::~LockedTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool LockedTerminal::setMode(unsigned int mode) const
{
    return isValid() && ::chmod(QFile::encodeName(m_path).constData(), mode_t(mode)) == 0;
}
