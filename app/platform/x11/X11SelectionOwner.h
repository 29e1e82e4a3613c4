#ifndef X11SELECTIONOWNER_H
#define X11SELECTIONOWNER_H

#include "platform/ClipboardSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <xcb/xcb.h>

// Owns the clipboard (and PRIMARY, for the terminals that paste from it) with a window of its own
// and answers the requests for it: the text as UTF8_STRING, text/plain;charset=utf-8 and, where it
// fits Latin-1, STRING, TEXT and COMPOUND_TEXT, with TARGETS, TIMESTAMP and MULTIPLE. Knowing every
// reply, it tells when the program in the focused window has really got the text: a request from
// another client (a clipboard manager copying each new text) or one that was refused does not count.
//
// Threading: main thread only; fed with the events of Qt's xcb connection by X11Platform.
class X11SelectionOwner : public QObject
{
    Q_OBJECT

public:
    X11SelectionOwner(xcb_connection_t* connection, xcb_window_t root, QObject* parent = nullptr);
    ~X11SelectionOwner() override;

    // Takes the selections with this text; false when the server gave them to someone else.
    bool own(const QString& text, const QList<xcb_atom_t>& selections);
    // From now on the first reply that carries the text to a window of the client that owns this
    // window ends the wait (textFetched).
    void watchFor(xcb_window_t focusWindow);
    void stopWatching();
    bool fetched() const { return m_fetched; }
    bool owns(xcb_atom_t selection) const { return m_owned.contains(selection); }

    // The clipboard's text as its owner hands it over, waiting (processing events) at most
    // timeoutMs; our own text when we own it.
    ClipboardSnapshot readClipboard(int timeoutMs);
    // Owns the clipboard with the snapshot's text, or lets it go when the snapshot has none.
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot);

    // Requests and clears for our window: answered here, and true so that Qt does not answer too.
    bool handleEvent(const xcb_generic_event_t* event);
    // The time of the latest event seen, for the TIMESTAMP answer.
    void noteTime(xcb_timestamp_t time);

    xcb_atom_t clipboardAtom() const { return m_clipboard; }
    xcb_atom_t primaryAtom() const { return XCB_ATOM_PRIMARY; }

signals:
    void textFetched();
    // The clipboard's owner answered our request for its text.
    void readAnswered();
    // Another program took a selection we held while we were waiting for a fetch.
    void lost();

private:
    // Writes the target's form of the text into the property; false when it has none.
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, bool* carriedText);
    void handleRequest(const xcb_selection_request_event_t* request);
    bool fromFocusedClient(xcb_window_t window) const;
    xcb_atom_t atom(const char* name) const;

    xcb_connection_t* m_connection;
    xcb_window_t m_window = XCB_NONE;
    quint32 m_clientMask = 0;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_timestamp = XCB_NONE;
    xcb_atom_t m_multiple = XCB_NONE;
    xcb_atom_t m_atomPair = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_text = XCB_NONE;
    xcb_atom_t m_compoundText = XCB_NONE;
    xcb_atom_t m_plainUtf8 = XCB_NONE;
    xcb_atom_t m_plain = XCB_NONE;

    QByteArray m_utf8Text;
    QByteArray m_latin1Text; // empty when the text does not fit Latin-1
    bool m_fitsLatin1 = false;
    bool m_isAscii = false;
    QList<xcb_atom_t> m_owned;
    xcb_timestamp_t m_lastTime = XCB_CURRENT_TIME;
    quint32 m_maxBytes = 0;

    xcb_atom_t m_readProperty = XCB_NONE;
    // The property the owner's answer names; nullopt until it answers.
    std::optional<xcb_atom_t> m_readAnswer;

    bool m_watching = false;
    bool m_fetched = false;
    xcb_window_t m_focus = XCB_NONE;
};

#endif // X11SELECTIONOWNER_H
