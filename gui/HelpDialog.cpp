// Window that shows the program's compiled-in help page.
#include "gui/HelpDialog.h"

#include <QFile>

#include "core/Constants.h"
#include "ui_HelpDialog.h"

HelpDialog::HelpDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::HelpDialog>())
{
    ui->setupUi(this);
    setWindowTitle(QString(programNameVersion) + QStringLiteral(" Help"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);

    // A missing page leaves the browser empty; there is nothing the user could do about it.
    QFile page(QStringLiteral(":/new/resources/help.htm"));
    if (page.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = page.readAll();
        const qsizetype zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        ui->textBrowser->setHtml(QString::fromLatin1(bytes));
        page.close();
    }
}

HelpDialog::~HelpDialog() = default;

QString HelpDialog::pageText() const
{
    return ui->textBrowser->toPlainText();
}
