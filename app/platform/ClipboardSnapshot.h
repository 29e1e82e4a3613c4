#ifndef CLIPBOARDSNAPSHOT_H
#define CLIPBOARDSNAPSHOT_H

#include "platform/PlatformResult.h"

#include <QString>

#include <optional>

// The user's clipboard text as it was before our pastes, to be put back after them.
struct ClipboardSnapshot
{
    // Failed when the clipboard could not be read: then nothing is put back.
    PlatformResult result;
    // What the clipboard held; none when it held no text.
    std::optional<QString> text;
};

#endif // CLIPBOARDSNAPSHOT_H
