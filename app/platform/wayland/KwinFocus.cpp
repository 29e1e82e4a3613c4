/*
 * Keeps track of KWin's active window through a small script in the compositor that calls back
 * over the session bus. The constructor publishes this object, writes the script to a temporary
 * directory, then loads and starts it. From then on activeWindowChanged() stores each report, and
 * the query methods first run takeReports() to catch up before they answer from the stored state.
 * If the setup fails, m_loaded stays false and they answer empty or nullopt without a call on the
 * bus.
 */
#include "platform/wayland/KwinFocus.h"

#include "platform/wayland/WaylandPipe.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace {
const QString objectPath = QStringLiteral("/org/zelmont/TalvixApp/KwinFocus");
const QString pluginName = QStringLiteral("talvixapp-focus");
constexpr int callTimeoutMs = 2000;
constexpr int firstReportTimeoutMs = 1000;

QDBusMessage scripting(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                          QStringLiteral("org.kde.kwin.Scripting"), method);
    message.setArguments(arguments);
    return message;
}
} // namespace

KwinFocus::KwinFocus(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("KwinFocus"))
    , m_bus(bus)
{
    if (!m_bus.isConnected() || !m_dir.isValid())
        return;
    // Registered before the script starts, because the script reports once as soon as it runs.
    // Only slots marked Q_SCRIPTABLE are exported.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        warning(QStringLiteral("Could not offer the focus reports on the session bus"));
        return;
    }
    // The script calls the connection's unique bus name, so its reports reach this very process.
    // Its interface name must match the Q_CLASSINFO in the header.
    const QString script = QStringLiteral(
        "function report() {\n"
        "    var window = workspace.activeClient;\n"
        "    callDBus(\"%1\", \"%2\", \"org.zelmont.TalvixApp.KwinFocus\", \"activeWindowChanged\",\n"
        "             String(window ? window.pid : 0), String(window ? window.resourceClass : \"\"),\n"
        "             String(window ? window.internalId : \"\"));\n"
        "}\n"
        "workspace.clientActivated.connect(report);\n"
        "report();\n")
                               .arg(m_bus.baseService(), objectPath);
    const QString path = m_dir.filePath(QStringLiteral("focus.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return;
    // Closing writes out what is still buffered, so that kwin reads the whole script from the
    // path.
    file.close();
    // A script of an earlier run of ours may still be loaded.
    m_bus.call(scripting(QStringLiteral("unloadScript"), {pluginName}), QDBus::Block, callTimeoutMs);
    const QDBusReply<int> id =
        m_bus.call(scripting(QStringLiteral("loadScript"), {path, pluginName}), QDBus::Block, callTimeoutMs);
    if (!id.isValid() || id.value() < 0) {
        warning(QStringLiteral("kwin did not load the focus script: ") + id.error().message());
        return;
    }
    m_bus.call(scripting(QStringLiteral("start"), {}), QDBus::Block, callTimeoutMs);
    m_loaded = true;
}

KwinFocus::~KwinFocus()
{
    // Unloaded before the object is unregistered, so that the script does not go on calling an
    // object that is gone.
    if (m_loaded)
        m_bus.call(scripting(QStringLiteral("unloadScript"), {pluginName}), QDBus::Block, callTimeoutMs);
    m_bus.unregisterObject(objectPath);
}

void KwinFocus::activeWindowChanged(const QString& pid, const QString& windowClass, const QString& windowKey)
{
    trace(3, QStringLiteral("Active window ") + windowKey + QStringLiteral(" of process ") + pid
                 + QStringLiteral(", class ") + windowClass);
    // Three states matter: unset means no report yet, 0 means no active window, and a positive
    // number is a process. Text that is not a number also becomes 0.
    m_activePid = pid.toLongLong();
    m_activeClass = windowClass;
    m_activeKey = windowKey;
    // Looked for here, not on the way of each paste.
    m_xwaylandServers = WaylandPipe::xwaylandServers();
}

void KwinFocus::takeReports()
{
    // A window activated a moment ago may have its report still on the way: what kwin sent before
    // it answers a call of ours has arrived by then, and is delivered here.
    m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"),
                                              QStringLiteral("org.kde.KWin"), QStringLiteral("currentDesktop")),
               QDBus::Block, callTimeoutMs);
    // Qt passes incoming bus calls to the object as posted MetaCall events. Sending just these
    // runs activeWindowChanged() without handling user input or timers.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QString KwinFocus::activeWindowClass()
{
    if (!m_loaded)
        return QString();
    takeReports();
    return m_activePid && *m_activePid > 0 ? m_activeClass : QString();
}

QString KwinFocus::activeWindowKey()
{
    if (!m_loaded)
        return QString();
    takeReports();
    return m_activePid && *m_activePid > 0 ? m_activeKey : QString();
}

std::optional<QList<qint64>> KwinFocus::readers()
{
    if (!m_loaded)
        return std::nullopt;
    takeReports();
    // Only the first report is waited for. Its arrival emits no signal, so a timer looks every 5
    // ms, for 1000 ms at most; both timers end with the loop or this block.
    if (!m_activePid) {
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (m_activePid)
                loop.quit();
        });
        QTimer::singleShot(firstReportTimeoutMs, &loop, &QEventLoop::quit);
        poll.start(5);
        loop.exec();
        if (!m_activePid)
            return std::nullopt;
    }
    if (*m_activePid <= 0)
        return QList<qint64>();
    // With process 4211 active and one Xwayland server 1890, the result is {4211, 1890}.
    return QList<qint64>{*m_activePid} + m_xwaylandServers;
}
