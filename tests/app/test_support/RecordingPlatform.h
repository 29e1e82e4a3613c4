#ifndef RECORDINGPLATFORM_H
#define RECORDINGPLATFORM_H

#include "platform/PlatformInterface.h"

#include <QKeyCombination>
#include <QList>
#include <QSet>
#include <QString>

// A desktop that only writes down what it was asked to do, for tests of the logic above the
// platform layer. A paste puts its line on this process's clipboard, as a desktop backend does.
// Threading: main thread only.
class RecordingPlatform : public PlatformInterface
{
    Q_OBJECT

public:
    enum EventType { Grab, Ungrab, Paste, Type, Enter };

    struct Event
    {
        EventType type;
        QKeyCombination combination; // Grab and Ungrab
        QString text;                // Paste and Type

        bool operator==(const Event& other) const;
        // "grab Meta+I", "ungrab Meta+I", "paste ABC", "type ABC", "enter"
        QString toString() const;
    };

    explicit RecordingPlatform(QObject* parent = nullptr);

    QString backendName() const override;
    bool isAvailable() const override;
    bool canGrabKey(int qtKey) const override;
    PlatformResult grabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    bool ungrabKey(int qtKey, Qt::KeyboardModifiers modifiers) override;
    PlatformResult waitForModifiersReleased(int timeoutMs) override;
    PlatformResult pasteText(const QString& line, int timeoutMs) override;
    PlatformResult typeText(const QString& line, int keyDelayMs) override;
    PlatformResult pressEnter() override;
    // This process's clipboard, where the pastes put their lines.
    ClipboardSnapshot clipboardSnapshot() override;
    PlatformResult restoreClipboard(const ClipboardSnapshot& snapshot) override;
    WId activeWindow() const override;
    QString activeWindowClass() const override { return m_activeWindowClass; }
    std::optional<bool> eventSoundsEnabled() const override { return m_eventSounds; }
    QString desktopHint(int qtKey, Qt::KeyboardModifiers modifiers) const override;

    QList<Event> events() const { return m_events; }
    // The events as text, one toString() each.
    QStringList eventTexts() const;
    void clearEvents() { m_events.clear(); }
    // Combinations grabbed now.
    QList<QKeyCombination> grabs() const { return m_grabs; }

    void setAvailable(bool available) { m_available = available; }
    // The name the backend reports, for the trace ("recording" unless set).
    void setBackendName(const QString& name) { m_backendName = name; }
    // A desktop that owns the keys: its word in the settings dialog, %1 taking the combination as
    // Qt writes it. Empty (the default): the grab is all.
    void setDesktopHint(const QString& format) { m_desktopHint = format; }
    // Keys with no key on the keyboard.
    void setMissingKeys(const QSet<int>& keys) { m_missingKeys = keys; }
    // Combinations another program holds: grabbing them fails.
    void setRefusedGrabs(const QList<QKeyCombination>& combinations) { m_refusedGrabs = combinations; }
    void setUngrabFails(bool fails) { m_ungrabFails = fails; }
    // Grabs answered later, as a desktop portal does: Pending, then answerGrab.
    void setGrabsPending(bool pending) { m_grabsPending = pending; }
    // Combinations asked for and neither answered nor withdrawn.
    QList<QKeyCombination> pendingGrabs() const { return m_pendingGrabs; }
    // The desktop's answer to a pending grab (grabFinished: Ok, Failed or Declined); false when
    // none is pending.
    bool answerGrab(QKeyCombination combination, PlatformResult::Status answer);
    // Pastes and typed lines from this one on (counted from 0) do not arrive.
    void setUnfetchedPastesFrom(int index) { m_unfetchedFrom = index; }
    void setModifiersHeld(bool held) { m_modifiersHeld = held; }
    void setActiveWindow(WId window) { m_activeWindow = window; }
    void setActiveWindowClass(const QString& name) { m_activeWindowClass = name; }
    // The desktop's event sounds switch as the backend reads it (none unless set).
    void setEventSounds(std::optional<bool> on) { m_eventSounds = on; }
    // From the moment this many events are recorded, the focus is on another window.
    void moveFocusAfterEvents(int count, WId window)
    {
        m_focusMovesAfter = count;
        m_movedFocus = window;
    }
    // A target that takes this long to fetch each paste; events are processed meanwhile, as the
    // desktop backend does while it waits.
    void setFetchDelay(int ms) { m_fetchDelayMs = ms; }

    // As if the X server had delivered a press of a grabbed combination.
    void pressKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // As if the user had switched layouts: every grab is gone, keyboardMappingChanged is emitted.
    void changeKeyboardMapping();

    // The key delays typed lines were asked for.
    QList<int> typeDelays() const { return m_typeDelays; }

private:
    PlatformResult output(EventType type, const QString& line);

    QList<Event> m_events;
    QList<int> m_typeDelays;
    QList<QKeyCombination> m_grabs;
    QSet<int> m_missingKeys;
    QList<QKeyCombination> m_refusedGrabs;
    QList<QKeyCombination> m_pendingGrabs;
    bool m_grabsPending = false;
    bool m_available = true;
    bool m_ungrabFails = false;
    int m_unfetchedFrom = -1;
    int m_outputCount = 0;
    bool m_modifiersHeld = false;
    WId m_activeWindow = 0;
    QString m_activeWindowClass;
    std::optional<bool> m_eventSounds;
    int m_focusMovesAfter = -1;
    WId m_movedFocus = 0;
    int m_fetchDelayMs = 0;
    QString m_backendName = QStringLiteral("recording");
    QString m_desktopHint;
};

#endif // RECORDINGPLATFORM_H
