#include "platform/PlatformFactory.h"

#ifdef TALVIX_PLATFORM_X11
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Platform.h"
#endif

PlatformFactory::Result PlatformFactory::prepareDesktop()
{
#ifdef TALVIX_PLATFORM_X11
    if (!X11Display::isReachable())
        return {false, X11Display::unreachableText()};
    // The hot-key, the paste and the focus checks go through X11, so the windows must too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return {true, QString()};
#else
    return {false, QStringLiteral("TalvixApp was built without a desktop backend.")};
#endif
}

PlatformInterface* PlatformFactory::create(QObject* parent)
{
#ifdef TALVIX_PLATFORM_X11
    auto* platform = new X11Platform(parent);
    const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland) {
        platform->warning(QStringLiteral("Wayland session: the global hot-key and the tag ID output work "
                                         "only with X11 (XWayland) programs, not with native Wayland ones"));
    }
    return platform;
#else
    Q_UNUSED(parent);
    return nullptr;
#endif
}
