#include "GnomeShortcut.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include "GioLibrary.h"

#include <memory>

const QString GnomeShortcut::ListSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString GnomeShortcut::EntrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString GnomeShortcut::EntryPath =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/talvixapp/");

namespace {
// Loaded: every use below comes after isAvailable().
const GioLibrary& gio()
{
    return *GioLibrary::instance();
}

const char* const ListKey = "custom-keybindings";

struct GObjectDeleter
{
    void operator()(gpointer object) const { gio().objectUnref(object); }
};
using SettingsPointer = std::unique_ptr<GSettings, GObjectDeleter>;

bool schemaInstalled(const QString& id)
{
    return GioLibrary::instance() && GioLibrary::instance()->hasSchema(id.toUtf8().constData());
}

QStringList listedPaths(GSettings* list)
{
    QStringList paths;
    gchar** values = gio().getStrv(list, ListKey);
    for (gchar** value = values; value && *value; ++value)
        paths << QString::fromUtf8(*value);
    g_strfreev(values);
    return paths;
}

bool setListedPaths(GSettings* list, const QStringList& paths)
{
    QList<QByteArray> encoded;
    for (const QString& path : paths)
        encoded << path.toUtf8();
    QList<const gchar*> values;
    for (const QByteArray& path : encoded)
        values << path.constData();
    values << nullptr;
    return gio().setStrv(list, ListKey, values.constData());
}

QString keyName(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(QLatin1Char(char('a' + (key - Qt::Key_A))));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QChar(QLatin1Char(char('0' + (key - Qt::Key_0))));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    // X keysym names, which GNOME's accelerators use.
    static const QHash<int, QString> names = {
        {Qt::Key_Space, QStringLiteral("space")},
        {Qt::Key_Exclam, QStringLiteral("exclam")},
        {Qt::Key_QuoteDbl, QStringLiteral("quotedbl")},
        {Qt::Key_NumberSign, QStringLiteral("numbersign")},
        {Qt::Key_Dollar, QStringLiteral("dollar")},
        {Qt::Key_Percent, QStringLiteral("percent")},
        {Qt::Key_Ampersand, QStringLiteral("ampersand")},
        {Qt::Key_Apostrophe, QStringLiteral("apostrophe")},
        {Qt::Key_ParenLeft, QStringLiteral("parenleft")},
        {Qt::Key_ParenRight, QStringLiteral("parenright")},
        {Qt::Key_Asterisk, QStringLiteral("asterisk")},
        {Qt::Key_Plus, QStringLiteral("plus")},
        {Qt::Key_Comma, QStringLiteral("comma")},
        {Qt::Key_Minus, QStringLiteral("minus")},
        {Qt::Key_Period, QStringLiteral("period")},
        {Qt::Key_Slash, QStringLiteral("slash")},
        {Qt::Key_Colon, QStringLiteral("colon")},
        {Qt::Key_Semicolon, QStringLiteral("semicolon")},
        {Qt::Key_Less, QStringLiteral("less")},
        {Qt::Key_Equal, QStringLiteral("equal")},
        {Qt::Key_Greater, QStringLiteral("greater")},
        {Qt::Key_Question, QStringLiteral("question")},
        {Qt::Key_At, QStringLiteral("at")},
        {Qt::Key_BracketLeft, QStringLiteral("bracketleft")},
        {Qt::Key_Backslash, QStringLiteral("backslash")},
        {Qt::Key_BracketRight, QStringLiteral("bracketright")},
        {Qt::Key_AsciiCircum, QStringLiteral("asciicircum")},
        {Qt::Key_Underscore, QStringLiteral("underscore")},
        {Qt::Key_QuoteLeft, QStringLiteral("grave")},
        {Qt::Key_BraceLeft, QStringLiteral("braceleft")},
        {Qt::Key_Bar, QStringLiteral("bar")},
        {Qt::Key_BraceRight, QStringLiteral("braceright")},
        {Qt::Key_AsciiTilde, QStringLiteral("asciitilde")},
        {Qt::Key_Escape, QStringLiteral("Escape")},
        {Qt::Key_Tab, QStringLiteral("Tab")},
        {Qt::Key_Backspace, QStringLiteral("BackSpace")},
        {Qt::Key_Return, QStringLiteral("Return")},
        {Qt::Key_Enter, QStringLiteral("KP_Enter")},
        {Qt::Key_Insert, QStringLiteral("Insert")},
        {Qt::Key_Delete, QStringLiteral("Delete")},
        {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Print, QStringLiteral("Print")},
        {Qt::Key_Clear, QStringLiteral("Clear")},
        {Qt::Key_Home, QStringLiteral("Home")},
        {Qt::Key_End, QStringLiteral("End")},
        {Qt::Key_Left, QStringLiteral("Left")},
        {Qt::Key_Up, QStringLiteral("Up")},
        {Qt::Key_Right, QStringLiteral("Right")},
        {Qt::Key_Down, QStringLiteral("Down")},
        {Qt::Key_PageUp, QStringLiteral("Page_Up")},
        {Qt::Key_PageDown, QStringLiteral("Page_Down")},
        {Qt::Key_VolumeDown, QStringLiteral("XF86AudioLowerVolume")},
        {Qt::Key_VolumeMute, QStringLiteral("XF86AudioMute")},
        {Qt::Key_VolumeUp, QStringLiteral("XF86AudioRaiseVolume")},
        {Qt::Key_MediaPlay, QStringLiteral("XF86AudioPlay")},
        {Qt::Key_MediaStop, QStringLiteral("XF86AudioStop")},
        {Qt::Key_MediaPrevious, QStringLiteral("XF86AudioPrev")},
        {Qt::Key_MediaNext, QStringLiteral("XF86AudioNext")},
    };
    return names.value(key);
}
} // namespace

GnomeShortcut::GnomeShortcut(const QString& command)
    : m_command(command)
{
}

bool GnomeShortcut::isGnomeSession()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

bool GnomeShortcut::isAvailable()
{
    // GSettings ends the process on a schema it does not know: asked first.
    return schemaInstalled(ListSchema) && schemaInstalled(EntrySchema);
}

QString GnomeShortcut::accelerator(const QKeySequence& sequence)
{
    if (sequence.count() != 1)
        return QString();
    const QKeyCombination combination = sequence[0];
    const QString name = keyName(combination.key());
    if (name.isEmpty())
        return QString();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("<Control>");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("<Shift>");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("<Alt>");
    // Qt calls the Super (Windows) key Meta on Linux.
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("<Super>");
    return text + name;
}

QString GnomeShortcut::scanCommand(const QString& programPath)
{
    gchar* quoted = g_shell_quote(programPath.toUtf8().constData());
    const QString command = QString::fromUtf8(quoted) + QStringLiteral(" --scan");
    g_free(quoted);
    return command;
}

GnomeShortcut::Result GnomeShortcut::add(const QKeySequence& sequence)
{
    Result result;
    const QString binding = accelerator(sequence);
    if (binding.isEmpty()) {
        result.reason = QCoreApplication::translate("GnomeShortcut", "GNOME cannot bind the key sequence %1.")
                            .arg(sequence.toString(QKeySequence::NativeText));
        return result;
    }
    if (!isAvailable()) {
        result.reason = QCoreApplication::translate("GnomeShortcut", "GNOME's keyboard shortcut settings are not installed.");
        return result;
    }
    SettingsPointer entry(gio().settingsNewWithPath(EntrySchema.toUtf8().constData(), EntryPath.toUtf8().constData()));
    const bool written =
        gio().setString(entry.get(), "name", qPrintable(QCoreApplication::translate("GnomeShortcut", "TalvixApp: scan a tag")))
        && gio().setString(entry.get(), "command", m_command.toUtf8().constData())
        && gio().setString(entry.get(), "binding", binding.toUtf8().constData());
    SettingsPointer list(gio().settingsNew(ListSchema.toUtf8().constData()));
    QStringList paths = listedPaths(list.get());
    bool listed = paths.contains(EntryPath);
    if (!listed) {
        paths << EntryPath;
        listed = setListedPaths(list.get(), paths);
    }
    gio().sync();
    if (!written || !listed) {
        result.reason = QCoreApplication::translate("GnomeShortcut", "GNOME's settings could not be written.");
        return result;
    }
    result.ok = true;
    return result;
}

GnomeShortcut::Result GnomeShortcut::remove()
{
    Result result;
    if (!isAvailable()) {
        result.reason = QCoreApplication::translate("GnomeShortcut", "GNOME's keyboard shortcut settings are not installed.");
        return result;
    }
    SettingsPointer list(gio().settingsNew(ListSchema.toUtf8().constData()));
    QStringList paths = listedPaths(list.get());
    const bool unlisted = paths.removeAll(EntryPath) == 0 || setListedPaths(list.get(), paths);
    SettingsPointer entry(gio().settingsNewWithPath(EntrySchema.toUtf8().constData(), EntryPath.toUtf8().constData()));
    for (const char* key : {"name", "command", "binding"})
        gio().reset(entry.get(), key);
    gio().sync();
    if (!unlisted) {
        result.reason = QCoreApplication::translate("GnomeShortcut", "GNOME's settings could not be written.");
        return result;
    }
    result.ok = true;
    return result;
}

bool GnomeShortcut::isInstalled() const
{
    if (!isAvailable())
        return false;
    SettingsPointer list(gio().settingsNew(ListSchema.toUtf8().constData()));
    return listedPaths(list.get()).contains(EntryPath);
}

QString GnomeShortcut::installedAccelerator() const
{
    if (!isInstalled())
        return QString();
    SettingsPointer entry(gio().settingsNewWithPath(EntrySchema.toUtf8().constData(), EntryPath.toUtf8().constData()));
    gchar* binding = gio().getString(entry.get(), "binding");
    const QString text = QString::fromUtf8(binding);
    g_free(binding);
    return text;
}
