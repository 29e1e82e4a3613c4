#ifndef KEYBOARDPUBLISHER_H
#define KEYBOARDPUBLISHER_H

#include "AppSettings.h"
#include "QzelTraceModule.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGui/qwindowdefs.h>

class PlatformInterface;
struct PlatformResult;

// Puts text into the window that has the keyboard focus: each line pasted (or typed, in typing
// mode), line breaks as Enter. Waits for each paste to be fetched before the next step, so that
// nothing overtakes it, and stops when the focus moves to another window on the way.
//
// Threading: main thread only; publish processes events while it waits.
class KeyboardPublisher : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit KeyboardPublisher(PlatformInterface* platform, QObject* parent = nullptr);

    // The longest wait for the focused program to fetch one pasted line: a busy program (an
    // office suite, a Java program, a window over ssh) may take most of a second.
    static constexpr int pasteTimeoutMs = 3000;
    // The longest wait for the user to let go of the hot-key.
    static constexpr int modifierTimeoutMs = 1000;

    // Paste or type, the delay between typed keys, and whether the user's clipboard comes back
    // after a paste. The URL mode is not this class's.
    void configure(const AppSettings& settings);

public slots:
    // True when every line has been fetched by the focused program and every Enter sent.
    bool publish(const QString& data);

private:
    bool sendText(const QString& text);
    bool sendLine(const QString& line);
    bool pressEnter();
    // False, with the reason noted, when the focus is no longer where the text began.
    bool focusKept();
    // Whether the desktop did it; the reason of a failure goes to the trace.
    bool succeeded(const PlatformResult& result);

    QPointer<PlatformInterface> m_platform;
    AppSettings::OutputMode m_mode = AppSettings::OutputMode::Paste;
    int m_typeDelayMs = AppSettings::defaultTypeDelayMs;
    bool m_restoreClipboard = false;
    WId m_focus = 0;
    QString m_focusMoved;
};

#endif // KEYBOARDPUBLISHER_H
