#include "KeyboardPublisher.h"

#include "platform/PlatformInterface.h"


KeyboardPublisher::KeyboardPublisher(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("KeyboardPublisher"))
    , m_platform(platform)
{
}

bool KeyboardPublisher::publish(const QString& data)
{
    trace(1, QStringLiteral("Trying to publish string: ") + data);
    const bool ok = pasteText(data);
    if (ok)
        trace(1, QStringLiteral("Success"));
    else
        error(QStringLiteral("Could not publish string: ") + data);
    return ok;
}

bool KeyboardPublisher::pasteText(const QString& text)
{
    if (text.isEmpty())
        return true;
    staticTrace(1, QStringLiteral("Calling SendInput for string: ") + text);
    if (!m_platform || !m_platform->isAvailable())
        return false;
    // The scan starts on the hot-key: its modifiers may still be down and would turn the paste key
    // into some other combination.
    if (!succeeded(m_platform->waitForModifiersReleased(modifierTimeoutMs)))
        return false;

    const QChar newLine = QLatin1Char('\n');
    if (text.startsWith(newLine) && !succeeded(m_platform->pressEnter()))
        return false;
    const QStringList pieces = text.split(newLine, Qt::SkipEmptyParts);
    for (int i = 0; i < pieces.size(); ++i) {
        // The backend returns once the target has fetched the piece: the next one must not replace
        // it before, and Enter must not arrive before the text it ends.
        if (!succeeded(m_platform->pasteText(pieces.at(i), pasteTimeoutMs)))
            return false;
        if (i + 1 < pieces.size() && !succeeded(m_platform->pressEnter()))
            return false;
    }
    if (text.endsWith(newLine) && !succeeded(m_platform->pressEnter()))
        return false;
    return true;
}

bool KeyboardPublisher::succeeded(const PlatformResult& result)
{
    if (!result.isOk())
        warning(m_platform->backendName() + QStringLiteral(": ") + result.reason);
    return result.isOk();
}
