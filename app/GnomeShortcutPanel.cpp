#include "GnomeShortcutPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

GnomeShortcutPanel::GnomeShortcutPanel(const QString& command, std::function<QKeySequence()> sequence,
                                       QWidget* parent)
    : QGroupBox(tr("GNOME keyboard shortcut"), parent)
    , m_shortcut(command)
    , m_sequence(std::move(sequence))
    , m_status(new QLabel(this))
    , m_addButton(new QPushButton(tr("Add to GNOME"), this))
    , m_removeButton(new QPushButton(tr("Remove from GNOME"), this))
{
    auto* explanation = new QLabel(
        tr("GNOME can start the scan on the key sequence above itself, also for programs where the "
           "hot-key does not arrive (Wayland)."),
        this);
    explanation->setWordWrap(true);
    m_status->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_addButton, &QPushButton::clicked, this, &GnomeShortcutPanel::addClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &GnomeShortcutPanel::removeClicked);
    refresh();
}

QString GnomeShortcutPanel::statusText() const
{
    return m_status->text();
}

void GnomeShortcutPanel::refresh()
{
    const bool installed = m_shortcut.isInstalled();
    m_status->setText(installed ? tr("GNOME runs the scan on %1.").arg(m_shortcut.installedAccelerator())
                                : tr("No GNOME shortcut for the scan."));
    m_removeButton->setEnabled(installed);
}

void GnomeShortcutPanel::addClicked()
{
    tell(m_shortcut.add(m_sequence()));
}

void GnomeShortcutPanel::removeClicked()
{
    tell(m_shortcut.remove());
}

void GnomeShortcutPanel::tell(const GnomeShortcut::Result& result)
{
    refresh();
    if (!result.ok)
        m_status->setText(result.reason);
}
