// Tag ID text as users and settings give it ("30-08-33-B2").

#include "FuzzSupport.h"

#include "QzelReaderGlobal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QByteArray bytes = QzelGlobal::stringToBytes(text, &ok);
    fuzz::check(ok || bytes.isEmpty(), "bytes from text that did not parse");
    if (!ok || bytes.isEmpty())
        return 0;
    // The text form of the bytes reads back as the same bytes.
    const QString again = QzelGlobal::bytesToString(bytes);
    bool okAgain = false;
    fuzz::check(QzelGlobal::stringToBytes(again, &okAgain) == bytes && okAgain, "text form does not read back");
    fuzz::check(again.size() == bytes.size() * 3 - 1, "text form of unexpected length");
    return 0;
}
