#ifndef X11DISPLAY_H
#define X11DISPLAY_H

#include <QString>

// The X server of the session, asked before Qt connects to it: Qt aborts the process when it cannot
// reach the display, and the user is better served by a sentence and an exit code.
class X11Display
{
public:
    // Whether an X connection to $DISPLAY can be made; false without DISPLAY or without a server.
    static bool isReachable();
    // Why isReachable() is false, for the user.
    static QString unreachableText();
};

#endif // X11DISPLAY_H
