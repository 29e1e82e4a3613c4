#include "QzelZelAboutDialog.h"

#include "ui_QzelZelAboutDialog.h"

QzelZelAboutDialog::QzelZelAboutDialog(const QString& applicationName, const QString& version,
                                       QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::QzelZelAboutDialogClass)
{
    ui->setupUi(this);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    ui->applicationNameLabel->setText(applicationName);
    ui->versionLabel->setText(tr("Version ") + version);
    ui->licenseBox->hide();
    // The form's fixed size wins over this; it only drops any larger size a style may have asked for.
    resize(0, 0);
}

QzelZelAboutDialog::~QzelZelAboutDialog()
{
    delete ui;
}
