#include "QzelTagReadEvent.h"

namespace {
// Queued signals carry the record across threads; register it before main runs.
[[maybe_unused]] const int tagReadEventTypeId = qRegisterMetaType<QzelGlobal::TagReadEvent>("QzelGlobal::TagReadEvent");
}

namespace QzelGlobal {

TagReadEvent::TagReadEvent() = default;

} // namespace QzelGlobal
