#ifndef CENTERWIDGET_H
#define CENTERWIDGET_H

#include <QPoint>
#include <QRect>

class QWidget;

// Moves widget so that its centre lies at the centre of the primary screen's available area
// (the screen without panels). Halves are rounded toward zero.
void centerWidget(QWidget* widget);

// The top-left corner centerWidget moves a widget of the given rectangle to.
QPoint centeredPosition(const QRect& available, const QRect& widgetRect);

#endif // CENTERWIDGET_H
