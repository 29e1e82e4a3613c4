#ifndef X11PLATFORM_H
#define X11PLATFORM_H

#include "platform/PlatformInterface.h"
#include "QzelTraceModule.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QTimer>

#include <xcb/xcb.h>

struct _XCBKeySymbols;
class QEventLoop;

// The desktop on an X server, through Qt's own xcb connection: key grabs on the root window,
// key events through the XTest extension, the focus window. Replies to clipboard requests are
// Qt's; this class only watches them go by to know that a paste has been fetched.
class X11Platform : public PlatformInterface, public QzelTraceModule, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11Platform(QObject* parent = nullptr);
    ~X11Platform() override;

    QString backendName() const override;
    bool isAvailable() const override;
    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    WId activeWindow() const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab
    {
        int qtKey = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 keysym = 0;
        QList<xcb_keycode_t> keycodes;
        quint16 mask = 0;
    };

    // Key codes that give the keysym without Shift, or else with Shift (shifted is then set).
    QList<xcb_keycode_t> keycodesFor(quint32 keysym, bool* shifted = nullptr) const;
    quint16 lockMasks(int index) const;
    int lockMaskCount() const;
    void ungrab(const Grab& grab);
    void fakeKey(xcb_keycode_t keycode, bool press);
    void processEventsFor(int ms);
    void loadKeyboardMapping();
    void refreshKeyboardMapping();
    void handleKeyPress(const xcb_key_press_event_t* event);
    void handleKeyRelease(const xcb_key_release_event_t* event);
    void handleSelectionRequest(const xcb_selection_request_event_t* event);
    void clipboardFetched();
    xcb_atom_t internAtom(const char* name) const;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    _XCBKeySymbols* m_keySymbols = nullptr;
    bool m_hasXTest = false;
    quint8 m_xkbFirstEvent = 0;
    quint16 m_numLockMask = 0;
    xcb_atom_t m_clipboardAtom = XCB_NONE;
    xcb_atom_t m_targetsAtom = XCB_NONE;
    xcb_atom_t m_timestampAtom = XCB_NONE;
    xcb_atom_t m_multipleAtom = XCB_NONE;
    QList<xcb_atom_t> m_textTargets;

    QList<Grab> m_grabs;
    xcb_keycode_t m_heldKeycode = 0;
    xcb_keycode_t m_releasedKeycode = 0;
    xcb_timestamp_t m_releaseTime = 0;
    bool m_mappingRefreshQueued = false;

    bool m_watchingClipboard = false;
    bool m_clipboardFetched = false;
    QEventLoop* m_pasteLoop = nullptr;
    QTimer m_settleTimer;
};

#endif // X11PLATFORM_H
