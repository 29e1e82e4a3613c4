#include "platform/wayland/PortalGlobalShortcut.h"

#include "platform/wayland/XkbTypingKeymap.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <utility>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal may first have to start; later answers come by signal.
constexpr int callTimeoutMs = 10000;

// One shortcut as the portal passes it: its id and its properties.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;
} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
PortalShortcuts scanShortcut(const QString& trigger)
{
    return {{PortalGlobalShortcut::shortcutId,
             {{QStringLiteral("description"), QStringLiteral("Scan a tag")},
              {QStringLiteral("preferred_trigger"), trigger}}}};
}
} // namespace

const QString PortalGlobalShortcut::shortcutId = QStringLiteral("scan");
const QString PortalGlobalShortcut::sessionToken = QStringLiteral("talvixapp");

PortalGlobalShortcut::PortalGlobalShortcut(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("PortalGlobalShortcut"))
    , m_bus(bus)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(shortcutActivated(QDBusMessage)));
}

PortalGlobalShortcut::~PortalGlobalShortcut()
{
    closeSession();
}

bool PortalGlobalShortcut::isAvailable() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    return m_bus.call(get, QDBus::Block, callTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QString PortalGlobalShortcut::portalTrigger(int qtKey, Qt::KeyboardModifiers modifiers)
{
    QString trigger;
    if (modifiers & Qt::ControlModifier)
        trigger += QStringLiteral("CTRL+");
    if (modifiers & Qt::AltModifier)
        trigger += QStringLiteral("ALT+");
    if (modifiers & Qt::ShiftModifier)
        trigger += QStringLiteral("SHIFT+");
    if (modifiers & Qt::MetaModifier)
        trigger += QStringLiteral("LOGO+");
    return trigger + XkbTypingKeymap::keysymName(qtKey);
}

PlatformResult PortalGlobalShortcut::grab(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (m_held || m_waiting) {
        if (qtKey == m_key && modifiers == m_modifiers)
            return m_held ? PlatformResult::ok() : PlatformResult::pending();
        return PlatformResult::failed(QStringLiteral("The shortcut portal serves one hot-key, and %1 is taken")
                                          .arg(portalTrigger(m_key, m_modifiers)));
    }
    m_key = qtKey;
    m_modifiers = modifiers;
    const PortalShortcuts shortcuts = scanShortcut(portalTrigger(qtKey, modifiers));
    const QString token = QStringLiteral("talvixapp_%1").arg(++m_requestCount);
    const QVariantMap options = {{QStringLiteral("handle_token"), token},
                                 {QStringLiteral("session_handle_token"), sessionToken},
                                 {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
    if (!request(QStringLiteral("CreateSession"), {options}, token, SLOT(sessionCreated(uint, QVariantMap))))
        return PlatformResult::failed(QStringLiteral("No global shortcuts portal on the session bus"));
    m_waiting = true;
    trace(1, QStringLiteral("Asked the shortcut portal for ") + portalTrigger(qtKey, modifiers));
    return PlatformResult::pending();
}

bool PortalGlobalShortcut::release(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_held && !m_waiting)
        return true;
    if (qtKey != m_key || modifiers != m_modifiers)
        return false;
    closeSession();
    return true;
}

bool PortalGlobalShortcut::request(const QString& method, const QVariantList& arguments, const QString& token,
                                   const char* slot)
{
    // The answer may come before the call returns: listened for on the path the portal will use.
    m_requestPath = portalPath + QStringLiteral("/request/") + senderPathPart() + QLatin1Char('/') + token;
    m_requestSlot = slot;
    m_bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this, slot);
        warning(QStringLiteral("The shortcut portal's %1 failed: %2").arg(method, reply.errorMessage()));
        return false;
    }
    return true;
}

QString PortalGlobalShortcut::senderPathPart() const
{
    return m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

bool PortalGlobalShortcut::holdsScan(const QVariantMap& results)
{
    const QVariant value = results.value(QStringLiteral("shortcuts"));
    if (!value.canConvert<QDBusArgument>())
        return false;
    const PortalShortcuts shortcuts = qdbus_cast<PortalShortcuts>(value.value<QDBusArgument>());
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id == shortcutId)
            return true;
    }
    return false;
}

void PortalGlobalShortcut::sessionCreated(uint response, const QVariantMap& results)
{
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(sessionCreated(uint, QVariantMap)));
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    m_sessionHandle = handle.userType() == qMetaTypeId<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                          : handle.toString();
    // Released while the portal was still answering.
    if (!m_waiting) {
        closeSession();
        return;
    }
    if (response != 0 || m_sessionHandle.isEmpty()) {
        finish(failure(response, QStringLiteral("The shortcut portal refused a session (answer %1)").arg(response)));
        return;
    }
    // Plasma 5.27 has bound the shortcut with the session already; elsewhere it is bound now.
    if (holdsScan(results)) {
        finish(PlatformResult::ok());
        return;
    }
    const PortalShortcuts shortcuts = scanShortcut(portalTrigger(m_key, m_modifiers));
    const QString token = QStringLiteral("talvixapp_%1").arg(++m_requestCount);
    if (!request(QStringLiteral("BindShortcuts"),
                 {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariant::fromValue(shortcuts), QString(),
                  QVariantMap{{QStringLiteral("handle_token"), token}}},
                 token, SLOT(shortcutsBound(uint, QVariantMap))))
        finish(PlatformResult::failed(QStringLiteral("The shortcut portal did not bind the hot-key")));
}

void PortalGlobalShortcut::shortcutsBound(uint response, const QVariantMap& results)
{
    m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(shortcutsBound(uint, QVariantMap)));
    if (!m_waiting)
        return;
    if (response == 0 && holdsScan(results))
        finish(PlatformResult::ok());
    else
        finish(failure(response, QStringLiteral("The shortcut portal did not bind the hot-key (answer %1)").arg(response)));
}

PlatformResult PortalGlobalShortcut::failure(uint response, const QString& reason)
{
    // 2 is what the portal answers when its desktop part failed, for example one that is not
    // ready yet at the start of the session: worth asking again, unlike the user's no.
    return response == 1 ? PlatformResult::declined(reason) : PlatformResult::failed(reason);
}

void PortalGlobalShortcut::finish(const PlatformResult& result)
{
    m_waiting = false;
    m_held = result.isOk();
    if (m_held) {
        trace(1, QStringLiteral("The shortcut portal took ") + portalTrigger(m_key, m_modifiers));
    } else {
        warning(result.reason);
        closeSession();
    }
    emit grabFinished(m_key, m_modifiers, result);
}

void PortalGlobalShortcut::closeSession()
{
    const bool waiting = std::exchange(m_waiting, false);
    m_held = false;
    if (waiting) {
        // Withdrawn before the answer: a late answer must not count for the next request, and
        // the session it may still make is closed (its handle is known beforehand).
        m_bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                         m_requestSlot);
        if (m_sessionHandle.isEmpty())
            m_sessionHandle = portalPath + QStringLiteral("/session/") + senderPathPart() + QLatin1Char('/') + sessionToken;
    }
    if (m_sessionHandle.isEmpty())
        return;
    m_bus.call(QDBusMessage::createMethodCall(portalService, m_sessionHandle, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Close")),
               QDBus::NoBlock);
    m_sessionHandle.clear();
}

void PortalGlobalShortcut::shortcutActivated(const QDBusMessage& message)
{
    // (session handle, shortcut id, time stamp, options)
    const QList<QVariant> arguments = message.arguments();
    if (message.signature() != QLatin1String("osta{sv}") || arguments.size() != 4)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    if (m_held && session == m_sessionHandle && arguments.at(1).toString() == shortcutId)
        emit activated(m_key, m_modifiers);
}
