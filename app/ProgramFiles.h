#ifndef PROGRAMFILES_H
#define PROGRAMFILES_H

#include <QString>

// Files that come with the program and lie where the build or the package put them.
// Threading: any thread (the translation of the manual's name is read, never changed).
class ProgramFiles
{
public:
    // "<folder of the program>/doc/EN_UM - TalvixApp - User Manual.pdf" (the build tree), else the
    // installed one in share/doc/talvixapp/ beside the program's lib/talvixapp/; the manual in the
    // user's language before the English one. Where none is, the English one beside the program.
    static QString userManualPath();
    static QString userManualPath(const QString& programDir);
    // "<folder of the program>/sound.wav"
    static QString soundPath();

private:
    ProgramFiles() = delete;
};

#endif // PROGRAMFILES_H
