#include "PlatformFactory.h"

#include "QzelTraceModule.h"
#include "WaylandConnection.h"
#include "WlrootsPlatform.h"
#include "X11Platform.h"

#include <QCoreApplication>

namespace {
const QString moduleName = QStringLiteral("PlatformFactory");

bool isWayland(const SessionFacts& facts)
{
    if (!facts.sessionType.isEmpty())
        return facts.sessionType == QLatin1String("wayland");
    return !facts.waylandDisplay.isEmpty();
}

// Desktops that will get backends of their own; their compositors are not treated as wlroots
// ones even where they offer similar globals.
bool hasOwnFamily(const QString& desktop)
{
    const QStringList names = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString unservedNotice(const QString& desktop)
{
    return QCoreApplication::translate(
               "PlatformFactory",
               "This Wayland desktop (%1) is not served yet: the hot-key and the tag ID output reach only "
               "X11 (XWayland) programs. Served are X11 desktops and the wlroots compositors sway, labwc, "
               "Wayfire and Hyprland.")
        .arg(desktop.isEmpty() ? QStringLiteral("unknown") : desktop);
}
} // namespace

PlatformChoice choosePlatform(const SessionFacts& facts)
{
    PlatformChoice choice;
    const QString forced = facts.forced.trimmed().toLower();
    if (forced == QLatin1String("x11") || forced == QLatin1String("wlroots")) {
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
    bool wlroots = !hasOwnFamily(facts.currentDesktop);
    for (const QByteArray& global : WlrootsPlatform::requiredGlobals())
        wlroots = wlroots && facts.waylandGlobals.contains(global);
    if (wlroots) {
        choice.backend = QStringLiteral("wlroots");
        return choice;
    }
    choice.backend = QStringLiteral("x11");
    const QString unserved = unservedNotice(facts.currentDesktop);
    choice.notice = choice.notice.isEmpty() ? unserved : choice.notice + QLatin1Char(' ') + unserved;
    return choice;
}

SessionFacts currentSessionFacts(const QString& forced)
{
    SessionFacts facts;
    facts.forced = forced;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (isWayland(facts)) {
        const WaylandConnection probe;
        for (const WaylandConnection::Global& global : probe.globals())
            facts.waylandGlobals.append(global.interface);
        if (!probe.isConnected())
            QzelTraceModule::staticWarning(moduleName, probe.errorText());
    }
    return facts;
}

PlatformInterface* createPlatform(QObject* parent, const QString& forced, QString* notice)
{
    const SessionFacts facts = currentSessionFacts(forced);
    const PlatformChoice choice = choosePlatform(facts);
    const bool wasForced = choice.backend == facts.forced.trimmed().toLower();
    QzelTraceModule::staticTrace(
        moduleName, 1,
        QStringLiteral("Desktop backend: %1%2 (XDG_SESSION_TYPE=%3, XDG_CURRENT_DESKTOP=%4, WAYLAND_DISPLAY=%5)")
            .arg(choice.backend, wasForced ? QStringLiteral(", forced in the settings") : QString(),
                 facts.sessionType, facts.currentDesktop, facts.waylandDisplay));
    if (!choice.notice.isEmpty())
        QzelTraceModule::staticWarning(moduleName, choice.notice);
    if (notice)
        *notice = choice.notice;

    if (choice.backend == QLatin1String("wlroots")) {
        auto* platform = new WlrootsPlatform(QString(), parent);
        if (!platform->isAvailable() && notice && notice->isEmpty())
            *notice = platform->unavailableReason();
        return platform;
    }
    return new X11Platform(parent);
}
