#ifndef CONFIGDIALOG_H
#define CONFIGDIALOG_H

#include "AppSettings.h"
#include "QzelTraceModule.h"

#include <QDialog>
#include <QKeySequence>

#include <functional>

class GnomeShortcutPanel;

namespace Ui {
class ConfigDialogClass;
}

// Edits the output options, the hot-key and the scan mode of the settings record in place: exec() fills the
// widgets from it, and only an accepted dialog writes them back.
class ConfigDialog : public QDialog, public QzelTraceModule
{
    Q_OBJECT

public:
    ConfigDialog(AppSettings* settings, QWidget* parent);
    ~ConfigDialog() override;

    // Key sequences the check refuses are not taken into the field; a short hint says why.
    void setKeySequenceCheck(std::function<bool(const QKeySequence&)> check);
    // What the user must know about the hot-key on this desktop (the compositor owns the keys, or
    // the desktop is not served); shown under the hot-key, nothing when empty.
    void setDesktopHint(const QString& hint);

    // Offers on the Trigger page to add the key sequence to GNOME's shortcuts, running command.
    void offerGnomeShortcut(const QString& command);
    GnomeShortcutPanel* gnomeShortcutPanel() const { return m_gnomePanel; }

    // The tag ID the example is formatted from.
    static QString exampleTagId();
    // The tag the example of an output template is made from.
    static QString exampleSgtin();
    // The TID the example shows for {tid}.
    static QString exampleTid();
    // The second tag of a batch's example: first with the next number.
    static QString exampleSecondTag(const QString& first);

public slots:
    int exec() override;
    void done(int r) override;
    void updateExample();
    void receivedKeySequence(const QKeySequence& sequ);

private slots:
    void refusedKeySequence(const QKeySequence& sequ);
    void insertField(int index);
    // The Scanning page: the fields of the chosen mode enabled, and what the mode is for.
    void updateScanning();

private:
    Q_DISABLE_COPY(ConfigDialog)

    void fillWidgets();
    // The record the widgets describe; the key sequence is left as in base.
    AppSettings settingsFromWidgets(const AppSettings& base) const;

    Ui::ConfigDialogClass* ui;
    AppSettings* m_settings;
    GnomeShortcutPanel* m_gnomePanel = nullptr;
    QString m_idExampleLabel;
};

#endif // CONFIGDIALOG_H
