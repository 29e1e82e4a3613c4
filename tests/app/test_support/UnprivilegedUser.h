#ifndef UNPRIVILEGEDUSER_H
#define UNPRIVILEGEDUSER_H

#include <QString>
#include <QTemporaryDir>

#include <memory>

// For test programs that must not run as root: sway refuses to, and root opens every serial port.
// Made first thing in main(): run as root, the process becomes the unprivileged user "nobody"; in
// any case HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR then point into a fresh folder
// that user owns, removed again with this object. Threading: before any other thread exists.
class UnprivilegedUser
{
public:
    UnprivilegedUser();
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;

    // False when the privileges could not be dropped or the folder not be made (said on stderr).
    bool isValid() const { return m_home && m_home->isValid(); }
    QString home() const { return m_home ? m_home->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

#endif // UNPRIVILEGEDUSER_H
