// Export dialog: target file name, language, forced-only export and the PGCEdit palette of one export.
#include "gui/dialogs/ExportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QSignalBlocker>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"
#include "ui_ExportDialog.h"

// Collects the choices for one export in members and hands them to the engine only on Save. The
// constructor fills the widgets from the engine's output mode and settings; after that each
// widget's change slot, connected by name in setupUi, copies the new value into its member. Save
// writes those members into the engine, while the file name waits here for getFileName.
ExportDialog::ExportDialog(QWidget *parent, const QString &fileName, SubtitleProcessor *subtitleProcessor)
    : QDialog(parent), ui(std::make_unique<Ui::ExportDialog>()), filter(tr("All Files (*.*);;(*.")),
      selectedFilter(tr("(*.")), fileName(fileName), subtitleProcessor(subtitleProcessor)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Runs the text slot: fileName now holds the name as shown.
    ui->fileNameLineEdit->setText(QDir::toNativeSeparators(fileName));

    SubtitleProcessor &engine = *subtitleProcessor;
    const OutputMode mode = engine.outputMode;
    languageIdx = engine.languageIdx >= 0 && engine.languageIdx < languageCount ? engine.languageIdx : 0;
    // Without forced captions this is false whatever the engine holds, and Save then writes that
    // false back.
    exportForced = engine.getNumForcedFrames() > 0 && engine.exportForced;
    writePGCEditPal = engine.writePGCEditPal;

    {
        // The first addItem makes item 0 current; with signals on, the slot would set languageIdx
        // to 0 before setCurrentIndex could use it.
        const QSignalBlocker blocker(ui->languageComboBox);
        // BDN XML names its language with the three-letter code, every other format with two letters.
        const size_t codeColumn = mode == OutputMode::XML ? 2 : 1;
        for (const LanguageRow &row : languages)
            ui->languageComboBox->addItem(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(row[0]),
                                                                        QString::fromUtf8(row[codeColumn])));
        ui->languageComboBox->setCurrentIndex(languageIdx);
    }
    if (mode == OutputMode::SUP_BD)
        ui->languageComboBox->setEnabled(false);

    if (SubtitleProcessor::isDvdTarget(mode)) {
        ui->exportPGCEditFormatCheckBox->setEnabled(true);
        ui->exportPGCEditFormatCheckBox->setChecked(writePGCEditPal);
    } else {
        ui->exportPGCEditFormatCheckBox->setEnabled(false);
        ui->exportPGCEditFormatCheckBox->setChecked(false);
    }

    ui->exportForcedOnlyCheckBox->setEnabled(engine.getNumForcedFrames() > 0);
    ui->exportForcedOnlyCheckBox->setChecked(exportForced);

    switch (mode) {
    case OutputMode::VOBSUB: setWindowTitle(QStringLiteral("Export SUB/IDX (VobSub)")); break;
    case OutputMode::SUP_IFO: setWindowTitle(QStringLiteral("Export SUP/IFO (SUP DVD)")); break;
    case OutputMode::SUP_BD: setWindowTitle(QStringLiteral("Export BD SUP")); break;
    default: setWindowTitle(QStringLiteral("Export XML (SONY BDN)")); break;
    }
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::on_fileNameLineEdit_textChanged(const QString &text)
{
    fileName = text;
}

void ExportDialog::on_languageComboBox_currentIndexChanged(int index)
{
    if (index >= 0)
        languageIdx = index;
}

void ExportDialog::on_exportForcedOnlyCheckBox_toggled(bool checked)
{
    exportForced = checked;
}

void ExportDialog::on_exportPGCEditFormatCheckBox_toggled(bool checked)
{
    writePGCEditPal = checked;
}

void ExportDialog::on_browseButton_clicked()
{
    const QString current = ui->fileNameLineEdit->text();
    // For "movie.sup" the suffix is "sup", so the filters become "All Files (*.*);;(*.sup)" and,
    // as the preselected one, "(*.sup)".
    const QString suffix = QFileInfo(current).suffix();
    // A copy: the filter the user picks holds for this one file dialog only.
    QString chosenFilter = selectedFilter + suffix + QLatin1Char(')');
    const QString name = QFileDialog::getSaveFileName(this, tr("Save"), current, filter + suffix + QLatin1Char(')'),
                                                      &chosenFilter);
    // An empty name means that the file dialog was cancelled: field and member keep the old name.
    if (name.isEmpty())
        return;
    ui->fileNameLineEdit->setText(QDir::toNativeSeparators(name));
    // After setText, whose slot has just stored the form with native separators: the member ends
    // up with the name as the file dialog returned it.
    fileName = name;
}

void ExportDialog::on_saveButton_clicked()
{
    // accept() hides the dialog and sets its result, but this slot runs on: under exec() the
    // caller gets control back only after the engine has been written.
    accept();
    SubtitleProcessor &engine = *subtitleProcessor;
    engine.exportForced = exportForced;
    engine.languageIdx = languageIdx;
    // For other targets the check box was disabled and cleared, so its state is no choice of the
    // user's and must not replace the engine's value.
    if (SubtitleProcessor::isDvdTarget(engine.outputMode)) {
        engine.writePGCEditPal = writePGCEditPal;
        if (engine.settings)
            engine.settings->setValue(QStringLiteral("writePGCEditPal"), writePGCEditPal);
    }
}

void ExportDialog::on_cancelButton_clicked()
{
    reject();
}
