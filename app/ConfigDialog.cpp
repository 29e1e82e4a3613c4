#include "ConfigDialog.h"

#include "GnomeShortcutPanel.h"
#include "SvgIconEngine.h"
#include "BatchCollector.h"
#include "TagTemplate.h"
#include "formatTagId.h"
#include "ui_ConfigDialog.h"

ConfigDialog::ConfigDialog(AppSettings* settings, QWidget* parent)
    : QDialog(parent)
    , QzelTraceModule(QStringLiteral("ConfigDialog"))
    , ui(new Ui::ConfigDialogClass)
    , m_settings(settings)
{
    ui->setupUi(this);
    setWindowIcon(SvgIconEngine::icon(QStringLiteral(":/logo/talvixAppIcon")));
    ui->keySequenceHintLabel->hide();
    ui->desktopHintLabel->hide();

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->keySequenceEdit, &KeySequenceLineEdit::receivedKeySequence, this,
            &ConfigDialog::receivedKeySequence);
    connect(ui->keySequenceEdit, &KeySequenceLineEdit::refusedKeySequence, this,
            &ConfigDialog::refusedKeySequence);
    connect(ui->openURLButton, &QAbstractButton::toggled, ui->prependNewLineBox, &QWidget::setDisabled);
    connect(ui->openURLButton, &QAbstractButton::toggled, ui->appendNewLineBox, &QWidget::setDisabled);
    connect(ui->openURLButton, &QAbstractButton::toggled, this, &ConfigDialog::updateExample);
    connect(ui->writeTextButton, &QAbstractButton::toggled, ui->restoreClipboardBox, &QWidget::setEnabled);
    connect(ui->typeKeysButton, &QAbstractButton::toggled, ui->typeDelayBox, &QWidget::setEnabled);
    connect(ui->typeKeysButton, &QAbstractButton::toggled, ui->typeDelayLabel, &QWidget::setEnabled);
    connect(ui->prependNewLineBox, &QAbstractButton::toggled, this, &ConfigDialog::updateExample);
    connect(ui->prependTextEdit, &QLineEdit::textChanged, this, &ConfigDialog::updateExample);
    connect(ui->splitIdWithMinusBox, &QAbstractButton::toggled, this, &ConfigDialog::updateExample);
    connect(ui->appendTextEdit, &QLineEdit::textChanged, this, &ConfigDialog::updateExample);
    connect(ui->appendNewLineBox, &QAbstractButton::toggled, this, &ConfigDialog::updateExample);

    m_idExampleLabel = ui->label_6->text();
    ui->templateFieldBox->addItem(tr("Insert field"));
    for (const QString& name : TagTemplate::fieldNames())
        ui->templateFieldBox->addItem(QLatin1Char('{') + name + QLatin1Char('}'));
    connect(ui->templateFieldBox, qOverload<int>(&QComboBox::activated), this, &ConfigDialog::insertField);
    connect(ui->templateEdit, &QLineEdit::textChanged, this, &ConfigDialog::updateExample);

    connect(ui->scanModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ConfigDialog::updateScanning);
    connect(ui->twoTagsBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ConfigDialog::updateScanning);
    connect(ui->scanModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &ConfigDialog::updateExample);
}

void ConfigDialog::updateScanning()
{
    const auto mode = ScanRules::Mode(ui->scanModeBox->currentIndex());
    const bool single = mode == ScanRules::Mode::Single;
    const bool presence = mode == ScanRules::Mode::Presence;
    const bool batch = mode == ScanRules::Mode::Batch;
    // A batch counts by its own number of reads; the others by the reads for one tag.
    ui->readsBox->setEnabled(!batch);
    ui->readsLabel->setEnabled(!batch);
    ui->twoTagsBox->setEnabled(single);
    ui->twoTagsLabel->setEnabled(single);
    const bool nearest = single && ui->twoTagsBox->currentIndex() == int(ScanRules::TwoTags::Nearest);
    ui->nearestLeadBox->setEnabled(nearest);
    ui->nearestLeadLabel->setEnabled(nearest);
    for (QWidget* widget : {static_cast<QWidget*>(ui->absentBox), static_cast<QWidget*>(ui->absentLabel),
                            static_cast<QWidget*>(ui->idleBox), static_cast<QWidget*>(ui->idleLabel)})
        widget->setEnabled(presence);
    for (QWidget* widget : {static_cast<QWidget*>(ui->batchTimeBox), static_cast<QWidget*>(ui->batchTimeLabel),
                            static_cast<QWidget*>(ui->batchReadsBox), static_cast<QWidget*>(ui->batchReadsLabel)})
        widget->setEnabled(batch);
    switch (mode) {
    case ScanRules::Mode::Single:
        ui->scanModeHintLabel->setText(
            tr("The hot-key reads one tag: for one item at a desk. Where other tags lie within range, "
               "the nearest tag can be taken when the reader reports the signal strength."));
        break;
    case ScanRules::Mode::Presence:
        ui->scanModeHintLabel->setText(
            tr("The hot-key switches reading on and off: every tag entering the field goes out once, "
               "for items passed over the reader one by one. It switches itself off when the focus "
               "moves to another window."));
        break;
    case ScanRules::Mode::Batch:
        ui->scanModeHintLabel->setText(
            tr("The hot-key reads every tag in the field, one ID a line: for counting a box of items "
               "in one go."));
        break;
    }
}

ConfigDialog::~ConfigDialog()
{
    delete ui;
}

void ConfigDialog::setKeySequenceCheck(std::function<bool(const QKeySequence&)> check)
{
    ui->keySequenceEdit->setKeySequenceCheck(std::move(check));
}

void ConfigDialog::setDesktopHint(const QString& hint)
{
    ui->desktopHintLabel->setText(hint);
    ui->desktopHintLabel->setVisible(!hint.isEmpty());
}

void ConfigDialog::offerGnomeShortcut(const QString& command)
{
    if (m_gnomePanel)
        return;
    m_gnomePanel = new GnomeShortcutPanel(
        command, [this] { return QKeySequence(ui->keySequenceEdit->text(), QKeySequence::NativeText); },
        ui->tab_2);
    ui->gridLayout_3->addWidget(m_gnomePanel, ui->gridLayout_3->rowCount(), 0, 1, 2);
}

QString ConfigDialog::exampleTagId()
{
    return QStringLiteral("11-22-33-44-55-66-77-88-99-00-11-22");
}

QString ConfigDialog::exampleSgtin()
{
    return QStringLiteral("30-74-25-7B-F7-19-4E-40-00-00-1A-85");
}

QString ConfigDialog::exampleTid()
{
    return QStringLiteral("E2801160200012345678ABCD");
}

QString ConfigDialog::exampleSecondTag(const QString& first)
{
    // The same tag with the next serial number: the last byte one higher.
    QByteArray bytes = QByteArray::fromHex(first.toLatin1().replace('-', ""));
    if (!bytes.isEmpty())
        bytes[bytes.size() - 1] = char(uchar(bytes.back()) + 1);
    return QString::fromLatin1(bytes.toHex('-').toUpper());
}

void ConfigDialog::insertField(int index)
{
    // The first entry is the box's title, no field.
    if (index > 0)
        ui->templateEdit->insert(ui->templateFieldBox->itemText(index));
    ui->templateFieldBox->setCurrentIndex(0);
    ui->templateEdit->setFocus();
}

int ConfigDialog::exec()
{
    fillWidgets();
    updateExample();
    show();
    return QDialog::exec();
}

void ConfigDialog::done(int r)
{
    if (r == QDialog::Accepted && m_settings) {
        AppSettings edited = settingsFromWidgets(*m_settings);
        edited.keySequence = QKeySequence(ui->keySequenceEdit->text(), QKeySequence::NativeText);
        *m_settings = edited;
        trace(1, QStringLiteral("Settings taken over, key sequence ")
                     + m_settings->keySequence.toString(QKeySequence::NativeText));
    }
    QDialog::done(r);
}

void ConfigDialog::updateExample()
{
    const AppSettings example = settingsFromWidgets(AppSettings());
    // A template shows what it makes of a tag with a GS1 key; the plain ID any ID will do.
    const bool templ = !example.outputTemplate.isEmpty();
    const bool tid = TagTemplate::usesTid(example.outputTemplate);
    const QString sample = templ ? exampleSgtin() : exampleTagId();
    const QString sampleTid = tid ? exampleTid() : QString();
    const TagTemplate::Result output = formatTagOutput(sample, example, sampleTid);
    QString text = output.ok ? output.text : output.reason;
    // A batch goes out as its tags one after another; two show how they are joined.
    if (example.scan.mode == ScanRules::Mode::Batch && !example.openURL()) {
        ui->label_6->setText(tr("For two tags in a batch, %1 and the one after it").arg(sample));
        const TagTemplate::Result second = formatTagOutput(exampleSecondTag(sample), example, sampleTid);
        if (output.ok && second.ok)
            text = BatchCollector::joinTexts({output.text, second.text});
    } else if (!templ) {
        ui->label_6->setText(m_idExampleLabel);
    } else if (tid) {
        ui->label_6->setText(tr("For the SGTIN %1 with the TID %2").arg(exampleSgtin(), exampleTid()));
    } else {
        ui->label_6->setText(tr("For the SGTIN %1").arg(exampleSgtin()));
    }
    ui->exampleBrowser->clear();
    ui->exampleBrowser->setAcceptRichText(false);
    ui->exampleBrowser->setPlainText(text);
}

void ConfigDialog::receivedKeySequence(const QKeySequence& sequ)
{
    ui->keySequenceHintLabel->hide();
    ui->keySequenceEdit->setText(sequ.toString(QKeySequence::NativeText));
}

void ConfigDialog::refusedKeySequence(const QKeySequence& sequ)
{
    ui->keySequenceHintLabel->setText(
        tr("%1 cannot be used as a hot-key. Please choose another key.")
            .arg(sequ.toString(QKeySequence::NativeText)));
    ui->keySequenceHintLabel->show();
}

void ConfigDialog::fillWidgets()
{
    if (!m_settings)
        return;
    ui->keySequenceHintLabel->hide();
    if (m_gnomePanel)
        m_gnomePanel->refresh();
    const AppSettings::OutputMode mode = m_settings->outputMode;
    ui->writeTextButton->setChecked(mode == AppSettings::OutputMode::Paste);
    ui->typeKeysButton->setChecked(mode == AppSettings::OutputMode::Type);
    ui->openURLButton->setChecked(mode == AppSettings::OutputMode::URL);
    // The toggled signals only come for a change: the dependent widgets follow the mode here too.
    ui->restoreClipboardBox->setEnabled(mode == AppSettings::OutputMode::Paste);
    ui->typeDelayBox->setEnabled(mode == AppSettings::OutputMode::Type);
    ui->typeDelayLabel->setEnabled(mode == AppSettings::OutputMode::Type);
    ui->prependNewLineBox->setDisabled(mode == AppSettings::OutputMode::URL);
    ui->appendNewLineBox->setDisabled(mode == AppSettings::OutputMode::URL);
    ui->restoreClipboardBox->setChecked(m_settings->restoreClipboard);
    ui->typeDelayBox->setValue(int(m_settings->typeDelay));
    ui->keySequenceEdit->setText(m_settings->keySequence.toString(QKeySequence::NativeText));
    ui->splitIdWithMinusBox->setChecked(m_settings->splitWithMinus);
    ui->prependTextEdit->setText(m_settings->prependText);
    ui->prependNewLineBox->setChecked(m_settings->prependNewLine);
    ui->appendTextEdit->setText(m_settings->appendText);
    ui->appendNewLineBox->setChecked(m_settings->appendNewLine);
    ui->templateEdit->setText(m_settings->outputTemplate);
    const ScanRules& scan = m_settings->scan;
    ui->scanModeBox->setCurrentIndex(int(scan.mode));
    ui->readsBox->setValue(int(scan.reads));
    ui->twoTagsBox->setCurrentIndex(int(scan.twoTags));
    ui->nearestLeadBox->setValue(int(scan.nearestLead));
    ui->absentBox->setValue(int(scan.absentMs));
    ui->idleBox->setValue(int(scan.idleMinutes));
    ui->batchTimeBox->setValue(int(scan.batchMs));
    ui->batchReadsBox->setValue(int(scan.batchReads));
    updateScanning();
}

AppSettings ConfigDialog::settingsFromWidgets(const AppSettings& base) const
{
    AppSettings settings = base;
    settings.outputMode = ui->openURLButton->isChecked() ? AppSettings::OutputMode::URL
        : ui->typeKeysButton->isChecked()              ? AppSettings::OutputMode::Type
                                                       : AppSettings::OutputMode::Paste;
    settings.restoreClipboard = ui->restoreClipboardBox->isChecked();
    settings.typeDelay = quint32(ui->typeDelayBox->value());
    settings.prependText = ui->prependTextEdit->text();
    settings.prependNewLine = ui->prependNewLineBox->isChecked();
    settings.splitWithMinus = ui->splitIdWithMinusBox->isChecked();
    settings.appendText = ui->appendTextEdit->text();
    settings.appendNewLine = ui->appendNewLineBox->isChecked();
    settings.outputTemplate = ui->templateEdit->text();
    settings.scan.mode = ScanRules::Mode(ui->scanModeBox->currentIndex());
    settings.scan.reads = quint32(ui->readsBox->value());
    settings.scan.twoTags = ScanRules::TwoTags(ui->twoTagsBox->currentIndex());
    settings.scan.nearestLead = quint32(ui->nearestLeadBox->value());
    settings.scan.absentMs = quint32(ui->absentBox->value());
    settings.scan.idleMinutes = quint32(ui->idleBox->value());
    settings.scan.batchMs = quint32(ui->batchTimeBox->value());
    settings.scan.batchReads = quint32(ui->batchReadsBox->value());
    return settings;
}
