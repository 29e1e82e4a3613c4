#ifndef SOUNDPLAYER_H
#define SOUNDPLAYER_H

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct ca_context;

// Plays the chime of a clear result through the desktop's event sound library (libcanberra). The
// library, its backend, its sound server connection and their threads come up with prepare(), not at
// construction: the program mostly idles in the tray, and a scan takes far longer than connecting.
// A sound that cannot be played is written as a trace warning; the result goes on without it.
// The library heeds the desktop's "event sounds" switch only inside a GTK program; it is read here
// (XSETTINGS through the platform, else GSettings) at each sound, so that turning it off in the
// desktop's settings takes at once.
// Threading: main thread only; the library plays in a thread of its own.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SoundPlayer(const QString& path, QObject* parent = nullptr);
    ~SoundPlayer() override;

    QString path() const;
    // Connects to the sound server, once, unless the desktop's event sounds are off; play() does
    // it too.
    void prepare();
    void play();
    // prepare() has run.
    bool isPrepared() const;
    // Where the platform publishes the desktop's "event sounds" switch; unset or without a value,
    // GSettings' org.gnome.desktop.sound event-sounds decides, and where that is not installed the
    // sounds are on.
    void setDesktopSwitch(std::function<std::optional<bool>()> read);
    bool eventSoundsEnabled() const;

private:
    QString soundPath;
    std::function<std::optional<bool>()> desktopSwitch;
    ca_context* context = nullptr;
    bool prepared = false;
};

#endif // SOUNDPLAYER_H
