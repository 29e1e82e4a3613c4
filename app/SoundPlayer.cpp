#include "SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

SoundPlayer::SoundPlayer(const QString& path, QObject* parent)
    : QObject(parent)
    , soundPath(path)
{
}

QString SoundPlayer::path() const
{
    return soundPath;
}

void SoundPlayer::prepare()
{
    if (effect)
        return;
    effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(soundPath));
}

void SoundPlayer::play()
{
    prepare();
    effect->play();
}
