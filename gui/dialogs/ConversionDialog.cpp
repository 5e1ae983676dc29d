// Conversion options dialog: resolution, frame rates, delay, minimum time, free scaling, forced flags, move.
#include "gui/dialogs/ConversionDialog.h"

#include <algorithm>
#include <cmath>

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
#include "engine/OptionChecks.h"
#include "engine/SubtitleProcessor.h"
#include "gui/dialogs/DialogSupport.h"
#include "gui/dialogs/FieldChecks.h"
#include "ui_ConversionDialog.h"

namespace {

// 90 ticks make a millisecond, so 45000 ticks is the 500 ms that Reset shows in the minimum time
// field.
constexpr int defaultMinTimePTS = 45000;

// Numbers as the command line reads them: a point for the decimals, no group separators.
QLocale numberLocale()
{
    // The C locale keeps the decimal point on systems set to a decimal comma. With group
    // separators rejected, "1,000" is not taken for a thousand.
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// Any number, exponents included: the limits are the dialog's own.
QDoubleValidator *anyNumberValidator(QObject *parent)
{
    // No bottom or top is set, so the validator judges only whether the text has the form of a
    // number. Ranges are checked by the OptionChecks rules as the text changes, which can also say
    // why a value is refused.
    auto *validator = new QDoubleValidator(parent);
    validator->setLocale(numberLocale());
    return validator;
}

// Gives ticks as milliseconds with six significant digits: 45000 becomes "500", 3003 becomes
// "33.3667". The text can be rounded, so it is good for showing and for comparing with a field's
// text, but reading it back need not give the same ticks.
QString timeText(int ticks)
{
    return QString::number(ticks / 90.0, 'g', 6);
}

// A frame rate named or given by text that the conversion can use (the engine's rule); -1 for none.
double rateOf(const QString &text)
{
    // The OptionChecks functions return the reason for a refusal, so an empty string means the
    // value was accepted and rate has been filled in.
    double rate = -1.0;
    return OptionChecks::targetFrameRate(text, &rate).isEmpty() ? rate : -1.0;
}

// Widened to 64 bits before the sign is dropped, because the absolute value of the smallest int
// does not fit an int, and a settings file can hold any number.
bool isUsableTime(int ticks)
{
    return std::abs(qint64(ticks)) <= SubtitleProcessor::maxOptionTicks;
}

// An editable combo box takes its text in a line edit of its own, so the focus is looked for on
// both.
bool holdsFocus(const QWidget *widget)
{
    if (widget->hasFocus())
        return true;
    const auto *box = qobject_cast<const QComboBox *>(widget);
    return box && box->lineEdit() && box->lineEdit()->hasFocus();
}

} // namespace

// The engine is read straight away and must not be null. Its options are copied into members
// first, then the field checks are built, and fillDialog comes last because it needs both.
ConversionDialog::ConversionDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor, QSettings *settings)
    : QDialog(parent), ui(std::make_unique<Ui::ConversionDialog>()), subtitleProcessor(subtitleProcessor),
      settings(settings)
{
    // Besides building the form, setupUi connects slots named on_object_signal to the widgets of
    // those names. Renaming a widget or such a slot cuts the connection without a compile error.
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar buttons, so only the title is asked for.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // The validator matches the whole text: a plain decimal such as "23.976" or one of the listed
    // names passes, while a sign, an exponent or a trailing point does not.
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
    // These two slots do not follow the on_object_signal naming, so they have to be connected by
    // hand.
    connect(ui->sourceFramerateComboBox, &QComboBox::currentIndexChanged, this,
            &ConversionDialog::sourceFramerateIndexChanged);
    connect(ui->targetFramerateComboBox, &QComboBox::currentIndexChanged, this,
            &ConversionDialog::targetFramerateIndexChanged);

    SubtitleProcessor &engine = *subtitleProcessor;
    convertResolution = engine.convertResolution;
    resolution = engine.resolutionTrg;
    // When the resolution is not converted, the disabled list shows the one that fits the first
    // caption's size, if there is a caption, instead of a target that is not in use.
    if (!convertResolution && engine.getNumFrames() > 0) {
        if (const SubPicture *first = engine.getSubPictureSrc(0))
            resolution = SubtitleProcessor::getResolutionForSize(first->width, first->height);
    }

    moveCaptions = engine.moveCaptions;
    // Disabled until enableOptionMove is called. OK leaves the engine's moveCaptions alone while
    // the box is disabled.
    ui->applyMoveAllSettingsCheckBox->setEnabled(false);
    ui->applyMoveAllSettingsCheckBox->setChecked(moveCaptions);

    // As asked for: the frames they are put on follow the rate chosen here.
    delayAsked = engine.askedDelayPTS();
    minTimeAsked = engine.askedMinTimePTS();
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
    // Each field is registered with its label and a function that runs its check again on the text
    // it holds at that time. This must exist before fillDialog, which colours the fields through
    // it.
    checks = std::make_unique<FieldChecks>(this, okBackground, warnBackground, errorBackground);
    // In the form's order, which the refusal keeps.
    checks->add(ui->scaleXLineEdit, ui->scaleXLabel, [this] { on_scaleXLineEdit_textChanged(ui->scaleXLineEdit->text()); });
    checks->add(ui->scaleYLineEdit, ui->scaleYLabel, [this] { on_scaleYLineEdit_textChanged(ui->scaleYLineEdit->text()); });
    checks->add(ui->sourceFramerateComboBox, ui->sourceFramerateLabel,
                [this] { checkSourceRate(ui->sourceFramerateComboBox->currentText()); });
    checks->add(ui->targetFramerateComboBox, ui->targetFramerateLabel,
                [this] { checkTargetRate(ui->targetFramerateComboBox->currentText()); });
    checks->add(ui->delayLineEdit, ui->delayLabel, [this] { checkTime(delayField(), ui->delayLineEdit->text()); });
    checks->add(ui->minTimeLineEdit, ui->minTimeLabel, [this] { checkTime(minTimeField(), ui->minTimeLineEdit->text()); });

    // Signals are blocked while the fields are filled, so the members copied above are shown
    // without being read back from rounded text.
    fillDialog();
}

// Defined here because the header only forward-declares the Ui class and FieldChecks, and
// unique_ptr needs their full types to delete them.
ConversionDialog::~ConversionDialog() = default;

void ConversionDialog::enableOptionMove(bool enable)
{
    ui->applyMoveAllSettingsCheckBox->setEnabled(enable);
}

// Writes the members into the widgets, then resets the colours and snaps the times. The
// constructor, Restore and Reset set the members first and then call this.
void ConversionDialog::fillDialog()
{
    QWidget *const blocked[] = {ui->resolutionComboBox, ui->convertResolutionCheckBox, ui->delayLineEdit,
                                ui->changeFrameRateCheckBox, ui->sourceFramerateComboBox,
                                ui->targetFramerateComboBox, ui->minTimeLineEdit, ui->fixTooShortFramesCheckBox,
                                ui->scaleCheckBox, ui->scaleXLineEdit, ui->scaleYLineEdit,
                                ui->forcedFlagsGroupBox};
    // Without the block, filling would change the values being shown: selecting the resolution
    // could replace fpsTrg by that resolution's default rate, and the texts, cut to five or six
    // digits, would be read back into the members.
    for (QWidget *widget : blocked)
        widget->blockSignals(true);

    // The rows of the list stand in the order of the Resolution values, so the number serves as
    // the row. The slot for the list converts back the same way.
    ui->resolutionComboBox->setCurrentIndex(int(resolution));
    ui->resolutionComboBox->setEnabled(convertResolution);
    ui->convertResolutionCheckBox->setChecked(convertResolution);
    ui->delayLineEdit->setText(timeText(delayAsked));
    ui->changeFrameRateCheckBox->setChecked(convertFPS);
    // Five digits here find the list's names of the NTSC rates ("23.976", "29.97", "59.94").
    const int source = ui->sourceFramerateComboBox->findText(QString::number(fpsSrc, 'g', 5), Qt::MatchExactly);
    // findText gives -1 for a rate that is not in the list. The field is then left blank, while
    // fpsSrc keeps its value.
    ui->sourceFramerateComboBox->setCurrentIndex(source);
    if (source < 0)
        ui->sourceFramerateComboBox->setEditText(QString());
    ui->sourceFramerateComboBox->setEnabled(convertFPS);
    const int target = ui->targetFramerateComboBox->findText(QString::number(fpsTrg, 'g', 5), Qt::MatchExactly);
    ui->targetFramerateComboBox->setCurrentIndex(target);
    if (target < 0)
        ui->targetFramerateComboBox->setEditText(QString());
    ui->targetFramerateComboBox->setEnabled(true);
    ui->minTimeLineEdit->setText(timeText(minTimeAsked));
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

    // Values the dialog writes itself are taken as they stand: no field stays red from before.
    for (QWidget *field : {static_cast<QWidget *>(ui->scaleXLineEdit), static_cast<QWidget *>(ui->scaleYLineEdit),
                           static_cast<QWidget *>(ui->sourceFramerateComboBox),
                           static_cast<QWidget *>(ui->targetFramerateComboBox)})
        checks->setNormal(field);
    // The blocked setText calls ran no check, so the snapped times are computed here. This needs
    // the rates and convertFPS in their final state, and may turn a field yellow.
    snapTime(delayField());
    snapTime(minTimeField());
}

// The struct is returned by value but points at the dialog's own members, so what checkTime,
// snapTime and commitTime write through it lands in delayAsked and delayPTS.
ConversionDialog::TimeField ConversionDialog::delayField()
{
    return {ui->delayLineEdit, &OptionChecks::delay, &delayAsked, &delayPTS};
}

ConversionDialog::TimeField ConversionDialog::minTimeField()
{
    return {ui->minTimeLineEdit, &OptionChecks::minimumTime, &minTimeAsked, &minTimePTS};
}

void ConversionDialog::snapTime(const TimeField &field)
{
    *field.snapped = snap(*field.asked);
    // Texts are compared, not numbers: the field counts as exact when it reads just as timeText
    // would write the snapped value, so "40.0" differs from "40".
    if (field.edit->text() == timeText(*field.snapped))
        checks->setNormal(field.edit);
    else
        checks->setWarning(field.edit);
}

// Without frame-rate conversion the captions keep the source rate: OK makes it the target rate.
double ConversionDialog::conversionRate() const
{
    // The answer depends on convertFPS, fpsSrc and fpsTrg. Code that changes one of them takes the
    // rate first and hands it to recheckTimes afterwards.
    return convertFPS ? fpsTrg : fpsSrc;
}

int ConversionDialog::snap(int ticks) const
{
    return SubtitleProcessor::syncTimePTS(ticks, conversionRate());
}

// The times go onto the frames of the rate the conversion uses, once: when that rate changes they
// are snapped again from what was asked for, not from values snapped to the rate before. A refused
// field stays as it is.
void ConversionDialog::recheckTimes(double rateBefore)
{
    // An exact comparison is enough, since the question is whether the value was replaced. If it
    // was not, the snapped times still hold and the colours stay.
    if (conversionRate() == rateBefore)
        return;
    for (const TimeField &field : {delayField(), minTimeField()}) {
        if (!checks->isRefused(field.edit))
            snapTime(field);
    }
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
    // Has to be read before convertFPS changes. With a source of 25 and a target of 24, ticking
    // the box moves the conversion rate from 25 to 24, and the times are snapped again.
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
    // A combo box reports -1 when no row is selected, which must not be turned into a Resolution.
    if (index < 0 || index >= resolutionCount)
        return;
    resolution = Resolution(index);
    // With keepFps set, choosing a resolution leaves the target rate as it is. Otherwise the rate
    // follows the resolution's default.
    if (subtitleProcessor->keepFps)
        return;
    // While convertFPS is off the conversion rate is fpsSrc both before and after, so the new
    // target rate leaves the times alone.
    const double rateBefore = conversionRate();
    fpsTrg = SubtitleProcessor::getDefaultFPS(resolution);
    recheckTimes(rateBefore);
    ui->targetFramerateComboBox->setCurrentIndex(
        ui->targetFramerateComboBox->findText(QString::number(fpsTrg, 'g', 6), Qt::MatchExactly));
}

void ConversionDialog::on_forceFlagsComboBox_currentIndexChanged(int index)
{
    // The row number is the ForceAll value. Anything outside the range from KEEP to CLEAR, such as
    // -1 for no row, leaves the last choice in place.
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
    if (!checks->accepted())
        return;
    SubtitleProcessor &engine = *subtitleProcessor;
    // With no captions loaded the dialog is accepted without writing anything into the engine.
    if (engine.getNumFrames() > 0) {
        const double rate = conversionRate();
        // Snapped afresh, so that the check below tests the delay on the frames of the very rate
        // that OK is about to set.
        delayPTS = snap(delayAsked);
        // The export's own rule: every caption, its time converted to the target rate.
        const int early = engine.captionMovedBeforeZero(convertFPS, fpsSrc, rate, delayPTS);
        // The result is the index of a caption that would start before time 0, or negative if
        // there is none. The check stands before the first write, so returning here leaves the
        // engine unchanged and the dialog open for a correction.
        if (early >= 0) {
            const SubPicture *caption = engine.getSubPictureSrc(early);
            const QString start = TimeUtil::ptsToTimeStr(caption ? caption->startTime : 0);
            // In milliseconds, as the field shows the delay.
            const QString delay = OptionChecks::delayText(delayAsked, delayPTS, rate);
            // Captions are counted from 0 inside and from 1 in the message. In the second text the
            // first arg call fills %1 with the number, and the call with two strings then fills %2
            // and %3 together, so a percent sign in one of them is not taken for a placeholder.
            const QString text = early == 0
                ? tr("First subpicture has timestamp of %1.\nDelay value of %2 is insufficient to correct this.")
                      .arg(start, delay)
                : tr("Subpicture %1 has timestamp of %2.\nDelay value of %3 moves it before time 0.")
                      .arg(early + 1)
                      .arg(start, delay);
            QMessageBox::warning(this, tr("Warning!"), text, QMessageBox::Ok, QMessageBox::NoButton);
            return;
        }
        // From here on nothing returns early, so the options are handed over as one set. Switches
        // are written as they are, but the source rate, the resolution and the scale factors only
        // when their switch is on; otherwise the engine keeps its own.
        engine.convertFPS = convertFPS;
        if (convertFPS)
            engine.fpsSrc = fpsSrc;
        // The times as asked for: the engine puts them on the frames of the rate, and again on those
        // of a rate a later load sets.
        engine.setFPSTrg(rate);
        engine.setDelayPTS(delayAsked);
        engine.fixShortFrames = fixShortFrames;
        engine.setMinTimePTS(minTimeAsked);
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
    // A refused field would store a value the person did not give, or none at all unsaid.
    if (!checks->accepted())
        return;
    // With null settings each call does nothing, yet the code around it still updates the dialog's
    // members.
    auto store = [this](const char *key, const QVariant &value) {
        if (settings)
            settings->setValue(QString::fromLatin1(key), value);
    };
    SubtitleProcessor &engine = *subtitleProcessor;

    store("convertFPS", convertFPS);
    // The source rate is stored only together with an active conversion. The target rate below is
    // stored whether or not the conversion is on.
    if (convertFPS) {
        // Read again from the field's text. If that gives no usable rate, -1 comes back, and both
        // fpsSrc and the stored value stay as they are.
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
    // The settings file gets the delay on the frames of the current rate, whereas OK gives the
    // engine the delay as asked for. The rates are taken above first because the snapping uses
    // them.
    delayPTS = snap(delayAsked);
    store("delayPTS", delayPTS);
    store("fixShortFrames", fixShortFrames);
    bool ok = false;
    // Whole milliseconds first, then ticks.
    const double minTime = ui->minTimeLineEdit->text().toDouble(&ok);
    // A typed "33.7" is cut to 33, written as "33" and given to the engine's rule. The 'f' format
    // with no decimals keeps large values free of exponents. If the text is no number or the rule
    // refuses it, the minimum time is not stored and minTimePTS stays.
    int minTimeTicks = 0;
    if (ok && OptionChecks::minimumTime(QString::number(std::trunc(minTime), 'f', 0), &minTimeTicks).isEmpty()) {
        minTimePTS = snap(minTimeTicks);
        store("minTimePTS", minTimePTS);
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

// Changes only the dialog's copies; the engine is const here and receives the values when OK is
// pressed. Rates, times and factors are tested one by one, so one bad entry does not spoil the
// others.
void ConversionDialog::on_restoreButton_clicked()
{
    const SubtitleProcessor &engine = *subtitleProcessor;
    // A stored value the conversion cannot take counts as absent, as the engine's loaders already
    // treat a rate of 0 or an unknown resolution name: the engine's own value is restored.
    convertResolution = engine.loadConvertResolution();
    if (convertResolution)
        resolution = engine.loadResolutionTrg();
    convertFPS = engine.loadConvertFPS();
    // While fpsSrcCertain is set, the stored source rate does not replace the one in the dialog. A
    // check of the source field clears the flag, and after that Restore may overwrite the rate.
    if (convertFPS && !fpsSrcCertain) {
        const double rate = engine.loadFpsSrc();
        fpsSrc = isUsableFrameRate(rate) ? rate : engine.fpsSrc;
    }
    const double rate = engine.loadFpsTrg();
    fpsTrg = isUsableFrameRate(rate) ? rate : engine.fpsTrg;
    const int delay = engine.loadDelayPTS();
    // A value beyond the engine's limit in either direction is dropped for the delay the engine
    // holds now, again the one asked for and not the snapped one.
    delayAsked = isUsableTime(delay) ? delay : engine.askedDelayPTS();
    fixShortFrames = engine.loadFixShortFrames();
    const int minTime = engine.loadMinTimePTS();
    minTimeAsked = isUsableTime(minTime) ? minTime : engine.askedMinTimePTS();
    applyFreeScale = engine.loadApplyFreeScale();
    if (applyFreeScale) {
        const double x = engine.loadFreeScaleX();
        const double y = engine.loadFreeScaleY();
        // The tests for finite and positive come before the clamp, because clamping would turn a
        // zero or negative entry into the smallest factor and let NaN through.
        freeScaleX = std::isfinite(x) && x > 0 ? std::clamp(x, engine.minFreeScale, engine.maxFreeScale) : engine.freeScaleX;
        freeScaleY = std::isfinite(y) && y > 0 ? std::clamp(y, engine.minFreeScale, engine.maxFreeScale) : engine.freeScaleY;
    }
    // No stored value is loaded for the forced flags; the engine's current one replaces what was
    // chosen in the dialog.
    forceAll = engine.forceAll;
    fillDialog();
}

void ConversionDialog::on_resetButton_clicked()
{
    // With both rates equal, the times are snapped to the source rate whether the conversion is on
    // or off. The source rate, the conversion switches, the resolution and the scale factors
    // themselves are left as they are.
    fpsTrg = fpsSrc;
    delayAsked = 0;
    fixShortFrames = false;
    minTimeAsked = defaultMinTimePTS;
    applyFreeScale = false;
    forceAll = ForceAll::KEEP;
    fillDialog();
}

// ---- field checks while typing ---------------------------------------------------------------------

void ConversionDialog::checkScale(QLineEdit *field, char axis, const QString &text, double &factor)
{
    const SubtitleProcessor &engine = *subtitleProcessor;
    double value = 0;
    const QString refused =
        OptionChecks::scaleFactor(axis, text, {engine.minFreeScale, engine.maxFreeScale}, &value);
    // A refusal leaves factor at the last accepted value. The red field keeps OK and Store from
    // using that older value.
    if (!refused.isEmpty()) {
        checks->refuse(field, refused);
        return;
    }
    factor = value;
    checks->setNormal(field);
}

void ConversionDialog::checkTime(const TimeField &field, const QString &text)
{
    int ticks = 0;
    const QString refused = field.read(text, &ticks);
    // When the text is refused, both the asked and the snapped time stay at their last accepted
    // values while the field is red.
    if (!refused.isEmpty()) {
        checks->refuse(field.edit, refused);
        return;
    }
    *field.asked = ticks;
    snapTime(field);
}

void ConversionDialog::checkSourceRate(const QString &text)
{
    // Taken before fpsSrc can change. If the text is refused the rate stays the same, and
    // recheckTimes then does nothing.
    const double rateBefore = conversionRate();
    double rate = 0;
    const QString refused = OptionChecks::sourceFrameRate(text, &rate);
    if (refused.isEmpty()) {
        fpsSrc = rate;
        checks->setNormal(ui->sourceFramerateComboBox);
    } else {
        checks->refuse(ui->sourceFramerateComboBox, refused);
    }
    // Cleared even when the text is refused: once the field has been touched, Restore may put the
    // stored rate in.
    fpsSrcCertain = false;
    recheckTimes(rateBefore);
}

void ConversionDialog::checkTargetRate(const QString &text)
{
    double rate = 0;
    const QString refused = OptionChecks::targetFrameRate(text, &rate);
    if (!refused.isEmpty()) {
        checks->refuse(ui->targetFramerateComboBox, refused);
        return;
    }
    const double rateBefore = conversionRate();
    fpsTrg = rate;
    // Must come before the comparison below, because it renews delayPTS and minTimePTS for the new
    // rate. Compared earlier, the colour would tell about the rate before.
    recheckTimes(rateBefore);
    // Yellow when the delay or the minimum time as typed is moved to a frame of the rate.
    const bool moves = ui->delayLineEdit->text() != timeText(delayPTS)
                       || ui->minTimeLineEdit->text() != timeText(minTimePTS);
    if (moves)
        checks->setWarning(ui->targetFramerateComboBox);
    else
        checks->setNormal(ui->targetFramerateComboBox);
}

void ConversionDialog::on_scaleXLineEdit_textChanged(const QString &text)
{
    checkScale(ui->scaleXLineEdit, 'x', text, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_textChanged(const QString &text)
{
    checkScale(ui->scaleYLineEdit, 'y', text, freeScaleY);
}

void ConversionDialog::on_delayLineEdit_textChanged(const QString &text)
{
    checkTime(delayField(), text);
}

void ConversionDialog::on_minTimeLineEdit_textChanged(const QString &text)
{
    checkTime(minTimeField(), text);
}

void ConversionDialog::on_sourceFramerateComboBox_editTextChanged(const QString &text)
{
    checkSourceRate(text);
}

// A chosen row passes through the same check as typed text, so names such as "pal" and plain
// numbers are treated alike either way.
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
// A refused field is left as typed: OK, which Return presses next, names it.

void ConversionDialog::commitScale(QLineEdit *field, double &factor)
{
    if (checks->isRefused(field))
        return;
    // The new text sets off textChanged, and checkScale reads it back into the same factor. A
    // typed 1.23456789 is rewritten as "1.23457", and from then on that is the factor used.
    field->setText(QString::number(factor, 'g', 6));
    checks->setNormal(field);
}

void ConversionDialog::commitTime(const TimeField &field)
{
    if (checks->isRefused(field.edit))
        return;
    // Copied first, because setText runs checkTime, which writes to the asked and snapped members
    // behind these pointers. For 3003 ticks the field gets "33.3667", slightly more than the true
    // 33.36666... ms; putting the copy back into asked keeps the exact 3003.
    const int snapped = *field.snapped;
    field.edit->setText(timeText(snapped));
    // The text rewritten stands for the value on the frame, which six digits may not name exactly.
    *field.asked = snapped;
    checks->setNormal(field.edit);
}

// editingFinished also comes when the field merely loses the focus. enterPressed is set only while
// keyPressEvent runs a commit, so leaving a field does not rewrite what was typed. The other
// commit slots use the same guard.
void ConversionDialog::on_scaleXLineEdit_editingFinished()
{
    if (enterPressed)
        commitScale(ui->scaleXLineEdit, freeScaleX);
}

void ConversionDialog::on_scaleYLineEdit_editingFinished()
{
    if (enterPressed)
        commitScale(ui->scaleYLineEdit, freeScaleY);
}

void ConversionDialog::on_delayLineEdit_editingFinished()
{
    if (enterPressed)
        commitTime(delayField());
}

void ConversionDialog::on_minTimeLineEdit_editingFinished()
{
    if (enterPressed)
        commitTime(minTimeField());
}

void ConversionDialog::onSourceFramerateEditingFinished()
{
    if (!enterPressed || checks->isRefused(ui->sourceFramerateComboBox))
        return;
    ui->sourceFramerateComboBox->setEditText(QString::number(fpsSrc, 'g', 6));
    checks->setNormal(ui->sourceFramerateComboBox);
    // setEditText sends no signal when the text is already the same, so checkSourceRate may not
    // have run and the flag is cleared here as well.
    fpsSrcCertain = false;
}

void ConversionDialog::onTargetFramerateEditingFinished()
{
    if (!enterPressed || checks->isRefused(ui->targetFramerateComboBox))
        return;
    ui->targetFramerateComboBox->setEditText(QString::number(fpsTrg, 'g', 6));
    checks->setNormal(ui->targetFramerateComboBox);
    // Return on the target rate also accepts the moved times: both fields are rewritten with their
    // values on the frames of the new rate, except one that is refused.
    commitTime(delayField());
    commitTime(minTimeField());
}

void ConversionDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        using Commit = void (ConversionDialog::*)();
        // Pairs each field with the function that commits it. Return in a widget outside this
        // table commits nothing and goes straight on to the base class.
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
            // Raised just for this call, since the commit functions do nothing without it, and
            // lowered again so that later focus changes are not taken for Return.
            enterPressed = true;
            (this->*commit)();
            enterPressed = false;
        }
    }
    // Called after the commit, because QDialog presses the default button on Return and OK must
    // find the committed values. Other keys arrive here directly, among them Escape, which rejects
    // the dialog.
    QDialog::keyPressEvent(event);
}
