#ifndef JOURNALFORMAT_H
#define JOURNALFORMAT_H

#include "JournalEntry.h"

#include <QString>
#include <QVariantMap>

// Journal entries as others read them: a line of text for a person, a JSON object per line and
// CSV (RFC 4180: a header line, fields with commas, quotes or line breaks in double quotes) for
// programs and spreadsheets. Every form has the fields time (ISO 8601 with its offset), trigger,
// id, text, mode, success, reason and target.
// Threading: plain functions, any thread.
class JournalFormat
{
public:
    static QString textLine(const JournalEntry& entry);
    static QString jsonLine(const JournalEntry& entry);
    static QString csvHeader();
    static QString csvLine(const JournalEntry& entry);
    // The fields by name, for the bus.
    static QVariantMap fields(const JournalEntry& entry);
};

#endif // JOURNALFORMAT_H
