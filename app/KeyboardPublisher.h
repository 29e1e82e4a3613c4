#ifndef KEYBOARDPUBLISHER_H
#define KEYBOARDPUBLISHER_H

#include "QzelTraceModule.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PlatformInterface;
struct PlatformResult;

// Puts text into the window that has the keyboard focus: each line through the clipboard and
// Ctrl+V, line breaks as Enter. Waits for each paste to be fetched before the next step, so that
// nothing overtakes it.
class KeyboardPublisher : public QObject, public QzelTraceModule
{
    Q_OBJECT

public:
    explicit KeyboardPublisher(PlatformInterface* platform, QObject* parent = nullptr);

    // The longest wait for the focused program to fetch one pasted line.
    static constexpr int pasteTimeoutMs = 500;
    // The longest wait for the user to let go of the hot-key's modifiers.
    static constexpr int modifierTimeoutMs = 1000;

public slots:
    // True when every line has been fetched by the focused program and every Enter sent.
    bool publish(const QString& data);

private:
    bool pasteText(const QString& text);
    // Whether the desktop did it; the reason of a failure goes to the trace.
    bool succeeded(const PlatformResult& result);

    QPointer<PlatformInterface> m_platform;
};

#endif // KEYBOARDPUBLISHER_H
