#ifndef GNOMEPLATFORM_H
#define GNOMEPLATFORM_H

#include "QzelTraceModule.h"
#include "platform/PlatformInterface.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QList>
#include <QPair>
#include <QElapsedTimer>
#include <QString>

// The desktop on GNOME's Wayland compositor (mutter), through its remote desktop service on the
// session bus: one session for the program's lifetime (mutter closes it with our bus connection),
// keys as evdev key codes, and the clipboard handed over through the session. Keysyms are not
// typed for the paste: mutter drops Latin ones while a Russian layout is active, but a key code's
// Ctrl+V works under any layout. In type mode a piece of the line that some layout of the user's
// has no unshifted key for is pasted instead, so that nothing is dropped or changed whichever
// layout is active and whichever toolkit takes the keys. The
// compositor owns every key: the hot-key is a custom shortcut of GNOME's Settings that runs
// `talvixapp --scan`.
//
// Threading: main thread only; waiting calls process events while they wait.
class SeatKeymap;

class GnomePlatform : public PlatformInterface, public QzelTraceModule
{
    Q_OBJECT

public:
    static const QString serviceName;

    // displayName: the compositor's socket, for the user's keymap; empty means WAYLAND_DISPLAY.
    explicit GnomePlatform(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                           const QString& displayName = QString(), QObject* parent = nullptr);
    ~GnomePlatform() override;

    QString backendName() const override;
    // The hot-key is a custom shortcut of GNOME's Settings.
    QString desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const override;
    bool isAvailable() const override;
    QString unavailableReason() const { return m_unavailableReason; }

    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;

    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    // Keysyms one by one where every layout has them unshifted, the rest pasted (see above).
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    ClipboardSnapshot clipboardSnapshot() override;
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) override;
    WId activeWindow() const override;
    // mutter offers no surface that stays out of the focus: every window of ours would take it.
    bool showWithoutFocus(QWidget* notice, NoticePlace place) override;

private slots:
    void selectionTransfer(const QString& mimeType, uint serial);
    void sessionClosed();

private:
    bool call(const QString& method, const QVariantList& arguments, QString* error = nullptr);
    // Key events (evdev code, pressed) sent in order without waiting; answered() waits for their
    // answers, refused() tells whether one has come back as an error already.
    QList<QDBusPendingCall> sendKeys(const QList<QPair<quint32, bool>>& events);
    static bool answered(const QList<QDBusPendingCall>& calls);
    static bool refused(const QList<QDBusPendingCall>& calls);
    PlatformResult ready() const;
    void pause(int ms);
    PlatformResult typeKeysyms(const QList<uint>& characters, int keyDelayMs);
    // Waits until a pasted text has had its time to be inserted; before any key that follows.
    void settle();

    QDBusConnection m_bus;
    // Null while the session did not start.
    SeatKeymap* m_keymap = nullptr;
    QString m_sessionPath;
    bool m_started = false;
    QString m_unavailableReason;
    QByteArray m_text;
    bool m_fetched = false;
    // Requests count as the target's only after our paste key.
    bool m_watching = false;
    qint64 m_fetchedAt = 0;
    // Until when (m_clock) the last pasted text may still be on its way into the program.
    qint64 m_settledAt = 0;
    QElapsedTimer m_clock;
};

#endif // GNOMEPLATFORM_H
