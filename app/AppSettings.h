#ifndef APPSETTINGS_H
#define APPSETTINGS_H

#include "ScanRules.h"

#include <QKeySequence>
#include <QString>

// The user's settings. TalvixHelper owns the one record, reads it from and writes it to the INI
// file; the settings dialog edits it in place.
struct AppSettings
{
    // Paste each line, type it key by key (terminals over remote desktops, virtual machines,
    // windows that take no paste), or open the text as a URL.
    enum class OutputMode { Paste, Type, URL };
    static constexpr quint32 defaultTypeDelayMs = 2;

    quint32 timeOut = 0;
    quint16 attenuation = 0;
    OutputMode outputMode = OutputMode::Paste;
    quint32 typeDelay = defaultTypeDelayMs;
    bool restoreClipboard = false;
    bool splitWithMinus = false;
    bool prependNewLine = false;
    QString prependText;
    bool appendNewLine = false;
    QString appendText;
    // Fields in braces in place of the ID ({gtin}, {serial}, ...); empty: the ID itself.
    QString outputTemplate;
    QKeySequence keySequence;
    // Which tags a scan hands out; group "Scan" of the file.
    ScanRules scan;
    // The scan journal: on, and how many of the newest entries it keeps.
    bool journalEnabled = true;
    static constexpr quint32 defaultJournalMaxEntries = 100000;
    quint32 journalMaxEntries = defaultJournalMaxEntries;

    bool openURL() const { return outputMode == OutputMode::URL; }
};

#endif // APPSETTINGS_H
