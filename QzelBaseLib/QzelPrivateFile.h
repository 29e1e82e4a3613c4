#ifndef QZELPRIVATEFILE_H
#define QZELPRIVATEFILE_H

#include <QFileDevice>
#include <QString>

// Files and folders only their user may read: the trace holds every tag ID of the day and the
// settings the user's own texts. Only what this user owns is changed, never a folder above it.
// Threading: any thread.
class QzelPrivateFile
{
public:
    // The mode a private file is created with.
    static constexpr QFileDevice::Permissions FilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // Takes the group's and the others' rights from an existing file or folder this user owns.
    // True when it is private now (or does not exist).
    static bool restrict(const QString& path);
    // The folder itself made (its parents as needed, with the usual mode) or kept, and then only
    // its user may enter it. False when it is no folder afterwards.
    static bool makeFolder(const QString& path);
};

#endif // QZELPRIVATEFILE_H
