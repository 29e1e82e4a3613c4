#ifndef GNOMESHORTCUTPANEL_H
#define GNOMESHORTCUTPANEL_H

#include "GnomeShortcut.h"

#include <QGroupBox>
#include <QKeySequence>

#include <functional>

class QLabel;
class QPushButton;

// The settings dialog's offer to add the scan to GNOME's own keyboard shortcuts, and to take it out
// again. Nothing is written but on the user's click.
// Threading: main thread only.
class GnomeShortcutPanel : public QGroupBox
{
    Q_OBJECT

public:
    // sequence: the key sequence the dialog shows now, which the shortcut gets.
    GnomeShortcutPanel(const QString& command, std::function<QKeySequence()> sequence, QWidget* parent);

    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QString statusText() const;

public slots:
    // Shows what GNOME has now.
    void refresh();

private slots:
    void addClicked();
    void removeClicked();

private:
    void tell(const GnomeShortcut::Result& result);

    GnomeShortcut m_shortcut;
    std::function<QKeySequence()> m_sequence;
    QLabel* m_status;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
};

#endif // GNOMESHORTCUTPANEL_H
