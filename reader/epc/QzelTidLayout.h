#ifndef QZELTIDLAYOUT_H
#define QZELTIDLAYOUT_H

#include <QByteArray>
#include <QString>

// How much of a tag's TID bank (memory bank 2, from word 0) makes its TID, told by the TID's own
// header: the class byte and, for class E2, the extended-TID bit and the serialisation of the
// extended header.
//   E2 without the extended bit: the 32-bit header (class, mask designer, model) is all there is;
//   E2 with it: at least 96 bits (header, extended header, 48-bit serial), more when the
//     serialisation field of the extended header announces a longer serial;
//   E0 and E3: 64 bits.
// Any other class is not known: no length is guessed for it.
// Threading: no state; callable from any thread at once.
class QzelTidLayout
{
public:
    // The words read first: enough for the class byte and the extended bit.
    static constexpr int FirstWords = 2;

    struct Length
    {
        // 16-bit words of the whole TID; 0 when the class is unknown.
        int words = 0;
        // For words 0: why, for the user.
        QString reason;
    };

    // known: the bytes read from word 0 so far, at least FirstWords words. When known holds fewer
    // bytes than the result, read that many words from word 0 and ask again: the extended header
    // may call for more.
    static Length length(const QByteArray& known);
};

#endif // QZELTIDLAYOUT_H
