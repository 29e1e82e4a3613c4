#ifndef LOCKEDTERMINAL_H
#define LOCKEDTERMINAL_H

#include <QString>

// A pseudo-terminal of this user whose other side was never unlocked: a real terminal device
// that any serial port fails to open (the kernel answers EIO), for a reader port that is there but
// does not work. Its mode can be changed like any device node's. Threading: any one thread.
class LockedTerminal
{
public:
    LockedTerminal();
    ~LockedTerminal();
    LockedTerminal(const LockedTerminal&) = delete;
    LockedTerminal& operator=(const LockedTerminal&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    // "/dev/pts/N"; empty when none could be made.
    QString path() const { return m_path; }
    bool setMode(unsigned int mode) const;

private:
    int m_master = -1;
    QString m_path;
};

#endif // LOCKEDTERMINAL_H
