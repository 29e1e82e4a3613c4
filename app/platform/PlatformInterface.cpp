#include "platform/PlatformInterface.h"

#include "centerWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

QString PlatformInterface::focusedWindowKey() const
{
    const WId window = activeWindow();
    return window ? QString::number(window, 16) : QString();
}

bool PlatformInterface::showWithoutFocus(QWidget* notice, NoticePlace place)
{
    notice->setWindowFlags(notice->windowFlags() | Qt::WindowDoesNotAcceptFocus);
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (place == NoticePlace::Centre) {
        centerWidget(notice);
    } else if (screen) {
        const QRect inner = screen->availableGeometry().adjusted(NoticeMargin, NoticeMargin, -NoticeMargin, -NoticeMargin);
        notice->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignBottom, notice->size(), inner).topLeft());
    }
    return true;
}

bool PlatformInterface::showClickableWithoutFocus(QWidget* window)
{
    window->setWindowFlags(window->windowFlags() | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    return true;
}
