/*
 * Wraps a tag ID in prefix and suffix, new lines outermost; with splitWithMinus off, 30-08-33-B2
 * first becomes 300833B2.
 */
#include "formatTagId.h"

QString formatTagId(const QString& tagId, const AppSettings& settings)
{
    QString text = tagId;
    if (!settings.splitWithMinus)
        text.remove(QLatin1Char('-'));

    QString before;
    if (!settings.openURL() && settings.prependNewLine)
        before = QStringLiteral("\n");
    before += settings.prependText;

    QString after = settings.appendText;
    if (!settings.openURL() && settings.appendNewLine)
        after += QLatin1Char('\n');

    return before + text + after;
}
