#ifndef HOTKEYREADSBACK_H
#define HOTKEYREADSBACK_H

#include <QKeySequence>

// Whether a hot-key read back from its text is the one that was written. Qt writes an unknown key
// (what it makes of text it cannot read) and modifiers without a key as text that reads back
// otherwise, so from there on the keys may differ; before it they must not. Keys are compared up
// to count(): Qt keeps four slots, and two sequences with the same keys may differ behind the
// first empty one.
inline bool hotKeyReadsBack(const QKeySequence& written, const QKeySequence& read)
{
    int known = 0;
    while (known < written.count() && written[known].key() != Qt::Key_unknown
           && written[known].key() != 0)
        ++known;
    if (known == written.count() ? read.count() != known : read.count() < known)
        return false;
    for (int i = 0; i < known; ++i) {
        if (written[i] != read[i])
            return false;
    }
    return true;
}

#endif // HOTKEYREADSBACK_H
