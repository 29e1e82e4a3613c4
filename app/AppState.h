#ifndef APPSTATE_H
#define APPSTATE_H

#include <QString>

// What the program is doing, as told on the session bus.
enum class AppState { Searching, Ready, Scanning, HotKeyProblem };

// The name other programs see; part of the bus interface, never translated.
inline QString appStateName(AppState state)
{
    switch (state) {
    case AppState::Searching:
        return QStringLiteral("searching");
    case AppState::Ready:
        return QStringLiteral("ready");
    case AppState::Scanning:
        return QStringLiteral("scanning");
    case AppState::HotKeyProblem:
        return QStringLiteral("hot-key problem");
    }
    return QString();
}

#endif // APPSTATE_H
