#include "windowControl.h"

#include <QGuiApplication>
#include <QWidget>

namespace {
bool programControlsWindows()
{
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    return x11;
}
} // namespace

void setWindowOpacityWhereSupported(QWidget* window, qreal level)
{
    if (programControlsWindows())
        window->setWindowOpacity(level);
}

void raiseWhereSupported(QWidget* window)
{
    if (programControlsWindows())
        window->raise();
}
