#ifndef CLIPBOARDMANAGER_H
#define CLIPBOARDMANAGER_H

#include "DesktopTargets.h"

#include <QDeadlineTimer>
#include <QTest>

// A clipboard manager as cliphist and clipman run it: every new clipboard text is read at once
// and printed.
class ClipboardManager : public TargetProcess
{
public:
    // environment: that of the compositor's clients.
    bool start(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("cat")});
        return m_process.waitForStarted(10000);
    }

    // Waits, processing events (we may be the one offering the text), until the manager has read
    // a text that contains this one.
    bool waitForRead(const QByteArray& text, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_read.contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(10);
            m_read += m_process.readAllStandardOutput();
        }
        return true;
    }

private:
    QByteArray m_read;
};

#endif // CLIPBOARDMANAGER_H
