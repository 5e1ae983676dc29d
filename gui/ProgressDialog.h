// Modal box with a label, a progress bar and a Cancel button, driven by the engine's progress signals.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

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

signals:
    void operationCancelled();

public slots:
    void setText(const QString &text);
    void setCurrentValue(int value);

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::ProgressDialog> ui;
};
