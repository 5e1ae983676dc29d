// Export dialog: target file name, language, forced-only export and the PGCEdit palette of one export.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class SubtitleProcessor;

namespace Ui {
class ExportDialog;
}

// Its title, language list and check boxes follow the engine's output format. Save writes the choices
// into the engine (and "writePGCEditPal" into its settings) and accepts; Cancel and Escape write
// nothing. The file name travels back through getFileName; the dialog judges none of it.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    // The engine is not owned.
    ExportDialog(QWidget *parent, const QString &fileName, SubtitleProcessor *subtitleProcessor);
    ~ExportDialog() override;

    QString getFileName() const { return fileName; }

private slots:
    void on_cancelButton_clicked();
    void on_saveButton_clicked();
    void on_browseButton_clicked();
    void on_fileNameLineEdit_textChanged(const QString &text);
    void on_exportPGCEditFormatCheckBox_toggled(bool checked);
    void on_exportForcedOnlyCheckBox_toggled(bool checked);
    void on_languageComboBox_currentIndexChanged(int index);

private:
    std::unique_ptr<Ui::ExportDialog> ui;
    // The file dialog's filters, completed with the current suffix on each Browse.
    QString filter;
    QString selectedFilter;
    QString fileName;
    SubtitleProcessor *subtitleProcessor;
    int languageIdx = 0;
    bool exportForced = false;
    bool writePGCEditPal = false;
};
