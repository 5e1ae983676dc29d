// The program's main window: settings file, engine, start-up wiring, control states, log console.
#include "gui/Pictavo.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QThread>
#include <QUrl>

#include "core/Constants.h"
#include "core/ErasePatch.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/Substream.h"
#include "core/TimeUtil.h"
#include "engine/CancelSignals.h"
#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/HelpDialog.h"
#include "gui/ProgressDialog.h"
#include "gui/ZoomableImageArea.h"
#include "gui/dialogs/ColorDialog.h"
#include "gui/dialogs/ConversionDialog.h"
#include "gui/dialogs/DialogSupport.h"
#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "gui/dialogs/FramePaletteDialog.h"
#include "gui/dialogs/MoveDialog.h"
#include "streams/StreamReading.h"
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

// The number boxes take numbers as the C locale writes them, without group separators, whatever
// the desktop's language: their slots read the text back with QString::toInt.
QIntValidator *numberValidator(int bottom, int top, QObject *parent)
{
    auto *validator = new QIntValidator(bottom, top, parent);
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(locale);
    return validator;
}

// The width a box of the control strip needs to show the longest of texts whole, in its own font
// and style: the form's widths in pixels do not do that for every font.
int widthForTexts(const QComboBox *box, const QStringList &texts)
{
    QComboBox probe;
    probe.setFont(box->font());
    probe.setEditable(box->isEditable());
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    probe.addItems(texts);
    return probe.sizeHint().width();
}

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The value a number box's text stands for, when it lies from lowest to highest; a lone sign, which
// the validators let pass as the start of a number, stands for 0. None for an empty text.
std::optional<int> typedValue(const QString &text, int lowest, int highest)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok) {
        if (text != QLatin1String("+") && text != QLatin1String("-"))
            return std::nullopt;
        value = 0;
    }
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

Pictavo::Pictavo(QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::Pictavo>())
{
    alphaThresholdValidator = numberValidator(0, 255, this);
    medLowThresholdValidator = numberValidator(0, 255, this);
    hiMedThresholdValidator = numberValidator(0, 255, this);
    // One validator for every stream: each load sets its range to the stream's captions.
    subtitleNumberValidator = numberValidator(1, 1, this);
    loadDialogFilter = tr("All Files (*.*);;Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
    ifoDialogFilter = tr("IFO File (*.ifo)");
    subtitleDialogFilter = tr("Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
    ui->setupUi(this);
    ui->subtitleNumberComboBox->installEventFilter(this);
    if (QLineEdit *edit = ui->subtitleNumberComboBox->lineEdit())
        edit->installEventFilter(this);
    fitControlStripBoxes();
}

void Pictavo::fitControlStripBoxes()
{
    // The boxes that name things show every name whole; the number boxes need no more than their
    // largest number, which leaves the room for the names at the smallest width of the window.
    for (QComboBox *box : {ui->outputFormatComboBox, ui->paletteComboBox, ui->filterComboBox})
        box->setMinimumWidth(std::max(box->minimumWidth(), widthForTexts(box, itemTexts(box))));
    for (QComboBox *box : {ui->alphaThresholdComboBox, ui->medLowThresholdComboBox, ui->hiMedThresholdComboBox})
        box->setMinimumWidth(widthForTexts(box, {QStringLiteral("255")}));
    ui->subtitleNumberComboBox->setMinimumWidth(widthForTexts(ui->subtitleNumberComboBox, {QStringLiteral("99999")}));
}

Pictavo::~Pictavo()
{
    // A signal from here on must not reach the engine's flag, which goes below.
    m_cancelSignals.reset();
    // The box outlives this object's own destruction by a moment: it must not reach the filter then.
    ui->subtitleNumberComboBox->removeEventFilter(this);
    if (QLineEdit *edit = ui->subtitleNumberComboBox->lineEdit())
        edit->removeEventFilter(this);
    // A window destroyed without being closed: its worker must not outlive the engine.
    if (m_worker) {
        subtitleProcessor->active = false;
        m_worker->quit();
        m_worker->wait();
        m_worker.reset();
    }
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
    // The window holds its own controls while an operation runs (holdControls): a dialog blocking it
    // would also swallow its close button, which cancels the operation and closes.
    progressDialog->setWindowModality(Qt::NonModal);
    connectSubtitleProcessor();

    // SIGTERM, SIGINT and SIGHUP (those the window was not started with ignored) cancel what runs as
    // Cancel does, then close the window unasked, edited captions or not (the window's settings are
    // stored as at any close): every event loop ends, a modal one too, and none starts again.
    m_cancelSignals = std::make_unique<CancelSignals>(&subtitleProcessor->active);
    connect(m_cancelSignals.get(), &CancelSignals::arrived, this, [this](int signal) {
        onOperationCancelled();
        QCoreApplication::exit(CancelSignals::exitCode(signal));
        m_closing = true;
        close();
    });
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
    // The engine is back on the GUI thread already: each worker slot hands it back before it ends
    // (Qt moves an object only from its own thread). What the window connected goes, including a
    // load's language connection; connections others made to the engine stay.
    engine->disconnect(this);
    engine->disconnect(progressDialog);

    connect(engine, &SubtitleProcessor::windowTitleChanged, this, &Pictavo::changeWindowTitle);
    connect(engine, &SubtitleProcessor::progressDialogTextChanged, progressDialog, &ProgressDialog::setText);
    connect(engine, &SubtitleProcessor::progressDialogTitleChanged, progressDialog, &QWidget::setWindowTitle);
    connect(engine, &SubtitleProcessor::progressDialogValueChanged, progressDialog, &ProgressDialog::setCurrentValue);
    connect(engine, &SubtitleProcessor::progressDialogVisibilityChanged, progressDialog,
            &ProgressDialog::setOperationVisible);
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
    // Deleted later: the menu is rebuilt from the slot of one of its own actions.
    const QList<QAction *> old = ui->menu_Recent_Files->actions();
    for (QAction *action : old) {
        ui->menu_Recent_Files->removeAction(action);
        action->deleteLater();
    }
    for (const QString &file : std::as_const(subtitleProcessor->recentFiles)) {
        QAction *action = ui->menu_Recent_Files->addAction(QDir::toNativeSeparators(file));
        // The entry as the engine keeps it: the text shows it in native separators.
        action->setData(file);
        connect(action, &QAction::triggered, this, &Pictavo::onRecentItemClicked);
    }
    ui->menu_Recent_Files->setEnabled(true);
}

void Pictavo::resetGui()
{
    ui->subtitleNumberComboBox->blockSignals(true);
    ui->subtitleNumberComboBox->clear();
    ui->subtitleNumberComboBox->blockSignals(false);
    {
        // The languages and the title named the stream that goes.
        const QSignalBlocker blocker(ui->subtitleLanguageComboBox);
        ui->subtitleLanguageComboBox->clear();
        ui->subtitleLanguageComboBox->setEnabled(false);
    }
    setWindowTitle(QString::fromUtf8(programNameVersion));
    m_shownPath.clear();
    m_captionsEdited = false;
    showBoxValues();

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
    m_viewsIndex = -1;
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
    if (!m_closing) {
        // Asked already: this close waits for that answer, or for the worker it cancelled.
        if (m_askingToClose || m_closeAfterWorker) {
            event->ignore();
            return;
        }
        // The operation goes on while the question is open; its end waits for the answer.
        m_askingToClose = true;
        const bool discard = mayDiscardEdits();
        m_askingToClose = false;
        if (m_closing) {
            // A signal closed the window meanwhile.
            event->ignore();
            return;
        }
        if (!discard) {
            event->ignore();
            handleDeferredEnd();
            return;
        }
        if (m_worker) {
            // As Cancel does: the operation stops at its next poll, an export leaves the earlier files
            // as they were. The window closes once the worker has ended (takeWorkerEnd).
            m_closeAfterWorker = true;
            onOperationCancelled();
            progressDialog->hide();
            event->ignore();
            handleDeferredEnd();
            return;
        }
    }
    // Closed by a signal while an operation runs: it stops at its next poll, its thread ends before
    // anything is stored, and its finished signal, still on its way, finds the window closed.
    if (m_worker) {
        subtitleProcessor->active = false;
        endWorker();
    }
    m_closing = true;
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
    if (subtitleProcessor)
        subtitleProcessor->shutdown();
    event->accept();
}

void Pictavo::changeWindowTitle(const QString &title)
{
    // A load names its file at its start: the title keeps naming the stream shown until it has loaded.
    if (m_loadRunning)
        m_pendingTitle = title;
    else
        setWindowTitle(title);
}

void Pictavo::printLine(const QString &text)
{
    print(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
}

bool Pictavo::mayDiscardEdits()
{
    if (!m_captionsEdited)
        return true;
    return QMessageBox::question(this, QString(), tr("The captions have changes that were not exported. Discard them?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

QVector<int> Pictavo::captionEdits()
{
    QVector<int> fields;
    if (!subtitleProcessor)
        return fields;
    SubtitleProcessor &engine = *subtitleProcessor;
    const int count = engine.getNumFrames();
    for (int i = 0; i < count; ++i) {
        if (const SubPicture *caption = engine.getSubPictureTrg(i)) {
            fields << caption->startTime << caption->endTime << caption->getXOffset() << caption->getYOffset()
                   << int(caption->isForced) << int(caption->exclude) << int(caption->erasePatch.size());
            for (const ErasePatch &patch : caption->erasePatch)
                fields << patch.x << patch.y << patch.width << patch.height;
        }
        if (engine.hasFramePalette(i))
            fields << engine.getFrameAlpha(i) << engine.getFramePal(i);
    }
    return fields;
}

template <typename Edit>
void Pictavo::editCaptions(Edit edit)
{
    const QVector<int> before = captionEdits();
    edit();
    if (captionEdits() != before)
        m_captionsEdited = true;
}

void Pictavo::showBoxValues()
{
    QComboBox *const boxes[] = {ui->subtitleNumberComboBox, ui->alphaThresholdComboBox,
                                ui->medLowThresholdComboBox, ui->hiMedThresholdComboBox};
    for (QComboBox *box : boxes) {
        const QSignalBlocker blocker(box);
        // A text refused while typed goes with the value it did not change.
        if (box->currentIndex() >= 0)
            box->setEditText(box->itemText(box->currentIndex()));
        box->setPalette(okBackground);
    }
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
    // The window decides by the Cancel it saw: what the load read is not taken, even where the
    // reader had read it all by then.
    if (m_loadRunning)
        m_loadCancelled = true;
}

void Pictavo::onAddLanguage(const QString &language)
{
    // Shown once the stream has loaded: until then the box keeps the languages of the stream shown.
    m_loadedLanguages << language;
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
    convertShownCaption(true);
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


// ---- worker operations -------------------------------------------------------------------------

void Pictavo::startWorker(void (SubtitleProcessor::*slot)())
{
    SubtitleProcessor *engine = subtitleProcessor.get();
    m_worker = std::make_unique<QThread>();
    engine->moveToThread(m_worker.get());
    connect(m_worker.get(), &QThread::started, engine, slot);
    holdControls(true);
    engine->active = true;
    m_worker->start(QThread::InheritPriority);
}

void Pictavo::endWorker()
{
    if (!m_worker)
        return;
    // The slot has emitted its finished signal as its last act; its thread ends once asked to.
    m_worker->quit();
    m_worker->wait();
    m_worker.reset();
    holdControls(false);
}

bool Pictavo::takeWorkerEnd(std::function<void()> handleLater)
{
    if (m_askingToClose) {
        m_deferredEnd = std::move(handleLater);
        return false;
    }
    endWorker();
    if (m_closeAfterWorker) {
        // Cancelled for a close the person confirmed: nothing more opens, the window closes. The
        // file stored as the last one loaded is the one shown, not one whose load was cancelled.
        m_closeAfterWorker = false;
        if (std::exchange(m_loadRunning, false) && !m_shownPath.isEmpty())
            loadPath = m_shownPath;
        m_closing = true;
        close();
        return false;
    }
    return !m_closing;
}

void Pictavo::handleDeferredEnd()
{
    if (!m_deferredEnd)
        return;
    // After the close event that deferred it has returned.
    QMetaObject::invokeMethod(this, std::exchange(m_deferredEnd, {}), Qt::QueuedConnection);
}

void Pictavo::holdControls(bool hold)
{
    const QAction *const kept[] = {ui->action_Exit, ui->menu_File->menuAction()};
    if (hold) {
        m_focusBeforeHold = focusWidget();
        const QList<QAction *> actions = findChildren<QAction *>();
        for (QAction *action : actions) {
            if (action->isEnabled() && std::find(std::begin(kept), std::end(kept), action) == std::end(kept)) {
                action->setEnabled(false);
                m_heldActions.append(action);
            }
        }
    } else {
        for (const QPointer<QAction> &action : std::as_const(m_heldActions)) {
            if (action)
                action->setEnabled(true);
        }
        m_heldActions.clear();
    }
    // The control strip keeps each box's own enabled state for when it is released.
    ui->topFrame->setEnabled(!hold);
    // Disabled, the box that had the focus gave it away; released, the window gives it back (to the
    // window's focus, taken once the window is active again).
    if (!hold && m_focusBeforeHold && m_focusBeforeHold->isEnabled() && m_focusBeforeHold->isVisible())
        m_focusBeforeHold->setFocus(Qt::OtherFocusReason);
}

// ---- loading -----------------------------------------------------------------------------------

void Pictavo::openFile()
{
    if (m_worker)
        return;
    const QString startDirectory = loadPath.isEmpty() ? QDir::currentPath() : QFileInfo(loadPath).absolutePath();
    const QString name = QFileDialog::getOpenFileName(this, tr("Open"), startDirectory, loadDialogFilter,
                                                      &subtitleDialogFilter);
    // Only a chosen file replaces the one shown: leaving the dialog keeps everything as it was.
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    connectSubtitleProcessor();
    loadPath = name;
    loadSubtitleFile();
}

void Pictavo::onRecentItemClicked()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || m_worker)
        return;
    const QString entry = action->data().isValid() ? action->data().toString() : action->text();
    if (QFileInfo::exists(entry)) {
        connectSubtitleProcessor();
        loadPath = QFileInfo(entry).absoluteFilePath();
        loadSubtitleFile();
        return;
    }
    if (QMessageBox::warning(this, tr("Error!"), tr("This file no longer exists. Remove from menu?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    subtitleProcessor->removeRecent(entry);
    ui->menu_Recent_Files->removeAction(action);
    action->deleteLater();
}

void Pictavo::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_worker && event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void Pictavo::dropEvent(QDropEvent *event)
{
    if (m_worker)
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    event->acceptProposedAction();
    connectSubtitleProcessor();
    loadPath = path;
    loadSubtitleFile();
}

void Pictavo::askForIfoFile()
{
    // The IFO the reader takes without asking, when there is one beside the SUP: proposed.
    QString proposed = loadPath.isEmpty() ? QDir::currentPath() : QFileInfo(loadPath).absolutePath();
    const QStringList files = SubtitleProcessor::filesOfSource(loadPath);
    for (const QString &file : files) {
        if (file != loadPath && QFileInfo(file).suffix().toLower() == QLatin1String("ifo"))
            proposed = file;
    }
    QString selectedFilter = ifoDialogFilter;
    const QString name = QFileDialog::getOpenFileName(this, tr("Open IFO file"), proposed, ifoDialogFilter,
                                                      &selectedFilter);
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    if (QFileInfo(name).suffix().toLower() == QLatin1String("ifo"))
        subtitleProcessor->ifoFileName = name;
    else
        QMessageBox::warning(this, tr("Error!"), tr("Invalid IFO file specified. Ignoring."), QMessageBox::Ok);
}

void Pictavo::loadSubtitleFile()
{
    if (m_worker)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    // Refused or declined, the file shown stays the one loaded.
    const auto keepShownFile = [this] {
        if (!m_shownPath.isEmpty())
            loadPath = m_shownPath;
    };
    // A file that cannot be opened says why, as the command line does.
    const QString unreadable = SubtitleProcessor::unreadableSourceText(loadPath);
    if (!unreadable.isEmpty()) {
        errorDialog(unreadable);
        keepShownFile();
        return;
    }
    if (!SubtitleProcessor::isSubtitleStream(loadPath)) {
        QMessageBox::warning(this, tr("Wrong format!"), tr("This is not a supported SUP stream"), QMessageBox::Ok);
        keepShownFile();
        return;
    }
    if (!mayDiscardEdits()) {
        keepShownFile();
        return;
    }

    // What was chosen for an earlier file is no choice for this one.
    engine.ifoFileName.clear();
    engine.languageIdxRead = -1;
    const QString suffix = QFileInfo(loadPath).suffix().toLower();
    const QByteArray id = SubtitleProcessor::readFileID(loadPath, 4);
    const StreamType type = id.isEmpty() ? StreamType::UNSUPPORTED : SubtitleProcessor::getStreamType(id);
    // DVD and HD-DVD SUP files share the identifier "SP"; a DVD SUP takes its screen and palette from an IFO.
    if (suffix == QLatin1String("sup") && type == StreamType::SUP)
        askForIfoFile();

    // The stream shown, its edits, views, title and languages stay until the new one has loaded.
    m_loadedLanguages.clear();
    m_pendingTitle.clear();
    m_streamBeforeLoad = engine.substream.get();
    engine.fileName = loadPath;
    connect(&engine, &SubtitleProcessor::addLanguage, this, &Pictavo::onAddLanguage);
    m_reloading = false;
    m_loadRunning = true;
    m_loadCancelled = false;
    startWorker(&SubtitleProcessor::readSubtitleStream);
}

void Pictavo::on_subtitleLanguageComboBox_currentIndexChanged(int index)
{
    if (m_worker || index < 0 || !subtitleProcessor || !subtitleProcessor->substream)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    // The reload reads the captions of the other language: the edits of these go.
    if (!mayDiscardEdits()) {
        const QSignalBlocker blocker(ui->subtitleLanguageComboBox);
        ui->subtitleLanguageComboBox->setCurrentIndex(engine.languageIdxLoaded);
        return;
    }
    engine.languageIdxRead = index;
    // An export named the engine's file since the load: the reload reads the loaded file again.
    engine.fileName = loadPath;
    connectSubtitleProcessor();
    m_reloading = true;
    m_loadRunning = true;
    m_loadCancelled = false;
    m_streamBeforeLoad = engine.substream.get();
    startWorker(&SubtitleProcessor::readSubtitleStream);
}

void Pictavo::onLoadingSubtitleFileFinished(const QString &errorText)
{
    if (!takeWorkerEnd([this, errorText] { onLoadingSubtitleFileFinished(errorText); }))
        return;
    m_loadRunning = false;
    SubtitleProcessor &engine = *subtitleProcessor;
    const bool reload = std::exchange(m_reloading, false);
    const bool cancelled = std::exchange(m_loadCancelled, false);

    if (!errorText.isEmpty() || cancelled) {
        if (engine.substream.get() != m_streamBeforeLoad) {
            // Not what the engine promises; but a stream the window did not see load is none to show.
            resetGui();
            engine.close();
        } else if (reload) {
            // The stream read before stays, and so do the views; the box names its language again.
            const QSignalBlocker blocker(ui->subtitleLanguageComboBox);
            ui->subtitleLanguageComboBox->setCurrentIndex(engine.languageIdxLoaded);
        } else if (!m_shownPath.isEmpty()) {
            // Failed, refused by its reader or cancelled: the stream shown stays, with all it had.
            loadPath = m_shownPath;
        }
        if (!cancelled) {
            errorDialog(errorText);
            return;
        }
        // A failure the reader met before it saw the Cancel is still named.
        if (!errorText.isEmpty() && errorText != stream_reading::cancelledText())
            printLine(QStringLiteral("ERROR: ") + errorText);
        printLine(tr("Loading cancelled by user."));
        return;
    }

    // The new stream replaces the one shown.
    if (!m_pendingTitle.isEmpty())
        setWindowTitle(m_pendingTitle);
    m_shownPath = loadPath;
    m_captionsEdited = false;
    m_viewsIndex = -1;
    if (!reload) {
        subIndex = 0;
        const QFileInfo info(loadPath);
        saveFileName = info.completeBaseName();
        savePath = info.absolutePath();
        const QSignalBlocker blocker(ui->subtitleLanguageComboBox);
        ui->subtitleLanguageComboBox->clear();
        ui->subtitleLanguageComboBox->addItems(m_loadedLanguages);
    }
    enableCoreComponents(false);
    fillPaletteModeComboBox(false);

    showWarningSummary();
    const int n = engine.getNumFrames();

    applyCommandLineValues();

    {
        QComboBox *const boxes[] = {ui->subtitleNumberComboBox, ui->alphaThresholdComboBox,
                                    ui->medLowThresholdComboBox, ui->hiMedThresholdComboBox};
        for (QComboBox *box : boxes)
            box->blockSignals(true);
        ui->subtitleNumberComboBox->clear();
        subtitleNumberValidator->setRange(1, std::max(n, 1));
        QStringList numbers;
        numbers.reserve(n);
        for (int i = 1; i <= n; ++i)
            numbers << QString::number(i);
        ui->subtitleNumberComboBox->addItems(numbers);
        ui->subtitleNumberComboBox->setValidator(subtitleNumberValidator);
        // A reload keeps the caption shown, as long as the new language has it.
        subIndex = std::clamp(subIndex, 0, std::max(n - 1, 0));
        ui->subtitleNumberComboBox->setCurrentIndex(subIndex);
        const QVector<int> luminance = engine.getLuminanceThreshold();
        ui->alphaThresholdComboBox->setCurrentIndex(engine.alphaThreshold);
        ui->hiMedThresholdComboBox->setCurrentIndex(luminance.value(0));
        ui->medLowThresholdComboBox->setCurrentIndex(luminance.value(1));
        for (QComboBox *box : boxes)
            box->blockSignals(false);
        showBoxValues();
    }
    {
        const QSignalBlocker blocker(ui->subtitleLanguageComboBox);
        if (ui->subtitleLanguageComboBox->count() > 0) {
            ui->subtitleLanguageComboBox->setEnabled(true);
            ui->subtitleLanguageComboBox->setCurrentIndex(engine.languageIdxLoaded);
        } else {
            ui->subtitleLanguageComboBox->setEnabled(false);
        }
    }

    if (engine.cropOfsY > 0
        && QMessageBox::question(this, QString(), tr("Reset Crop Offset?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
               == QMessageBox::Yes)
        engine.cropOfsY = 0;

    const SubPicture *first = engine.getSubPictureSrc(0);
    if (first && first->startTime < 0)
        QMessageBox::warning(this, tr("Warning!"),
                             tr("First subpicture has timestamp of %1.\nPlease specify proper delay value to correct "
                                "this.")
                                 .arg(TimeUtil::ptsToTimeStr(first->startTime)),
                             QMessageBox::Ok);

    ConversionDialog dialog(this, &engine, settings.get());
    dialog.enableOptionMove(engine.moveCaptions);
    if (dialog.exec() == QDialog::Accepted && n > 0) {
        engine.scanSubtitles();
        if (!engine.moveCaptions) {
            convertSup();
            return;
        }
        // The caption is converted and shown once the move has finished.
        connectSubtitleProcessor();
        m_moveAfterLoad = true;
        startWorker(&SubtitleProcessor::moveAll);
        return;
    }
    resetGui();
    engine.close();
    printLine(tr("Loading cancelled by user."));
}

QVector<int> Pictavo::luminanceWithCommandLine() const
{
    // A threshold given as 0 is a threshold too: the option's line said it is set.
    QVector<int> luminance = subtitleProcessor->getLuminanceThreshold();
    if (cliLumMedHiThr >= 0)
        luminance[0] = cliLumMedHiThr;
    if (cliLumLowMedThr >= 0)
        luminance[1] = cliLumLowMedThr;
    return luminance;
}

void Pictavo::applyCommandLineValues()
{
    SubtitleProcessor &engine = *subtitleProcessor;
    if (cliLumThrSet)
        engine.luminanceThreshold = luminanceWithCommandLine();
    if (cliAlphaThrSet)
        engine.alphaThreshold = cliAlphaThr;
    if (cliPaletteSet && cliPalette)
        engine.importedDVDPalette = std::make_unique<Palette>(*cliPalette);
}

bool Pictavo::convertShownCaption(bool drawSource)
{
    if (!canConvertCaption())
        return false;
    SubtitleProcessor &engine = *subtitleProcessor;
    QString failure;
    try {
        engine.convertSup(subIndex, subIndex + 1, engine.getNumFrames());
    } catch (const QString &text) {
        failure = text;
    } catch (const std::bad_alloc &) {
        // As the workers report it: a slot the exception left would end the program.
        failure = outOfMemoryText();
    }
    if (!failure.isEmpty()) {
        // What the views show of another caption must not stand under this one's number.
        if (m_viewsIndex != subIndex)
            showUndecodable(subIndex);
        errorDialog(failure);
        return false;
    }
    // Views that showed the caption as not decoded get its source image too.
    if (drawSource || m_viewsUndecodable)
        refreshSrcFrame(subIndex);
    refreshTrgFrame(subIndex);
    m_viewsIndex = subIndex;
    m_viewsUndecodable = false;
    return true;
}

void Pictavo::showUndecodable(int index)
{
    const QString note = tr("Caption %1 could not be decoded").arg(index + 1);
    ui->subtitleImage->setImage(nullptr, 1, 1);
    for (ZoomableImageArea *view : {ui->sourceImage, ui->targetImage}) {
        view->setImage(nullptr);
        view->setText(note);
        view->redraw();
    }
    ui->sourceInfoLabel->setText(subtitleProcessor->getSrcInfoStr(index));
    ui->targetInfoLabel->setText(subtitleProcessor->getTrgInfoStr(index));
    m_viewsIndex = index;
    m_viewsUndecodable = true;
}

void Pictavo::convertSup()
{
    if (convertShownCaption(true))
        finishLoad();
    else
        allowOtherFile();
}

void Pictavo::allowOtherFile()
{
    // The controls stay disabled, so nothing of this file can be exported; another file can be opened.
    ui->action_Load->setEnabled(true);
    updateRecentFilesMenu();
}

void Pictavo::finishLoad()
{
    enableCoreComponents(true);
    fillPaletteModeComboBox(!ditherOffered());
    subtitleProcessor->fpsSrcSet = false;
    subtitleProcessor->addRecent(loadPath);
    updateRecentFilesMenu();
}

void Pictavo::onMoveAllFinished(const QString &errorText)
{
    if (!takeWorkerEnd([this, errorText] { onMoveAllFinished(errorText); }))
        return;
    const bool afterLoad = std::exchange(m_moveAfterLoad, false);
    // A cancelled move left every caption where it stood; a stream it followed is loaded all the same.
    const bool cancelled = errorText == stream_reading::cancelledText();
    if (cancelled)
        printLine(tr("Moving cancelled by user."));
    if ((!errorText.isEmpty() && !cancelled) || !convertShownCaption(true)) {
        if (!errorText.isEmpty() && !cancelled)
            errorDialog(errorText);
        if (afterLoad)
            allowOtherFile();
        return;
    }
    // What a load without a move does at its end, now that the engine is free again.
    if (afterLoad)
        finishLoad();
    ui->subtitleNumberComboBox->setCurrentIndex(subIndex);
}

void Pictavo::closeFile()
{
    if (m_worker || !mayDiscardEdits())
        return;
    resetGui();
    subtitleProcessor->close();
    ui->sourceImage->setImage(nullptr);
    ui->sourceImage->redraw();
    ui->targetImage->setImage(nullptr);
    ui->targetImage->redraw();
}

// ---- export ------------------------------------------------------------------------------------

namespace {

// Suffix of the name proposed for an export: the index file of the DVD formats.
QString proposedSuffix(OutputMode mode)
{
    switch (mode) {
    case OutputMode::VOBSUB: return QStringLiteral("idx");
    case OutputMode::SUP_IFO: return QStringLiteral("ifo");
    case OutputMode::SUP_BD: return QStringLiteral("sup");
    case OutputMode::XML: return QStringLiteral("xml");
    }
    return QStringLiteral("idx");
}

} // namespace

void Pictavo::saveFile()
{
    if (m_worker)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    const QString proposed = savePath + QDir::separator() + saveFileName + QStringLiteral("_exp.")
                             + proposedSuffix(engine.outputMode);
    if (cliLanguageSet)
        engine.languageIdx = cliLanguageIdx;

    ExportDialog dialog(this, proposed, &engine);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString target = dialog.getFileName();
    if (target.trimmed().isEmpty()) {
        QMessageBox::warning(this, tr("Error!"), tr("No file name given for the export."), QMessageBox::Ok);
        return;
    }
    const QFileInfo info(target);
    savePath = info.absolutePath();
    saveFileName = info.completeBaseName();
    if (saveFileName.endsWith(QLatin1String("_exp")))
        saveFileName.chop(4);

    // Every file the export writes, named by the engine's one rule: images and palette file included.
    const QStringList files = engine.exportFileNames(target);
    bool exists = false;
    for (const QString &file : files) {
        if (!QFileInfo::exists(file))
            continue;
        exists = true;
        if (SubtitleProcessor::isWriteProtected(file)) {
            QMessageBox::warning(this, QString(), tr("Target is write protected."), QMessageBox::Ok);
            return;
        }
    }
    if (exists
        && QMessageBox::question(this, QString(), tr("Target exists! Overwrite?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
               != QMessageBox::Yes) {
        QMessageBox::warning(this, QString(), tr("Target exists. Aborted by user."), QMessageBox::Ok);
        return;
    }

    connectSubtitleProcessor();
    engine.fileName = target;
    startWorker(&SubtitleProcessor::createSubtitleStream);
}

void Pictavo::onWritingSubtitleFileFinished(const QString &errorText)
{
    if (!takeWorkerEnd([this, errorText] { onWritingSubtitleFileFinished(errorText); }))
        return;
    if (!errorText.isEmpty()) {
        printLine(QStringLiteral("ERROR: ") + errorText);
        QMessageBox::warning(this, tr("Error!"), errorText, QMessageBox::Ok);
        return;
    }
    // Written: what the captions hold now is in the files.
    m_captionsEdited = false;
    showWarningSummary();
}

// ---- reports -----------------------------------------------------------------------------------

void Pictavo::errorDialog(const QString &text)
{
    printLine(QStringLiteral("ERROR: ") + text);
    QMessageBox::warning(this, tr("Error!"), text, QMessageBox::Ok);
}

void Pictavo::showWarningSummary()
{
    const QString summary = getWarningSummary();
    if (!summary.isEmpty())
        QMessageBox::warning(this, tr("Warnings!"), summary + QStringLiteral("\nCheck the log for details"),
                             QMessageBox::Ok);
}

// ---- caption views and DVD-only controls -------------------------------------------------------

void Pictavo::refreshSrcFrame(int index)
{
    ui->sourceImage->setImage(subtitleProcessor->getSrcImage());
    ui->sourceImage->redraw();
    ui->sourceInfoLabel->setText(subtitleProcessor->getSrcInfoStr(index));
}

void Pictavo::refreshTrgFrame(int index)
{
    SubtitleProcessor &engine = *subtitleProcessor;
    EditPane *pane = ui->subtitleImage;
    pane->screenWidth = engine.getTrgWidth(index);
    pane->screenHeight = engine.getTrgHeight(index);
    pane->setOffsets(engine.getTrgOfsX(index), engine.getTrgOfsY(index));
    pane->cropOfsY = engine.cropOfsY;
    pane->setImage(engine.getTrgImage(), engine.getTrgImgWidth(index), engine.getTrgImgHeight(index));
    pane->excluded = engine.getTrgExcluded(index);
    pane->update();
    ui->targetImage->setImage(engine.getTrgImage());
    ui->targetImage->redraw();
    ui->targetInfoLabel->setText(engine.getTrgInfoStr(index));
}

bool Pictavo::ditherOffered() const
{
    return !SubtitleProcessor::isDvdTarget(subtitleProcessor->outputMode);
}

void Pictavo::enableDVDComponents()
{
    const SubtitleProcessor &engine = *subtitleProcessor;
    const bool dvdTarget = SubtitleProcessor::isDvdTarget(engine.outputMode);
    ui->alphaThresholdComboBox->setEnabled(dvdTarget);
    ui->hiMedThresholdComboBox->setEnabled(dvdTarget);
    ui->medLowThresholdComboBox->setEnabled(dvdTarget);
    // The DVD palettes of a source exist only while one is loaded.
    const bool dvdSource = engine.substream
                           && (engine.inputMode == InputMode::VOBSUB || engine.inputMode == InputMode::SUP_IFO);
    ui->actionEdit_imported_DVD_Palette->setEnabled(dvdSource);
    ui->actionEdit_DVD_Frame_Palette->setEnabled(dvdSource);
}

void Pictavo::fillPaletteModeComboBox(bool noDither)
{
    const SubtitleProcessor &engine = *subtitleProcessor;
    QComboBox *box = ui->paletteComboBox;
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(tr("keep existing"));
    box->addItem(tr("create new"));
    if (!noDither)
        box->addItem(tr("dithered"));
    int mode = int(engine.paletteMode);
    // Where nothing is dithered the engine makes a new palette for "dithered": show that.
    if (mode >= box->count())
        mode = int(PaletteMode::CREATE_NEW);
    box->setCurrentIndex(mode);
    const bool dvdSource = engine.inputMode == InputMode::VOBSUB || engine.inputMode == InputMode::SUP_IFO;
    box->setEnabled(!noDither || dvdSource);
    enableDVDComponents();
}

// ---- dialogs of the menus ----------------------------------------------------------------------

void Pictavo::openConversionSettings()
{
    if (m_worker)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    const Resolution resolution = engine.resolutionTrg;
    const double fpsTrg = engine.fpsTrg;
    const int delay = engine.delayPTS;
    const bool convertFps = engine.convertFPS;
    const double scaleX = engine.applyFreeScale ? engine.freeScaleX : 1.0;
    const double scaleY = engine.applyFreeScale ? engine.freeScaleY : 1.0;

    ConversionDialog dialog(this, &engine, settings.get());
    dialog.enableOptionMove(engine.moveCaptions);
    if (dialog.exec() != QDialog::Accepted || engine.getNumFrames() <= 0)
        return;
    engine.reScanSubtitles(resolution, fpsTrg, delay, convertFps, scaleX, scaleY);
    convertShownCaption(false);
}

namespace {

QVector<QColor> colorsOf(const Palette &palette, int count)
{
    QVector<QColor> colors;
    for (int i = 0; i < count; ++i)
        colors << palette.getColor(i);
    return colors;
}

} // namespace

void Pictavo::editImportedDVDPalette_triggered()
{
    if (m_worker)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    if (!engine.importedDVDPalette)
        return;
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names << tr("Color %1").arg(i);
    const Palette &original = engine.importedDVDPaletteOrig ? *engine.importedDVDPaletteOrig : *engine.importedDVDPalette;

    ColorDialog dialog(this, &engine);
    dialog.setParameters(names, colorsOf(*engine.importedDVDPalette, 16), colorsOf(original, 16));
    dialog.setPath(colorPath);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QVector<QColor> colors = dialog.getColors();
    colorPath = dialog.getPath();
    auto palette = std::make_unique<Palette>(int(colors.size()), true);
    for (int i = 0; i < colors.size(); ++i)
        palette->setColor(i, colors.at(i));
    engine.importedDVDPalette = std::move(palette);
    if (engine.getNumFrames() > 0)
        convertShownCaption(true);
}

void Pictavo::editDefaultDVDPalette_triggered()
{
    if (m_worker)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    const QStringList names = {tr("black"), tr("white"), tr("light gray"), tr("dark gray"),
                               tr("Color 1 light"), tr("Color 1 dark"), tr("Color 2 light"), tr("Color 2 dark"),
                               tr("Color 3 light"), tr("Color 3 dark"), tr("Color 4 light"), tr("Color 4 dark"),
                               tr("Color 5 light"), tr("Color 5 dark"), tr("Color 6 light"), tr("Color 6 dark")};

    ColorDialog dialog(this, &engine);
    dialog.setParameters(names, colorsOf(*engine.currentDVDPalette, 16), colorsOf(*engine.defaultDVDPalette, 16));
    dialog.setPath(colorPath);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QVector<QColor> colors = dialog.getColors();
    colorPath = dialog.getPath();
    for (int i = 0; i < colors.size() && i < engine.currentDVDPalette->getSize(); ++i)
        engine.currentDVDPalette->setColor(i, colors.at(i));
    if (engine.getNumFrames() > 0)
        convertShownCaption(false);
}

// ---- caption browsing --------------------------------------------------------------------------

bool Pictavo::canConvertCaption()
{
    if (m_worker || !subtitleProcessor)
        return false;
    SubtitleProcessor &engine = *subtitleProcessor;
    return subIndex >= 0 && subIndex < engine.getNumFrames() && engine.getSubPictureTrg(subIndex);
}

void Pictavo::selectShownCaption()
{
    ui->subtitleNumberComboBox->setCurrentIndex(subIndex);
}

void Pictavo::on_subtitleNumberComboBox_currentIndexChanged(int index)
{
    // A box being cleared or refilled has no item selected.
    if (index < 0)
        return;
    subIndex = index;
    convertShownCaption(true);
}

void Pictavo::on_subtitleNumberComboBox_editTextChanged(const QString &text)
{
    QComboBox *box = ui->subtitleNumberComboBox;
    // The validator lets "0", a lone sign and, while typed, numbers above the count pass: none of
    // them names a caption.
    const std::optional<int> number = typedValue(text, 1, subtitleProcessor->getNumFrames());
    if (!number) {
        box->setPalette(errorBackground);
        return;
    }
    box->setPalette(okBackground);
    const QSignalBlocker blocker(box);
    subIndex = *number - 1;
    convertShownCaption(true);
}

void Pictavo::stepCaption(int step)
{
    // While a worker holds the engine the caption box must not start a conversion.
    if (m_worker || !subtitleProcessor)
        return;
    QComboBox *box = ui->subtitleNumberComboBox;
    const int next = subIndex + step;
    if (next < 0 || next >= subtitleProcessor->getNumFrames() || next >= box->count())
        return;
    // The box selects and names the caption, also where it selected it already while a typed number
    // showed another; one conversion shows it (the box's own signals would convert twice).
    {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(next);
        box->setEditText(box->itemText(next));
    }
    box->setPalette(okBackground);
    on_subtitleNumberComboBox_currentIndexChanged(next);
}

void Pictavo::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_PageUp)
            stepCaption(-1);
        else if (event->key() == Qt::Key_PageDown)
            stepCaption(1);
    }
    QMainWindow::keyPressEvent(event);
}

bool Pictavo::eventFilter(QObject *watched, QEvent *event)
{
    QComboBox *box = ui->subtitleNumberComboBox;
    if (event->type() == QEvent::KeyPress && (watched == box || watched == box->lineEdit())) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
            int step = 0;
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_PageUp)
                step = -1;
            else if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)
                step = 1;
            if (step != 0) {
                stepCaption(step);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- conversion controls -----------------------------------------------------------------------

void Pictavo::on_paletteComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    subtitleProcessor->setPaletteMode(PaletteMode(index));
    convertShownCaption(false);
}

void Pictavo::on_filterComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    subtitleProcessor->setScalingFilter(index);
    convertShownCaption(false);
}

void Pictavo::on_alphaThresholdComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    subtitleProcessor->alphaThreshold = index;
    convertShownCaption(false);
}

void Pictavo::on_alphaThresholdComboBox_editTextChanged(const QString &text)
{
    QComboBox *box = ui->alphaThresholdComboBox;
    const std::optional<int> value = typedValue(text, 0, 255);
    if (!value) {
        box->setPalette(errorBackground);
        return;
    }
    box->setPalette(okBackground);
    const QSignalBlocker blocker(box);
    subtitleProcessor->alphaThreshold = *value;
    convertShownCaption(false);
}

void Pictavo::chooseLuminanceThreshold(QComboBox *box, int which, int value)
{
    if (value < 0)
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    QVector<int> thresholds = engine.getLuminanceThreshold();
    // Hi/med stays above med/low: a choice on the wrong side goes one step past the other.
    const int other = thresholds.value(1 - which);
    if (which == 0 && value <= other)
        value = other + 1;
    else if (which == 1 && value >= other)
        value = other - 1;
    value = std::clamp(value, 0, 255);
    thresholds[which] = value;
    engine.luminanceThreshold = thresholds;
    bool shown = false;
    {
        const QSignalBlocker blocker(box);
        shown = convertShownCaption(false);
    }
    if (shown)
        box->setCurrentIndex(value);
}

void Pictavo::typeLuminanceThreshold(QComboBox *box, int which, const QString &text)
{
    SubtitleProcessor &engine = *subtitleProcessor;
    QVector<int> thresholds = engine.getLuminanceThreshold();
    const int other = thresholds.value(1 - which);
    const std::optional<int> value = typedValue(text, 0, 255);
    // The value stored stands, also where both thresholds meet at an end of the range.
    if (!value || (*value != thresholds.value(which) && (which == 0 ? *value <= other : *value >= other))) {
        box->setPalette(errorBackground);
        return;
    }
    box->setPalette(okBackground);
    const QSignalBlocker blocker(box);
    thresholds[which] = *value;
    engine.luminanceThreshold = thresholds;
    convertShownCaption(false);
}

void Pictavo::on_hiMedThresholdComboBox_currentIndexChanged(int index)
{
    chooseLuminanceThreshold(ui->hiMedThresholdComboBox, 0, index);
}

void Pictavo::on_hiMedThresholdComboBox_editTextChanged(const QString &text)
{
    typeLuminanceThreshold(ui->hiMedThresholdComboBox, 0, text);
}

void Pictavo::on_medLowThresholdComboBox_currentIndexChanged(int index)
{
    chooseLuminanceThreshold(ui->medLowThresholdComboBox, 1, index);
}

void Pictavo::on_medLowThresholdComboBox_editTextChanged(const QString &text)
{
    typeLuminanceThreshold(ui->medLowThresholdComboBox, 1, text);
}

void Pictavo::on_outputFormatComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    subtitleProcessor->setOutputMode(OutputMode(index));
    if (convertShownCaption(false))
        fillPaletteModeComboBox(!ditherOffered());
}

// ---- caption dialogs ---------------------------------------------------------------------------

void Pictavo::onEditPaneClicked(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && canConvertCaption())
        loadEditPane();
}

void Pictavo::loadEditPane()
{
    if (!canConvertCaption())
        return;
    EditDialog dialog(this, subtitleProcessor.get());
    dialog.setIndex(subIndex);
    // Whichever button closed it, what Save or OK stored is shown at once.
    editCaptions([&dialog] { dialog.exec(); });
    subIndex = dialog.getIndex();
    if (convertShownCaption(true))
        selectShownCaption();
}

void Pictavo::moveAllCaptions_triggered()
{
    if (!canConvertCaption())
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    MoveDialog dialog(this, &engine);
    dialog.setIndex(subIndex);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Taken before the move, whose end shows the current caption.
    subIndex = dialog.getIndex();
    ui->subtitleImage->setScreenRatio(dialog.getScreenRatio());
    // Only Move all moves. A cancelled dialog leaves the captions where they stand: the modes that
    // move from the present position would shift them once more with every run.
    if (accepted && engine.moveCaptions) {
        // Run here, not by a worker: no Cancel can reach it, and a cancel of an earlier operation
        // must not stop it.
        engine.active = true;
        editCaptions([&engine] { engine.moveAll(); });
    }
    if (convertShownCaption(true))
        selectShownCaption();
}

void Pictavo::editDVDFramePalette_triggered()
{
    if (m_worker)
        return;
    FramePaletteDialog dialog(this, subtitleProcessor.get());
    dialog.setIndex(subIndex);
    // What its buttons stored is in the stream's captions already.
    editCaptions([&dialog] { dialog.exec(); });
    convertShownCaption(true);
}
