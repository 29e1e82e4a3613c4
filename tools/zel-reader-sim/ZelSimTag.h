#ifndef ZELSIMTAG_H
#define ZELSIMTAG_H

#include <QByteArray>
#include <QMetaType>

// A tag in the simulated reader's field and how the reader reports it.
class ZelSimTag
{
public:
    ZelSimTag() = default;
    ZelSimTag(const QByteArray& epc, quint8 antenna = 1, const QByteArray& rssi = QByteArray::fromHex("1010"),
        const QByteArray& extraElements = QByteArray());

    QByteArray epc;
    // Two raw bytes; any other size leaves the RSSI element out.
    QByteArray rssi = QByteArray::fromHex("1010");
    // 0 leaves the antenna element out.
    quint8 antenna = 1;
    // Further element bytes appended as they are.
    QByteArray extraElements;

    // The element list of one read: ID, antenna, RSSI, extra elements.
    QByteArray elementList() const;

    bool operator==(const ZelSimTag& other) const;
    bool operator!=(const ZelSimTag& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ZelSimTag)

#endif // ZELSIMTAG_H
