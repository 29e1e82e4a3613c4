#ifndef PLATFORMFACTORY_H
#define PLATFORMFACTORY_H

#include <QObject>

class PlatformInterface;

// The desktop backend of this system: X11. On a Wayland session it writes a warning that it only
// reaches X11 programs, and is made all the same. Needs the QGuiApplication to exist.
PlatformInterface* createPlatform(QObject* parent);

#endif // PLATFORMFACTORY_H
