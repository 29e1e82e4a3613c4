#ifndef SEATKEYMAP_H
#define SEATKEYMAP_H

#include <QObject>
#include <QString>

struct wl_keyboard;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
class WaylandConnection;

// The user's keyboard map as the compositor hands it to every client, with all the layouts the
// user switches between; kept up to date from the seat's keyboard on a connection of our own.
// Which layout is active is told only to the focused window, never to us.
//
// Threading: main thread only, with the connection's.
class SeatKeymap : public QObject
{
    Q_OBJECT

public:
    // Connects to the compositor (a socket name or path; empty means WAYLAND_DISPLAY).
    explicit SeatKeymap(const QString& displayName, QObject* parent = nullptr);
    ~SeatKeymap() override;

    // Waits until the seat has a keyboard; false when it has none after timeoutMs or there is no
    // compositor.
    bool waitForKeyboard(int timeoutMs);
    // Fetches the keymap of this moment; false when the compositor gave none.
    bool update();
    // Whether a key of every layout gives the keysym pressed alone, without Shift or AltGr: then a
    // compositor that looks it up in the active layout finds it, whichever that is, and presses
    // no modifier with it.
    bool unmodifiedInEveryLayout(quint32 keysym) const;

    // The seat's and the keyboard's callbacks.
    static void capabilitiesReceived(void* data, wl_seat* seat, quint32 capabilities);
    static void keymapReceived(void* data, wl_keyboard* keyboard, quint32 format, qint32 fd, quint32 size);

private:
    WaylandConnection* m_connection = nullptr;
    wl_seat* m_seat = nullptr;
    quint32 m_capabilities = 0;
    wl_keyboard* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
};

#endif // SEATKEYMAP_H
