#ifndef APPTRANSLATIONS_H
#define APPTRANSLATIONS_H

#include <QLocale>
#include <QObject>
#include <QTranslator>

// The user interface in the user's language: the program's own texts (compiled in under
// ":/i18n/") and Qt's (the buttons of message boxes and dialogs, key names), for the first of the
// locale's languages that has them. English needs none: it is the language of the source texts.
// Threading: construct and use on the main thread, after the application object.
class AppTranslations : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        // The program's texts for this locale were found and installed.
        bool installed = false;
        // Their file, ":/i18n/talvixapp_de.qm" say; empty when none was installed.
        QString file;
    };

    // Installs both translators into the application; they stay installed while this object lives.
    // QLocale() is the user's locale as LANGUAGE, LC_ALL, LC_MESSAGES and LANG give it.
    explicit AppTranslations(const QLocale& locale = QLocale(), QObject* parent = nullptr);

    Result result() const { return m_result; }

private:
    QTranslator m_qt;
    QTranslator m_program;
    Result m_result;
};

#endif // APPTRANSLATIONS_H
