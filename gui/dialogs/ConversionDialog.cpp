// Conversion options dialog: resolution, frame rates, delay, minimum time, free scaling, forced flags, move.
#include "gui/dialogs/ConversionDialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QComboBox>
#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalBlocker>

#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "engine/SubtitleProcessor.h"
#include "gui/dialogs/DialogSupport.h"
#include "ui_ConversionDialog.h"

namespace {

constexpr int defaultMinTimePTS = 45000;

// Numbers as the command line reads them: a point for the decimals, no group separators.
QLocale numberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// Any number, exponents included: the limits are the dialog's own.
QDoubleValidator *anyNumberValidator(QObject *parent)
{
    auto *validator = new QDoubleValidator(parent);
    validator->setLocale(numberLocale());
    return validator;
}

bool isAcceptable(const QValidator *validator, QString text)
{
    int position = 0;
    return validator->validate(text, position) == QValidator::Acceptable;
}

// Milliseconds of a field as ticks, truncated toward zero; none for a text that is no number or
// whose ticks lie beyond what a caption time can take (checked before any conversion to int).
std::optional<int> ticksOf(double milliseconds)
{
    const double ticks = std::trunc(milliseconds * 90.0);
    if (!std::isfinite(ticks) || std::fabs(ticks) > double(SubtitleProcessor::maxOptionTicks))
        return std::nullopt;
    return int(ticks);
}

std::optional<int> ticksOf(const QString &text)
{
    bool ok = false;
    const double milliseconds = text.toDouble(&ok);
    return ok ? ticksOf(milliseconds) : std::nullopt;
}

QString timeText(int ticks)
{
    return QString::number(ticks / 90.0, 'g', 6);
}

// A frame rate named or given by text that the conversion can use (the engine's rule); -1 for none.
double rateOf(QString text)
{
    const double rate = getFPS(text);
    return isUsableFrameRate(rate) ? rate : -1.0;
}

bool isUsableTime(int ticks)
{
    return std::abs(qint64(ticks)) <= SubtitleProcessor::maxOptionTicks;
}

bool holdsFocus(const QWidget *widget)
{
    if (widget->hasFocus())
        return true;
    const auto *box = qobject_cast<const QComboBox *>(widget);
    return box && box->lineEdit() && box->lineEdit()->hasFocus();
}

} // namespace

ConversionDialog::ConversionDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor, QSettings *settings)
    : QDialog(parent), ui(std::make_unique<Ui::ConversionDialog>()), subtitleProcessor(subtitleProcessor),
      settings(settings)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    static const QRegularExpression ratePattern(QStringLiteral("[0-9]+([.][0-9]+)?|pal|25p|ntsc|30p|24p|50i|60i"));
    fpsSrcValidator = new QRegularExpressionValidator(ratePattern, this);
    fpsTrgValidator = new QRegularExpressionValidator(ratePattern, this);
    // Typing is never completed from the list: "2" must not turn into "23.975".
    ui->sourceFramerateComboBox->setValidator(fpsSrcValidator);
    ui->sourceFramerateComboBox->setCompleter(nullptr);
    ui->targetFramerateComboBox->setValidator(fpsTrgValidator);
    ui->targetFramerateComboBox->setCompleter(nullptr);
    scaleXValidator = anyNumberValidator(this);
    scaleYValidator = anyNumberValidator(this);
    delayValidator = anyNumberValidator(this);
    minTimeValidator = anyNumberValidator(this);
    ui->scaleXLineEdit->setValidator(scaleXValidator);
    ui->scaleYLineEdit->setValidator(scaleYValidator);
    ui->delayLineEdit->setValidator(delayValidator);
    ui->minTimeLineEdit->setValidator(minTimeValidator);
    connect(ui->sourceFramerateComboBox, &QComboBox::currentIndexChanged, this,
            &ConversionDialog::sourceFramerateIndexChanged);
    connect(ui->targetFramerateComboBox, &QComboBox::currentIndexChanged, this,
            &ConversionDialog::targetFramerateIndexChanged);

    SubtitleProcessor &engine = *subtitleProcessor;
    convertResolution = engine.convertResolution;
    resolution = engine.resolutionTrg;
    if (!convertResolution && engine.getNumFrames() > 0) {
        if (const SubPicture *first = engine.getSubPictureSrc(0))
            resolution = SubtitleProcessor::getResolutionForSize(first->width, first->height);
    }

    moveCaptions = engine.moveCaptions;
    ui->applyMoveAllSettingsCheckBox->setEnabled(false);
    ui->applyMoveAllSettingsCheckBox->setChecked(moveCaptions);

    delayPTS = engine.delayPTS;
    minTimePTS = SubtitleProcessor::syncTimePTS(engine.minTimePTS, engine.fpsTrg);
    convertFPS = engine.convertFPS;
    applyFreeScale = engine.applyFreeScale;
    fixShortFrames = engine.fixShortFrames;
    fpsSrc = engine.fpsSrc;
    fpsTrg = engine.fpsTrg;
    freeScaleX = engine.freeScaleX;
    freeScaleY = engine.freeScaleY;
    fpsSrcCertain = engine.fpsSrcCertain;
    forceAll = engine.forceAll;

    okBackground = ui->scaleXLineEdit->palette();
    errorBackground = fieldPalette(fieldErrorColour);
    warnBackground = fieldPalette(fieldWarningColour);

    fillDialog();
}

ConversionDialog::~ConversionDialog() = default;

void ConversionDialog::enableOptionMove(bool enable)
{
    ui->applyMoveAllSettingsCheckBox->setEnabled(enable);
}

void ConversionDialog::fillDialog()
{
    QWidget *const blocked[] = {ui->resolutionComboBox, ui->convertResolutionCheckBox, ui->delayLineEdit,
                                ui->changeFrameRateCheckBox, ui->sourceFramerateComboBox,
                                ui->targetFramerateComboBox, ui->minTimeLineEdit, ui->fixTooShortFramesCheckBox,
                                ui->scaleCheckBox, ui->scaleXLineEdit, ui->scaleYLineEdit,
                                ui->forcedFlagsGroupBox};
    for (QWidget *widget : blocked)
        widget->blockSignals(true);

    ui->resolutionComboBox->setCurrentIndex(int(resolution));
    ui->resolutionComboBox->setEnabled(convertResolution);
    ui->convertResolutionCheckBox->setChecked(convertResolution);
    ui->delayLineEdit->setText(timeText(delayPTS));
    ui->changeFrameRateCheckBox->setChecked(convertFPS);
    // Five digits here find the list's names of the NTSC rates ("23.976", "29.97", "59.94").
    const int source = ui->sourceFramerateComboBox->findText(QString::number(fpsSrc, 'g', 5), Qt::MatchExactly);
    ui->sourceFramerateComboBox->setCurrentIndex(source);
    if (source < 0)
        ui->sourceFramerateComboBox->setEditText(QString());
    ui->sourceFramerateComboBox->setEnabled(convertFPS);
    const int target = ui->targetFramerateComboBox->findText(QString::number(fpsTrg, 'g', 5), Qt::MatchExactly);
    ui->targetFramerateComboBox->setCurrentIndex(target);
    if (target < 0)
        ui->targetFramerateComboBox->setEditText(QString());
    ui->targetFramerateComboBox->setEnabled(true);
    ui->minTimeLineEdit->setText(timeText(minTimePTS));
    ui->minTimeLineEdit->setEnabled(fixShortFrames);
    ui->fixTooShortFramesCheckBox->setEnabled(true);
    ui->fixTooShortFramesCheckBox->setChecked(fixShortFrames);
    ui->scaleCheckBox->setChecked(applyFreeScale);
    ui->scaleXLineEdit->setText(QString::number(freeScaleX, 'g', 6));
    ui->scaleXLineEdit->setEnabled(applyFreeScale);
    ui->scaleYLineEdit->setText(QString::number(freeScaleY, 'g', 6));
    ui->scaleYLineEdit->setEnabled(applyFreeScale);
    ui->forceFlagsComboBox->setCurrentIndex(int(forceAll));

    for (QWidget *widget : blocked)
        widget->blockSignals(false);
}

// Without frame-rate conversion the captions keep the source rate: OK makes it the target rate.
double ConversionDialog::conversionRate() const
{
    return convertFPS ? fpsTrg : fpsSrc;
}

int ConversionDialog::snap(int ticks) const
{
    return SubtitleProcessor::syncTimePTS(ticks, conversionRate());
}

// The times go onto the frames of the rate the conversion uses, once: when that rate changes they
// are taken again from their fields, not from values snapped to the rate before.
void ConversionDialog::recheckTimes(double rateBefore)
{
    if (conversionRate() == rateBefore)
        return;
    checkTime(ui->delayLineEdit, delayValidator, ui->delayLineEdit->text(), delayPTS);
    checkTime(ui->minTimeLineEdit, minTimeValidator, ui->minTimeLineEdit->text(), minTimePTS);
}

// ---- check boxes and lists -----------------------------------------------------------------------

void ConversionDialog::on_convertResolutionCheckBox_toggled(bool checked)
{
    convertResolution = checked;
    ui->resolutionComboBox->setEnabled(checked);
}

void ConversionDialog::on_applyMoveAllSettingsCheckBox_toggled(bool checked)
{
    moveCaptions = checked;
}

void ConversionDialog::on_changeFrameRateCheckBox_toggled(bool checked)
{
    const double rateBefore = conversionRate();
    convertFPS = checked;
    ui->sourceFramerateComboBox->setEnabled(checked);
    recheckTimes(rateBefore);
}

void ConversionDialog::on_scaleCheckBox_toggled(bool checked)
{
    applyFreeScale = checked;
    ui->scaleXLineEdit->setEnabled(checked);
    ui->scaleYLineEdit->setEnabled(checked);
}

void ConversionDialog::on_fixTooShortFramesCheckBox_toggled(bool checked)
{
    fixShortFrames = checked;
    ui->minTimeLineEdit->setEnabled(checked);
}

void ConversionDialog::on_resolutionComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index >= resolutionCount)
        return;
    resolution = Resolution(index);
    if (subtitleProcessor->keepFps)
        return;
    const double rateBefore = conversionRate();
    fpsTrg = SubtitleProcessor::getDefaultFPS(resolution);
    recheckTimes(rateBefore);
    ui->targetFramerateComboBox->setCurrentIndex(
        ui->targetFramerateComboBox->findText(QString::number(fpsTrg, 'g', 6), Qt::MatchExactly));
}

void ConversionDialog::on_forceFlagsComboBox_currentIndexChanged(int index)
{
    if (index >= int(ForceAll::KEEP) && index <= int(ForceAll::CLEAR))
        forceAll = ForceAll(index);
}

// ---- buttons -------------------------------------------------------------------------------------

void ConversionDialog::on_cancelButton_clicked()
{
    reject();
}

void ConversionDialog::on_okButton_clicked()
{
    SubtitleProcessor &engine = *subtitleProcessor;
    if (engine.getNumFrames() > 0) {
        const double rate = conversionRate();
        // The export's own rule: every caption, its time converted to the target rate.
        const int early = engine.captionMovedBeforeZero(convertFPS, fpsSrc, rate, delayPTS);
        if (early >= 0) {
            const SubPicture *caption = engine.getSubPictureSrc(early);
            const QString start = TimeUtil::ptsToTimeStr(caption ? caption->startTime : 0);
            const QString text = early == 0
                ? tr("First subpicture has timestamp of %1.\nDelay value of %2 is insufficient to correct this.")
                      .arg(start)
                      .arg(delayPTS)
                : tr("Subpicture %1 has timestamp of %2.\nDelay value of %3 moves it before time 0.")
                      .arg(early + 1)
                      .arg(start)
                      .arg(delayPTS);
            QMessageBox::warning(this, tr("Warning!"), text, QMessageBox::Ok, QMessageBox::NoButton);
            return;
        }
        engine.convertFPS = convertFPS;
        if (convertFPS)
            engine.fpsSrc = fpsSrc;
        engine.setFPSTrg(rate);
        engine.setDelayPTS(delayPTS);
        engine.fixShortFrames = fixShortFrames;
        engine.setMinTimePTS(minTimePTS);
        engine.convertResolution = convertResolution;
        if (convertResolution)
            engine.resolutionTrg = resolution;
        engine.applyFreeScale = applyFreeScale;
        if (applyFreeScale) {
            engine.freeScaleX = freeScaleX;
            engine.freeScaleY = freeScaleY;
        }
        engine.forceAll = forceAll;
        if (ui->applyMoveAllSettingsCheckBox->isEnabled())
            engine.moveCaptions = moveCaptions;
    }
    accept();
}

void ConversionDialog::on_storeButton_clicked()
{
    auto store = [this](const char *key, const QVariant &value) {
        if (settings)
            settings->setValue(QString::fromLatin1(key), value);
    };
    SubtitleProcessor &engine = *subtitleProcessor;

    store("convertFPS", convertFPS);
    if (convertFPS) {
        const double rate = rateOf(ui->sourceFramerateComboBox->currentText());
        if (rate > 0) {
            fpsSrc = rate;
            store("fpsSrc", rate);
        }
    }
    const double rate = rateOf(ui->targetFramerateComboBox->currentText());
    if (rate > 0) {
        fpsTrg = rate;
        store("fpsTrg", rate);
    }
    if (const std::optional<int> ticks = ticksOf(ui->delayLineEdit->text())) {
        delayPTS = snap(*ticks);
        store("delayPTS", delayPTS);
    }
    store("fixShortFrames", fixShortFrames);
    bool ok = false;
    // Whole milliseconds first, then ticks.
    const double minTime = ui->minTimeLineEdit->text().toDouble(&ok);
    if (ok) {
        if (const std::optional<int> ticks = ticksOf(std::trunc(minTime))) {
            minTimePTS = snap(*ticks);
            store("minTimePTS", minTimePTS);
        }
    }
    store("convertResolution", convertResolution);
    if (convertResolution)
        store("resolutionTrg", getResolutionDescription(resolution));
    const double x = ui->scaleXLineEdit->text().toDouble(&ok);
    if (ok && std::isfinite(x) && x > 0)
        freeScaleX = std::clamp(x, engine.minFreeScale, engine.maxFreeScale);
    const double y = ui->scaleYLineEdit->text().toDouble(&ok);
    if (ok && std::isfinite(y) && y > 0)
        freeScaleY = std::clamp(y, engine.minFreeScale, engine.maxFreeScale);
    store("applyFreeScale", applyFreeScale);
    if (applyFreeScale)
        engine.storeFreeScale(freeScaleX, freeScaleY);
    engine.syncSettings();
}

void ConversionDialog::on_restoreButton_clicked()
{
    const SubtitleProcessor &engine = *subtitleProcessor;
    // A stored value the conversion cannot take counts as absent, as the engine's loaders already
    // treat a rate of 0 or an unknown resolution name: the engine's own value is restored.
    convertResolution = engine.loadConvertResolution();
    if (convertResolution)
        resolution = engine.loadResolutionTrg();
    convertFPS = engine.loadConvertFPS();
    if (convertFPS && !fpsSrcCertain) {
        const double rate = engine.loadFpsSrc();
        fpsSrc = isUsableFrameRate(rate) ? rate : engine.fpsSrc;
    }
    const double rate = engine.loadFpsTrg();
    fpsTrg = isUsableFrameRate(rate) ? rate : engine.fpsTrg;
    const int delay = engine.loadDelayPTS();
    delayPTS = isUsableTime(delay) ? delay : engine.delayPTS;
    fixShortFrames = engine.loadFixShortFrames();
    const int minTime = engine.loadMinTimePTS();
    minTimePTS = isUsableTime(minTime) ? minTime : engine.minTimePTS;
    applyFreeScale = engine.loadApplyFreeScale();
    if (applyFreeScale) {
        const double x = engine.loadFreeScaleX();
        const double y = engine.loadFreeScaleY();
        freeScaleX = std::isfinite(x) && x > 0 ? std::clamp(x, engine.minFreeScale, engine.maxFreeScale) : engine.freeScaleX;
        freeScaleY = std::isfinite(y) && y > 0 ? std::clamp(y, engine.minFreeScale, engine.maxFreeScale) : engine.freeScaleY;
    }
    forceAll = engine.forceAll;
    fillDialog();
}

void ConversionDialog::on_resetButton_clicked()
{
    fpsTrg = fpsSrc;
    delayPTS = 0;
    fixShortFrames = false;
    minTimePTS = defaultMinTimePTS;
    applyFreeScale = false;
    forceAll = ForceAll::KEEP;
    fillDialog();
}

// ---- field checks while typing ---------------------------------------------------------------------

void ConversionDialog::checkScale(QLineEdit *field, const QString &text, double &factor)
{
    if (text.isEmpty()) {
        field->setPalette(errorBackground);
        return;
    }
    const double value = text.toDouble();
    const SubtitleProcessor &engine = *subtitleProcessor;
    if (value >= engine.minFreeScale && value <= engine.maxFreeScale) {
        factor = value;
        field->setPalette(okBackground);
    } else {
        field->setPalette(errorBackground);
    }
}

void ConversionDialog::checkTime(QLineEdit *field, const QValidator *validator, const QString &text, int &ticks)
{
    if (text.isEmpty()) {
        field->setPalette(errorBackground);
        return;
    }
    // An unfinished number (a lone sign, a trailing exponent sign) changes nothing yet.
    if (!isAcceptable(validator, text))
        return;
    const std::optional<int> value = ticksOf(text);
    if (!value) {
        field->setPalette(errorBackground);
        return;
    }
    ticks = snap(*value);
    field->setPalette(text == timeText(ticks) ? okBackground : warnBackground);
}

void ConversionDialog::checkSourceRate(const QString &text)
{
    const double rateBefore = conversionRate();
    const double rate = rateOf(text);
    if (rate > 0) {
        fpsSrc = rate;
        ui->sourceFramerateComboBox->setPalette(okBackground);
    } else {
        ui->sourceFramerateComboBox->setPalette(errorBackground);
    }
    fpsSrcCertain = false;
    recheckTimes(rateBefore);
}

void ConversionDialog::checkTargetRate(const QString &text)
{
    const double rate = rateOf(text);
    if (rate <= 0) {
        ui->targetFramerateComboBox->setPalette(errorBackground);
        return;
    }
    const double rateBefore = conversionRate();
    fpsTrg = rate;
    recheckTimes(rateBefore);
    // Yellow when the delay or the minimum time as typed is moved to a frame of the rate.
    const bool moves = ui->delayLineEdit->text() != timeText(delayPTS)
                       || ui->minTimeLineEdit->text() != timeText(minTimePTS);
    ui->targetFramerateComboBox->setPalette(moves ? warnBackground : okBackground);
}

void ConversionDialog::on_scaleXLineEdit_textChanged(const QString &text)
{
    checkScale(ui->scaleXLineEdit, text, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_textChanged(const QString &text)
{
    checkScale(ui->scaleYLineEdit, text, freeScaleY);
}

void ConversionDialog::on_delayLineEdit_textChanged(const QString &text)
{
    checkTime(ui->delayLineEdit, delayValidator, text, delayPTS);
}

void ConversionDialog::on_minTimeLineEdit_textChanged(const QString &text)
{
    checkTime(ui->minTimeLineEdit, minTimeValidator, text, minTimePTS);
}

void ConversionDialog::on_sourceFramerateComboBox_editTextChanged(const QString &text)
{
    checkSourceRate(text);
}

void ConversionDialog::sourceFramerateIndexChanged(int index)
{
    checkSourceRate(ui->sourceFramerateComboBox->itemText(index));
}

void ConversionDialog::on_targetFramerateComboBox_editTextChanged(const QString &text)
{
    checkTargetRate(text);
}

void ConversionDialog::targetFramerateIndexChanged(int index)
{
    checkTargetRate(ui->targetFramerateComboBox->itemText(index));
}

// ---- Return commits the focused field --------------------------------------------------------------

void ConversionDialog::commitScale(QLineEdit *field, const QValidator *validator, double &factor)
{
    const QString text = field->text();
    if (isAcceptable(validator, text)) {
        const double value = text.toDouble();
        if (std::isfinite(value))
            factor = std::clamp(value, subtitleProcessor->minFreeScale, subtitleProcessor->maxFreeScale);
    }
    field->setText(QString::number(factor, 'g', 6));
    field->setPalette(okBackground);
}

void ConversionDialog::commitTime(QLineEdit *field, const QValidator *validator, int &ticks)
{
    const QString text = field->text();
    if (isAcceptable(validator, text)) {
        if (const std::optional<int> value = ticksOf(text))
            ticks = snap(*value);
    }
    field->setText(timeText(ticks));
    field->setPalette(okBackground);
}

void ConversionDialog::on_scaleXLineEdit_editingFinished()
{
    if (enterPressed)
        commitScale(ui->scaleXLineEdit, scaleXValidator, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_editingFinished()
{
    if (enterPressed)
        commitScale(ui->scaleYLineEdit, scaleYValidator, freeScaleY);
}

void ConversionDialog::on_delayLineEdit_editingFinished()
{
    if (enterPressed)
        commitTime(ui->delayLineEdit, delayValidator, delayPTS);
}

void ConversionDialog::on_minTimeLineEdit_editingFinished()
{
    if (enterPressed)
        commitTime(ui->minTimeLineEdit, minTimeValidator, minTimePTS);
}

void ConversionDialog::onSourceFramerateEditingFinished()
{
    if (!enterPressed)
        return;
    const double rate = rateOf(ui->sourceFramerateComboBox->currentText());
    if (rate > 0)
        fpsSrc = rate;
    ui->sourceFramerateComboBox->setEditText(QString::number(fpsSrc, 'g', 6));
    ui->sourceFramerateComboBox->setPalette(okBackground);
    fpsSrcCertain = false;
}

void ConversionDialog::onTargetFramerateEditingFinished()
{
    if (!enterPressed)
        return;
    const double rate = rateOf(ui->targetFramerateComboBox->currentText());
    if (rate > 0)
        fpsTrg = rate;
    ui->targetFramerateComboBox->setEditText(QString::number(fpsTrg, 'g', 6));
    ui->targetFramerateComboBox->setPalette(okBackground);
    delayPTS = snap(delayPTS);
    ui->delayLineEdit->setText(timeText(delayPTS));
    minTimePTS = snap(minTimePTS);
    ui->minTimeLineEdit->setText(timeText(minTimePTS));
}

void ConversionDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        using Commit = void (ConversionDialog::*)();
        const std::pair<QWidget *, Commit> fields[] = {
            {ui->delayLineEdit, &ConversionDialog::on_delayLineEdit_editingFinished},
            {ui->minTimeLineEdit, &ConversionDialog::on_minTimeLineEdit_editingFinished},
            {ui->scaleXLineEdit, &ConversionDialog::on_scaleXLineEdit_editingFinished},
            {ui->scaleYLineEdit, &ConversionDialog::on_scaleYLineEdit_editingFinished},
            {ui->sourceFramerateComboBox, &ConversionDialog::onSourceFramerateEditingFinished},
            {ui->targetFramerateComboBox, &ConversionDialog::onTargetFramerateEditingFinished}};
        for (const auto &[widget, commit] : fields) {
            if (!holdsFocus(widget))
                continue;
            enterPressed = true;
            (this->*commit)();
            enterPressed = false;
        }
    }
    QDialog::keyPressEvent(event);
}
