#ifndef APPSETTINGS_H
#define APPSETTINGS_H

#include <QKeySequence>
#include <QString>

// The user's settings. TalvixHelper owns the one record, reads it from and writes it to the INI
// file; the settings dialog edits it in place.
struct AppSettings
{
    quint32 timeOut = 0;
    quint16 attenuation = 0;
    bool openURL = false;
    bool splitWithMinus = false;
    bool prependNewLine = false;
    QString prependText;
    bool appendNewLine = false;
    QString appendText;
    QKeySequence keySequence;
};

#endif // APPSETTINGS_H
