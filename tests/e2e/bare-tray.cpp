// The smallest Qt 6 tray program worth comparing with: an icon with a one-entry menu. It prints
// "ready" once its event loop has run for a second.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QTimer::singleShot(1000, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
