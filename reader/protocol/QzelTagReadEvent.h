#ifndef QZELTAGREADEVENT_H
#define QZELTAGREADEVENT_H

#include "QzelTagRecord.h"

namespace QzelGlobal {

// A tag read as a reader hands it to its clients.
using TagReadEvent = TagRecord;

} // namespace QzelGlobal

#endif // QZELTAGREADEVENT_H
