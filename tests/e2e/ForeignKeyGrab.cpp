/*
 * Takes a key on the root window through an X connection of its own; the server drops a client's
 * grabs when its connection closes, so the destructor frees the key by disconnecting.
 */
#include "ForeignKeyGrab.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

ForeignKeyGrab::~ForeignKeyGrab()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool ForeignKeyGrab::grab(const QByteArray& display, quint32 keysym, quint16 modifiers)
{
    m_connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    // The list belongs to the caller and ends with XCB_NO_SYMBOL; if several keys give the keysym,
    // the first is taken.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_key_symbols_free(symbols);
    if (!codes || codes[0] == XCB_NO_SYMBOL) {
        std::free(codes);
        return false;
    }
    const xcb_keycode_t code = codes[0];
    std::free(codes);

    // Caps Lock and Num Lock (Mod2 on the X server's default map) in every combination, as a
    // program that means to keep the key does.
    bool ok = true;
    const quint16 lock = XCB_MOD_MASK_LOCK;
    const quint16 numLock = XCB_MOD_MASK_2;
    for (const quint16 locks : {quint16(0), lock, numLock, quint16(lock | numLock)}) {
        // With modifiers 0x40 the masks are 0x40, 0x50, 0x42 and 0x52 in some order. One refused
        // grab makes the result false, but the others are still tried.
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, root, modifiers | locks, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ok = ok && !error;
        std::free(error);
    }
    return ok;
}
