// A box with a label, a progress bar and a Cancel button, driven by the engine's progress signals.
#include "gui/ProgressDialog.h"

#include <QEvent>
#include <QMetaObject>

#include "ui_ProgressDialog.h"

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProgressDialog>())
{
    ui->setupUi(this);
    // A title but no close button: the operation can only be cancelled through the button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_activationWait.setSingleShot(true);
    m_activationWait.setInterval(activationWaitMs);
    connect(&m_activationWait, &QTimer::timeout, this, &ProgressDialog::finishHide);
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

void ProgressDialog::setOperationVisible(bool visible)
{
    if (visible) {
        m_hidePending = false;
        m_activationWait.stop();
        ui->pushButton->setEnabled(true);
        if (!isVisible())
            m_activated = false;
        show();
        return;
    }
    if (!isVisible() || m_hidePending)
        return;
    if (m_activated) {
        hide();
        return;
    }
    m_hidePending = true;
    ui->pushButton->setEnabled(false);
    m_activationWait.start();
}

void ProgressDialog::finishHide()
{
    if (!m_hidePending)
        return;
    m_hidePending = false;
    hide();
}

bool ProgressDialog::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        m_activated = true;
        // Not from inside the activation itself: the toolkit is still handing the focus over.
        if (m_hidePending)
            QMetaObject::invokeMethod(this, &ProgressDialog::finishHide, Qt::QueuedConnection);
    }
    return QDialog::event(event);
}

void ProgressDialog::setVisible(bool visible)
{
    if (visible) {
        QDialog::setVisible(true);
        return;
    }
    m_hidePending = false;
    m_activationWait.stop();
    // Taken before the hide, which deactivates the dialog.
    const bool wasActive = isActiveWindow();
    QDialog::setVisible(false);
    if (wasActive && parentWidget() && parentWidget()->isVisible())
        parentWidget()->activateWindow();
}

void ProgressDialog::on_pushButton_clicked()
{
    emit operationCancelled();
    close();
}
