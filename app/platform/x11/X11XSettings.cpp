#include "X11XSettings.h"

#include <QtEndian>

#include <cstdlib>
#include <memory>

namespace {
struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads the property's numbers in the byte order its first byte names; false past the end.
class Reader
{
public:
    Reader(const QByteArray& data, bool bigEndian)
        : data(data)
        , bigEndian(bigEndian)
    {
    }
    bool skip(qsizetype bytes)
    {
        if (bytes < 0 || data.size() - position < bytes)
            return false;
        position += bytes;
        return true;
    }
    bool card8(quint8* value)
    {
        if (position + 1 > data.size())
            return false;
        *value = quint8(data.at(position++));
        return true;
    }
    bool card16(quint16* value)
    {
        if (position + 2 > data.size())
            return false;
        const uchar* bytes = reinterpret_cast<const uchar*>(data.constData()) + position;
        *value = bigEndian ? qFromBigEndian<quint16>(bytes) : qFromLittleEndian<quint16>(bytes);
        position += 2;
        return true;
    }
    bool card32(quint32* value)
    {
        if (position + 4 > data.size())
            return false;
        const uchar* bytes = reinterpret_cast<const uchar*>(data.constData()) + position;
        *value = bigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
        position += 4;
        return true;
    }
    QByteArray bytes(qsizetype length) const { return data.mid(position, length); }

private:
    const QByteArray& data;
    const bool bigEndian;
    qsizetype position = 0;
};

qsizetype padded(qsizetype length)
{
    return (length + 3) & ~qsizetype(3);
}
} // namespace

std::optional<qint32> X11XSettings::integer(const QByteArray& settings, const QByteArray& name)
{
    enum Type : quint8 { Integer = 0, String = 1, Color = 2 };
    if (settings.isEmpty())
        return std::nullopt;
    // Byte order: 0 LSBFirst, 1 MSBFirst, as in the X protocol.
    Reader reader(settings, settings.at(0) == 1);
    quint32 serial = 0;
    quint32 count = 0;
    if (!reader.skip(4) || !reader.card32(&serial) || !reader.card32(&count))
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        quint8 type = 0;
        quint16 nameLength = 0;
        quint32 lastChange = 0;
        if (!reader.card8(&type) || !reader.skip(1) || !reader.card16(&nameLength))
            return std::nullopt;
        const QByteArray settingName = reader.bytes(nameLength);
        if (!reader.skip(padded(nameLength)) || !reader.card32(&lastChange))
            return std::nullopt;
        quint32 value = 0;
        switch (type) {
        case Integer:
            if (!reader.card32(&value))
                return std::nullopt;
            if (settingName == name)
                return qint32(value);
            break;
        case String:
            if (!reader.card32(&value) || !reader.skip(padded(qsizetype(value))))
                return std::nullopt;
            if (settingName == name)
                return std::nullopt;
            break;
        case Color:
            if (!reader.skip(8))
                return std::nullopt;
            if (settingName == name)
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<qint32> X11XSettings::integer(xcb_connection_t* connection, int screen, const QByteArray& name)
{
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    const xcb_atom_t selection = atom(connection, "_XSETTINGS_S" + QByteArray::number(screen));
    const xcb_atom_t property = atom(connection, "_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // The whole property: a few kilobytes at most.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner->owner, property, property, 0, 0x40000), nullptr));
    if (!reply || reply->format != 8)
        return std::nullopt;
    const QByteArray data(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    return integer(data, name);
}
