#include "SoundPlayer.h"

#include "GioLibrary.h"
#include "QzelTraceModule.h"

#include <QFile>
#include <QLibrary>

#include <canberra.h>

namespace {
// The sound library, loaded with the first scan rather than linked: with the libraries it brings
// it would cost the idle program a third of a megabyte.
struct Canberra
{
    decltype(&::ca_context_create) create = nullptr;
    decltype(&::ca_context_destroy) destroy = nullptr;
    decltype(&::ca_context_change_props) changeProps = nullptr;
    decltype(&::ca_context_open) open = nullptr;
    decltype(&::ca_context_play) play = nullptr;
    decltype(&::ca_strerror) strerror = nullptr;
    QString error;
};

const Canberra& canberra()
{
    static const Canberra loaded = [] {
        Canberra functions;
        QLibrary library(QStringLiteral("canberra"), 0);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        const auto resolve = [&library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            return function != nullptr;
        };
        if (!library.load() || !resolve(functions.create, "ca_context_create")
            || !resolve(functions.destroy, "ca_context_destroy")
            || !resolve(functions.changeProps, "ca_context_change_props")
            || !resolve(functions.open, "ca_context_open") || !resolve(functions.play, "ca_context_play")
            || !resolve(functions.strerror, "ca_strerror")) {
            functions.create = nullptr;
            functions.error = library.errorString();
        }
        return functions;
    }();
    return loaded;
}

void warn(const QString& text, int code)
{
    QzelTraceModule::staticWarning(QStringLiteral("SoundPlayer"),
                                   text + QString::fromUtf8(canberra().strerror(code)));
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
        canberra().destroy(context);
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
    if (prepared || !eventSoundsEnabled())
        return;
    prepared = true;
    if (!canberra().create) {
        QzelTraceModule::staticWarning(QStringLiteral("SoundPlayer"),
                                       QStringLiteral("No event sounds: ") + canberra().error);
        return;
    }
    const int created = canberra().create(&context);
    if (created != CA_SUCCESS) {
        context = nullptr;
        warn(QStringLiteral("No event sounds: "), created);
        return;
    }
    // The sound server shows these for the stream, and may apply the user's settings for them.
    canberra().changeProps(context, CA_PROP_APPLICATION_NAME, "TalvixApp", CA_PROP_APPLICATION_ID,
                           "example.zelmont.TalvixApp", CA_PROP_APPLICATION_ICON_NAME, "talvixapp", nullptr);
    const int opened = canberra().open(context);
    if (opened != CA_SUCCESS)
        warn(QStringLiteral("No sound output: "), opened);
}

void SoundPlayer::setDesktopSwitch(std::function<std::optional<bool>()> read)
{
    desktopSwitch = std::move(read);
}

bool SoundPlayer::eventSoundsEnabled() const
{
    if (desktopSwitch) {
        if (const std::optional<bool> on = desktopSwitch())
            return *on;
    }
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
    if (!eventSoundsEnabled()) {
        QzelTraceModule::staticTrace(QStringLiteral("SoundPlayer"), 1,
                                     QStringLiteral("Event sounds are off on this desktop: no sound"));
        return;
    }
    prepare();
    if (!context)
        return;
    const QByteArray file = QFile::encodeName(soundPath);
    // The library plays in its own thread; the result does not wait for it.
    const int played = canberra().play(context, 0, CA_PROP_MEDIA_FILENAME, file.constData(), CA_PROP_MEDIA_ROLE,
                                       "event", CA_PROP_EVENT_DESCRIPTION, "Tag scanned", nullptr);
    if (played != CA_SUCCESS)
        warn(QStringLiteral("Could not play ") + soundPath + QStringLiteral(": "), played);
}
