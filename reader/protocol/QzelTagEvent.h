#ifndef QZELTAGEVENT_H
#define QZELTAGEVENT_H

#include "QzelTagRecord.h"

namespace QzelGlobal {

// A tag observation as the reader reports it.
using TagEvent = TagRecord;

} // namespace QzelGlobal

#endif // QZELTAGEVENT_H
