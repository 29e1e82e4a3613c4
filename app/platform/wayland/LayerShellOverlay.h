#ifndef LAYERSHELLOVERLAY_H
#define LAYERSHELLOVERLAY_H

#include "QzelTraceModule.h"
#include "platform/PlatformInterface.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;
class WaylandConnection;
struct wl_buffer;
struct wl_compositor;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// One of the program's notices on the compositor's overlay layer (wlr-layer-shell: sway and the
// other wlroots compositors, kwin), where it never takes the keyboard and lets the pointer through
// to the windows below. The widget itself is never mapped as a window (a new toplevel would take
// the focus): it stays "visible" to Qt only, is drawn into shared memory while shown, and its show
// and hide map and unmap the layer surface. A connection of its own keeps a fault here away from
// the backend's keyboard and clipboard. The trace tells when a notice is on screen and when it goes,
// by its window title.
//
// Threading: main thread only; the connection's events are dispatched from its event loop.
class LayerShellOverlay : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    // How often a shown notice is drawn again (the progress bar sweeps).
    static constexpr int RedrawMs = 40;

    // The overlay for the widget, made its child; nullptr where the compositor offers no layer shell.
    static LayerShellOverlay* attach(const QString& displayName, QWidget* notice,
                                     PlatformInterface::NoticePlace place);
    ~LayerShellOverlay() override;

    // Whether the layer surface is mapped now.
    bool isMapped() const { return m_layer != nullptr; }

    // The layer surface's event callbacks.
    static void configure(void* data, zwlr_layer_surface_v1* layer, quint32 serial, quint32 width, quint32 height);
    static void closed(void* data, zwlr_layer_surface_v1* layer);
    static void bufferReleased(void* data, wl_buffer* buffer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayerShellOverlay(WaylandConnection* connection, QWidget* notice, PlatformInterface::NoticePlace place);
    void map();
    void unmap();
    void draw();

    WaylandConnection* m_connection;
    QPointer<QWidget> m_notice;
    PlatformInterface::NoticePlace m_place;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layer = nullptr;
    bool m_configured = false;
    // Buffers the compositor still holds.
    QList<wl_buffer*> m_buffers;
    QImage m_shown;
    QTimer* m_redraw;
};

#endif // LAYERSHELLOVERLAY_H
