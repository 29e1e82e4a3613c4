#include "formatTagId.h"

namespace {

QString surround(const QString& text, const AppSettings& settings)
{
    QString before;
    if (!settings.openURL() && settings.prependNewLine)
        before = QStringLiteral("\n");
    before += settings.prependText;

    QString after = settings.appendText;
    if (!settings.openURL() && settings.appendNewLine)
        after += QLatin1Char('\n');

    return before + text + after;
}

} // namespace

QString formatTagId(const QString& tagId, const AppSettings& settings)
{
    QString text = tagId;
    if (!settings.splitWithMinus)
        text.remove(QLatin1Char('-'));
    return surround(text, settings);
}

TagTemplate::Result formatTagOutput(const QString& tagId, const AppSettings& settings, const QString& tid)
{
    if (settings.outputTemplate.isEmpty())
        return {true, formatTagId(tagId, settings), {}};
    TagTemplate::Result result = TagTemplate::expand(settings.outputTemplate, tagId, settings.splitWithMinus, tid);
    if (result.ok)
        result.text = surround(result.text, settings);
    return result;
}
