#include "platform/PlatformFactory.h"

#include "QzelTraceModule.h"

#include <QCoreApplication>

#ifdef TALVIX_PLATFORM_X11
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Platform.h"
#endif
#ifdef TALVIX_PLATFORM_WAYLAND
#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/KdePlatform.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WlrootsPlatform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

namespace {
const QString moduleName = QStringLiteral("PlatformFactory");

bool isWayland(const PlatformFactory::SessionFacts& facts)
{
    if (!facts.sessionType.isEmpty())
        return facts.sessionType == QLatin1String("wayland");
    return !facts.waylandDisplay.isEmpty();
}

bool desktopIs(const QString& desktop, const char* name)
{
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& part : names) {
        if (part.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Desktops with backends of their own; their compositors are not taken for wlroots
// ones even where they offer similar globals.
bool hasOwnFamily(const QString& desktop)
{
    return desktopIs(desktop, "GNOME") || desktopIs(desktop, "KDE");
}

bool offersAll(const QList<QByteArray>& globals, const QList<QByteArray>& required)
{
    for (const QByteArray& global : required) {
        if (!globals.contains(global))
            return false;
    }
    return true;
}

bool offersWlrootsGlobals(const QList<QByteArray>& globals)
{
#ifdef TALVIX_PLATFORM_WAYLAND
    return offersAll(globals, WlrootsPlatform::requiredGlobals());
#else
    Q_UNUSED(globals);
    return false;
#endif
}

// kwin announces its fake input only to programs whose desktop file asks for it.
bool offersKdeGlobals(const QList<QByteArray>& globals)
{
#ifdef TALVIX_PLATFORM_WAYLAND
    return offersAll(globals, KdePlatform::requiredGlobals());
#else
    Q_UNUSED(globals);
    return false;
#endif
}

QString unservedNotice(const QString& desktop)
{
    return QCoreApplication::translate(
               "PlatformFactory",
               "This Wayland desktop (%1) is not served yet: the hot-key and the tag ID output reach only "
               "X11 (XWayland) programs. Served are X11 desktops, GNOME, KDE Plasma, and the wlroots "
               "compositors sway, labwc, Wayfire and Hyprland.")
        .arg(desktop.isEmpty() ? QStringLiteral("unknown") : desktop);
}
} // namespace

QStringList PlatformFactory::builtBackends()
{
    QStringList backends;
#ifdef TALVIX_PLATFORM_X11
    backends << QStringLiteral("x11");
#endif
#ifdef TALVIX_PLATFORM_WAYLAND
    backends << QStringLiteral("wlroots") << QStringLiteral("gnome") << QStringLiteral("kde");
#endif
    return backends;
}

PlatformFactory::Result PlatformFactory::prepareDesktop()
{
#ifdef TALVIX_PLATFORM_X11
    if (X11Display::isReachable()) {
        // Our windows on X11 (on a Wayland session through XWayland): there they can decline the
        // focus, which stays with the user's window for the output.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        return {true, QString()};
    }
#endif
#ifdef TALVIX_PLATFORM_WAYLAND
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "wayland");
        return {true, QString()};
    }
#endif
#ifdef TALVIX_PLATFORM_X11
    return {false, X11Display::unreachableText()};
#else
    return {false, QStringLiteral("TalvixApp was built without a desktop backend.")};
#endif
}

PlatformFactory::Choice PlatformFactory::choose(const SessionFacts& facts)
{
    Choice choice;
    const QString forced = facts.forced.trimmed().toLower();
    if (forced == QLatin1String("x11") || forced == QLatin1String("wlroots") || forced == QLatin1String("gnome")
        || forced == QLatin1String("kde")) {
        choice.backend = forced;
        return choice;
    }
    if (!forced.isEmpty() && forced != QLatin1String("auto")) {
        choice.notice = QCoreApplication::translate("PlatformFactory",
                                                    "Unknown desktop backend \"%1\" in the settings; "
                                                    "chosen from the session instead.")
                            .arg(facts.forced);
    }
    if (!isWayland(facts)) {
        choice.backend = QStringLiteral("x11");
        return choice;
    }
#ifdef TALVIX_PLATFORM_WAYLAND
    if (desktopIs(facts.currentDesktop, "GNOME") && facts.gnomeRemoteDesktop) {
        choice.backend = QStringLiteral("gnome");
        return choice;
    }
#endif
    if (desktopIs(facts.currentDesktop, "KDE") && offersKdeGlobals(facts.waylandGlobals)) {
        choice.backend = QStringLiteral("kde");
        return choice;
    }
    if (!hasOwnFamily(facts.currentDesktop) && offersWlrootsGlobals(facts.waylandGlobals)) {
        choice.backend = QStringLiteral("wlroots");
        return choice;
    }
    choice.backend = QStringLiteral("x11");
    const QString unserved = desktopIs(facts.currentDesktop, "KDE") && facts.waylandGlobals.contains("wl_seat")
            && !facts.waylandGlobals.contains("org_kde_kwin_fake_input")
        ? QCoreApplication::translate(
              "PlatformFactory",
              "KWin lets TalvixApp send no keys: the tag ID output reaches only X11 (XWayland) programs. "
              "TalvixApp's desktop file must name the program by its full path in Exec and list "
              "org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces, as the installed one does.")
        : unservedNotice(facts.currentDesktop);
    choice.notice = choice.notice.isEmpty() ? unserved : choice.notice + QLatin1Char(' ') + unserved;
    return choice;
}

PlatformFactory::SessionFacts PlatformFactory::currentSession(const QString& forced)
{
    SessionFacts facts;
    facts.forced = forced;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
#ifdef TALVIX_PLATFORM_WAYLAND
    if (isWayland(facts)) {
        const WaylandConnection probe;
        for (const WaylandConnection::Global& global : probe.globals())
            facts.waylandGlobals.append(global.interface);
        if (!probe.isConnected())
            QzelTraceModule::staticWarning(moduleName, probe.errorText());
        const QDBusConnection bus = QDBusConnection::sessionBus();
        facts.gnomeRemoteDesktop =
            bus.isConnected() && bus.interface()->isServiceRegistered(GnomePlatform::serviceName).value();
    }
#endif
    return facts;
}

PlatformInterface* PlatformFactory::create(QObject* parent, const QString& forced, QString* notice)
{
    const SessionFacts facts = currentSession(forced);
    Choice choice = choose(facts);
    const bool wasForced = choice.backend == facts.forced.trimmed().toLower();
    QzelTraceModule::staticTrace(
        moduleName, 1,
        QStringLiteral("Desktop backend: %1%2 (XDG_SESSION_TYPE=%3, XDG_CURRENT_DESKTOP=%4, WAYLAND_DISPLAY=%5)")
            .arg(choice.backend, wasForced ? QStringLiteral(", forced in the settings") : QString(),
                 facts.sessionType, facts.currentDesktop, facts.waylandDisplay));

    PlatformInterface* platform = nullptr;
#ifdef TALVIX_PLATFORM_WAYLAND
    if (choice.backend == QLatin1String("wlroots")) {
        auto* wlroots = new WlrootsPlatform(QString(), parent);
        if (!wlroots->isAvailable() && choice.notice.isEmpty())
            choice.notice = wlroots->unavailableReason();
        platform = wlroots;
    } else if (choice.backend == QLatin1String("kde")) {
        auto* kde = new KdePlatform(QString(), QDBusConnection::sessionBus(), parent);
        if (!kde->isAvailable() && choice.notice.isEmpty())
            choice.notice = kde->unavailableReason();
        platform = kde;
    } else if (choice.backend == QLatin1String("gnome")) {
        auto* gnome = new GnomePlatform(QDBusConnection::sessionBus(), QString(), parent);
        if (!gnome->isAvailable() && choice.notice.isEmpty())
            choice.notice = gnome->unavailableReason();
        platform = gnome;
    }
#endif
#ifdef TALVIX_PLATFORM_X11
    if (!platform)
        platform = new X11Platform(parent);
#endif
    if (!choice.notice.isEmpty())
        QzelTraceModule::staticWarning(moduleName, choice.notice);
    if (notice)
        *notice = choice.notice;
    return platform;
}
