#include "AppTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

AppTranslations::AppTranslations(const QLocale& locale, QObject* parent)
    : QObject(parent)
{
    // In the order the user prefers them; English, the source texts, ends the search, so that
    // "LANGUAGE=en:de" stays English.
    for (const QString& language : locale.uiLanguages()) {
        const QLocale candidate(language);
        if (candidate.language() == QLocale::English)
            return;
        if (!m_program.load(candidate, QStringLiteral("talvixapp"), QStringLiteral("_"), QStringLiteral(":/i18n")))
            continue;
        QCoreApplication::installTranslator(&m_program);
        m_result = {true, m_program.filePath()};
        // Qt's own texts in the same language, not in another one the program does not speak.
        if (m_qt.load(candidate, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&m_qt);
        return;
    }
}
