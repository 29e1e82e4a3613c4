#ifndef X11FOCUSLOG_H
#define X11FOCUSLOG_H

#include <QByteArray>
#include <QRect>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>

// Whether a window of another program lost the keyboard focus from watch() on, as the X server
// tells that window (FocusOut); the short hand-overs of a key grab (the hot-key's) do not count.
// Threading: one thread.
class X11FocusLog
{
public:
    explicit X11FocusLog(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
    }
    ~X11FocusLog() { xcb_disconnect(m_connection); }
    X11FocusLog(const X11FocusLog&) = delete;
    X11FocusLog& operator=(const X11FocusLog&) = delete;

    bool watch(WId window)
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        const quint32 mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        return !xcb_request_check(m_connection, xcb_change_window_attributes_checked(
                                                    m_connection, xcb_window_t(window), XCB_CW_EVENT_MASK, &mask));
    }

    // The focus losses so far: a round trip first, so that every one before this call is here.
    int losses()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_FOCUS_OUT) {
                const auto* out = reinterpret_cast<xcb_focus_out_event_t*>(event);
                // Focus within the window, or to where the pointer is, is no loss.
                if (out->mode != XCB_NOTIFY_MODE_GRAB && out->mode != XCB_NOTIFY_MODE_UNGRAB
                    && out->detail != XCB_NOTIFY_DETAIL_INFERIOR && out->detail != XCB_NOTIFY_DETAIL_POINTER)
                    ++m_losses;
            }
            std::free(event);
        }
        return m_losses;
    }

    // The window's place on the screen; empty when it has none.
    QRect geometry(WId window)
    {
        xcb_get_geometry_reply_t* size =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, xcb_window_t(window)), nullptr);
        if (!size)
            return QRect();
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, xcb_window_t(window), size->root, 0, 0), nullptr);
        QRect rect;
        if (place)
            rect = QRect(place->dst_x, place->dst_y, size->width, size->height);
        std::free(place);
        std::free(size);
        return rect;
    }

private:
    xcb_connection_t* m_connection;
    int m_losses = 0;
};

#endif // X11FOCUSLOG_H
