/*
 * Builds a private desktop for one test case and drives the real program in it. The environment of
 * the test process is the shared state: start() points its home and XDG variables into a temporary
 * folder, and the processes started afterwards inherit them, so start() has to come before the
 * simulator and the program. Waiting goes through waitUntil(), which keeps Qt's events running
 * while it polls. Questions about the window manager and the tray go over the session's own X
 * connection, m_x, which start() opens. The destructor stops the program before the services
 * around it and then gives the variables back.
 */
#include "DesktopSession.h"

#include "DesktopTargets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace {

// Generous: the machine may be loaded by other tests.
constexpr int StartMs = 30000;

// Changed for the session, given back afterwards: everything started inherits them.
const QList<QByteArray> SessionVariables = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                            "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// Waits for the server's answer. The second argument of the request is 0, so a name not known to
// the server yet is created instead of reported as missing; XCB_ATOM_NONE stands for no reply at
// all.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

DesktopSession::DesktopSession()
{
    // A variable that is not set stays out of the map, which keeps it apart from one set to an
    // empty string: the destructor unsets the first and restores the second as empty.
    for (const QByteArray& name : SessionVariables) {
        if (qEnvironmentVariableIsSet(name.constData()))
            m_savedEnvironment.insert(name, qgetenv(name.constData()));
    }
}

DesktopSession::~DesktopSession()
{
    // The program goes first, while the bus, the tray and the simulated reader it works with still
    // exist.
    stopProgram(SIGTERM);
    m_notifications.reset();
    // Qt keeps named connections in a list of its own, so this one would outlive the session if it
    // were not removed by its name.
    if (!m_busConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busConnectionName);
    m_simulator.reset();
    stopHelper(m_tray);
    stopHelper(m_windowManager);
    // xcb_connect() returns a connection object even when it fails, and that has to be given back
    // too. Null means that start() did not get as far as connecting.
    if (m_x)
        xcb_disconnect(m_x);
    // The X server itself ends with m_xServer, right after this.
    for (const QByteArray& name : SessionVariables) {
        if (m_savedEnvironment.contains(name))
            qputenv(name.constData(), m_savedEnvironment.value(name));
        else
            qunsetenv(name.constData());
    }
}

// Returns false so that a failing step can be left with a single return statement; a later failure
// replaces the earlier reason.
bool DesktopSession::fail(const QString& reason)
{
    m_error = reason;
    return false;
}

bool DesktopSession::waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    // The condition is checked before the deadline, so it runs at least once even with a time-out
    // of 0, and once more after the last pause. A slow condition is not interrupted and can make
    // the wait longer than timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // A QProcess learns of its child's end through these events, so sleeping alone could leave
        // a condition on its state unchanged. The call returns as soon as nothing is pending; the
        // sleep after it keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(pollMs);
    }
    return true;
}

// The order follows what each step needs: folders and variables first, then the bus and the X
// server, then the clients of that X server. A failing step returns at once and leaves whatever
// already runs to the destructor.
bool DesktopSession::start(bool withTray)
{
    if (!m_root.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QList<QPair<QByteArray, QString>> folders = {
        {"HOME", QStringLiteral("home")},          {"XDG_CONFIG_HOME", QStringLiteral("config")},
        {"XDG_DATA_HOME", QStringLiteral("data")}, {"XDG_CACHE_HOME", QStringLiteral("cache")},
        {"XDG_RUNTIME_DIR", QStringLiteral("runtime")}};
    for (const auto& folder : folders) {
        const QString path = m_root.filePath(folder.second);
        // The runtime folder, like the virtual serial port folder in it, must be the user's alone.
        if (!QDir().mkpath(path)
            || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail(QStringLiteral("cannot make ") + path);
        qputenv(folder.first.constData(), QFile::encodeName(path));
    }

    // The program's single-instance name and its messages live on the session bus.
    if (!m_bus.start())
        return fail(QStringLiteral("dbus-daemon did not start"));

    if (!m_xServer.start())
        return fail(QStringLiteral("Xvfb did not start"));
    // Failure shows in the connection's error state, not as a null pointer, hence the separate
    // check.
    m_x = xcb_connect(m_xServer.display().constData(), nullptr);
    if (xcb_connection_has_error(m_x))
        return fail(QStringLiteral("cannot connect to ") + QString::fromLatin1(m_xServer.display()));

    // A launched process does not manage windows yet, so this also waits until openbox has
    // announced itself on the root window.
    if (!startHelper(m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")})
        || !waitUntil([this] { return windowManagerRunning(); }, StartMs))
        return fail(QStringLiteral("openbox did not start"));
    if (!withTray)
        return true;
    // Here too the launch is not enough: programs find a tray through the owner of its selection,
    // so that owner has to exist before start() reports success.
    if (!startHelper(m_tray, QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                      QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")})
        || !waitUntil([this] { return trayRunning(); }, StartMs))
        return fail(QStringLiteral("trayer did not start"));
    return true;
}

bool DesktopSession::startHelper(QProcess& process, const QString& program, const QStringList& arguments)
{
    // Both channels have to be set up before the process starts. Errors appear among the test's
    // own, while standard output is dropped instead of piling up unread in the QProcess.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForStarted(StartMs);
}

void DesktopSession::stopHelper(QProcess& process)
{
    // Also the case of a helper that was never started, such as the tray when start() was called
    // without one.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A helper that ignores the polite request for 10 seconds is killed. The second wait lets
    // QProcess take note of the end before the object is destroyed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool DesktopSession::windowManagerRunning()
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
    // A window manager that follows the EWMH convention stores a window ID in this root property.
    // If the property is missing, a reply still arrives but with a value of length 0, so both the
    // reply and the length are checked.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_x, xcb_get_property(m_x, 0, root, atom(m_x, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    return running;
}

bool DesktopSession::trayRunning()
{
    // By the system tray convention the tray owns a selection named after its screen; S0 belongs
    // to screen 0.
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        m_x, xcb_get_selection_owner(m_x, atom(m_x, "_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool running = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return running;
}

// The program's window inside one of the tray's windows: the tray has taken it in. (Top-level
// windows are inside the window manager's frames, so that a window's parent alone does not tell.)
quint32 DesktopSession::findTrayIcon()
{
    const xcb_atom_t pidAtom = atom(m_x, "_NET_WM_PID");
    const auto pidOf = [&](xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_x, xcb_get_property(m_x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The value counts if it is exactly one 32-bit number, 4 bytes; a missing reply or
        // property gives 0.
        const qint64 pid = reply && xcb_get_property_value_length(reply) == 4
            ? *static_cast<const quint32*>(xcb_get_property_value(reply))
            : 0;
        std::free(reply);
        return pid;
    };
    // Windows still to look at, and whether they are inside the tray's.
    QList<QPair<xcb_window_t, bool>> pending{{xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root, false}};
    // Walks the window tree with a stack instead of recursion. The root goes in as false; a window
    // with the tray's process ID hands true to its children, and they hand it on to theirs, so the
    // program's window is found however deep the tray has put it. The program's windows elsewhere
    // are passed over because their flag is still false.
    while (!pending.isEmpty()) {
        const auto [window, insideTray] = pending.takeLast();
        const qint64 pid = pidOf(window);
        if (insideTray && pid == programPid())
            return window;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, window), nullptr);
        // A window can vanish between being listed by its parent and being asked here; its branch
        // is then skipped.
        if (!tree)
            continue;
        // This points into the reply, which therefore must not be freed before the loop has copied
        // the IDs.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            pending.append({children[i], insideTray || pid == m_tray.processId()});
        std::free(tree);
    }
    return XCB_NONE;
}

QImage DesktopSession::trayIcon()
{
    // The first round may use a window ID remembered from an earlier call. If that window gives no
    // picture, the ID is dropped and the second round searches the tree afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_trayIcon == XCB_NONE)
            m_trayIcon = findTrayIcon();
        if (m_trayIcon == XCB_NONE)
            return QImage();
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, m_trayIcon), nullptr);
        xcb_get_image_reply_t* image = geometry
            ? xcb_get_image_reply(m_x,
                                  xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, m_trayIcon, 0, 0, geometry->width,
                                                geometry->height, ~0u),
                                  nullptr)
            : nullptr;
        // The data has to fill the picture exactly: an icon of 24 by 24 pixels needs 4 * 24 * 24 =
        // 2304 bytes. QImage only borrows the bytes it is given, so copy() has to come before the
        // reply is freed.
        QImage icon;
        // The session's X server has 24-bit colour in 32-bit pixels.
        if (image && image->depth == 24
            && xcb_get_image_data_length(image) == 4 * int(geometry->width) * int(geometry->height))
            icon = QImage(xcb_get_image_data(image), geometry->width, geometry->height, QImage::Format_RGB32).copy();
        std::free(geometry);
        std::free(image);
        if (!icon.isNull())
            return icon;
        // Gone, or taken out of the tray: look for it again.
        m_trayIcon = XCB_NONE;
    }
    return QImage();
}

QString DesktopSession::settingsFile() const
{
    return m_root.filePath(QStringLiteral("config/Zelmont/TalvixApp.ini"));
}

bool DesktopSession::writeSettings(const QVariantMap& values)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    // Keys that are not among the values keep what the file already holds.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // setValue() may leave the change in memory; sync() writes it to the file, so the status is
    // meaningful only afterwards.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool DesktopSession::startSimulator(const QStringList& tags, int intervalMs)
{
    // The environment is read at this moment, so it holds the folders that start() has set. A
    // simulator from an earlier call is replaced.
    m_simulator = std::make_unique<SimulatorProcess>(QProcessEnvironment::systemEnvironment());
    // Each tag gets an option of its own: tags A and B at the default interval give --pty
    // --interval 20 --tag A --tag B.
    QStringList arguments{QStringLiteral("--pty"), QStringLiteral("--interval"), QString::number(intervalMs)};
    for (const QString& tag : tags)
        arguments << QStringLiteral("--tag") << tag;
    if (!m_simulator->start(arguments))
        return fail(QStringLiteral("simulator: ") + m_simulator->error());
    return true;
}

bool DesktopSession::waitForReaderConnected(int timeoutMs, int pollMs)
{
    // Setting the attenuation is what the program does last when it connects: group 02, code 81,
    // or 03 04 with the older command codes.
    const bool connected = waitUntil(
        [this] {
            const QStringList frames = m_simulator->receivedFrames();
            for (const QString& frame : frames) {
                if (frame.startsWith(QLatin1String("02 81 ")) || frame.startsWith(QLatin1String("03 04 ")))
                    return true;
            }
            return false;
        },
        timeoutMs, pollMs);
    // Without this the old frame would still be listed, and the next call would return at once
    // without a new connection. The list is cleared after a time-out as well.
    m_simulator->command(QStringLiteral("clear"));
    return connected;
}

bool DesktopSession::unplugReader()
{
    return m_simulator->command(QStringLiteral("unplug"));
}

bool DesktopSession::plugReader()
{
    // "plug" answers with the new port line alone; the "clear" after it ends the answer with "ok"
    // (and the frames the program sends from now on are the only ones listed).
    QStringList portLine;
    return m_simulator->command(QStringLiteral("plug\nclear"), &portLine) && portLine.size() == 1
        && portLine.first().startsWith(QLatin1String("pty "));
}

bool DesktopSession::startProgram()
{
    // Merging lets output() collect standard output and standard error with a single read.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(QStringLiteral(TALVIX_PROGRAM), {});
    if (!m_program.waitForStarted(StartMs))
        return fail(QStringLiteral("talvixapp: ") + m_program.errorString());
    return true;
}

DesktopSession::Run DesktopSession::runProgram(const QStringList& arguments, int timeoutMs)
{
    // exitCode is overwritten only after a normal exit, so a failed start, a crash and a time-out
    // all leave it at -1. The two output channels stay separate here, unlike in startProgram().
    Run run;
    QProcess process;
    process.start(QStringLiteral(TALVIX_PROGRAM), arguments);
    if (!process.waitForStarted(StartMs)) {
        run.error = process.errorString();
        return run;
    }
    // The program asked may answer only after a while (a scan): events keep running meanwhile.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, 20)) {
        process.kill();
        process.waitForFinished(StartMs);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.error += QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QDBusConnection DesktopSession::bus() const
{
    // Looks the connection up by its name, so it is usable only after startNotificationService()
    // has opened it.
    return QDBusConnection(m_busConnectionName);
}

bool DesktopSession::startNotificationService()
{
    // The temporary folder's path makes the name differ from session to session within one test
    // process. The connection is opened once and kept, while the service is made anew on each
    // call.
    if (m_busConnectionName.isEmpty()) {
        m_busConnectionName = QStringLiteral("desktop-session-") + m_root.path();
        QDBusConnection::connectToBus(m_bus.address(), m_busConnectionName);
    }
    m_notifications = std::make_unique<NotificationService>();
    if (!m_notifications->start(bus()))
        return fail(QStringLiteral("dunst did not start"));
    return true;
}

QString DesktopSession::output()
{
    // Reading takes the text out of the process's buffer, so it is gathered here and callers get
    // all of it each time.
    m_output += QString::fromLocal8Bit(m_program.readAll());
    return m_output;
}

bool DesktopSession::waitForOutput(const QString& text, int timeoutMs)
{
    // Searches all the output so far: text written before the call counts, and a second wait for
    // the same text succeeds at once.
    return waitUntil([&] { return output().contains(text); }, timeoutMs);
}

int DesktopSession::stopProgram(int signal)
{
    // A program that has ended has process ID 0, and kill() with 0 would signal the test's whole
    // process group, so its earlier result is returned instead.
    if (m_program.state() == QProcess::NotRunning)
        return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
    ::kill(pid_t(m_program.processId()), signal);
    // A program that had to be killed counts as -1; its output is still collected.
    if (!m_program.waitForFinished(StartMs)) {
        m_program.kill();
        m_program.waitForFinished(StartMs);
        output();
        return -1;
    }
    output();
    return m_program.exitStatus() == QProcess::NormalExit ? m_program.exitCode() : -1;
}

bool DesktopSession::clickTrayIcon(int button)
{
    if (m_trayIcon == XCB_NONE)
        m_trayIcon = findTrayIcon();
    // Without an icon nothing is clicked and the result is false. Moving and clicking happen in
    // one xdotool run, 4 pixels right of and below the icon window's corner.
    return m_trayIcon != XCB_NONE
        && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_trayIcon),
                    QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"), QString::number(button)});
}

bool DesktopSession::pressKeys(const QString& keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

bool DesktopSession::hasWindowTitled(const QString& title)
{
    QByteArray windows;
    // The pattern is anchored at both ends: the title Scan becomes ^Scan$, which does not match a
    // window called Scan log. Success needs a window ID in the output as well as a good result
    // from xdotool.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$')},
                   &windows)
        && !windows.trimmed().isEmpty();
}
