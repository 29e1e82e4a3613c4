#include "SettingsStore.h"

#include "QzelTraceModule.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QTimer>

namespace {
const QString SettingsOrganization = QStringLiteral("Zelmont");
const QString SettingsApplication = QStringLiteral("TalvixApp");
const QString DumpRule = QString(61, QLatin1Char('-'));
// The texts belong to the controller's dialogs and balloons, where the translation has them.
const char* const TextContext = "TalvixHelper";

QString flag(bool value)
{
    return QString::number(int(value));
}
} // namespace

SettingsStore::SettingsStore(const QzelTraceModule& trace, QObject* parent)
    : QObject(parent)
    , traceModule(trace)
{
}

QString SettingsStore::forcedPlatformBackend()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization, SettingsApplication);
    return SettingsFile::platformBackend(file);
}

AppSettings SettingsStore::read()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    traceModule.trace(1, QStringLiteral("Reading settings"));
    QList<SettingsFile::Unusable> unusable;
    const AppSettings settings = SettingsFile::read(file, &unusable);
    // Told before the values are written back over what the user wrote.
    if (!unusable.isEmpty())
        tellUnusable(unusable, file.fileName());
    // The file is read as the object is made; one that exists but cannot be opened (no right to
    // read it, a folder in its place) gives the defaults above.
    if (file.status() == QSettings::AccessError)
        tellFault(Fault::Unread, file.fileName());
    return settings;
}

void SettingsStore::save(const AppSettings& settings)
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, SettingsOrganization,
                   SettingsApplication);
    traceModule.trace(1, QStringLiteral("Save settings"));
    if (fault == Fault::Unread) {
        traceModule.trace(1, QStringLiteral("Not saved: the file could not be read and is left as it is"));
    } else {
        SettingsFile::write(file, settings);
        if (file.status() != QSettings::NoError)
            tellFault(Fault::Unwritten, file.fileName());
    }
    dump(settings);
}

void SettingsStore::tellFault(Fault newFault, const QString& path)
{
    if (fault != Fault::None)
        return;
    fault = newFault;
    const char* text = newFault == Fault::Unread
        ? QT_TRANSLATE_NOOP("TalvixHelper", "The settings file %1 could not be read.\n"
                                            "The program runs on its default settings and leaves the file as it is.")
        : QT_TRANSLATE_NOOP("TalvixHelper", "The settings file %1 could not be written.\n"
                                            "Changed settings are lost when the program ends.");
    warnAtStart(QString::fromUtf8(text).arg(path), QCoreApplication::translate(TextContext, text).arg(path));
}

void SettingsStore::tellUnusable(const QList<SettingsFile::Unusable>& unusable, const QString& path)
{
    const char* text = QT_TRANSLATE_NOOP("TalvixHelper", "These values in the settings file %1 cannot work:\n%2\n"
                                                         "Change them in the settings dialog.");
    QStringList lines;
    for (const SettingsFile::Unusable& value : unusable)
        lines.append(value.key + QStringLiteral(" = \"") + value.value + QLatin1Char('"'));
    const QString list = lines.join(QLatin1Char('\n'));
    warnAtStart(QString::fromUtf8(text).arg(path, list), QCoreApplication::translate(TextContext, text).arg(path, list));
}

void SettingsStore::warnAtStart(const QString& english, const QString& shown)
{
    // The trace stays English, whatever language the user reads.
    traceModule.warning(QString(english).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QTimer::singleShot(0, this, [this, shown] { emit warnUser(shown); });
}

void SettingsStore::dump(const AppSettings& settings) const
{
    const auto trace = [this](const QString& line) { traceModule.trace(1, line); };
    trace(DumpRule);
    trace(QStringLiteral("  Trigger"));
    trace(QStringLiteral("     KeySequence     \t\t= ") + SettingsFile::keySequenceText(settings.keySequence));
    trace(QStringLiteral("  Output"));
    trace(QStringLiteral("     OpenURL            \t= ") + flag(settings.openURL()));
    trace(QStringLiteral("     SplitWithMinus     \t= ") + flag(settings.splitWithMinus));
    trace(QStringLiteral("     PrependPrefix\t     \t= ") + settings.prependText);
    trace(QStringLiteral("     PrependNewLine\t\t\t= ") + flag(settings.prependNewLine));
    trace(QStringLiteral("     AppendPostfix     \t\t= ") + settings.appendText);
    trace(QStringLiteral("     AppendNewLine\t\t  \t= ") + flag(settings.appendNewLine));
    trace(QStringLiteral("     OutputMode         \t= ") + SettingsFile::modeText(settings.outputMode));
    trace(QStringLiteral("     TypeDelay          \t= ") + QString::number(settings.typeDelay));
    trace(QStringLiteral("     RestoreClipboard   \t= ") + flag(settings.restoreClipboard));
    trace(QStringLiteral("     Template           \t= ") + settings.outputTemplate);
    trace(QStringLiteral("  Scan"));
    trace(QStringLiteral("     Attenuation        = ") + QString::number(settings.attenuation));
    trace(QStringLiteral("     TimeOut            = ") + QString::number(settings.timeOut));
    trace(QStringLiteral("     Mode               = ") + SettingsFile::scanModeText(settings.scan.mode));
    trace(QStringLiteral("     Reads              = ") + QString::number(settings.scan.reads));
    trace(QStringLiteral("     AbsentMs           = ") + QString::number(settings.scan.absentMs));
    trace(QStringLiteral("     IdleMinutes        = ") + QString::number(settings.scan.idleMinutes));
    trace(QStringLiteral("     BatchMs            = ") + QString::number(settings.scan.batchMs));
    trace(QStringLiteral("     BatchReads         = ") + QString::number(settings.scan.batchReads));
    trace(QStringLiteral("     TwoTags            = ") + SettingsFile::twoTagsText(settings.scan.twoTags));
    trace(QStringLiteral("     NearestLead        = ") + QString::number(settings.scan.nearestLead));
    trace(DumpRule);
}
