#include "platform/wayland/LayerShellOverlay.h"

#include "platform/wayland/WaylandConnection.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <wayland-client.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {
const zwlr_layer_surface_v1_listener layerListener = {
    &LayerShellOverlay::configure,
    &LayerShellOverlay::closed,
};

const wl_buffer_listener bufferListener = {&LayerShellOverlay::bufferReleased};

// The image in a buffer of shared memory; nullptr when the memory cannot be had.
wl_buffer* bufferOf(wl_shm* shm, const QImage& image)
{
    const int size = int(image.sizeInBytes());
    const int fd = memfd_create("talvixapp-notice", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    wl_buffer* buffer = nullptr;
    void* data = MAP_FAILED;
    if (ftruncate(fd, size) == 0)
        data = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
        std::memcpy(data, image.constBits(), size_t(size));
        munmap(data, size_t(size));
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
        // ARGB8888 is Qt's premultiplied ARGB32 in the byte order of a little-endian machine.
        buffer = wl_shm_pool_create_buffer(pool, 0, image.width(), image.height(), int(image.bytesPerLine()),
                                           WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}
} // namespace

LayerShellOverlay* LayerShellOverlay::attach(const QString& displayName, QWidget* notice,
                                             PlatformInterface::NoticePlace place)
{
    auto* connection = new WaylandConnection(displayName);
    if (!connection->isConnected() || !connection->hasGlobal(zwlr_layer_shell_v1_interface.name)
        || !connection->hasGlobal(wl_shm_interface.name) || !connection->hasGlobal(wl_compositor_interface.name)) {
        delete connection;
        return nullptr;
    }
    return new LayerShellOverlay(connection, notice, place);
}

LayerShellOverlay::LayerShellOverlay(WaylandConnection* connection, QWidget* notice,
                                     PlatformInterface::NoticePlace place)
    : QObject(notice)
    , QzelTraceModule(QStringLiteral("LayerShellOverlay"))
    , m_connection(connection)
    , m_notice(notice)
    , m_place(place)
    , m_redraw(new QTimer(this))
{
    m_connection->setParent(this);
    connect(m_connection, &WaylandConnection::broken, this,
            [this](const QString& reason) { warning(QStringLiteral("Overlay connection broken: ") + reason); });
    m_compositor = static_cast<wl_compositor*>(m_connection->bind(&wl_compositor_interface, 4));
    m_shm = static_cast<wl_shm*>(m_connection->bind(&wl_shm_interface, 1));
    m_shell = static_cast<zwlr_layer_shell_v1*>(m_connection->bind(&zwlr_layer_shell_v1_interface, 1));
    // Qt shows the widget, sends it its show and hide events and lays it out, but maps nothing.
    notice->setAttribute(Qt::WA_DontShowOnScreen);
    notice->installEventFilter(this);
    m_redraw->setInterval(RedrawMs);
    connect(m_redraw, &QTimer::timeout, this, &LayerShellOverlay::draw);
}

LayerShellOverlay::~LayerShellOverlay()
{
    // Made with the widget and gone with it: nothing of it may be asked any more.
    m_notice = nullptr;
    unmap();
    for (wl_buffer* buffer : std::as_const(m_buffers))
        wl_buffer_destroy(buffer);
    if (m_shell)
        zwlr_layer_shell_v1_destroy(m_shell);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    m_connection->flush();
}

bool LayerShellOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_notice) {
        if (event->type() == QEvent::Show)
            map();
        else if (event->type() == QEvent::Hide)
            unmap();
    }
    return QObject::eventFilter(watched, event);
}

void LayerShellOverlay::map()
{
    if (m_layer || !m_connection->isConnected())
        return;
    m_surface = wl_compositor_create_surface(m_compositor);
    m_layer = zwlr_layer_shell_v1_get_layer_surface(m_shell, m_surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                    "talvixapp");
    zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
    const QSize size = m_notice->size();
    zwlr_layer_surface_v1_set_size(m_layer, quint32(size.width()), quint32(size.height()));
    if (m_place == PlatformInterface::NoticePlace::Corner) {
        const int margin = PlatformInterface::NoticeMargin;
        zwlr_layer_surface_v1_set_anchor(m_layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_margin(m_layer, margin, margin, margin, margin);
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // An empty input region: clicks go to the window below.
    wl_region* nothing = wl_compositor_create_region(m_compositor);
    wl_surface_set_input_region(m_surface, nothing);
    wl_region_destroy(nothing);
    // The first commit carries no buffer; the compositor answers it with the configure event.
    wl_surface_commit(m_surface);
    m_connection->flush();
    m_redraw->start();
}

void LayerShellOverlay::unmap()
{
    m_redraw->stop();
    if (!m_shown.isNull() && m_notice)
        trace(1, QStringLiteral("Overlay hidden: ") + m_notice->windowTitle());
    if (m_layer)
        zwlr_layer_surface_v1_destroy(m_layer);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_layer = nullptr;
    m_surface = nullptr;
    m_configured = false;
    m_shown = QImage();
    m_connection->flush();
}

void LayerShellOverlay::configure(void* data, zwlr_layer_surface_v1* layer, quint32 serial, quint32, quint32)
{
    auto* self = static_cast<LayerShellOverlay*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->m_configured = true;
    self->draw();
}

void LayerShellOverlay::closed(void* data, zwlr_layer_surface_v1*)
{
    // The compositor took it away (its output went): shown again with the next show.
    static_cast<LayerShellOverlay*>(data)->unmap();
}

void LayerShellOverlay::bufferReleased(void* data, wl_buffer* buffer)
{
    static_cast<LayerShellOverlay*>(data)->m_buffers.removeOne(buffer);
    wl_buffer_destroy(buffer);
}

void LayerShellOverlay::draw()
{
    if (!m_configured || !m_notice)
        return;
    QImage image(m_notice->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_notice->render(&image);
    if (image == m_shown)
        return;
    wl_buffer* buffer = bufferOf(m_shm, image);
    if (!buffer)
        return;
    wl_buffer_add_listener(buffer, &bufferListener, this);
    m_buffers.append(buffer);
    wl_surface_attach(m_surface, buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, image.width(), image.height());
    wl_surface_commit(m_surface);
    m_connection->flush();
    if (m_shown.isNull())
        trace(1, QStringLiteral("Overlay shown: ") + m_notice->windowTitle());
    m_shown = image;
}
