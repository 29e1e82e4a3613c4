#include "SettingsFile.h"

#include "QzelPrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
// The file holds the user's own texts: only its user may read it. Made before Qt writes it, as Qt
// rewrites the file through a new one that takes the mode of the file it replaces.
void makePrivate(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly, QzelPrivateFile::FilePermissions);
    }
    QzelPrivateFile::restrict(path);
}
} // namespace

AppSettings SettingsFile::read(QSettings& file)
{
    AppSettings settings;

    file.beginGroup(QStringLiteral("Trigger"));
    const QString metaI = storedKeySequenceText(QKeySequence(Qt::META | Qt::Key_I));
    settings.keySequence = keySequenceFromText(file.value(QStringLiteral("KeySequence"), metaI).toString());
    file.endGroup();

    file.beginGroup(QStringLiteral("Output"));
    // Older versions know only OpenURL; OutputMode, where present, says more.
    const bool openURL = file.value(QStringLiteral("OpenURL"), false).toBool();
    const QString mode = file.value(QStringLiteral("OutputMode")).toString().trimmed();
    if (mode.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0)
        settings.outputMode = AppSettings::OutputMode::Type;
    else if (mode.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0)
        settings.outputMode = AppSettings::OutputMode::URL;
    else if (mode.compare(QLatin1String("Paste"), Qt::CaseInsensitive) == 0)
        settings.outputMode = AppSettings::OutputMode::Paste;
    else
        settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
    bool delayOk = false;
    const uint delay = file.value(QStringLiteral("TypeDelay"), AppSettings::defaultTypeDelayMs).toUInt(&delayOk);
    // Beyond a second per key nothing would seem to happen at all.
    settings.typeDelay = delayOk ? qMin(delay, 1000u) : AppSettings::defaultTypeDelayMs;
    settings.restoreClipboard = file.value(QStringLiteral("RestoreClipboard"), false).toBool();
    settings.splitWithMinus = file.value(QStringLiteral("SplitWithMinus"), true).toBool();
    settings.prependText = file.value(QStringLiteral("PrependText"), QString()).toString();
    settings.prependNewLine = file.value(QStringLiteral("PrependNewLine"), false).toBool();
    settings.appendText = file.value(QStringLiteral("AppendText"), QString()).toString();
    settings.appendNewLine = file.value(QStringLiteral("AppendNewLine"), false).toBool();
    settings.outputTemplate = file.value(QStringLiteral("Template"), QString()).toString();
    file.endGroup();

    file.beginGroup(QStringLiteral("Scan"));
    // Only the low 16 bits of a larger value count.
    settings.attenuation = quint16(file.value(QStringLiteral("Attenuation"), 8u).toUInt());
    settings.timeOut = file.value(QStringLiteral("TimeOut"), 6000u).toUInt();
    file.endGroup();

    return settings;
}

void SettingsFile::write(QSettings& file, const AppSettings& settings)
{
    makePrivate(file.fileName());

    file.beginGroup(QStringLiteral("Trigger"));
    file.setValue(QStringLiteral("KeySequence"), storedKeySequenceText(settings.keySequence));
    file.endGroup();

    file.beginGroup(QStringLiteral("Output"));
    file.setValue(QStringLiteral("OpenURL"), settings.openURL());
    file.setValue(QStringLiteral("OutputMode"), modeText(settings.outputMode));
    file.setValue(QStringLiteral("TypeDelay"), uint(settings.typeDelay));
    file.setValue(QStringLiteral("RestoreClipboard"), settings.restoreClipboard);
    file.setValue(QStringLiteral("SplitWithMinus"), settings.splitWithMinus);
    file.setValue(QStringLiteral("PrependText"), settings.prependText);
    file.setValue(QStringLiteral("PrependNewLine"), settings.prependNewLine);
    file.setValue(QStringLiteral("AppendText"), settings.appendText);
    file.setValue(QStringLiteral("AppendNewLine"), settings.appendNewLine);
    file.setValue(QStringLiteral("Template"), settings.outputTemplate);
    file.endGroup();

    file.beginGroup(QStringLiteral("Scan"));
    file.setValue(QStringLiteral("Attenuation"), int(settings.attenuation));
    file.setValue(QStringLiteral("TimeOut"), uint(settings.timeOut));
    file.endGroup();

    file.sync();
}

QString SettingsFile::modeText(AppSettings::OutputMode mode)
{
    switch (mode) {
    case AppSettings::OutputMode::Type:
        return QStringLiteral("Type");
    case AppSettings::OutputMode::URL:
        return QStringLiteral("URL");
    case AppSettings::OutputMode::Paste:
        break;
    }
    return QStringLiteral("Paste");
}

QString SettingsFile::platformBackend(QSettings& file)
{
    return file.value(QStringLiteral("Platform/Backend")).toString();
}

QString SettingsFile::keySequenceText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::NativeText);
}

QString SettingsFile::storedKeySequenceText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::PortableText);
}

QKeySequence SettingsFile::keySequenceFromText(const QString& text)
{
    const auto readable = [](const QKeySequence& sequence) {
        for (int i = 0; i < sequence.count(); ++i) {
            if (sequence[i].key() == Qt::Key_unknown)
                return false;
        }
        return true;
    };
    const QKeySequence portable(text, QKeySequence::PortableText);
    if (readable(portable))
        return portable;
    return QKeySequence(text, QKeySequence::NativeText);
}
