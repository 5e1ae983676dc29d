// Window that shows the program's compiled-in help page.
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class HelpDialog;
}

class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget *parent = nullptr);
    ~HelpDialog() override;

    // The page as the browser holds it, for callers that inspect what was loaded.
    QString pageText() const;

private:
    std::unique_ptr<Ui::HelpDialog> ui;
};
