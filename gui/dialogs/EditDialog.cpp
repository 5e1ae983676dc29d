// Editor of one target caption: its times, position, forced and excluded flags and erase patches.
#include "gui/dialogs/EditDialog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include <QDoubleValidator>
#include <QImage>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include "core/Constants.h"
#include "core/ErasePatch.h"
#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "engine/OptionChecks.h"
#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/dialogs/DialogSupport.h"
#include "gui/dialogs/FieldChecks.h"
#include "ui_EditDialog.h"

namespace {

// Ten seconds: how far Max pushes the end of the last caption.
constexpr int maxButtonTicks = 900000;

// Sets a field's text without emitting textChanged, so the field's check does not run and the
// caption is not marked as edited. Plain setText is used elsewhere when that check should run on
// the new text.
void setQuietly(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

template <typename Validator>
Validator *numberValidator(QObject *parent)
{
    auto *validator = new Validator(parent);
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(locale);
    return validator;
}

// Ticks of a duration text in milliseconds (0 for a text that is no number), truncated toward zero;
// false for a duration the 32-bit tick range cannot hold.
bool durationTicks(const QString &text, qint64 &ticks)
{
    // There are 90 ticks to a millisecond, so "1000" gives 90000 and "33.37" gives 3003.3, cut to
    // 3003. The range is checked on the double, before the cast, because casting a value too large
    // for the integer is undefined. On false, ticks keeps its old value.
    const double value = text.toDouble() * 90.0;
    if (!std::isfinite(value) || std::abs(value) > double(INT_MAX))
        return false;
    ticks = qint64(value);
    return true;
}

} // namespace

// Builds the form, limits and field checks, but loads no caption: until setIndex() succeeds
// subPicture is null, and the handlers that edit the caption return at once.
EditDialog::EditDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor)
    : QDialog(parent), ui(std::make_unique<Ui::EditDialog>()), subtitleProcessor(subtitleProcessor)
{
    ui->setupUi(this);
    ui->subtitleImage->layout = false;
    // Connected by hand because the slot's name does not follow the on_object_signal pattern that
    // setupUi() connects by itself.
    connect(ui->subtitleImage, &EditPane::selectionPerformed, this, &EditDialog::onSelectionPerformed);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // The preview size decides the size of the dialog further down: 720 by 405 gives a window of
    // 756 by 685, and 640 by 320 one of 676 by 600.
    switch (subtitleProcessor->resolutionTrg) {
    case Resolution::NTSC:
    case Resolution::PAL:
        previewWidth = 720;
        previewHeight = 405;
        break;
    case Resolution::HD_720:
    case Resolution::HD_1440x1080:
    case Resolution::HD_1080:
        previewWidth = 640;
        previewHeight = 320;
        break;
    }
    // A frame is at least one tick, so that the clamps between neighbours always move a time.
    const double fps = subtitleProcessor->fpsTrg;
    // At 25 fps a frame is 3600 ticks, at 29.97 fps 3003 after truncation. The upper clamp keeps a
    // tiny frame rate from overflowing the int.
    if (fps > 0 && std::isfinite(fps))
        frameTime = int(std::clamp(90000.0 / fps, 1.0, double(INT_MAX)));

    durationValidator = numberValidator<QDoubleValidator>(this);
    xOffsetValidator = numberValidator<QIntValidator>(this);
    yOffsetValidator = numberValidator<QIntValidator>(this);
    startTimeValidator = new QRegularExpressionValidator(timePattern, this);
    endTimeValidator = new QRegularExpressionValidator(timePattern, this);
    ui->durationLineEdit->setValidator(durationValidator);
    ui->xOffsetLineEdit->setValidator(xOffsetValidator);
    ui->yOffsetLineEdit->setValidator(yOffsetValidator);
    ui->startTimeLineEdit->setValidator(startTimeValidator);
    ui->endTimeLineEdit->setValidator(endTimeValidator);
    // The longest texts the fields show: the latest time a caption can hold, and its duration.
    for (QLineEdit *edit : {ui->startTimeLineEdit, ui->endTimeLineEdit})
        fitFieldToText(edit, TimeUtil::ptsToTimeStr(INT_MAX));
    // With six significant digits this text is "2.38609e+07", the same format durationText()
    // writes.
    fitFieldToText(ui->durationLineEdit, QString::number(double(INT_MAX) / 90.0, 'g', 6));

    resize(previewWidth + 36, previewHeight + 280);
    ui->subtitleImage->setAllowSelection(true);

    // The normal background is taken from a field of the form itself, so a field that passes its
    // check looks as it did when the form opened.
    okBackground = ui->durationLineEdit->palette();
    errorBackground = fieldPalette(fieldErrorColour);
    warnBackground = fieldPalette(fieldWarningColour);
    checks = std::make_unique<FieldChecks>(this, okBackground, warnBackground, errorBackground);
    // Each field is registered with its label and a callback that runs the field's textChanged
    // handler on the text it holds at that moment, so a repeated check follows the same path as
    // typing.
    checks->add(ui->startTimeLineEdit, ui->startTimeLabel,
                [this] { on_startTimeLineEdit_textChanged(ui->startTimeLineEdit->text()); });
    checks->add(ui->endTimeLineEdit, ui->endTimeLabel,
                [this] { on_endTimeLineEdit_textChanged(ui->endTimeLineEdit->text()); });
    checks->add(ui->durationLineEdit, ui->durationLabel,
                [this] { on_durationLineEdit_textChanged(ui->durationLineEdit->text()); });
    checks->add(ui->xOffsetLineEdit, ui->xOffsetLabel,
                [this] { on_xOffsetLineEdit_textChanged(ui->xOffsetLineEdit->text()); });
    checks->add(ui->yOffsetLineEdit, ui->yOffsetLabel,
                [this] { on_yOffsetLineEdit_textChanged(ui->yOffsetLineEdit->text()); });
    // A click on OK or Save must find a refused field as it is: taking the focus from it would put
    // the nearest value in its place first, unseen.
    ui->okButton->setFocusPolicy(Qt::TabFocus);
    ui->saveButton->setFocusPolicy(Qt::TabFocus);
    // From here on the text and slider handlers may act. Signals raised while the form was being
    // set up found ready false and were ignored.
    ready = true;
}

// Defined here because the unique_ptr members need the complete types of the form and the checks
// to delete them.
EditDialog::~EditDialog() = default;

// Loads caption newIndex as a private copy that the handlers edit; store() writes it back, so
// leaving with Cancel drops whatever was not saved. The neighbours are not copied: they are
// pointers into the target list, null at either end of it, and serve as limits for the times.
void EditDialog::setIndex(int newIndex)
{
    index = newIndex;
    const int count = subtitleProcessor->getNumFrames();
    previousSubPicture = index > 0 ? subtitleProcessor->getSubPictureTrg(index - 1) : nullptr;
    nextSubPicture = index < count - 1 ? subtitleProcessor->getSubPictureTrg(index + 1) : nullptr;

    std::unique_ptr<SubPicture> copy;
    std::unique_ptr<QImage> image;
    try {
        // The conversion comes first, since the caption and its image are read from the engine
        // right after it. It covers the single caption at index.
        subtitleProcessor->convertSup(index, index + 1, count);
        const SubPicture *caption = subtitleProcessor->getSubPictureTrg(index);
        if (!caption)
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);
        // Both results stay in locals until everything that can throw is done, so a failure frees
        // them and never leaves a new caption beside an old image. The image is rendered from the
        // copy because the erase patches being edited live there.
        copy = caption->copy();
        image.reset(subtitleProcessor->getTrgImagePatched(copy.get()));
    } catch (const QString &text) {
        // Without a working copy there is nothing to edit and nothing OK could store.
        subPicture.reset();
        setEditingEnabled(false);
        reportCaptionError(this, subtitleProcessor, text);
        return;
    } catch (const std::bad_alloc &) {
        // Running out of memory ends like a conversion error: the old copy is dropped too, so that
        // OK cannot store the previous caption's values under the new index.
        subPicture.reset();
        setEditingEnabled(false);
        reportCaptionError(this, subtitleProcessor, outOfMemoryText());
        return;
    }
    subPicture = std::move(copy);
    setEditingEnabled(true);

    const bool patched = !subPicture->erasePatch.isEmpty();
    ui->undoErasePatchButton->setEnabled(patched);
    ui->undoAllErasePatchesButton->setEnabled(patched);

    const int w = subPicture->width;
    const int h = subPicture->height;
    const int x = subPicture->getXOffset();
    const int y = subPicture->getYOffset();
    {
        // Setting a new maximum can itself change a slider's value, for example when a smaller
        // frame follows a larger one. Unblocked, that would reach the slider handlers and move the
        // caption just loaded.
        const QSignalBlocker horizontal(ui->horizontalSlider);
        const QSignalBlocker vertical(ui->verticalSlider);
        ui->horizontalSlider->setMaximum(w);
        ui->horizontalSlider->setValue(x);
        ui->verticalSlider->setMaximum(h);
        // The vertical slider holds the distance from the bottom of the frame: with a height of
        // 1080 and y at 900 it stands at 180. The vertical slider's handler and setY() use the
        // same conversion.
        ui->verticalSlider->setValue(h - y);
    }

    ui->infoLabel->setText(tr("Frame %1 of %2").arg(index + 1).arg(count));
    // The fields are filled quietly because showing a caption is not an edit, and because the
    // checks would otherwise run while some fields still hold the previous caption's values.
    setQuietly(ui->startTimeLineEdit, TimeUtil::ptsToTimeStr(subPicture->startTime));
    setQuietly(ui->endTimeLineEdit, TimeUtil::ptsToTimeStr(subPicture->endTime));
    setQuietly(ui->durationLineEdit, durationText());
    setQuietly(ui->xOffsetLineEdit, QString::number(x));
    setQuietly(ui->yOffsetLineEdit, QString::number(y));

    EditPane *pane = ui->subtitleImage;
    pane->setOffsets(x, y);
    pane->screenWidth = w;
    pane->screenHeight = h;
    pane->cropOfsY = subtitleProcessor->cropOfsY;
    // release() hands the image to the pane; this function no longer frees it.
    pane->setImage(image.release(), subPicture->getImageWidth(), subPicture->getImageHeight());
    pane->excluded = subPicture->exclude;
    pane->update();

    // With signals live: a caption that opens excluded or forced counts as edited.
    ui->excludeCheckBox->setChecked(subPicture->exclude);
    ui->forcedCaptionCheckBox->setChecked(subPicture->isForced);
}

// Switches the editing controls together, depending on whether there is a working copy.
void EditDialog::setEditingEnabled(bool enabled)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->groupBox), static_cast<QWidget *>(ui->groupBox_2),
                            static_cast<QWidget *>(ui->groupBox_3), static_cast<QWidget *>(ui->groupBox_4),
                            static_cast<QWidget *>(ui->horizontalSlider), static_cast<QWidget *>(ui->verticalSlider),
                            static_cast<QWidget *>(ui->saveButton)})
        widget->setEnabled(enabled);
    // Enabling does not touch this button, which waits for a valid selection in
    // onSelectionPerformed().
    if (!enabled)
        ui->addErasePatchButton->setEnabled(false);
    ui->subtitleImage->setAllowSelection(enabled);
}

// Copies the editable values from the working copy to the caption in the engine's list. The
// caption is looked up again by index, and nothing happens when there is no working copy or the
// list has no such caption.
void EditDialog::store()
{
    SubPicture *caption = subPicture ? subtitleProcessor->getSubPictureTrg(index) : nullptr;
    if (!caption)
        return;
    caption->startTime = subPicture->startTime;
    caption->endTime = subPicture->endTime;
    caption->xOfs = subPicture->getXOffset();
    caption->yOfs = subPicture->getYOffset();
    caption->isForced = subPicture->isForced;
    caption->exclude = subPicture->exclude;
    caption->erasePatch = subPicture->erasePatch;
}

// Keeps the edited flag and the Save button in step. OK reads the flag to decide whether there is
// anything to store.
void EditDialog::setEdited(bool e)
{
    edited = e;
    ui->saveButton->setEnabled(e);
}

bool EditDialog::commits(const QLineEdit *edit) const
{
    // The null test must come first: the editingFinished handlers rely on it and use subPicture
    // without a test of their own. A refused text counts as a commit once the focus has moved to
    // another widget of the dialog, and the handler then replaces it with the nearest value it
    // can.
    return subPicture && isCommit(this, edit, checks->isRefused(edit));
}

// Commits the field being typed in when Return, OK or Save is used without the focus leaving it. A
// refused text is left in place, because commits() is false for it while the field has the focus,
// and OK and Save then stop at checks->accepted().
void EditDialog::commitFocusedField()
{
    if (ui->startTimeLineEdit->hasFocus())
        on_startTimeLineEdit_editingFinished();
    if (ui->endTimeLineEdit->hasFocus())
        on_endTimeLineEdit_editingFinished();
    if (ui->durationLineEdit->hasFocus())
        on_durationLineEdit_editingFinished();
    if (ui->xOffsetLineEdit->hasFocus())
        on_xOffsetLineEdit_editingFinished();
    if (ui->yOffsetLineEdit->hasFocus())
        on_yOffsetLineEdit_editingFinished();
}

// The commit must come before the base class, which answers Return by clicking the default button:
// that click should find the field's value already taken over.
void EditDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        commitFocusedField();
    QDialog::keyPressEvent(event);
}

// Flags, storing and closing -------------------------------------------------------------------------

void EditDialog::on_excludeCheckBox_toggled(bool checked)
{
    if (!subPicture)
        return;
    // The flag goes to the copy and to the pane, which draws from its own. The signal also comes
    // from setChecked() in setIndex(), but only when the state of the box really changes.
    subPicture->exclude = checked;
    ui->subtitleImage->excluded = checked;
    ui->subtitleImage->update();
    setEdited(true);
}

void EditDialog::on_forcedCaptionCheckBox_toggled(bool checked)
{
    if (!subPicture)
        return;
    subPicture->isForced = checked;
    setEdited(true);
}

void EditDialog::on_cancelButton_clicked()
{
    reject();
}

// Stores and keeps the dialog open. Clearing the flag disables Save until the next change and lets
// a following OK close without storing again.
void EditDialog::on_saveButton_clicked()
{
    if (!subPicture)
        return;
    commitFocusedField();
    // While a field is refused nothing is stored, so the caption in the list never receives part
    // of the edit.
    if (!checks->accepted())
        return;
    store();
    setEdited(false);
}

// Also works without a working copy: the commit handlers and store() each stop when there is none.
void EditDialog::on_okButton_clicked()
{
    commitFocusedField();
    if (!checks->accepted())
        return;
    if (edited)
        store();
    accept();
}

// Erase patches --------------------------------------------------------------------------------------

void EditDialog::onSelectionPerformed(bool valid)
{
    // A selection can be turned into a patch only while there is a working copy to receive it.
    ui->addErasePatchButton->setEnabled(valid && subPicture);
}

// Has the engine render the caption again with the patches now in the copy. Called after each
// change to the patch list; subPicture must not be null.
void EditDialog::showPatchedImage()
{
    ui->subtitleImage->setImage(subtitleProcessor->getTrgImagePatched(subPicture.get()),
                                subPicture->getImageWidth(), subPicture->getImageHeight());
    ui->subtitleImage->update();
}

void EditDialog::on_addErasePatchButton_clicked()
{
    // The selection is four numbers, left, top, right and bottom, with the right and bottom pixels
    // included. Without a caption an empty vector stands in, and the size test skips it.
    const QVector<int> selection = subPicture ? ui->subtitleImage->getSelection() : QVector<int>();
    if (selection.size() == 4) {
        // The pane cuts a selection to the caption only when it paints; the patch must not depend on
        // whether it has painted since the drag.
        const qint64 x0 = std::max<qint64>(selection[0], 0);
        const qint64 y0 = std::max<qint64>(selection[1], 0);
        const qint64 x1 = std::min<qint64>(selection[2], qint64(subPicture->getImageWidth()) - 1);
        const qint64 y1 = std::min<qint64>(selection[3], qint64(subPicture->getImageHeight()) - 1);
        // A selection wholly outside the caption ends up with its corners crossed and adds no
        // patch: columns 210 to 230 on an image 200 wide give x0 = 210 and x1 = 199.
        if (x0 <= x1 && y0 <= y1) {
            // The patch takes a size, not a second corner, hence the + 1. On an image of 200 by
            // 50, a selection from (-5, 10) to (40, 60) is cut to (0, 10) to (40, 49) and becomes
            // a patch 41 wide and 40 high.
            subPicture->erasePatch.append(ErasePatch(int(x0), int(y0), int(x1 - x0 + 1), int(y1 - y0 + 1)));
            ui->undoErasePatchButton->setEnabled(true);
            ui->undoAllErasePatchesButton->setEnabled(true);
            showPatchedImage();
            setEdited(true);
        }
    }
    // Whether or not a patch was added, the selection is used up, so a second click cannot add the
    // same patch again.
    ui->addErasePatchButton->setEnabled(false);
    ui->subtitleImage->removeSelection();
}

void EditDialog::on_undoErasePatchButton_clicked()
{
    // removeLast() must not be called on an empty list. Patches are undone one at a time, newest
    // first.
    if (!subPicture || subPicture->erasePatch.isEmpty())
        return;
    subPicture->erasePatch.removeLast();
    if (subPicture->erasePatch.isEmpty()) {
        ui->undoErasePatchButton->setEnabled(false);
        ui->undoAllErasePatchesButton->setEnabled(false);
    }
    showPatchedImage();
    setEdited(true);
}

void EditDialog::on_undoAllErasePatchesButton_clicked()
{
    if (!subPicture)
        return;
    subPicture->erasePatch.clear();
    showPatchedImage();
    setEdited(true);
    ui->undoErasePatchButton->setEnabled(false);
    ui->undoAllErasePatchesButton->setEnabled(false);
}

// Times ----------------------------------------------------------------------------------------------

int EditDialog::snap(int ticks) const
{
    // Typed and clamped times both pass through here with the target's frame rate, so the live
    // checks and the commits compare times treated alike.
    return SubtitleProcessor::syncTimePTS(ticks, subtitleProcessor->fpsTrg);
}

// The snapped ticks of a time field. A text that is no time yet (empty, incomplete) counts as 0;
// false for a time beyond the 32-bit tick range, which no caption can hold.
bool EditDialog::fieldTime(const QString &text, int &ticks) const
{
    bool ok = false;
    const int parsed = TimeUtil::timeStrToPTS(text, &ok);
    // The sign is removed before the pattern test, so a negative time is judged by its digits. A
    // text that has the full form of a time and still fails to parse is out of range, not
    // unfinished.
    const QString digits = text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    if (!ok && timePattern.match(digits).hasMatch())
        return false;
    ticks = snap(parsed);
    return true;
}

// The start a commit of t leaves: before the end and not before the previous caption's end, snapped.
// False when t leaves the tick range or the neighbours leave no room, so the start stays.
bool EditDialog::clampStart(qint64 t, int &start) const
{
    // At 3600 ticks a frame and an end of 90000, a typed 95000 becomes 86400. If the previous
    // caption also ends at 90000, the next test moves it on to 93600, past the end: there is no
    // room. The sums are 64-bit so that neither step can overflow.
    if (t >= subPicture->endTime)
        t = qint64(subPicture->endTime) - frameTime;
    if (previousSubPicture && t < previousSubPicture->endTime)
        t = qint64(previousSubPicture->endTime) + frameTime;
    // Stepping back from a very early end can go below zero: an end at 1800 gives -1800.
    if (t < 0 || t > INT_MAX)
        return false;
    start = snap(int(t));
    // Compared once more because snapping may have moved the start onto the end.
    return start < subPicture->endTime;
}

// The end a commit of t leaves: after the start and not after the next caption's start, snapped.
// False when t leaves the tick range or the neighbours leave no room, so the end stays.
bool EditDialog::clampEnd(qint64 t, int &end) const
{
    // The next caption's start is applied last and so wins over the one-frame minimum. The end may
    // equal that start exactly; no gap is kept.
    if (t <= subPicture->startTime)
        t = qint64(subPicture->startTime) + frameTime;
    if (nextSubPicture && t > nextSubPicture->startTime)
        t = nextSubPicture->startTime;
    // A start close to the top of the range can push the end beyond INT_MAX.
    if (t < 0 || t > INT_MAX)
        return false;
    end = snap(int(t));
    return end > subPicture->startTime;
}

// The duration as the field shows it: 90000 ticks give "1000" and 3003 give "33.3667". The
// duration check compares typed text with this to choose between the normal and the warning
// colour.
QString EditDialog::durationText() const
{
    return QString::number(double(qint64(subPicture->endTime) - subPicture->startTime) / 90.0, 'g', 6);
}

void EditDialog::on_minButton_clicked()
{
    if (!subPicture)
        return;
    const int minTime = subtitleProcessor->minTimePTS;
    int end = 0;
    // A negative minimum is ignored. A minimum of 0 asks for an end equal to the start, which
    // clampEnd() turns into one frame.
    if (minTime >= 0 && clampEnd(qint64(subPicture->startTime) + minTime, end)) {
        subPicture->endTime = end;
        // Set with signals live, so that the end field's own check runs on the new time and sets
        // its colour.
        ui->endTimeLineEdit->setText(TimeUtil::ptsToTimeStr(end));
        setEdited(true);
    }
    ui->durationLineEdit->setText(durationText());
}

void EditDialog::on_maxButton_clicked()
{
    if (!subPicture)
        return;
    // The end goes up to the next caption's start, or ten seconds further for the last caption.
    const qint64 t = nextSubPicture ? qint64(nextSubPicture->startTime) : qint64(subPicture->endTime) + maxButtonTicks;
    int end = 0;
    if (clampEnd(t, end)) {
        subPicture->endTime = end;
        setEdited(true);
    }
    // Written even when the end could not move, so a refused text in the field gives way to the
    // caption's real end.
    ui->endTimeLineEdit->setText(TimeUtil::ptsToTimeStr(subPicture->endTime));
    ui->durationLineEdit->setText(durationText());
}

// Why a time typed is refused; empty when it is taken. The neighbours are named by their numbers in
// the list, as the window's caption box counts them.
QString EditDialog::timeRefusal(const QString &what, const QString &text, int ticks, bool parsed, bool isStart) const
{
    const QString head = what + QStringLiteral(": ") + OptionChecks::quoted(text);
    // This test comes first because ticks holds no typed time when parsing failed.
    if (!parsed)
        return head + tr(" is beyond the last time a caption can have (%1)").arg(TimeUtil::ptsToTimeStr(INT_MAX));
    if (ticks < 0)
        return head + tr(" is before %1").arg(TimeUtil::ptsToTimeStr(0));
    if (isStart) {
        if (ticks >= subPicture->endTime)
            return head + tr(" is not before the end time %1").arg(TimeUtil::ptsToTimeStr(subPicture->endTime));
        // A start equal to the previous caption's end is accepted. The index counts from 0, so it
        // is also the previous caption's number counted from 1: at index 4 the dialog shows frame
        // 5, and its neighbours are captions 4 and 6.
        if (previousSubPicture && ticks < previousSubPicture->endTime)
            return head + tr(" is before the end of caption %1 (%2)")
                              .arg(index)
                              .arg(TimeUtil::ptsToTimeStr(previousSubPicture->endTime));
        return QString();
    }
    if (ticks <= subPicture->startTime)
        return head + tr(" is not after the start time %1").arg(TimeUtil::ptsToTimeStr(subPicture->startTime));
    if (nextSubPicture && ticks > nextSubPicture->startTime)
        return head + tr(" is after the start of caption %1 (%2)")
                          .arg(index + 2)
                          .arg(TimeUtil::ptsToTimeStr(nextSubPicture->startTime));
    return QString();
}

// Checks the start while it is typed. An accepted time goes into the copy at once, but the text
// stays as typed; the commit rewrites it. A refused time leaves the copy at the last accepted one.
void EditDialog::on_startTimeLineEdit_textChanged(const QString &text)
{
    if (!ready || !subPicture)
        return;
    int t = 0;
    const bool parsed = fieldTime(text, t);
    const QString refused = timeRefusal(tr("Invalid start time"), text, t, parsed, true);
    if (refused.isEmpty()) {
        subPicture->startTime = t;
        // This also runs the duration check, so a start that leaves less than one frame shows up
        // as a refused duration.
        ui->durationLineEdit->setText(durationText());
        // The warning colour marks a text that is accepted but would look different once
        // committed, for example because its time was snapped.
        if (text == TimeUtil::ptsToTimeStr(t))
            checks->setNormal(ui->startTimeLineEdit);
        else
            checks->setWarning(ui->startTimeLineEdit);
        setEdited(true);
    } else {
        checks->refuse(ui->startTimeLineEdit, refused);
    }
}

// Works like the start check, with the start and the next caption as limits.
void EditDialog::on_endTimeLineEdit_textChanged(const QString &text)
{
    if (!ready || !subPicture)
        return;
    int t = 0;
    const bool parsed = fieldTime(text, t);
    const QString refused = timeRefusal(tr("Invalid end time"), text, t, parsed, false);
    if (refused.isEmpty()) {
        subPicture->endTime = t;
        ui->durationLineEdit->setText(durationText());
        if (text == TimeUtil::ptsToTimeStr(t))
            checks->setNormal(ui->endTimeLineEdit);
        else
            checks->setWarning(ui->endTimeLineEdit);
        setEdited(true);
    } else {
        checks->refuse(ui->endTimeLineEdit, refused);
    }
}

// Judges the text but leaves the caption's end alone; the end moves when the duration is
// committed. Otherwise typing "1500" would pull the end through the durations of "1", "15" and
// "150".
void EditDialog::on_durationLineEdit_textChanged(const QString &text)
{
    if (!ready || !subPicture)
        return;
    qint64 d = 0;
    if (!durationTicks(text, d)) {
        checks->refuse(ui->durationLineEdit,
                       tr("Invalid duration: %1 is beyond the longest a caption can have (%2 ms)")
                           .arg(OptionChecks::quoted(text), QString::number(double(INT_MAX) / 90.0, 'f', 1)));
        return;
    }
    // At 25 fps a frame is 3600 ticks: "39.9" gives about 3591 and is refused, "40" is taken.
    if (d < frameTime) {
        checks->refuse(ui->durationLineEdit, tr("Invalid duration: %1 is shorter than one frame (%2 ms)")
                                                 .arg(OptionChecks::quoted(text), QString::number(frameTime / 90.0, 'g', 6)));
        return;
    }
    // The copy has not changed yet, but Save must become available so that its click can commit
    // the typed duration.
    setEdited(true);
    if (text == durationText())
        checks->setNormal(ui->durationLineEdit);
    else
        checks->setWarning(ui->durationLineEdit);
}

// Commits the start: the typed time is clamped between its neighbours, and the field then shows
// what the caption holds. If there is no room the old start comes back.
void EditDialog::on_startTimeLineEdit_editingFinished()
{
    if (!commits(ui->startTimeLineEdit))
        return;
    int typed = 0;
    int start = 0;
    if (fieldTime(ui->startTimeLineEdit->text(), typed) && clampStart(typed, start)) {
        subPicture->startTime = start;
        setQuietly(ui->durationLineEdit, durationText());
        setEdited(true);
    }
    // Quietly, because the text handler would treat the rewritten text as a new edit.
    setQuietly(ui->startTimeLineEdit, TimeUtil::ptsToTimeStr(subPicture->startTime));
    checks->setNormal(ui->startTimeLineEdit);
}

void EditDialog::on_endTimeLineEdit_editingFinished()
{
    if (!commits(ui->endTimeLineEdit))
        return;
    int typed = 0;
    int end = 0;
    if (fieldTime(ui->endTimeLineEdit->text(), typed) && clampEnd(typed, end)) {
        subPicture->endTime = end;
        setQuietly(ui->durationLineEdit, durationText());
        setEdited(true);
    }
    setQuietly(ui->endTimeLineEdit, TimeUtil::ptsToTimeStr(subPicture->endTime));
    checks->setNormal(ui->endTimeLineEdit);
}

void EditDialog::on_durationLineEdit_editingFinished()
{
    if (!commits(ui->durationLineEdit))
        return;
    qint64 d = 0;
    int end = 0;
    // A duration keeps the start and moves the end. With a start of 90000, "1500" asks for an end
    // at 225000; a next caption starting at 180000 holds it there. Anything from 0 up to one
    // frame, an empty text included, becomes one frame, while a negative duration leaves the end
    // as it was.
    if (durationTicks(ui->durationLineEdit->text(), d) && d >= 0
        && clampEnd(qint64(subPicture->startTime) + std::max<qint64>(d, frameTime), end)) {
        subPicture->endTime = end;
        ui->endTimeLineEdit->setText(TimeUtil::ptsToTimeStr(end));
        setEdited(true);
    }
    // Shows the duration reached, which clamping and snapping may have made different from the one
    // typed: in the example above it reads "1000".
    ui->durationLineEdit->setText(durationText());
    checks->setNormal(ui->durationLineEdit);
}

// Position -------------------------------------------------------------------------------------------

qint64 EditDialog::maxX() const
{
    // The largest x that keeps the right edge on the screen: a 600-pixel image on a screen 1920
    // wide may go up to 1320.
    return qint64(subPicture->width) - subPicture->getImageWidth();
}

// y held between the crop lines; for a caption too tall for the cropped frame the upper line wins,
// so y never falls below 0.
int EditDialog::fitY(qint64 y) const
{
    // With a height of 1080, an image 100 high and a crop of 140, y runs from 140 to 840. An image
    // 900 high gives a lowest y of 40, and the upper line, tested last, puts it back at 140.
    const qint64 top = std::max(subtitleProcessor->cropOfsY, 0);
    const qint64 lowest = qint64(subPicture->height) - subPicture->getImageHeight() - subtitleProcessor->cropOfsY;
    if (y > lowest)
        y = lowest;
    if (y < top)
        y = top;
    return int(y);
}

void EditDialog::movePreview()
{
    ui->subtitleImage->setOffsets(subPicture->getXOffset(), subPicture->getYOffset());
    ui->subtitleImage->update();
}

// Moves the caption, slider and preview together, but not the text field, which the callers look
// after. The callers pass an x already held within range and make sure there is a caption.
void EditDialog::setX(int x)
{
    subPicture->xOfs = x;
    {
        // Blocked because the slider's handler would write the position and the text field a
        // second time.
        const QSignalBlocker blocker(ui->horizontalSlider);
        ui->horizontalSlider->setValue(x);
    }
    movePreview();
    setEdited(true);
}

void EditDialog::setY(int y)
{
    subPicture->yOfs = y;
    {
        const QSignalBlocker blocker(ui->verticalSlider);
        ui->verticalSlider->setValue(subPicture->height - y);
    }
    movePreview();
    setEdited(true);
}

void EditDialog::on_centerButton_clicked()
{
    if (!subPicture)
        return;
    // Half the free width: 1320 free pixels put x at 660.
    setX(int(maxX() / 2));
    // The text handler finds the caption already at this x, so it does not move it again and just
    // returns the field to its normal colour.
    ui->xOffsetLineEdit->setText(QString::number(subPicture->getXOffset()));
}

void EditDialog::on_topButton_clicked()
{
    if (!subPicture)
        return;
    // The caption's lower edge on the lower edge of the upper cinemascope bar.
    const qint64 h = subPicture->height;
    // With a height of 1080 the bar is 128 pixels after integer division. An image 100 high goes
    // to y = 28; one 120 high would land at 8 and is put at 10 instead. fitY() then applies the
    // crop lines.
    qint64 y = h * 5 / 42 - subPicture->getImageHeight();
    if (y <= 9)
        y = 10;
    setY(fitY(y));
    ui->yOffsetLineEdit->setText(QString::number(subPicture->getYOffset()));
}

void EditDialog::on_bottomButton_clicked()
{
    if (!subPicture)
        return;
    // The caption's upper edge on the upper edge of the lower cinemascope bar.
    const qint64 h = subPicture->height;
    const qint64 ih = subPicture->getImageHeight();
    qint64 y = h - h * 5 / 42;
    // With a height of 1080 and no crop, y starts at 952. An image 100 high fits there; one 150
    // high would reach 1102, so it is placed 10 pixels above the bottom, at 920.
    if (y + ih > h - subtitleProcessor->cropOfsY)
        y = h - ih - 10;
    setY(fitY(y));
    ui->yOffsetLineEdit->setText(QString::number(subPicture->getYOffset()));
}

void EditDialog::on_horizontalSlider_valueChanged(int value)
{
    if (!ready || !subPicture)
        return;
    // The slider runs to the full screen width, further than the caption can go, so its value is
    // held to maxX().
    const int x = value < 0 ? 0 : value > maxX() ? int(maxX()) : value;
    if (x == subPicture->getXOffset())
        return;
    // Set before the text, so that the text handler sees no difference and does not call setX() in
    // turn.
    subPicture->xOfs = x;
    ui->xOffsetLineEdit->setText(QString::number(x));
    movePreview();
    setEdited(true);
}

void EditDialog::on_verticalSlider_valueChanged(int value)
{
    if (!ready || !subPicture)
        return;
    const int y = fitY(qint64(subPicture->height) - value);
    // Several slider positions beyond a crop line give the same y; once the caption is there,
    // further movement changes nothing and does not count as an edit.
    if (y == subPicture->getYOffset())
        return;
    subPicture->yOfs = y;
    ui->yOffsetLineEdit->setText(QString::number(y));
    movePreview();
    setEdited(true);
}

void EditDialog::on_xOffsetLineEdit_textChanged(const QString &text)
{
    if (!ready || !subPicture)
        return;
    // A text toInt() cannot read, such as an empty one, gives 0 and is treated as position 0.
    const qint64 x = text.toInt();
    if (x < 0 || x > maxX()) {
        checks->refuse(ui->xOffsetLineEdit, OptionChecks::refusal(tr("Invalid X offset"), text, OptionChecks::wholeNumberIn(text),
                                                                  {0.0, double(maxX())}, tr("pixels"),
                                                                  tr("the screen")));
        return;
    }
    // Skipped when the position is the same, which is the case when the text was set by the slider
    // or a button.
    if (x != subPicture->getXOffset())
        setX(int(x));
    checks->setNormal(ui->xOffsetLineEdit);
}

void EditDialog::on_yOffsetLineEdit_textChanged(const QString &text)
{
    if (!ready || !subPicture)
        return;
    const qint64 y = text.toInt();
    // fitY() doubles as the range test: a y it would change is outside. With an upper crop line
    // above 0 this also refuses an empty text, which reads as 0.
    if (y != fitY(y)) {
        // Pushing both extremes through fitY() yields the limits for the message, so they cannot
        // differ from those of the test.
        const double top = fitY(qint64(INT_MIN));
        const double lowest = fitY(qint64(INT_MAX));
        checks->refuse(ui->yOffsetLineEdit, OptionChecks::refusal(tr("Invalid Y offset"), text, OptionChecks::wholeNumberIn(text),
                                                                  {top, lowest}, tr("pixels"),
                                                                  tr("the screen between the crop lines")));
        return;
    }
    if (y != subPicture->getYOffset())
        setY(int(y));
    checks->setNormal(ui->yOffsetLineEdit);
}

void EditDialog::on_xOffsetLineEdit_editingFinished()
{
    if (!commits(ui->xOffsetLineEdit))
        return;
    // Reached with an out-of-range text once the focus has moved on: -5 becomes 0, and a value too
    // far right becomes maxX().
    qint64 x = ui->xOffsetLineEdit->text().toInt();
    if (x < 0)
        x = 0;
    else if (x > maxX())
        x = maxX();
    if (x != subPicture->getXOffset())
        setX(int(x));
    ui->xOffsetLineEdit->setText(QString::number(subPicture->getXOffset()));
    checks->setNormal(ui->xOffsetLineEdit);
}

void EditDialog::on_yOffsetLineEdit_editingFinished()
{
    if (!commits(ui->yOffsetLineEdit))
        return;
    // The nearest y between the crop lines replaces a refused text, and the field is then
    // rewritten from the caption's own position.
    const int y = fitY(ui->yOffsetLineEdit->text().toInt());
    if (y != subPicture->getYOffset())
        setY(y);
    ui->yOffsetLineEdit->setText(QString::number(subPicture->getYOffset()));
    checks->setNormal(ui->yOffsetLineEdit);
}
