#ifndef DESKTOPTARGETS_H
#define DESKTOPTARGETS_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

// Programs of their own, in processes of their own, that receive keys and pastes the way the
// user's programs do, driven with xdotool on the current DISPLAY.

// Runs xdotool to its end; its standard output goes to out.
inline bool xdotool(const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Waits for the visible window with exactly this title and gives it the keyboard focus; 0 when
// there is none.
inline WId focusWindowTitled(const QString& title)
{
    QByteArray out;
    if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--limit"), QStringLiteral("1"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')},
                 &out))
        return 0;
    const WId window = out.trimmed().toULongLong();
    if (!window || !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}))
        return 0;
    return window;
}

// A process that is killed with this object.
class TargetProcess
{
public:
    TargetProcess() = default;
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;
    ~TargetProcess() { stop(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    QProcess& process() { return m_process; }

protected:
    QProcess m_process;
};

// talvix-test-editor: a Qt window whose whole text is in a file after every change.
class EditorTarget : public TargetProcess
{
public:
    // Starts the editor, waits for its window and focuses it.
    bool start(const QString& title)
    {
        if (!m_dir.isValid())
            return false;
        m_path = m_dir.filePath(QStringLiteral("text"));
        m_process.start(QStringLiteral(TALVIX_TEST_EDITOR),
                        {QStringLiteral("--out"), m_path, QStringLiteral("--title"), title});
        if (!m_process.waitForStarted(10000))
            return false;
        // The file appears, empty, once the window is up.
        const QDeadlineTimer deadline(30000);
        while (!QFile::exists(m_path)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        m_window = focusWindowTitled(title);
        return m_window != 0;
    }

    bool focus() { return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(m_window)}); }

    QString text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    WId window() const { return m_window; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    WId m_window = 0;
};

// zenity dialogs, GTK programs: --entry has one line and prints it when Enter closes the dialog;
// --text-info --editable has many lines and prints them when its OK button is pressed.
class GtkDialogTarget : public TargetProcess
{
public:
    enum Kind { Entry, TextInfo };

    bool start(Kind kind, const QString& title)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No accessibility bus to wait for.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_process.setProcessEnvironment(environment);
        const QStringList kindArguments = kind == Entry
            ? QStringList{QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("Tag ID")}
            : QStringList{QStringLiteral("--text-info"), QStringLiteral("--editable")};
        m_process.start(QStringLiteral("zenity"), kindArguments + QStringList{QStringLiteral("--title"), title});
        return m_process.waitForStarted(10000) && focusWindowTitled(title) != 0;
    }

    // Out of the text view to the OK button, by keyboard as a user would.
    bool pressOk()
    {
        return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Tab")}) && xdotool({QStringLiteral("key"), QStringLiteral("Tab")})
            && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    bool finished() const { return m_process.state() == QProcess::NotRunning; }

    // What the dialog printed when it closed.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }

private:
    QByteArray m_output;
};

#endif // DESKTOPTARGETS_H
