#ifndef FOREIGNKEYGRAB_H
#define FOREIGNKEYGRAB_H

#include <QByteArray>

struct xcb_connection_t;

// Another program on the display that holds a key combination, the way a desktop's own shortcut
// does: a client of its own grabs the key on the root window with every lock-key combination, until
// this object goes.
class ForeignKeyGrab
{
public:
    ForeignKeyGrab() = default;
    ~ForeignKeyGrab();
    ForeignKeyGrab(const ForeignKeyGrab&) = delete;
    ForeignKeyGrab& operator=(const ForeignKeyGrab&) = delete;

    // keysym as X names it (0x69 for i); modifiers as an X modifier mask (Mod4 = 0x40 for Super).
    bool grab(const QByteArray& display, quint32 keysym, quint16 modifiers);

private:
    xcb_connection_t* m_connection = nullptr;
};

#endif // FOREIGNKEYGRAB_H
