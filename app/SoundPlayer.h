#ifndef SOUNDPLAYER_H
#define SOUNDPLAYER_H

#include <QObject>
#include <QString>

class QSoundEffect;

// Plays the chime of a clear result. The audio output (its sample loader, its sound server
// connection and their threads) comes up with prepare(), not at construction: the program mostly
// idles in the tray, and a scan takes far longer than loading the short sample.
// Threading: main thread only.
class SoundPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SoundPlayer(const QString& path, QObject* parent = nullptr);

    QString path() const;
    // Loads the sound, once; play() does it too.
    void prepare();
    void play();

private:
    QString soundPath;
    QSoundEffect* effect = nullptr;
};

#endif // SOUNDPLAYER_H
