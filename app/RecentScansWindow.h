#ifndef RECENTSCANSWINDOW_H
#define RECENTSCANSWINDOW_H

#include "JournalEntry.h"

#include <QPointer>
#include <QWidget>

class PlatformInterface;
class QDialog;
class QLabel;
class QPushButton;
class QTableView;
class RecentScansModel;
class ScanJournal;

// The recent scans: the journal as a table, newest first, with Copy (the IDs of the chosen rows to
// the clipboard), Send again (the chosen entry's text, to the window the user worked in), Export
// CSV… and Clear. Where the desktop allows it the window never takes the keyboard focus, so that
// the user's window keeps it while the window is open and is the one Send again and the next scan
// reach. Where every window of ours takes the focus (Wayland), the window gives it back before
// anything is handed out: it hides, and the compositor returns the focus to the window before.
// Threading: main thread only; giving the focus back processes events while it waits.
class RecentScansWindow : public QWidget
{
    Q_OBJECT

public:
    // The longest wait for the desktop to take the focus from us once the window is hidden.
    static constexpr int FocusReturnMs = 3000;

    // Without a journal (switched off in the settings) the window says so and stays empty.
    RecentScansWindow(ScanJournal* journal, PlatformInterface* platform, QWidget* parent = nullptr);

    RecentScansModel* model() const;
    // Whether the desktop shows the window without taking the keyboard focus.
    bool keepsFocusAway() const;

public slots:
    // Shows the window with the newest entries, or brings it to the front.
    void open();
    // Before something is handed out: an open question or file dialog of the window is cancelled,
    // the window hides if it has the keyboard focus, and the wait lasts until the focus has left
    // the program. False when the desktop kept it with us.
    bool giveFocusBack();

signals:
    // The user asked for the entry's text again; the focus is back with the window before.
    void sendRequested(const JournalEntry& entry);

private slots:
    void copy();
    void sendAgain();
    void exportCsv();
    void clear();
    void updateButtons();

private:
    QList<int> chosenRows() const;
    void tell(const QString& text);

    QPointer<ScanJournal> journal;
    RecentScansModel* entries;
    QTableView* table;
    QPushButton* copyButton;
    QPushButton* sendButton;
    QPushButton* exportButton;
    QPushButton* clearButton;
    QLabel* status;
    bool focusKeptAway = false;
    // The question or file dialog running now.
    QPointer<QDialog> openDialog;
};

#endif // RECENTSCANSWINDOW_H
