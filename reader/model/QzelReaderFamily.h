#ifndef QZELREADERFAMILY_H
#define QZELREADERFAMILY_H

#include <QtGlobal>

namespace QzelGlobal {

// What the family code of a reader type word says about the reader: which reader classes the
// factory picks from, and the module, kind and tag type the vendor reader starts with.
// Threading: plain value, any thread.
struct ReaderFamily
{
    enum Kind { Unknown, Active, Passive };

    Kind kind = Unknown;
    int readerModule = 0;   // readerTypeName() text of the reader
    int readerKind = 1;     // 0 active, 1 passive; unknown families count as passive
    int tagType = 0;
    bool simulator = false; // names itself "DOV RM1 Simulator" instead of by module
};

ReaderFamily readerFamily(quint32 readerType);

} // namespace QzelGlobal

#endif // QZELREADERFAMILY_H
