#include "PlatformFactory.h"

#include "X11Platform.h"

PlatformInterface* createPlatform(QObject* parent)
{
    auto* platform = new X11Platform(parent);
    const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland) {
        platform->warning(QStringLiteral("Wayland session: the global hot-key and the tag ID output work "
                                         "only with X11 (XWayland) programs, not with native Wayland ones"));
    }
    return platform;
}
