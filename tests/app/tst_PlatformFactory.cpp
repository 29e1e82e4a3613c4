// Which desktop backend serves a session: from the session's variables, what its compositor
// offers, and the backend forced in the settings file.

#include "platform/PlatformFactory.h"

#include <QtTest>

// choosePlatform runs once for each row of choosePlatform_data. The session is passed in as plain
// values, so a row can describe a GNOME or KDE session on whatever machine runs the test.
class tst_PlatformFactory : public QObject
{
    Q_OBJECT

private slots:
    void choosePlatform_data();
    void choosePlatform();
};

void tst_PlatformFactory::choosePlatform_data()
{
    // Rows stream their values in exactly this column order, and QFETCH looks the columns up by
    // these names and types.
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QList<QByteArray>>("globals");
    QTest::addColumn<bool>("gnomeService");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("noticeStart");

    // Offers both a virtual keyboard and data control. Without data control, as in the next list,
    // the wlroots backend is not chosen.
    const QList<QByteArray> wlroots = {"wl_compositor", "wl_seat", "zwp_virtual_keyboard_manager_v1",
                                       "zwlr_data_control_manager_v1"};
    const QList<QByteArray> noDataControl = {"wl_compositor", "wl_seat", "zwp_virtual_keyboard_manager_v1"};
    // Start of the notice for a session that falls back to x11. choosePlatform compares against
    // the same literal to decide on its extra checks, so both must change together.
    const QString unserved = QStringLiteral("This Wayland desktop");

    QTest::newRow("X11 session") << "" << "x11" << "XFCE" << "" << QList<QByteArray>{} << false << "x11" << "";
    // Everything but the session type speaks for wlroots here, yet x11 is expected and no notice.
    QTest::newRow("X11 session type wins over a stray WAYLAND_DISPLAY")
        << "" << "x11" << "XFCE" << "wayland-0" << wlroots << false << "x11" << "";
    QTest::newRow("sway") << "" << "wayland" << "sway" << "wayland-1" << wlroots << false << "wlroots" << "";
    QTest::newRow("no session type, a compositor") << "" << "" << "" << "wayland-1" << wlroots << false << "wlroots" << "";
    QTest::newRow("auto is no forcing") << "auto" << "wayland" << "Hyprland" << "wayland-1" << wlroots << false << "wlroots" << "";
    QTest::newRow("compositor without data control")
        << "" << "wayland" << "Hyprland" << "wayland-1" << noDataControl << false << "x11" << unserved;
    // An empty list of globals stands for a compositor that could not be asked.
    QTest::newRow("compositor not reached") << "" << "wayland" << "sway" << "wayland-1" << QList<QByteArray>{}
                                            << false << "x11" << unserved;
    // The globals alone would do for wlroots, so this row shows that the desktop name is weighed
    // too.
    QTest::newRow("GNOME without its remote desktop service")
        << "" << "wayland" << "ubuntu:GNOME" << "wayland-0" << wlroots << false << "x11" << unserved;
    QTest::newRow("GNOME") << "" << "wayland" << "ubuntu:GNOME" << "wayland-0" << QList<QByteArray>{} << true
                           << "gnome" << "";
    QTest::newRow("remote desktop service elsewhere than on GNOME")
        << "" << "wayland" << "sway" << "wayland-1" << wlroots << true << "wlroots" << "";
    QTest::newRow("GNOME on X11") << "" << "x11" << "GNOME" << "" << QList<QByteArray>{} << true << "x11" << "";
    // Forcing skips the detection: the GNOME service is absent and the desktop is sway, yet gnome
    // is chosen without a notice.
    QTest::newRow("forced gnome") << "gnome" << "wayland" << "sway" << "wayland-1" << wlroots << false << "gnome" << "";
    // Has the fake input global but no virtual keyboard manager, so it can serve kde and not
    // wlroots.
    const QList<QByteArray> kwin = {"wl_compositor", "wl_seat", "zwlr_data_control_manager_v1", "org_kde_kwin_fake_input"};
    const QString noFakeInput = QStringLiteral("KWin lets TalvixApp send no keys");
    QTest::newRow("KDE") << "" << "wayland" << "KDE" << "wayland-0" << kwin << false << "kde" << "";
    QTest::newRow("KDE without fake input for this program, not taken for wlroots")
        << "" << "wayland" << "KDE" << "wayland-0" << wlroots << false << "x11" << noFakeInput;
    // With no globals at all the general notice is expected, not the one about fake input, which
    // needs a compositor that answered.
    QTest::newRow("KDE, compositor not reached") << "" << "wayland" << "KDE" << "wayland-0" << QList<QByteArray>{}
                                                 << false << "x11" << unserved;
    QTest::newRow("KDE on X11") << "" << "x11" << "KDE" << "" << kwin << false << "x11" << "";
    QTest::newRow("kwin's globals elsewhere than on KDE")
        << "" << "wayland" << "sway" << "wayland-1" << kwin << false << "x11" << unserved;
    QTest::newRow("forced kde") << "KDE" << "wayland" << "sway" << "wayland-1" << wlroots << false << "kde" << "";
    QTest::newRow("forced x11 on sway") << "x11" << "wayland" << "sway" << "wayland-1" << wlroots << false << "x11" << "";
    // Case and surrounding blanks do not matter: " WLRoots " counts as wlroots, even on GNOME with
    // no globals.
    QTest::newRow("forced wlroots, written loosely")
        << " WLRoots " << "wayland" << "GNOME" << "wayland-0" << QList<QByteArray>{} << false << "wlroots" << "";
    // An unknown name does not end in x11: the choice is made as if nothing were forced, and the
    // notice quotes the rejected name.
    QTest::newRow("unknown forced backend") << "wayfire" << "wayland" << "sway" << "wayland-1" << wlroots
                                            << false << "wlroots" << "Unknown desktop backend \"wayfire\"";
}

void tst_PlatformFactory::choosePlatform()
{
    QFETCH(QString, forced);
    QFETCH(QString, sessionType);
    QFETCH(QString, desktop);
    QFETCH(QString, waylandDisplay);
    QFETCH(QList<QByteArray>, globals);
    QFETCH(bool, gnomeService);
    QFETCH(QString, backend);
    QFETCH(QString, noticeStart);
    // Decided by the expected backend, not the forced one, so a build without wlroots also skips
    // the rows that reach it by detection.
    if (!PlatformFactory::builtBackends().contains(backend))
        QSKIP("A backend this build leaves out");

    // Filled by position: the first four members are all strings, so a swapped pair would still
    // compile.
    const PlatformFactory::Choice choice =
        PlatformFactory::choose({forced, sessionType, desktop, waylandDisplay, globals, gnomeService});
    QCOMPARE(choice.backend, backend);
    if (noticeStart.isEmpty()) {
        // Needs its own branch, since every string starts with an empty one and startsWith would
        // let an unwanted notice pass.
        QCOMPARE(choice.notice, QString());
    } else {
        QVERIFY2(choice.notice.startsWith(noticeStart), qPrintable(choice.notice));
    }
    // Whoever is not served learns which desktops are.
    if (noticeStart == QLatin1String("This Wayland desktop")) {
        QVERIFY2(choice.notice.contains(QStringLiteral("GNOME, KDE Plasma, and the wlroots compositors sway, labwc, Wayfire and Hyprland")),
                 qPrintable(choice.notice));
        // The desktop must appear as the session gave it, for example "ubuntu:GNOME" in full.
        QVERIFY2(choice.notice.contains(desktop), qPrintable(choice.notice));
    }
}

QTEST_GUILESS_MAIN(tst_PlatformFactory)
#include "tst_PlatformFactory.moc"
