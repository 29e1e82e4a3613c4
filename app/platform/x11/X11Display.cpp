/*
 * Tests the display with a short-lived xcb connection, since xcb reports a failure as an error
 * code.
 */
#include "platform/x11/X11Display.h"

#include <xcb/xcb.h>

bool X11Display::isReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // The result is never null: a failed connection is an object too and also needs
    // xcb_disconnect().
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

QString X11Display::unreachableText()
{
    return QStringLiteral("TalvixApp needs an X11 desktop session: no X display could be opened "
                          "(DISPLAY is \"%1\").")
        .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
}
