#ifndef X11XSETTINGS_H
#define X11XSETTINGS_H

#include <QByteArray>

#include <optional>

#include <xcb/xcb.h>

// The desktop settings an XSETTINGS manager (the settings daemon of most X11 desktops) publishes on
// the selection "_XSETTINGS_S<screen>" in its window's "_XSETTINGS_SETTINGS" property.
// Threading: any thread with its own use of the connection; nothing is kept between calls.
class X11XSettings
{
public:
    // The integer setting of that name; none without a manager, without the setting, or when the
    // setting is of another type.
    static std::optional<qint32> integer(xcb_connection_t* connection, int screen, const QByteArray& name);
    // The same from the property's bytes; none as well for data that breaks off or does not parse.
    static std::optional<qint32> integer(const QByteArray& settings, const QByteArray& name);
};

#endif // X11XSETTINGS_H
