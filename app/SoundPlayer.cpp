#include "SoundPlayer.h"

#include "GioLibrary.h"
#include "QzelTraceModule.h"

#include <QFile>

#include <canberra.h>

namespace {
void warn(const QString& text, int code)
{
    QzelTraceModule::staticWarning(QStringLiteral("SoundPlayer"), text + QString::fromUtf8(ca_strerror(code)));
}
} // namespace

SoundPlayer::SoundPlayer(const QString& path, QObject* parent)
    : QObject(parent)
    , soundPath(path)
{
}

SoundPlayer::~SoundPlayer()
{
    if (context)
        ca_context_destroy(context);
}

QString SoundPlayer::path() const
{
    return soundPath;
}

bool SoundPlayer::isPrepared() const
{
    return prepared;
}

void SoundPlayer::prepare()
{
    // Nothing to bring up for sounds the user turned off; asked again with the next scan.
    if (prepared || !desktopAllowsEventSounds())
        return;
    prepared = true;
    const int created = ca_context_create(&context);
    if (created != CA_SUCCESS) {
        context = nullptr;
        warn(QStringLiteral("No event sounds: "), created);
        return;
    }
    // The sound server shows these for the stream, and may apply the user's settings for them.
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "TalvixApp", CA_PROP_APPLICATION_ID,
                            "example.zelmont.TalvixApp", CA_PROP_APPLICATION_ICON_NAME, "talvixapp", nullptr);
    const int opened = ca_context_open(context);
    if (opened != CA_SUCCESS)
        warn(QStringLiteral("No sound output: "), opened);
}

bool SoundPlayer::desktopAllowsEventSounds()
{
    const GioLibrary* gio = GioLibrary::instance();
    if (!gio || !gio->hasSchema("org.gnome.desktop.sound", "event-sounds"))
        return true;
    GSettings* settings = gio->settingsNew("org.gnome.desktop.sound");
    const bool on = gio->getBoolean(settings, "event-sounds");
    gio->objectUnref(settings);
    return on;
}

void SoundPlayer::play()
{
    if (!desktopAllowsEventSounds()) {
        QzelTraceModule::staticTrace(QStringLiteral("SoundPlayer"), 1,
                                     QStringLiteral("Event sounds are off on this desktop: no sound"));
        return;
    }
    prepare();
    if (!context)
        return;
    const QByteArray file = QFile::encodeName(soundPath);
    // The library plays in its own thread; the result does not wait for it.
    const int played = ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, file.constData(), CA_PROP_MEDIA_ROLE,
                                       "event", CA_PROP_EVENT_DESCRIPTION, "Tag scanned", nullptr);
    if (played != CA_SUCCESS)
        warn(QStringLiteral("Could not play ") + soundPath + QStringLiteral(": "), played);
}
