#include "platform/x11/X11SelectionOwner.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <cstring>

X11SelectionOwner::X11SelectionOwner(xcb_connection_t* connection, xcb_window_t root, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_clientMask = ~setup->resource_id_mask;
    // Replies go out in one request each: room for the header of a ChangeProperty.
    m_maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;

    m_window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    m_clipboard = atom("CLIPBOARD");
    m_targets = atom("TARGETS");
    m_timestamp = atom("TIMESTAMP");
    m_multiple = atom("MULTIPLE");
    m_atomPair = atom("ATOM_PAIR");
    m_utf8 = atom("UTF8_STRING");
    m_text = atom("TEXT");
    m_compoundText = atom("COMPOUND_TEXT");
    m_plainUtf8 = atom("text/plain;charset=utf-8");
    m_plain = atom("text/plain");
    m_readProperty = atom("_TALVIX_CLIPBOARD");
}

X11SelectionOwner::~X11SelectionOwner()
{
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
}

xcb_atom_t X11SelectionOwner::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

void X11SelectionOwner::noteTime(xcb_timestamp_t time)
{
    if (time != XCB_CURRENT_TIME)
        m_lastTime = time;
}

bool X11SelectionOwner::own(const QString& text, const QList<xcb_atom_t>& selections)
{
    m_utf8Text = text.toUtf8();
    m_fitsLatin1 = true;
    m_isAscii = true;
    for (const QChar c : text) {
        m_fitsLatin1 = m_fitsLatin1 && c.unicode() < 0x100;
        m_isAscii = m_isAscii && c.unicode() < 0x80;
    }
    m_latin1Text = m_fitsLatin1 ? text.toLatin1() : QByteArray();
    m_owned.clear();
    for (const xcb_atom_t selection : selections)
        xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    // A round trip per selection: the answer says whether the server took it.
    bool ok = true;
    for (const xcb_atom_t selection : selections) {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        if (reply && reply->owner == m_window)
            m_owned.append(selection);
        else
            ok = false;
        std::free(reply);
    }
    return ok;
}

void X11SelectionOwner::watchFor(xcb_window_t focusWindow)
{
    m_focus = focusWindow;
    m_fetched = false;
    m_watching = true;
}

void X11SelectionOwner::stopWatching()
{
    m_watching = false;
}

bool X11SelectionOwner::fromFocusedClient(xcb_window_t window) const
{
    // Every window of one client carries that client's id in its high bits.
    return m_focus != XCB_NONE && (window & m_clientMask) == (m_focus & m_clientMask);
}

bool X11SelectionOwner::handleEvent(const xcb_generic_event_t* event)
{
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request->owner != m_window)
            return false;
        handleRequest(request);
        return true;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != m_window)
            return false;
        m_readAnswer = notify->property;
        emit readAnswered();
        return true;
    }
    if (type == XCB_SELECTION_CLEAR) {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear->owner != m_window)
            return false;
        m_owned.removeAll(clear->selection);
        if (m_watching)
            emit lost();
        return true;
    }
    return false;
}

bool X11SelectionOwner::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, bool* carriedText)
{
    *carriedText = false;
    const auto put = [&](xcb_atom_t type, quint8 format, quint32 count, const void* data) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, format, count, data);
    };
    if (target == m_targets) {
        QList<xcb_atom_t> targets{m_targets, m_timestamp, m_multiple, m_utf8, m_plainUtf8};
        if (m_fitsLatin1)
            targets << XCB_ATOM_STRING << m_text << m_compoundText;
        if (m_isAscii)
            targets << m_plain;
        put(XCB_ATOM_ATOM, 32, quint32(targets.size()), targets.constData());
        return true;
    }
    if (target == m_timestamp) {
        put(XCB_ATOM_INTEGER, 32, 1, &m_lastTime);
        return true;
    }
    QByteArray bytes;
    xcb_atom_t type = target;
    if (target == m_utf8 || target == m_plainUtf8 || (target == m_plain && m_isAscii)) {
        bytes = m_utf8Text;
    } else if ((target == XCB_ATOM_STRING || target == m_compoundText) && m_fitsLatin1) {
        // Latin-1 text is compound text that switches no character set.
        bytes = m_latin1Text;
    } else if (target == m_text) {
        type = m_fitsLatin1 ? xcb_atom_t(XCB_ATOM_STRING) : m_utf8;
        bytes = m_fitsLatin1 ? m_latin1Text : m_utf8Text;
    } else {
        return false;
    }
    // No incremental transfer: a text this long does not come from a tag.
    if (quint32(bytes.size()) > m_maxBytes)
        return false;
    put(type, 8, quint32(bytes.size()), bytes.constData());
    *carriedText = true;
    return true;
}

void X11SelectionOwner::handleRequest(const xcb_selection_request_event_t* request)
{
    noteTime(request->time);
    // Obsolete clients name no property: the target's name is used.
    const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
    bool carried = false;
    bool ok = false;
    if (!m_owned.contains(request->selection)) {
        ok = false;
    } else if (request->target == m_multiple && request->property != XCB_NONE) {
        xcb_get_property_reply_t* pairs = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, request->requestor, property, m_atomPair, 0, 0x10000), nullptr);
        if (pairs && pairs->format == 32) {
            const int count = xcb_get_property_value_length(pairs) / 4;
            QList<xcb_atom_t> atoms(count);
            std::memcpy(atoms.data(), xcb_get_property_value(pairs), size_t(count) * 4);
            for (int i = 0; i + 1 < count; i += 2) {
                bool entryCarried = false;
                if (!convert(request->requestor, atoms[i], atoms[i + 1], &entryCarried))
                    atoms[i + 1] = XCB_NONE;
                carried = carried || entryCarried;
            }
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property, m_atomPair, 32,
                                quint32(count), atoms.constData());
            ok = true;
        }
        std::free(pairs);
    } else {
        ok = convert(request->requestor, request->target, property, &carried);
    }

    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof(notify));
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = ok ? property : xcb_atom_t(XCB_NONE);
    xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(m_connection);

    if (m_watching && !m_fetched && carried && fromFocusedClient(request->requestor)) {
        m_fetched = true;
        emit textFetched();
    }
}

ClipboardSnapshot X11SelectionOwner::readClipboard(int timeoutMs)
{
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
    const xcb_window_t ownerWindow = owner ? owner->owner : xcb_window_t(XCB_NONE);
    std::free(owner);
    if (ownerWindow == XCB_NONE)
        return {PlatformResult::ok(), std::nullopt};
    if (ownerWindow == m_window)
        return {PlatformResult::ok(), QString::fromUtf8(m_utf8Text)};

    m_readAnswer.reset();
    xcb_delete_property(m_connection, m_window, m_readProperty);
    xcb_convert_selection(m_connection, m_window, m_clipboard, m_utf8, m_readProperty, m_lastTime);
    xcb_flush(m_connection);
    QEventLoop loop;
    connect(this, &X11SelectionOwner::readAnswered, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!m_readAnswer)
        return {PlatformResult::failed(QStringLiteral("The program that owns the clipboard did not hand it over "
                                                      "within %1 ms")
                                           .arg(timeoutMs)),
                std::nullopt};
    // An owner without a text form answers with no property.
    if (*m_readAnswer == XCB_NONE)
        return {PlatformResult::ok(), std::nullopt};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 1, m_window, m_readProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, m_maxBytes / 4),
        nullptr);
    ClipboardSnapshot snapshot{PlatformResult::ok(), std::nullopt};
    if (!reply || reply->format != 8 || reply->type != m_utf8 || reply->bytes_after > 0)
        snapshot.result = PlatformResult::failed(QStringLiteral("The clipboard's text is too long to be kept"));
    else
        snapshot.text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                          xcb_get_property_value_length(reply));
    std::free(reply);
    return snapshot;
}

PlatformResult X11SelectionOwner::restoreClipboard(const ClipboardSnapshot& snapshot)
{
    // PRIMARY, taken for a terminal's Shift+Insert, would serve the restored text: let go.
    QList<xcb_atom_t> released{XCB_ATOM_PRIMARY};
    if (!snapshot.text)
        released.append(m_clipboard);
    for (const xcb_atom_t selection : released) {
        if (m_owned.removeAll(selection) > 0)
            xcb_set_selection_owner(m_connection, XCB_NONE, selection, XCB_CURRENT_TIME);
    }
    xcb_flush(m_connection);
    if (snapshot.text && !own(*snapshot.text, {m_clipboard}))
        return PlatformResult::failed(QStringLiteral("could not take the clipboard"));
    return PlatformResult::ok();
}
