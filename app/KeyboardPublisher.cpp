#include "KeyboardPublisher.h"

#include "platform/PlatformInterface.h"

#include <QScopeGuard>

#include <optional>

KeyboardPublisher::KeyboardPublisher(PlatformInterface* platform, QObject* parent)
    : QObject(parent)
    , QzelTraceModule(QStringLiteral("KeyboardPublisher"))
    , m_platform(platform)
{
}

void KeyboardPublisher::configure(const AppSettings& settings)
{
    m_mode = settings.outputMode == AppSettings::OutputMode::Type ? AppSettings::OutputMode::Type
                                                                 : AppSettings::OutputMode::Paste;
    m_typeDelayMs = int(settings.typeDelay);
    m_restoreClipboard = settings.restoreClipboard;
}

bool KeyboardPublisher::publish(const QString& data)
{
    trace(1, QStringLiteral("Trying to publish string: ") + data);
    m_focusMoved.clear();
    const bool ok = sendText(data);
    if (ok)
        trace(1, QStringLiteral("Success"));
    else if (!m_focusMoved.isEmpty())
        error(QStringLiteral("Could not publish string: ") + m_focusMoved + QStringLiteral(": ") + data);
    else
        error(QStringLiteral("Could not publish string: ") + data);
    return ok;
}

bool KeyboardPublisher::sendText(const QString& text)
{
    if (text.isEmpty())
        return true;
    staticTrace(1, QStringLiteral("Calling SendInput for string: ") + text);
    if (!m_platform || !m_platform->isAvailable())
        return false;
    // The scan starts on the hot-key: its keys may still be down and would turn the keys sent
    // into other combinations, or catch them.
    if (!succeeded(m_platform->waitForModifiersReleased(modifierTimeoutMs)))
        return false;
    m_focus = m_platform->activeWindow();

    const QChar newLine = QLatin1Char('\n');
    const QStringList pieces = text.split(newLine, Qt::SkipEmptyParts);
    // The user's clipboard text, put back through the backend that pastes once the output ends,
    // however it ends.
    std::optional<ClipboardSnapshot> saved;
    if (m_restoreClipboard && m_mode == AppSettings::OutputMode::Paste && !pieces.isEmpty()) {
        saved = m_platform->clipboardSnapshot();
        if (!succeeded(saved->result))
            saved.reset();
    }
    const auto restore = qScopeGuard([this, &saved] {
        if (saved && m_platform)
            succeeded(m_platform->restoreClipboard(*saved));
    });

    if (text.startsWith(newLine) && !pressEnter())
        return false;
    for (int i = 0; i < pieces.size(); ++i) {
        if (!sendLine(pieces.at(i)))
            return false;
        if (i + 1 < pieces.size() && !pressEnter())
            return false;
    }
    if (text.endsWith(newLine) && !pressEnter())
        return false;
    return true;
}

bool KeyboardPublisher::sendLine(const QString& line)
{
    if (!focusKept())
        return false;
    // A paste returns once the target has fetched the line: the next one must not replace it
    // before, and Enter must not arrive before the text it ends.
    if (m_mode == AppSettings::OutputMode::Type)
        return succeeded(m_platform->typeText(line, m_typeDelayMs));
    return succeeded(m_platform->pasteText(line, pasteTimeoutMs));
}

bool KeyboardPublisher::pressEnter()
{
    return focusKept() && succeeded(m_platform->pressEnter());
}

bool KeyboardPublisher::focusKept()
{
    const WId now = m_platform->activeWindow();
    if (now == m_focus)
        return true;
    m_focusMoved = QStringLiteral("the focus moved from window 0x%1 to 0x%2").arg(m_focus, 0, 16).arg(now, 0, 16);
    return false;
}

bool KeyboardPublisher::succeeded(const PlatformResult& result)
{
    if (!result.isOk())
        warning(m_platform->backendName() + QStringLiteral(": ") + result.reason);
    return result.isOk();
}
