#ifndef QZELZELABOUTDIALOG_H
#define QZELZELABOUTDIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class QzelZelAboutDialogClass;
}

// The maker's about box: logo, application name and version, notice, contact and disclaimer.
// Fixed at 420 x 500; Close accepts it.
class QzelZelAboutDialog : public QDialog
{
    Q_OBJECT

public:
    QzelZelAboutDialog(const QString& applicationName, const QString& version, QWidget* parent = nullptr);
    ~QzelZelAboutDialog() override;

private:
    Q_DISABLE_COPY(QzelZelAboutDialog)

    Ui::QzelZelAboutDialogClass* ui;
};

#endif // QZELZELABOUTDIALOG_H
