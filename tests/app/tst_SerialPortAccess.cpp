// A reader whose port the user may not open: the reason reaches the trace and, once, the user.
// File permissions mean nothing to root, so run as root this program drops to an unprivileged
// user before anything else.

#include "test_support/LockedTerminal.h"
#include "test_support/RecordingPlatform.h"
#include "test_support/UnprivilegedUser.h"
#include "ScanController.h"
#include "StatusWindow.h"
#include "TalvixHelper.h"
#include "TrayIconManager.h"

#include "QzelVirtualSerialPorts.h"
#include "QzelZelProtocol.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// What the user's reader looks like: a port with the reader's ids whose device node has the
// given mode. A terminal that was never unlocked does not open, with or without access.
class ReaderPort
{
public:
    explicit ReaderPort(QFileDevice::Permissions permissions)
    {
        // QFileDevice's owner bits, as a device node's mode.
        const unsigned int mode = (permissions & QFileDevice::ReadOwner ? 0400 : 0)
            | (permissions & QFileDevice::WriteOwner ? 0200 : 0);
        if (!terminal.setMode(mode))
            return;
        link = QzelVirtualSerialPorts::registerPort(QzelZel::UsbVendorId, QzelZel::UsbProductId,
                                                    QStringLiteral("denied"), terminal.path());
    }
    ~ReaderPort()
    {
        if (!link.isEmpty())
            QzelVirtualSerialPorts::unregisterPort(link);
    }

    LockedTerminal terminal;
    QString link;
};
} // namespace

class tst_SerialPortAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reasonKept_data();
    void reasonKept();
    void userToldOnce();
};

void tst_SerialPortAccess::initTestCase()
{
    QVERIFY2(geteuid() != 0, "runs as an unprivileged user");
}

void tst_SerialPortAccess::reasonKept_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("denied");

    QTest::newRow("no access") << 0 << true;
    QTest::newRow("read only") << int(QFileDevice::ReadOwner) << true;
    QTest::newRow("access, but the device does not open")
        << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner) << false;
}

void tst_SerialPortAccess::reasonKept()
{
    QFETCH(int, permissions);
    QFETCH(bool, denied);

    ReaderPort port{QFileDevice::Permissions(permissions)};
    QVERIFY(!port.link.isEmpty());

    ScanController controller(10);
    QVERIFY(controller.isReaderPresent());
    QVERIFY(!controller.connectReader(8));
    QCOMPARE(controller.lastError(), QStringLiteral("Could not establish the communication to the reader."));
    QCOMPARE(controller.accessDeniedPort(), denied ? port.terminal.path() : QString());
}

void tst_SerialPortAccess::userToldOnce()
{
    ReaderPort port{QFileDevice::Permissions()};
    QVERIFY(!port.link.isEmpty());

    RecordingPlatform platform;
    TalvixHelper helper(&platform);
    auto* tray = helper.statusWindow()->findChild<TrayIconManager*>();
    QVERIFY(tray);
    QSignalSpy balloons(tray, &TrayIconManager::messageShown);

    for (int attempt = 0; attempt < 3; ++attempt)
        helper.init();

    QCOMPARE(balloons.count(), 1);
    QCOMPARE(balloons.first().at(0).toString(), QStringLiteral("Warning"));
    const QString text = balloons.first().at(1).toString();
    QVERIFY2(text.contains(port.terminal.path()), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("udev")) && text.contains(QStringLiteral("dialout")),
             qPrintable(text));
    // The tray still shows the grey picture of a program without its reader.
    const auto* icon = tray->findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    const auto image = [](const QIcon& picture) { return picture.pixmap(QSize(32, 32)).toImage(); };
    QCOMPARE(image(icon->icon()), image(QIcon(QStringLiteral(":/logo-icon/zel-wave-icon_bw"))));
}

int main(int argc, char* argv[])
{
    // Settings, trace files and the virtual serial ports in the unprivileged user's folders.
    const UnprivilegedUser user;
    if (!user.isValid())
        return 1;
    // The X server's authority file belongs to the user who started it.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    tst_SerialPortAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SerialPortAccess.moc"
