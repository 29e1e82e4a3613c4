#include "JournalFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {
QString isoTime(const JournalEntry& entry)
{
    return entry.time.toString(Qt::ISODateWithMs);
}

QString csvField(const QString& value)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quoted = false;
    for (const QChar c : value)
        quoted = quoted || special.contains(c);
    if (!quoted)
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// One line per entry, whatever the texts hold.
QString oneLine(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
}
} // namespace

QString JournalFormat::textLine(const JournalEntry& entry)
{
    QStringList columns{isoTime(entry), entry.trigger, entry.mode,
                        entry.success ? QStringLiteral("ok") : QStringLiteral("failed"),
                        entry.id.isEmpty() ? QStringLiteral("-") : entry.id,
                        entry.target.isEmpty() ? QStringLiteral("-") : entry.target};
    if (!entry.success)
        columns << oneLine(entry.reason);
    return columns.join(QStringLiteral("  "));
}

QVariantMap JournalFormat::fields(const JournalEntry& entry)
{
    return {{QStringLiteral("time"), isoTime(entry)},     {QStringLiteral("trigger"), entry.trigger},
            {QStringLiteral("id"), entry.id},             {QStringLiteral("text"), entry.text},
            {QStringLiteral("mode"), entry.mode},         {QStringLiteral("success"), entry.success},
            {QStringLiteral("reason"), entry.reason},     {QStringLiteral("target"), entry.target}};
}

QString JournalFormat::jsonLine(const JournalEntry& entry)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields(entry))).toJson(QJsonDocument::Compact));
}

QString JournalFormat::csvHeader()
{
    return QStringLiteral("time,trigger,id,text,mode,success,reason,target");
}

QString JournalFormat::csvLine(const JournalEntry& entry)
{
    const QStringList values{isoTime(entry), entry.trigger, entry.id, entry.text, entry.mode,
                             entry.success ? QStringLiteral("true") : QStringLiteral("false"), entry.reason,
                             entry.target};
    QStringList quoted;
    for (const QString& value : values)
        quoted << csvField(value);
    return quoted.join(QLatin1Char(','));
}
