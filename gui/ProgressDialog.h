// A box with a label, a progress bar and a Cancel button, driven by the engine's progress signals.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>
#include <QTimer>

class QEvent;

namespace Ui {
class ProgressDialog;
}

// Created once by the main window and reused for every operation; the engine decides when it is
// shown, what it says and how far the bar stands.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    QString text() const;
    int currentValue() const;

    // The longest a hide waits for the window system to activate the dialog first.
    static constexpr int activationWaitMs = 400;

    // Whatever hides it (the engine, Cancel, Escape): the window it belongs to takes the keys back.
    void setVisible(bool visible) override;

signals:
    void operationCancelled();

public slots:
    void setText(const QString &text);
    void setCurrentValue(int value);
    // The engine's show and hide. An operation may end before the window system has activated the
    // dialog it just showed; hidden then, the dialog would get that activation late, and with it
    // every key meant for the window. Such a hide waits for the activation (a moment, at most
    // activationWaitMs), with Cancel off, since the operation has ended.
    void setOperationVisible(bool visible);

protected:
    bool event(QEvent *event) override;

private slots:
    void on_pushButton_clicked();

private:
    void finishHide();

    std::unique_ptr<Ui::ProgressDialog> ui;
    QTimer m_activationWait;
    bool m_activated = false;
    bool m_hidePending = false;
};
