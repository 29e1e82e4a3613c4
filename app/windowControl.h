#ifndef WINDOWCONTROL_H
#define WINDOWCONTROL_H

#include <QtGlobal>

class QWidget;

// What a program may do to its own windows only where the windowing system lets it (X11): set their
// opacity and raise them. On Wayland the compositor alone decides, and Qt writes a warning at every
// attempt (a hundred per fade) into the user's journal.
void setWindowOpacityWhereSupported(QWidget* window, qreal level);
void raiseWhereSupported(QWidget* window);

#endif // WINDOWCONTROL_H
