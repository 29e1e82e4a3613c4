#include "platform/wayland/GnomePlatform.h"
#include "platform/wayland/KdePlatform.h"
#include "platform/wayland/WlrootsPlatform.h"
#include "platform/x11/X11Platform.h"
#include "runOnPrivateXServer.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>

// What each desktop backend tells the settings dialog about who owns the keys. The words do not
// need the desktop itself: each backend is made here without one (no compositor, no bus).
class tst_DesktopHint : public QObject
{
    Q_OBJECT

private slots:
    void hintOfEachBackend_data();
    void hintOfEachBackend();
};

void tst_DesktopHint::hintOfEachBackend_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("hint");

    const int k = Qt::Key_K;
    QTest::newRow("X11: the program takes the hot-key") << "x11" << k << "";
    // The line for the combination asked about in sway's words, so that it can be copied as it stands.
    QTest::newRow("wlroots: the compositor owns the keys")
        << "wlroots" << k << "bindsym --to-code Ctrl+Mod1+k exec talvixapp --scan";
    QTest::newRow("wlroots without a key: nothing to bind") << "wlroots" << 0 << "";
    QTest::newRow("GNOME: a custom shortcut") << "gnome" << k << "custom shortcut running the command talvixapp --scan";
    QTest::newRow("KDE: Plasma keeps the shortcut") << "kde" << k << "System Settings, Shortcuts, talvixapp";
}

void tst_DesktopHint::hintOfEachBackend()
{
    QFETCH(QString, backend);
    QFETCH(int, key);
    QFETCH(QString, hint);

    const QString noDisplay = QStringLiteral("talvix-no-such-compositor");
    const QDBusConnection noBus(QStringLiteral("talvix-no-such-bus"));
    QVERIFY(!noBus.isConnected());
    std::unique_ptr<PlatformInterface> platform;
    if (backend == QLatin1String("x11"))
        platform = std::make_unique<X11Platform>();
    else if (backend == QLatin1String("wlroots"))
        platform = std::make_unique<WlrootsPlatform>(noDisplay);
    else if (backend == QLatin1String("gnome"))
        platform = std::make_unique<GnomePlatform>(noBus, noDisplay);
    else
        platform = std::make_unique<KdePlatform>(noDisplay, noBus);
    QCOMPARE(platform->backendName(), backend);

    const QString shown = platform->desktopHint(key, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(shown.isEmpty(), hint.isEmpty());
    QVERIFY2(shown.contains(hint), qPrintable(shown));
}

int main(int argc, char* argv[])
{
    return runOnPrivateXServer<tst_DesktopHint>(argc, argv);
}

#include "tst_DesktopHint.moc"
