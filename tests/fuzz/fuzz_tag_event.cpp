// Element lists of tag events, as a reader sends them in inventory interrupts and answers.

#include "FuzzSupport.h"

#include "QzelTagEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray list(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QzelGlobal::TagEvent event = QzelGlobal::TagEvent::fromElementList(list, &ok);
    if (!ok)
        return 0;
    // A set flag promises a whole value.
    fuzz::check(!event.rssi || event.rssi->size() == 2, "RSSI with a value of another size");
    fuzz::check(!event.handle || event.handle->size() == 2, "handle with a value of another size");
    fuzz::check(!event.pc || event.pc->size() == 2, "PC with a value of another size");
    fuzz::check(!event.readFrequency || *event.readFrequency <= 0xFFFFFF, "frequency beyond 24 bits");
    fuzz::check(event.tagIdBytes.size() <= list.size(), "tag ID longer than the list");
    fuzz::check(!event.memory || event.memory->data.size() <= list.size(), "memory data longer than the list");
    const QString text = event.toString();
    fuzz::check(text.startsWith(QLatin1Char('[')), "text form without its ID");
    return 0;
}
