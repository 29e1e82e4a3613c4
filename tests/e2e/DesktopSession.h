#ifndef DESKTOPSESSION_H
#define DESKTOPSESSION_H

#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "PrivateXServer.h"
#include "SimulatorProcess.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

struct xcb_connection_t;

// One user's desktop, made for one test case and taken down with it: private home and XDG folders,
// a session bus and an X server of its own with a window manager and (unless asked otherwise) a
// system tray, the reader simulator on a virtual serial port, and the real talvixapp program. Every process started here (and every target program
// started while the session lives, which inherits its environment) ends with the session.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Folders, session bus, X server, openbox, trayer; false with the reason in error().
    bool start(bool withTray = true);
    QString error() const { return m_error; }
    QByteArray display() const { return m_xServer.display(); }

    // Settings written before the program starts, "Group/Key" -> value, into the program's INI file.
    bool writeSettings(const QVariantMap& values);
    QString settingsFile() const;

    // The simulator with these tags (EPC hex) in its field, answering reads every intervalMs.
    bool startSimulator(const QStringList& tags, int intervalMs = 20);
    SimulatorProcess& simulator() { return *m_simulator; }
    // The simulated reader pulled out, and plugged in again (on a new pseudo-terminal).
    bool unplugReader();
    bool plugReader();
    // Waits until the program has set the reader up (its last step of connecting); a later call
    // waits for the next connection.
    bool waitForReaderConnected(int timeoutMs = 30000, int pollMs = 50);

    bool startProgram();
    // talvixapp started once more with these arguments, until it ends; exitCode -1 when it crashed
    // or did not end within timeoutMs.
    struct Run
    {
        int exitCode = -1;
        QString output;
        QString error;
    };
    Run runProgram(const QStringList& arguments, int timeoutMs = 60000);

    // A notification service (dunst) on the session's bus.
    bool startNotificationService();
    NotificationService& notifications() { return *m_notifications; }
    // A connection of the test's own to the session's bus.
    QDBusConnection bus() const;
    qint64 programPid() const { return m_program.processId(); }
    // Everything the program wrote to standard output and standard error so far.
    QString output();
    bool waitForOutput(const QString& text, int timeoutMs = 30000);
    // Sends the signal and waits for the end; exitCode -1 when it crashed or did not end.
    int stopProgram(int signal);
    bool programRunning() const { return m_program.state() == QProcess::Running; }

    // The program's icon in the system tray as the X server shows it; null while it has none there.
    // The icon is the sign of whether the program has a reader that the user sees at any time.
    QImage trayIcon();

    // A click on the program's tray icon with this mouse button (1 left, 3 right: the menu).
    bool clickTrayIcon(int button);
    // Keys as xdotool names them; the hot-key by default.
    bool pressKeys(const QString& keys = QStringLiteral("super+i"));
    // A visible window with exactly this title.
    bool hasWindowTitled(const QString& title);

    // Waits, processing events, until the condition holds; it is checked every pollMs.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 10);

private:
    bool startHelper(QProcess& process, const QString& program, const QStringList& arguments);
    bool windowManagerRunning();
    bool trayRunning();
    quint32 findTrayIcon();
    void stopHelper(QProcess& process);
    bool fail(const QString& reason);

    QTemporaryDir m_root;
    QMap<QByteArray, QByteArray> m_savedEnvironment;
    PrivateSessionBus m_bus;
    QString m_busConnectionName;
    std::unique_ptr<NotificationService> m_notifications;
    PrivateXServer m_xServer;
    xcb_connection_t* m_x = nullptr;
    quint32 m_trayIcon = 0;
    QProcess m_windowManager;
    QProcess m_tray;
    std::unique_ptr<SimulatorProcess> m_simulator;
    QProcess m_program;
    QString m_output;
    QString m_error;
};

#endif // DESKTOPSESSION_H
