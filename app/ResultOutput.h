#ifndef RESULTOUTPUT_H
#define RESULTOUTPUT_H

#include "AppSettings.h"
#include "JournalEntry.h"
#include "platform/PlatformResult.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class KeyboardPublisher;
class PlatformInterface;
class ScanController;
class ScanJournal;
class SoundPlayer;
class TrayIconManager;
class UrlOpener;

// Hands a scan's result out: the ID formatted by the settings (template, prefix, suffix), pasted or
// typed into the focused program or opened as a URL, with the chime and the balloon that tells the
// outcome; and writes what went out into the journal. A journal entry's text goes out again the
// same way. The settings and whether a scan runs stay with their owners and are asked each time.
// Threading: main thread only. A hand-out waits for its target with events running, so any slot
// of the program may be entered meanwhile; a second text sent again is refused until the first
// has gone out.
class ResultOutput : public QObject
{
    Q_OBJECT

public:
    // Success and the ID (IDs one a line for a batch), or false and what the user was told.
    using Outcome = QPair<bool, QString>;

    // The journal is made here when the settings have it on; its troubles are told in balloons.
    ResultOutput(const AppSettings& settings, PlatformInterface* platform, const ScanController* scans,
                 TrayIconManager* tray, UrlOpener* urlOpener, QObject* parent = nullptr);

    // Where every scan's outcome is recorded; null when the settings turn the journal off.
    ScanJournal* journal() const;
    // The output mode in force as the journal records it: "paste", "type" or "url".
    QString modeName() const;
    // A scan begins: the chime's sound server is reached now, not when the tag is there.
    void prepare();

    // The tag of the scan whose entry is scan (its mode says whether a window gets anything);
    // the entry gains the ID, the text and the target. Presence mode's stream of tags goes
    // without a success balloon for each.
    Outcome handOut(JournalEntry* scan, const QString& epc, const QString& tid, bool tellSuccess = true);
    // Every ID of a batch at once, nothing when one of them cannot be formatted; each ID journalled.
    Outcome handOutBatch(JournalEntry* scan, const QStringList& epcs);
    // Why the entry's text may not go out again now (a scan runs, a text is being sent again, it has
    // none); empty when it may.
    QString refusal(const JournalEntry& entry) const;
    // A journal entry's text handed out again as the output mode in force does, recorded as a new
    // entry.
    PlatformResult sendAgain(const JournalEntry& entry, const QString& trigger);
    // The journal's newest successful entry sent again: true and its ID, or false and why not.
    Outcome sendLast(const QString& trigger);
    // A journal entry's text is being handed out again.
    bool isSendingAgain() const;
    // Written once the output is done, so that it never waits for the file.
    void record(JournalEntry entry, bool success, const QString& textOrReason);

private:
    // The text by the output mode in force, told in a balloon quoting epc; the focused program
    // goes into entry.
    Outcome deliver(const QString& text, const QString& epc, JournalEntry* entry, bool tellSuccess = true);

    const AppSettings& settings;
    PlatformInterface* platform;
    const ScanController* scans;
    TrayIconManager* tray;
    UrlOpener* urlOpener;
    KeyboardPublisher* publisher;
    SoundPlayer* sound;
    ScanJournal* scanJournal = nullptr;
    bool sendingAgain = false;
};

#endif // RESULTOUTPUT_H
