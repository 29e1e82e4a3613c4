#include "SettingsFile.h"

#include "QzelPrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSettings>

#include <limits>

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

// Reads the keys of one group, noting each value that cannot work.
class GroupReader
{
public:
    GroupReader(QSettings& file, const QString& group, QList<SettingsFile::Unusable>* unusable)
        : file(file)
        , group(group)
        , unusable(unusable)
    {
        file.beginGroup(group);
    }
    ~GroupReader() { file.endGroup(); }

    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const
    {
        return file.value(key, fallback);
    }

    bool contains(const QString& key) const { return file.contains(key); }

    void note(const QString& key) const
    {
        if (unusable)
            unusable->append({group + QLatin1Char('/') + key, file.value(key).toString()});
    }

    bool flag(const QString& key, bool fallback) const
    {
        if (!file.contains(key))
            return fallback;
        const std::optional<bool> value = SettingsFile::boolFromText(file.value(key).toString());
        if (value)
            return *value;
        note(key);
        return fallback;
    }

    // A whole number not below zero, or the fallback; ok says whether the text was one.
    uint number(const QString& key, uint fallback, bool* ok) const
    {
        *ok = true;
        if (!file.contains(key))
            return fallback;
        const uint value = file.value(key).toUInt(ok);
        if (!*ok)
            note(key);
        return value;
    }

    // One of the texts (in any case) or the fallback; another text is noted.
    template <typename Value>
    Value choice(const QString& key, const QList<QPair<QString, Value>>& texts, Value fallback) const
    {
        const QString text = file.value(key).toString().trimmed();
        if (text.isEmpty())
            return fallback;
        for (const auto& [name, value] : texts) {
            if (text.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        note(key);
        return fallback;
    }

    // A whole number from minimum to maximum; any other value is noted and gives the fallback.
    uint bounded(const QString& key, uint fallback, uint minimum, uint maximum) const
    {
        bool ok = false;
        const uint value = number(key, fallback, &ok);
        if (!ok)
            return fallback;
        if (value < minimum || value > maximum) {
            note(key);
            return fallback;
        }
        return value;
    }

private:
    QSettings& file;
    QString group;
    QList<SettingsFile::Unusable>* unusable;
};
const QList<QPair<QString, ScanRules::Mode>> ModeTexts = {
    {QStringLiteral("Single"), ScanRules::Mode::Single},
    {QStringLiteral("Presence"), ScanRules::Mode::Presence},
    {QStringLiteral("Batch"), ScanRules::Mode::Batch}};
const QList<QPair<QString, ScanRules::TwoTags>> TwoTagsTexts = {
    {QStringLiteral("Refuse"), ScanRules::TwoTags::Refuse}, {QStringLiteral("Nearest"), ScanRules::TwoTags::Nearest}};

// No read count, time or lead of 0 can work (a tag gone at once, a batch over before it began), and
// a lead beyond 100 percentage points no tag could ever have.
void readScanRules(const GroupReader& scan, ScanRules& rules)
{
    const ScanRules defaults;
    rules.mode = scan.choice(QStringLiteral("Mode"), ModeTexts, defaults.mode);
    rules.reads = scan.bounded(QStringLiteral("Reads"), defaults.reads, 1, 100000);
    rules.absentMs = scan.bounded(QStringLiteral("AbsentMs"), defaults.absentMs, 1, 3600000);
    rules.idleMinutes = scan.bounded(QStringLiteral("IdleMinutes"), defaults.idleMinutes, 0, 24 * 60);
    rules.batchMs = scan.bounded(QStringLiteral("BatchMs"), defaults.batchMs, 1, 3600000);
    rules.batchReads = scan.bounded(QStringLiteral("BatchReads"), defaults.batchReads, 1, 100000);
    rules.twoTags = scan.choice(QStringLiteral("TwoTags"), TwoTagsTexts, defaults.twoTags);
    rules.nearestLead = scan.bounded(QStringLiteral("NearestLead"), defaults.nearestLead, 1, 100);
}

template <typename Value>
QString textOf(const QList<QPair<QString, Value>>& texts, Value value)
{
    for (const auto& [name, candidate] : texts) {
        if (candidate == value)
            return name;
    }
    return texts.first().first;
}
} // namespace

std::optional<bool> SettingsFile::boolFromText(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("no") || word == QLatin1String("off") || word == QLatin1String("false")
        || word == QLatin1String("0"))
        return false;
    if (word == QLatin1String("yes") || word == QLatin1String("on") || word == QLatin1String("true")
        || word == QLatin1String("1"))
        return true;
    return std::nullopt;
}

AppSettings SettingsFile::read(QSettings& file, QList<Unusable>* unusable)
{
    AppSettings settings;

    {
        const GroupReader trigger(file, QStringLiteral("Trigger"), unusable);
        const QString metaI = storedKeySequenceText(QKeySequence(Qt::META | Qt::Key_I));
        settings.keySequence = keySequenceFromText(trigger.value(QStringLiteral("KeySequence"), metaI).toString());
        if (!isReadable(settings.keySequence))
            trigger.note(QStringLiteral("KeySequence"));
    }

    {
        const GroupReader output(file, QStringLiteral("Output"), unusable);
        // Older versions know only OpenURL; OutputMode, where present, says more.
        const bool openURL = output.flag(QStringLiteral("OpenURL"), false);
        const QString mode = output.value(QStringLiteral("OutputMode")).toString().trimmed();
        if (mode.compare(QLatin1String("Type"), Qt::CaseInsensitive) == 0) {
            settings.outputMode = AppSettings::OutputMode::Type;
        } else if (mode.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0) {
            settings.outputMode = AppSettings::OutputMode::URL;
        } else if (mode.compare(QLatin1String("Paste"), Qt::CaseInsensitive) == 0) {
            settings.outputMode = AppSettings::OutputMode::Paste;
        } else {
            if (!mode.isEmpty())
                output.note(QStringLiteral("OutputMode"));
            settings.outputMode = openURL ? AppSettings::OutputMode::URL : AppSettings::OutputMode::Paste;
        }
        bool delayOk = false;
        const uint delay = output.number(QStringLiteral("TypeDelay"), AppSettings::defaultTypeDelayMs, &delayOk);
        // Beyond a second per key nothing would seem to happen at all.
        if (delayOk && delay > 1000u)
            output.note(QStringLiteral("TypeDelay"));
        settings.typeDelay = delayOk ? qMin(delay, 1000u) : AppSettings::defaultTypeDelayMs;
        settings.restoreClipboard = output.flag(QStringLiteral("RestoreClipboard"), false);
        settings.splitWithMinus = output.flag(QStringLiteral("SplitWithMinus"), true);
        settings.prependText = output.value(QStringLiteral("PrependText"), QString()).toString();
        settings.prependNewLine = output.flag(QStringLiteral("PrependNewLine"), false);
        settings.appendText = output.value(QStringLiteral("AppendText"), QString()).toString();
        settings.appendNewLine = output.flag(QStringLiteral("AppendNewLine"), false);
        settings.outputTemplate = output.value(QStringLiteral("Template"), QString()).toString();
    }

    {
        const GroupReader scan(file, QStringLiteral("Scan"), unusable);
        bool ok = false;
        const uint attenuation = scan.number(QStringLiteral("Attenuation"), 8u, &ok);
        // Only the low 16 bits of a larger value count.
        if (ok && attenuation > 0xFFFFu)
            scan.note(QStringLiteral("Attenuation"));
        settings.attenuation = quint16(attenuation);
        settings.timeOut = scan.number(QStringLiteral("TimeOut"), 6000u, &ok);
        // No scan could ever last long enough for a tag.
        if (ok && settings.timeOut == 0)
            scan.note(QStringLiteral("TimeOut"));
        readScanRules(scan, settings.scan);
    }

    {
        const GroupReader journal(file, QStringLiteral("Journal"), unusable);
        settings.journalEnabled = journal.flag(QStringLiteral("Enabled"), true);
        bool ok = false;
        const uint entries = journal.number(QStringLiteral("MaxEntries"), AppSettings::defaultJournalMaxEntries, &ok);
        // A journal that keeps nothing is one that is off; that is what Enabled says.
        if (ok && (entries == 0 || entries > uint(std::numeric_limits<int>::max())))
            journal.note(QStringLiteral("MaxEntries"));
        settings.journalMaxEntries =
            ok && entries > 0 && entries <= uint(std::numeric_limits<int>::max()) ? entries : AppSettings::defaultJournalMaxEntries;
    }

    return settings;
}

void SettingsFile::write(QSettings& file, const AppSettings& settings)
{
    makePrivate(file.fileName());

    file.beginGroup(QStringLiteral("Trigger"));
    // The user's text stays until a hot-key that parses replaces it.
    if (isReadable(settings.keySequence))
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
    file.setValue(QStringLiteral("Mode"), scanModeText(settings.scan.mode));
    file.setValue(QStringLiteral("Reads"), uint(settings.scan.reads));
    file.setValue(QStringLiteral("AbsentMs"), uint(settings.scan.absentMs));
    file.setValue(QStringLiteral("IdleMinutes"), uint(settings.scan.idleMinutes));
    file.setValue(QStringLiteral("BatchMs"), uint(settings.scan.batchMs));
    file.setValue(QStringLiteral("BatchReads"), uint(settings.scan.batchReads));
    file.setValue(QStringLiteral("TwoTags"), twoTagsText(settings.scan.twoTags));
    file.setValue(QStringLiteral("NearestLead"), uint(settings.scan.nearestLead));
    file.endGroup();

    file.beginGroup(QStringLiteral("Journal"));
    file.setValue(QStringLiteral("Enabled"), settings.journalEnabled);
    file.setValue(QStringLiteral("MaxEntries"), uint(settings.journalMaxEntries));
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

QString SettingsFile::scanModeText(ScanRules::Mode mode)
{
    return textOf(ModeTexts, mode);
}

QString SettingsFile::twoTagsText(ScanRules::TwoTags choice)
{
    return textOf(TwoTagsTexts, choice);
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

bool SettingsFile::isReadable(const QKeySequence& sequence)
{
    for (int i = 0; i < sequence.count(); ++i) {
        if (sequence[i].key() == Qt::Key_unknown)
            return false;
    }
    return true;
}

QKeySequence SettingsFile::keySequenceFromText(const QString& text)
{
    const QKeySequence portable(text, QKeySequence::PortableText);
    if (isReadable(portable))
        return portable;
    return QKeySequence(text, QKeySequence::NativeText);
}
