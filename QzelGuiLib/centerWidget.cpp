#include "centerWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint centeredPosition(const QRect& available, const QRect& widgetRect)
{
    // QRect::right() and bottom() are inclusive; integer division truncates toward zero.
    const int left = (available.left() + available.right()) / 2 - (widgetRect.left() + widgetRect.right()) / 2;
    const int top = (available.top() + available.bottom()) / 2 - (widgetRect.top() + widgetRect.bottom()) / 2;
    return QPoint(left, top);
}

void centerWidget(QWidget* widget)
{
    if (!widget)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    widget->move(centeredPosition(screen->availableGeometry(), widget->rect()));
}
