#include "ResultOutput.h"

#include "BatchCollector.h"
#include "KeyboardPublisher.h"
#include "ProgramFiles.h"
#include "ScanController.h"
#include "ScanJournal.h"
#include "SoundPlayer.h"
#include "TrayIconManager.h"
#include "UrlOpener.h"
#include "formatTagId.h"
#include "platform/PlatformInterface.h"

#include <QCoreApplication>
#include <QUrl>

namespace {
// Balloon icons, as QSystemTrayIcon::MessageIcon.
constexpr int Information = 1;
constexpr int Warning = 2;
constexpr int Critical = 3;
} // namespace

// The texts are the controller's balloons and answers: they keep its translation context.

ResultOutput::ResultOutput(const AppSettings& settings, PlatformInterface* platform, const ScanController* scans,
                           TrayIconManager* tray, UrlOpener* urlOpener, QObject* parent)
    : QObject(parent)
    , settings(settings)
    , platform(platform)
    , scans(scans)
    , tray(tray)
    , urlOpener(urlOpener)
    , publisher(new KeyboardPublisher(platform, this))
    , sound(new SoundPlayer(ProgramFiles::soundPath(), this))
{
    sound->setDesktopSwitch([platform] { return platform->eventSoundsEnabled(); });
    if (!settings.journalEnabled)
        return;
    scanJournal = new ScanJournal(ScanJournal::defaultPath(), int(settings.journalMaxEntries), this);
    const auto tell = [tray](const QString& problem) {
        tray->showMessage(QCoreApplication::translate("TalvixHelper", "Warning"), problem, Warning, 10000);
    };
    connect(scanJournal, &ScanJournal::turnedOff, this, tell);
    connect(scanJournal, &ScanJournal::movedAside, this, tell);
}

ScanJournal* ResultOutput::journal() const
{
    return scanJournal;
}

QString ResultOutput::modeName() const
{
    switch (settings.outputMode) {
    case AppSettings::OutputMode::Type:
        return QStringLiteral("type");
    case AppSettings::OutputMode::URL:
        return QStringLiteral("url");
    case AppSettings::OutputMode::Paste:
        break;
    }
    return QStringLiteral("paste");
}

void ResultOutput::prepare()
{
    sound->prepare();
}

ResultOutput::Outcome ResultOutput::handOut(JournalEntry* scan, const QString& epc, const QString& tid,
                                            bool tellSuccess)
{
    scan->id = epc;
    sound->play();
    // Printed by whoever asked (talvixapp --read): no window gets anything.
    if (scan->mode == QLatin1String("print")) {
        scan->text = epc;
        return {true, epc};
    }
    const TagTemplate::Result output = formatTagOutput(epc, settings, tid);
    if (!output.ok) {
        tray->showMessage(QCoreApplication::translate("TalvixHelper", "Error"), output.reason, Critical, 1000);
        return {false, output.reason};
    }
    scan->text = output.text;
    return deliver(output.text, epc, scan, tellSuccess);
}

ResultOutput::Outcome ResultOutput::handOutBatch(JournalEntry* scan, const QStringList& epcs)
{
    sound->play();
    const bool print = scan->mode == QLatin1String("print");
    QStringList texts;
    for (const QString& epc : epcs) {
        const TagTemplate::Result output = print ? TagTemplate::Result{true, epc, QString()} : formatTagOutput(epc, settings);
        // Nothing half: a tag the template cannot serve fails the batch before anything is entered.
        if (!output.ok) {
            tray->showMessage(QCoreApplication::translate("TalvixHelper", "Error"), output.reason, Critical, 1000);
            scan->id = epc;
            record(*scan, false, output.reason);
            return {false, output.reason};
        }
        texts.append(output.text);
    }
    Outcome outcome{true, QString()};
    if (!print) {
        if (settings.openURL()) {
            for (int i = 0; i < texts.size() && outcome.first; ++i)
                outcome = deliver(texts.at(i), epcs.at(i), scan, false);
        } else {
            outcome = deliver(BatchCollector::joinTexts(texts), epcs.first(), scan, false);
        }
    }
    // Each ID is an entry of its own, with the outcome of the batch.
    for (int i = 0; i < epcs.size(); ++i) {
        JournalEntry entry = *scan;
        entry.id = epcs.at(i);
        entry.text = texts.at(i);
        record(entry, outcome.first, outcome.first ? epcs.at(i) : outcome.second);
    }
    if (!outcome.first)
        return outcome;
    if (!print) {
        tray->showMessage(QCoreApplication::translate("TalvixHelper", "Success"),
                          QCoreApplication::translate("TalvixHelper", "%1 tags").arg(epcs.size()), Information, 1000);
    }
    return {true, epcs.join(QLatin1Char('\n'))};
}

ResultOutput::Outcome ResultOutput::deliver(const QString& text, const QString& epc, JournalEntry* entry,
                                            bool tellSuccess)
{
    entry->target = platform->activeWindowClass();
    publisher->configure(settings);
    if (settings.openURL()) {
        if (urlOpener->open(QUrl(text))) {
            if (tellSuccess) {
                tray->showMessage(QCoreApplication::translate("TalvixHelper", "Success"),
                                  QCoreApplication::translate("TalvixHelper", "Opened the URL ") + text, Information, 500);
            }
            return {true, epc};
        }
        const QString reason = QCoreApplication::translate("TalvixHelper", "Could not open the URL ") + text;
        tray->showMessage(QCoreApplication::translate("TalvixHelper", "Error"), reason, Critical, 1000);
        return {false, reason};
    }
    if (publisher->publish(text)) {
        if (tellSuccess) {
            tray->showMessage(QCoreApplication::translate("TalvixHelper", "Success"),
                              QCoreApplication::translate("TalvixHelper", "Successfully scanned the tag: ") + epc,
                              Information, 500);
        }
        return {true, epc};
    }
    const QString reason = QCoreApplication::translate("TalvixHelper", "Could not forward tag Id to application!");
    tray->showMessage(QCoreApplication::translate("TalvixHelper", "Error"), reason, Critical, 1000);
    return {false, reason};
}

QString ResultOutput::refusal(const JournalEntry& entry) const
{
    // The running scan's keystrokes must not mix with these.
    if (scans->isScanning())
        return QCoreApplication::translate("TalvixHelper", "A scan is running.");
    // The hand-out waits for its target with events running: a second one would mix with it.
    if (sendingAgain)
        return QCoreApplication::translate("TalvixHelper", "The last ID is being sent again already.");
    if (entry.text.isEmpty())
        return QCoreApplication::translate("TalvixHelper", "There is no ID to send again.");
    return QString();
}

PlatformResult ResultOutput::sendAgain(const JournalEntry& entry, const QString& trigger)
{
    const QString refused = refusal(entry);
    if (!refused.isEmpty())
        return PlatformResult::failed(refused);
    JournalEntry again;
    again.trigger = trigger;
    again.mode = modeName();
    again.id = entry.id;
    again.text = entry.text;
    sendingAgain = true;
    const Outcome outcome = deliver(entry.text, entry.id, &again);
    sendingAgain = false;
    record(again, outcome.first, outcome.second);
    return outcome.first ? PlatformResult::ok() : PlatformResult::failed(outcome.second);
}

ResultOutput::Outcome ResultOutput::sendLast(const QString& trigger)
{
    if (!scanJournal)
        return {false, QCoreApplication::translate("TalvixHelper", "The scan journal is switched off in the settings (Journal/Enabled).")};
    if (!scanJournal->isOpen())
        return {false, scanJournal->problem()};
    const std::optional<JournalEntry> last = scanJournal->lastSuccess();
    if (!last)
        return {false, QCoreApplication::translate("TalvixHelper", "No scan has been handed out yet.")};
    const PlatformResult result = sendAgain(*last, trigger);
    return {result.isOk(), result.isOk() ? last->id : result.reason};
}

bool ResultOutput::isSendingAgain() const
{
    return sendingAgain;
}

void ResultOutput::record(JournalEntry entry, bool success, const QString& textOrReason)
{
    if (!scanJournal)
        return;
    entry.time = QDateTime::currentDateTime();
    entry.success = success;
    if (!success) {
        entry.reason = textOrReason;
        entry.text.clear();
    }
    QMetaObject::invokeMethod(scanJournal, [journal = scanJournal, entry] { journal->record(entry); },
                              Qt::QueuedConnection);
}
