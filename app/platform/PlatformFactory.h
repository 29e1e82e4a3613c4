#ifndef PLATFORMFACTORY_H
#define PLATFORMFACTORY_H

#include <QObject>
#include <QString>

class PlatformInterface;

// Chooses the desktop backend among those the build contains (X11). Threading: main thread only.
class PlatformFactory
{
public:
    struct Result
    {
        bool ok = false;
        // Why no desktop can be served, for the user; empty when ok.
        QString message;
    };

    // Before the QApplication exists: finds a desktop a backend of this build can serve and makes
    // Qt's windows use the same one (on a Wayland session too, through its X server).
    static Result prepareDesktop();

    // The backend for the desktop prepareDesktop() found; needs the QGuiApplication. On a Wayland
    // session it writes a warning that it only reaches X11 programs, and is made all the same.
    static PlatformInterface* create(QObject* parent);
};

#endif // PLATFORMFACTORY_H
