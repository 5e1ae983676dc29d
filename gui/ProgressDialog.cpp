// Modal box with a label, a progress bar and a Cancel button, driven by the engine's progress signals.
#include "gui/ProgressDialog.h"

#include "ui_ProgressDialog.h"

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProgressDialog>())
{
    ui->setupUi(this);
    // A title but no close button: the operation can only be cancelled through the button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

ProgressDialog::~ProgressDialog() = default;

QString ProgressDialog::text() const
{
    return ui->label->text();
}

int ProgressDialog::currentValue() const
{
    return ui->progressBar->value();
}

void ProgressDialog::setText(const QString &text)
{
    ui->label->setText(text);
}

void ProgressDialog::setCurrentValue(int value)
{
    ui->progressBar->setValue(value);
}

void ProgressDialog::on_pushButton_clicked()
{
    emit operationCancelled();
    close();
}
