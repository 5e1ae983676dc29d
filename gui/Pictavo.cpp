// The program's main window: settings file, engine, start-up wiring, control states, log console.
#include "gui/Pictavo.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIntValidator>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTextCursor>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/Substream.h"
#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/HelpDialog.h"
#include "gui/ProgressDialog.h"
#include "gui/ZoomableImageArea.h"
#include "ui_Pictavo.h"

namespace {

constexpr int defaultFrameWidth = 784;
constexpr int defaultFrameHeight = 560;

// A path the older edition wrote without the colon behind its drive letter ("C/movies/a.sup").
// Empty values, paths that already carry the colon and POSIX paths (leading "/") do not match.
bool isDrivePathWithoutColon(const QString &value)
{
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z][\\\\/]"));
    return drivePath.match(value).hasMatch();
}

} // namespace

Pictavo::Pictavo(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Pictavo>())
{
    alphaThresholdValidator = new QIntValidator(0, 255, this);
    medLowThresholdValidator = new QIntValidator(0, 255, this);
    hiMedThresholdValidator = new QIntValidator(0, 255, this);
    loadDialogFilter = tr("All Files (*.*);;Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
    ifoDialogFilter = tr("IFO File (*.ifo)");
    subtitleDialogFilter = tr("Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
    ui->setupUi(this);
}

Pictavo::~Pictavo()
{
    // The engine keeps a pointer to the settings object: let it go first.
    subtitleProcessor.reset();
}

QString Pictavo::settingsFilePath(const QString &fileName)
{
    return QStringLiteral("%1/%2").arg(QDir::currentPath(), fileName);
}

void Pictavo::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Restoring a minimised window shows it again; the start-up runs once.
    if (m_initialised)
        return;
    m_initialised = true;

    if (!settings)
        loadSettings();
    init();

    if (fromCommandLine && !loadPath.isEmpty()) {
        if (QFile::exists(loadPath)) {
            loadSubtitleFile();
        } else {
            QMessageBox::warning(this, tr("File not found!"),
                                 tr("File '%1' does not exist\n").arg(QDir::toNativeSeparators(loadPath)),
                                 QMessageBox::Ok);
        }
    }
}

void Pictavo::loadSettings()
{
    // A second call keeps the file opened before: the engine may hold a pointer to it.
    if (!settings)
        openSettingsFile();

    const int w = settings->value(QStringLiteral("frameWidth"), defaultFrameWidth).toInt();
    const int h = settings->value(QStringLiteral("frameHeight"), defaultFrameHeight).toInt();
    QRect screen(0, 0, w, h);
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    const int cx = (screen.left() + screen.right()) / 2;
    const int cy = (screen.top() + screen.bottom()) / 2;
    const int x = settings->value(QStringLiteral("framePosX"), cx - w / 2).toInt();
    const int y = settings->value(QStringLiteral("framePosY"), cy - h / 2).toInt();
    setGeometry(x, y, w, h);

    if (!fromCommandLine) {
        loadPath = settings->value(QStringLiteral("loadPath"), QString()).toString();
        colorPath = settings->value(QStringLiteral("colorPath"), QString()).toString();
    }
}

void Pictavo::openSettingsFile()
{
    const QString oldName = settingsFilePath(QString::fromUtf8(iniNameOld));
    const QString newName = settingsFilePath(QString::fromUtf8(iniName));
    // The rename fails when the current file exists too: that one is then used as it is and the
    // older file stays untouched, so no value gets a second colon at the next start.
    const bool renamed = QFile::exists(oldName) && QFile::rename(oldName, newName);
    settings = std::make_unique<QSettings>(newName, QSettings::IniFormat);
    if (renamed)
        migrateOldSettings();
}

void Pictavo::migrateOldSettings()
{
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        if (key != QLatin1String("loadPath") && !key.contains(QLatin1String("recent")))
            continue;
        QString value = settings->value(key).toString();
        if (!isDrivePathWithoutColon(value))
            continue;
        value.insert(1, QLatin1Char(':'));
        settings->setValue(key, value);
    }
    settings->sync();
}

void Pictavo::init()
{
    okBackground = ui->subtitleNumberComboBox->palette();
    errorBackground = QPalette();
    errorBackground.setColor(QPalette::Base, QColor(225, 172, 172));

    setWindowTitle(QString::fromUtf8(programNameVersion));

    QFont consoleFont(QStringLiteral("Monospace"), 9);
    consoleFont.setStyleHint(QFont::TypeWriter);
    ui->consoleOutput->setFont(consoleFont);

    print(QString::fromUtf8(programNameVersion)
          + QStringLiteral(" - a converter from Blu-Ray/HD-DVD SUP to DVD SUB/IDX and more\n"));
    print(QString::fromUtf8(authors) + QStringLiteral("\n"));
    print(tr("Questions and bug reports: see the Pictavo++ thread of the support forum.\n\n"));

    if (!subtitleProcessor)
        subtitleProcessor = std::make_unique<SubtitleProcessor>(this, settings.get(), true);
    else
        // An engine made by the command line logs to standard output until it knows the window.
        subtitleProcessor->mainWindow = this;

    updateRecentFilesMenu();
    fillComboBoxes();

    ui->action_Verbatim_Output->setChecked(subtitleProcessor->verbatim);
    ui->action_Fix_invisible_frames->setChecked(subtitleProcessor->fixZeroAlpha);
    ui->action_Swap_Cr_Cb->setChecked(subtitleProcessor->swapCrCb);

    connect(ui->action_Load, &QAction::triggered, this, &Pictavo::openFile);
    connect(ui->action_Save_Export, &QAction::triggered, this, &Pictavo::saveFile);
    connect(ui->action_Close, &QAction::triggered, this, &Pictavo::closeFile);
    connect(ui->action_Exit, &QAction::triggered, this, &Pictavo::close);
    connect(ui->action_Conversion_Settings, &QAction::triggered, this, &Pictavo::openConversionSettings);
    connect(ui->subtitleImage, &EditPane::onMouseClicked, this, &Pictavo::onEditPaneClicked);
    connect(ui->action_Edit_Frame, &QAction::triggered, this, &Pictavo::loadEditPane);
    connect(ui->action_Swap_Cr_Cb, &QAction::toggled, this, &Pictavo::swapCrCb_toggled);
    connect(ui->action_Verbatim_Output, &QAction::toggled, this, &Pictavo::verbatimOutput_toggled);
    connect(ui->action_Fix_invisible_frames, &QAction::toggled, this, &Pictavo::fixInvisibleFrames_toggled);
    connect(ui->actionEdit_default_DVD_Palette, &QAction::triggered, this, &Pictavo::editDefaultDVDPalette_triggered);
    connect(ui->actionEdit_imported_DVD_Palette, &QAction::triggered, this, &Pictavo::editImportedDVDPalette_triggered);
    connect(ui->actionEdit_DVD_Frame_Palette, &QAction::triggered, this, &Pictavo::editDVDFramePalette_triggered);
    connect(ui->action_Move_all_captions, &QAction::triggered, this, &Pictavo::moveAllCaptions_triggered);
    connect(ui->action_Reset_crop_offset, &QAction::triggered, this, &Pictavo::resetCropOffset_triggered);
    connect(ui->actionAbout_Qt, &QAction::triggered, this, &Pictavo::showAboutQt);
    // The help page is offered in the About menu.
    connect(ui->action_Help, &QAction::triggered, this, &Pictavo::loadHelpDialog);

    progressDialog = new ProgressDialog(this);
    connectSubtitleProcessor();
}

void Pictavo::fillComboBoxes()
{
    QComboBox *const blocked[] = {ui->alphaThresholdComboBox, ui->medLowThresholdComboBox,
                                  ui->hiMedThresholdComboBox, ui->outputFormatComboBox,
                                  ui->filterComboBox, ui->paletteComboBox};
    for (QComboBox *box : blocked)
        box->blockSignals(true);

    QStringList numbers;
    numbers.reserve(256);
    for (int i = 0; i < 256; ++i)
        numbers << QString::number(i);
    ui->alphaThresholdComboBox->addItems(numbers);
    ui->medLowThresholdComboBox->addItems(numbers);
    ui->hiMedThresholdComboBox->addItems(numbers);

    const QVector<int> luminance = subtitleProcessor->getLuminanceThreshold();
    ui->alphaThresholdComboBox->setCurrentIndex(subtitleProcessor->alphaThreshold);
    ui->hiMedThresholdComboBox->setCurrentIndex(luminance.value(0));
    ui->medLowThresholdComboBox->setCurrentIndex(luminance.value(1));
    ui->outputFormatComboBox->setCurrentIndex(int(subtitleProcessor->outputMode));
    ui->filterComboBox->setCurrentIndex(subtitleProcessor->filterIndex);
    ui->paletteComboBox->setCurrentIndex(int(subtitleProcessor->paletteMode));

    ui->alphaThresholdComboBox->setValidator(alphaThresholdValidator);
    ui->medLowThresholdComboBox->setValidator(medLowThresholdValidator);
    ui->hiMedThresholdComboBox->setValidator(hiMedThresholdValidator);

    for (QComboBox *box : blocked)
        box->blockSignals(false);
}

void Pictavo::connectSubtitleProcessor()
{
    SubtitleProcessor *engine = subtitleProcessor.get();
    // After a worker operation the engine still belongs to that thread.
    engine->moveToThread(QCoreApplication::instance()->thread());
    engine->disconnect();

    connect(engine, &SubtitleProcessor::windowTitleChanged, this, &Pictavo::changeWindowTitle);
    connect(engine, &SubtitleProcessor::progressDialogTextChanged, progressDialog, &ProgressDialog::setText);
    connect(engine, &SubtitleProcessor::progressDialogTitleChanged, progressDialog, &QWidget::setWindowTitle);
    connect(engine, &SubtitleProcessor::progressDialogValueChanged, progressDialog, &ProgressDialog::setCurrentValue);
    connect(engine, &SubtitleProcessor::progressDialogVisibilityChanged, progressDialog, &QWidget::setVisible);
    connect(engine, &SubtitleProcessor::loadingSubtitleFinished, this, &Pictavo::onLoadingSubtitleFileFinished);
    connect(engine, &SubtitleProcessor::writingSubtitleFinished, this, &Pictavo::onWritingSubtitleFileFinished);
    connect(engine, &SubtitleProcessor::moveAllFinished, this, &Pictavo::onMoveAllFinished);
    connect(engine, &SubtitleProcessor::printText, this, &Pictavo::print);
    // Renewed with the engine's: one connection, never a second one.
    disconnect(progressDialog, &ProgressDialog::operationCancelled, this, &Pictavo::onOperationCancelled);
    connect(progressDialog, &ProgressDialog::operationCancelled, this, &Pictavo::onOperationCancelled);
}

void Pictavo::enableCoreComponents(bool enable)
{
    ui->action_Load->setEnabled(enable);
    ui->action_Close->setEnabled(enable);
    ui->action_Edit_Frame->setEnabled(enable);
    ui->action_Move_all_captions->setEnabled(enable);
    ui->subtitleNumberComboBox->setEnabled(enable);
    ui->outputFormatComboBox->setEnabled(enable);
    ui->filterComboBox->setEnabled(enable);
    ui->menu_Recent_Files->setEnabled(enable && subtitleProcessor && !subtitleProcessor->recentFiles.isEmpty());
    const bool hasCaptions = subtitleProcessor && subtitleProcessor->substream
                             && subtitleProcessor->substream->getNumFrames() > 0;
    ui->action_Save_Export->setEnabled(enable && hasCaptions);
}

void Pictavo::updateRecentFilesMenu()
{
    ui->menu_Recent_Files->setEnabled(false);
    if (!subtitleProcessor || subtitleProcessor->recentFiles.isEmpty())
        return;
    ui->menu_Recent_Files->clear();
    for (const QString &file : std::as_const(subtitleProcessor->recentFiles)) {
        QAction *action = ui->menu_Recent_Files->addAction(QDir::toNativeSeparators(file));
        connect(action, &QAction::triggered, this, &Pictavo::onRecentItemClicked);
    }
    ui->menu_Recent_Files->setEnabled(true);
}

void Pictavo::resetGui()
{
    ui->subtitleNumberComboBox->blockSignals(true);
    ui->subtitleNumberComboBox->clear();
    ui->subtitleNumberComboBox->blockSignals(false);

    enableCoreComponents(false);
    ui->action_Load->setEnabled(true);
    updateRecentFilesMenu();

    ui->paletteComboBox->setEnabled(false);
    ui->alphaThresholdComboBox->setEnabled(false);
    ui->hiMedThresholdComboBox->setEnabled(false);
    ui->medLowThresholdComboBox->setEnabled(false);
    ui->actionEdit_imported_DVD_Palette->setEnabled(false);
    ui->actionEdit_DVD_Frame_Palette->setEnabled(false);

    ui->subtitleImage->setImage(nullptr, 1, 1);
    ui->sourceImage->setImage(nullptr);
    ui->sourceImage->redraw();
    ui->targetImage->setImage(nullptr);
    ui->targetImage->redraw();

    ui->sourceInfoLabel->setText(QString());
    ui->targetInfoLabel->setText(QString());
}

QString Pictavo::getWarningSummary()
{
    const int w = subtitleProcessor->warnings;
    const int e = subtitleProcessor->errors;
    subtitleProcessor->warnings = 0;
    subtitleProcessor->errors = 0;
    if (w + e <= 0)
        return QString();

    QString s;
    if (w > 0)
        s += QString::number(w) + (w == 1 ? QStringLiteral(" warning") : QStringLiteral(" warnings"));
    if (e > 0) {
        if (w > 0)
            s += QStringLiteral(" and ");
        s += QString::number(e) + (e == 1 ? QStringLiteral(" error") : QStringLiteral(" errors"));
    }
    return (w > 1 || e > 1 ? QStringLiteral("There were ") : QStringLiteral("There was ")) + s;
}

void Pictavo::resizeEvent(QResizeEvent *event)
{
    ui->sourceImage->redraw();
    ui->targetImage->redraw();
    QMainWindow::resizeEvent(event);
}

void Pictavo::closeEvent(QCloseEvent *event)
{
    if (settings) {
        if (!isMaximized()) {
            const QRect client = geometry();
            settings->setValue(QStringLiteral("frameWidth"), client.width());
            settings->setValue(QStringLiteral("frameHeight"), client.height());
            settings->setValue(QStringLiteral("framePosX"), client.x());
            settings->setValue(QStringLiteral("framePosY"), client.y());
        }
        settings->setValue(QStringLiteral("loadPath"), loadPath);
        settings->setValue(QStringLiteral("colorPath"), colorPath);
    }
    if (subtitleProcessor) {
        // A running load, export or move stops at its next poll.
        subtitleProcessor->active = false;
        subtitleProcessor->shutdown();
    }
    event->accept();
}

void Pictavo::changeWindowTitle(const QString &title)
{
    setWindowTitle(title);
}

void Pictavo::print(const QString &text)
{
    // A click or a mouse selection in the console moves its cursor; a log line must still
    // go to the end instead of into, or over, the text already shown.
    ui->consoleOutput->moveCursor(QTextCursor::End);
    ui->consoleOutput->insertPlainText(text);
    ui->consoleOutput->moveCursor(QTextCursor::End);
}

void Pictavo::onOperationCancelled()
{
    if (subtitleProcessor)
        subtitleProcessor->active = false;
}

void Pictavo::onAddLanguage(const QString &language)
{
    ui->subtitleLanguageComboBox->blockSignals(true);
    ui->subtitleLanguageComboBox->addItem(language);
    ui->subtitleLanguageComboBox->blockSignals(false);
}

void Pictavo::showAboutQt()
{
    QMessageBox::aboutQt(this, tr("About Qt"));
}

void Pictavo::loadHelpDialog()
{
    HelpDialog dialog(this);
    dialog.exec();
}

void Pictavo::swapCrCb_toggled(bool on)
{
    subtitleProcessor->swapCrCb = on;
}

void Pictavo::fixInvisibleFrames_toggled(bool on)
{
    subtitleProcessor->setFixZeroAlpha(on);
}

void Pictavo::verbatimOutput_toggled(bool on)
{
    subtitleProcessor->setVerbatim(on);
}

void Pictavo::resetCropOffset_triggered()
{
    subtitleProcessor->cropOfsY = 0;
    ui->subtitleImage->cropOfsY = 0;
    ui->subtitleImage->update();
}

// Loading, saving, browsing and the dialogs are wired to these slots; they act once the
// loading and conversion side of the window is in place. Until then they leave everything as it is.
void Pictavo::loadSubtitleFile() {}
void Pictavo::onLoadingSubtitleFileFinished(const QString &) {}
void Pictavo::onWritingSubtitleFileFinished(const QString &) {}
void Pictavo::onMoveAllFinished(const QString &) {}
void Pictavo::convertSup() {}
void Pictavo::openFile() {}
void Pictavo::saveFile() {}
void Pictavo::closeFile() {}
void Pictavo::onRecentItemClicked() {}
void Pictavo::onEditPaneClicked(QMouseEvent *) {}
void Pictavo::loadEditPane() {}
void Pictavo::editDefaultDVDPalette_triggered() {}
void Pictavo::editImportedDVDPalette_triggered() {}
void Pictavo::editDVDFramePalette_triggered() {}
void Pictavo::moveAllCaptions_triggered() {}
void Pictavo::openConversionSettings() {}
void Pictavo::on_subtitleNumberComboBox_currentIndexChanged(int) {}
void Pictavo::on_subtitleNumberComboBox_editTextChanged(const QString &) {}
void Pictavo::on_paletteComboBox_currentIndexChanged(int) {}
void Pictavo::on_filterComboBox_currentIndexChanged(int) {}
void Pictavo::on_hiMedThresholdComboBox_currentIndexChanged(int) {}
void Pictavo::on_hiMedThresholdComboBox_editTextChanged(const QString &) {}
void Pictavo::on_medLowThresholdComboBox_currentIndexChanged(int) {}
void Pictavo::on_medLowThresholdComboBox_editTextChanged(const QString &) {}
void Pictavo::on_alphaThresholdComboBox_currentIndexChanged(int) {}
void Pictavo::on_alphaThresholdComboBox_editTextChanged(const QString &) {}
void Pictavo::on_outputFormatComboBox_currentIndexChanged(int) {}
void Pictavo::on_subtitleLanguageComboBox_currentIndexChanged(int) {}
