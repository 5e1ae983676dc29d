// Setup of the move of all captions for cinemascope framing: move modes, border offsets, inner-frame ratio and crop.
#include "gui/dialogs/MoveDialog.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <new>

#include <QButtonGroup>
#include <QDoubleValidator>
#include <QImage>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>

#include "core/SubPicture.h"
#include "engine/OptionChecks.h"
#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/dialogs/DialogSupport.h"
#include "gui/dialogs/FieldChecks.h"
#include "ui_MoveDialog.h"

namespace {

// Lets the user try out move settings on one caption at a time and hands them to the engine for
// all captions on Move all. setIndex loads a private copy of a caption; until one has loaded, the
// editing widgets stay disabled. Typing runs a live check that either refuses the text or stores
// the value, and finishing a field puts the nearest allowed value in its place. Accepted changes
// go through setRatio, which moves the copy again from its loaded position and repaints the pane.
// The settings live in members, so Cancel leaves the engine's own settings alone.
constexpr double maxScreenRatio = 4.0;

// Six significant digits: 7/3 shows as 2.33333, 2.4 as 2.4.
QString ratioText(double ratio)
{
    return QString::number(ratio, 'g', 6);
}

// A limit reached in 64 bits, back in int range.
int saturated(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

QLocale numberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

// The engine's modes, offsets and crop are read once, here; from then on the members hold the
// user's choices until on_moveAllButton_clicked writes them back.
MoveDialog::MoveDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor)
    : QDialog(parent),
      ui(std::make_unique<Ui::MoveDialog>()),
      subtitleProcessor(subtitleProcessor),
      moveModeX(subtitleProcessor->moveModeX),
      moveModeY(subtitleProcessor->moveModeY),
      offsetX(subtitleProcessor->moveOffsetX),
      offsetY(subtitleProcessor->moveOffsetY),
      cropOffsetY(subtitleProcessor->cropOfsY)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    // Taken from a field before any check has coloured it, so that setNormal can restore the look
    // the field started with.
    okBackground = ui->aspectRatioLineEdit->palette();
    errorBackground = fieldPalette(fieldErrorColour);
    // The normal palette is passed as the warning colour too: a field here is either accepted or
    // refused.
    checks = std::make_unique<FieldChecks>(this, okBackground, okBackground, errorBackground);
    // The two offset slots ignore their argument and read the field themselves, so an empty string
    // will do. The ratio and crop slots below parse the argument and need the real text.
    checks->add(ui->xOffsetLineEdit, ui->xOffsetLabel, [this] { on_xOffsetLineEdit_textChanged(QString()); });
    checks->add(ui->yOffsetLineEdit, ui->yOffsetLabel, [this] { on_yOffsetLineEdit_textChanged(QString()); });
    checks->add(ui->aspectRatioLineEdit, ui->aspectRatioLabel,
                [this] { on_aspectRatioLineEdit_textChanged(ui->aspectRatioLineEdit->text()); });
    checks->add(ui->cropOffsetYLineEdit, ui->cropOffsetYLabel,
                [this] { on_cropOffsetYLineEdit_textChanged(ui->cropOffsetYLineEdit->text()); });
    // A click on Move all must find a refused field as it is: taking the focus from it would put
    // the nearest value in its place first, unseen.
    ui->moveAllButton->setFocusPolicy(Qt::TabFocus);

    // The nine radio buttons share one parent: only these groups make the two choices independent.
    xModeGroup = new QButtonGroup(this);
    for (QAbstractButton *button : {ui->keepXPositionRadioButton, ui->moveFromXPositionRadioButton,
                                    ui->moveLeftRadioButton, ui->moveRightRadioButton, ui->moveToCenterRadioButton})
        xModeGroup->addButton(button);
    yModeGroup = new QButtonGroup(this);
    for (QAbstractButton *button : {ui->keepYPositionRadioButton, ui->moveFromYPositionRadioButton,
                                    ui->moveInsideBoundsRadioButton, ui->moveOutsideBoundsRadioButton})
        yModeGroup->addButton(button);

    // The validators get no range, because the limits depend on the move mode and on the caption
    // shown. They only keep out text that cannot become a number; the live checks judge the value.
    offsetXValidator = new QIntValidator(this);
    offsetYValidator = new QIntValidator(this);
    cropOffsetYValidator = new QIntValidator(this);
    aspectRatioValidator = new QDoubleValidator(this);
    for (QValidator *validator : {static_cast<QValidator *>(offsetXValidator), static_cast<QValidator *>(offsetYValidator),
                                  static_cast<QValidator *>(cropOffsetYValidator),
                                  static_cast<QValidator *>(aspectRatioValidator)})
        validator->setLocale(numberLocale());
    ui->xOffsetLineEdit->setValidator(offsetXValidator);
    ui->yOffsetLineEdit->setValidator(offsetYValidator);
    ui->cropOffsetYLineEdit->setValidator(cropOffsetYValidator);
    ui->aspectRatioLineEdit->setValidator(aspectRatioValidator);
    // The longest texts the fields show: a ratio of six digits, an offset back across a screen.
    fitFieldToText(ui->aspectRatioLineEdit, ratioText(16.0 / 9.0));
    for (QLineEdit *edit : {ui->xOffsetLineEdit, ui->yOffsetLineEdit, ui->cropOffsetYLineEdit})
        fitFieldToText(edit, QStringLiteral("-0000"));

    // Indexed by the enumerators' values; a value outside them selects no button.
    QRadioButton *const xButtons[] = {ui->keepXPositionRadioButton, ui->moveFromXPositionRadioButton,
                                      ui->moveToCenterRadioButton, ui->moveLeftRadioButton, ui->moveRightRadioButton};
    QRadioButton *const yButtons[] = {ui->keepYPositionRadioButton, ui->moveFromYPositionRadioButton,
                                      ui->moveInsideBoundsRadioButton, ui->moveOutsideBoundsRadioButton};
    const int x = int(moveModeX);
    const int y = int(moveModeY);
    // setChecked emits no clicked signal, so the mode slots do not run here and the engine's
    // offsets are not yet fitted to a range.
    if (x >= 0 && x < int(std::size(xButtons)))
        xButtons[x]->setChecked(true);
    if (y >= 0 && y < int(std::size(yButtons)))
        yButtons[y]->setChecked(true);

    // The starting values are shown unchecked: the limits of the offsets and the crop need a
    // caption, and none is loaded yet.
    for (QLineEdit *edit : {ui->aspectRatioLineEdit, ui->xOffsetLineEdit, ui->yOffsetLineEdit, ui->cropOffsetYLineEdit})
        edit->blockSignals(true);
    ui->aspectRatioLineEdit->setText(ratioText(screenRatio));
    ui->xOffsetLineEdit->setText(QString::number(offsetX));
    ui->yOffsetLineEdit->setText(QString::number(offsetY));
    ui->cropOffsetYLineEdit->setText(QString::number(cropOffsetY));
    for (QLineEdit *edit : {ui->aspectRatioLineEdit, ui->xOffsetLineEdit, ui->yOffsetLineEdit, ui->cropOffsetYLineEdit})
        edit->blockSignals(false);

    // Every setting is checked against the shown caption: none is shown yet.
    setEditingEnabled(false);
}

MoveDialog::~MoveDialog() = default;

// The caption buttons and Cancel are not switched here, so that after a first caption fails to
// load the user can still step to another one or leave.
void MoveDialog::setEditingEnabled(bool enabled)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->groupBox), static_cast<QWidget *>(ui->groupBox_2),
                            static_cast<QWidget *>(ui->groupBox_3), static_cast<QWidget *>(ui->moveAllButton)})
        widget->setEnabled(enabled);
}

void MoveDialog::setIndex(int newIndex)
{
    const int count = subtitleProcessor->getNumFrames();
    // Copy and image are built in locals and moved into the dialog only once nothing can throw any
    // more. A failed load therefore leaves the caption shown, its index and its starting position
    // as they were.
    std::unique_ptr<SubPicture> copy;
    std::unique_ptr<QImage> image;
    try {
        // The conversion comes first: the target caption read in the next step is its result.
        subtitleProcessor->convertSup(newIndex, newIndex + 1, count);
        const SubPicture *caption = subtitleProcessor->getSubPictureTrg(newIndex);
        if (!caption)
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(newIndex);
        // The preview moves this copy, so trying out settings does not shift the engine's own
        // caption.
        copy = std::make_unique<SubPicture>(*caption);
        image.reset(subtitleProcessor->getTrgImagePatched(copy.get()));
    } catch (const QString &text) {
        // The index and the starting position belong to the caption shown. With none shown yet the
        // index asked for is kept, so that the caption buttons step from there.
        if (!subPicture)
            index = newIndex;
        reportCaptionError(this, subtitleProcessor, text);
        return;
    } catch (const std::bad_alloc &) {
        if (!subPicture)
            index = newIndex;
        reportCaptionError(this, subtitleProcessor, outOfMemoryText());
        return;
    }

    subPicture = std::move(copy);
    index = newIndex;
    // Read before updatePreview, which puts the copy back to this position ahead of every move.
    // Taken later, the position would already include a move.
    originalX = subPicture->getXOffset();
    originalY = subPicture->getYOffset();
    setEditingEnabled(true);
    ui->infoLabel->setText(tr("Frame %1 of %2").arg(index + 1).arg(count));
    // Must run before the pane takes the offsets, since it is what places the copy according to
    // the current settings.
    updatePreview();

    EditPane *pane = ui->subtitleImage;
    pane->setOffsets(subPicture->getXOffset(), subPicture->getYOffset());
    pane->screenHeight = subPicture->height;
    pane->screenWidth = subPicture->width;
    // release() ends the dialog's hold on the image, so it is not deleted when the local pointer
    // goes out of scope.
    pane->setImage(image.release(), subPicture->getImageWidth(), subPicture->getImageHeight());
    pane->screenRatio = screenRatio;
    pane->cropOfsY = cropOffsetY;
    pane->excluded = subPicture->exclude;
    pane->cineBarFactor = SubtitleProcessor::cineBarFactorOf(screenRatio);
    pane->update();
}

void MoveDialog::updatePreview()
{
    if (!subPicture)
        return;
    // From the caption as loaded, exactly as the move of all captions will move it.
    subPicture->xOfs = originalX;
    subPicture->yOfs = originalY;
    subtitleProcessor->moveToBounds(subPicture.get(), index + 1, cineBarFactor, offsetX, offsetY, moveModeX, moveModeY,
                                    cropOffsetY);
}

// Also the common refresh of the dialog: called with the unchanged screenRatio it leaves the field
// alone, but moves the copy again and repaints the pane. Crop, offset and mode changes use it that
// way.
void MoveDialog::setRatio(double ratio)
{
    // The field's live check applies the ratio through a nested call, in which this writes nothing.
    if (ratioText(ratio) != ratioText(screenRatio))
        ui->aspectRatioLineEdit->setText(ratioText(ratio));
    // Comes after the nested call so that the exact value wins. For 7/3 the field shows 2.33333
    // and its check applies just that; this line and the next then put the full 7/3 and its bar
    // factor in place.
    screenRatio = ratio;
    cineBarFactor = SubtitleProcessor::cineBarFactorOf(ratio);
    updatePreview();

    EditPane *pane = ui->subtitleImage;
    pane->screenRatio = ratio;
    pane->cineBarFactor = SubtitleProcessor::cineBarFactorOf(ratio);
    if (subPicture)
        pane->setOffsets(subPicture->getXOffset(), subPicture->getYOffset());
    pane->update();
}

bool MoveDialog::commits(const QLineEdit *edit) const
{
    return isCommit(this, edit, checks->isRefused(edit));
}

void MoveDialog::keyPressEvent(QKeyEvent *event)
{
    // On Return a line edit emits no editingFinished for text its validator does not accept, so
    // the slot of the focused field is called here. It must run before the base class, which
    // clicks the default button and would otherwise work with the value from before the commit.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ui->xOffsetLineEdit->hasFocus())
            on_xOffsetLineEdit_editingFinished();
        if (ui->yOffsetLineEdit->hasFocus())
            on_yOffsetLineEdit_editingFinished();
        if (ui->aspectRatioLineEdit->hasFocus())
            on_aspectRatioLineEdit_editingFinished();
        if (ui->cropOffsetYLineEdit->hasFocus())
            on_cropOffsetYLineEdit_editingFinished();
    }
    QDialog::keyPressEvent(event);
}

// Caption buttons, closing ----------------------------------------------------------------------------

void MoveDialog::on_previousButton_clicked()
{
    if (index > 0)
        setIndex(index - 1);
}

void MoveDialog::on_nextButton_clicked()
{
    // setIndex changes index only when the caption loads, or when none is shown yet. After a
    // failure with a caption on show, the next click tries the same neighbour again.
    if (index < subtitleProcessor->getNumFrames() - 1)
        setIndex(index + 1);
}

void MoveDialog::on_cancelButton_clicked()
{
    reject();
}

void MoveDialog::on_moveAllButton_clicked()
{
    // accepted() checks red fields against the caption now shown: a crop refused on a small
    // caption can pass after stepping to a taller one. It also reports those that stay red, so
    // nothing more is shown here.
    if (!subPicture || !checks->accepted())
        return;
    // The dialog checks the crop against the caption shown; the engine against the smallest frame of
    // all. A crop it refuses moves nothing, and the dialog stays open for another.
    if (!subtitleProcessor->setCropOfsY(cropOffsetY)) {
        QMessageBox::warning(this, tr("Error!"),
                             tr("Crop offset %1 leaves no line of the smallest target frame: the crop must be below "
                                "half the height of every caption's screen. Nothing is moved.")
                                 .arg(cropOffsetY),
                             QMessageBox::Ok);
        return;
    }
    // Written only after the engine has taken the crop, the one setting here that it can refuse. A
    // refusal thus leaves its modes, offsets and bar factor unchanged.
    subtitleProcessor->setMoveModeX(moveModeX);
    subtitleProcessor->setMoveModeY(moveModeY);
    subtitleProcessor->moveOffsetX = offsetX;
    // The engine gets the bar factor derived from the ratio; the ratio itself is not handed over.
    subtitleProcessor->cineBarFactor = cineBarFactor;
    subtitleProcessor->moveOffsetY = offsetY;
    accept();
}

// Ratio ----------------------------------------------------------------------------------------------

void MoveDialog::on_aspectRatio1Button_clicked()
{
    setRatio(7.0 / 3.0);
}

void MoveDialog::on_aspectRatio2Button_clicked()
{
    setRatio(2.35);
}

void MoveDialog::on_aspectRatio3Button_clicked()
{
    setRatio(2.4);
}

void MoveDialog::on_aspectRatioLineEdit_textChanged(const QString &text)
{
    const double d = text.toDouble();
    // Text that is no number converts to 0 and is refused as too small. Written as a negated range
    // test, the condition also catches NaN, for which every comparison is false.
    if (!(d >= screenRatioNormal && d <= maxScreenRatio)) {
        checks->refuse(ui->aspectRatioLineEdit,
                       OptionChecks::screenRatio(text, OptionChecks::numberIn(text), {screenRatioNormal, maxScreenRatio}));
        return;
    }
    // Compared as shown, not as stored: with 7/3 set, the text 2.33333 counts as the same ratio
    // and does not replace the exact value by the rounded one.
    if (ratioText(d) != ratioText(screenRatio)) {
        // Set before the call so that setRatio finds the same text and does not rewrite the field
        // under the user's cursor: a typed "2.40" stays "2.40" and does not turn into "2.4".
        screenRatio = d;
        setRatio(d);
    }
    checks->setNormal(ui->aspectRatioLineEdit);
}

void MoveDialog::on_aspectRatioLineEdit_editingFinished()
{
    if (commits(ui->aspectRatioLineEdit))
        commitRatio();
}

void MoveDialog::commitRatio()
{
    double d = ui->aspectRatioLineEdit->text().toDouble();
    // 9 becomes 4; empty or unreadable text reads as 0 and becomes the lowest ratio, as does NaN
    // through the negated comparison.
    if (d > maxScreenRatio)
        d = maxScreenRatio;
    else if (!(d >= screenRatioNormal))
        d = screenRatioNormal;
    if (d != screenRatio) {
        screenRatio = d;
        setRatio(d);
    }
    // Runs the live check when the text changes, which clears the red: a refused "9" turns into
    // "4" and is accepted.
    ui->aspectRatioLineEdit->setText(ratioText(screenRatio));
}

// Crop -----------------------------------------------------------------------------------------------

MoveDialog::OffsetRange MoveDialog::cropRange() const
{
    return {0, subPicture->height / 3};
}

void MoveDialog::setCropOffset(int crop)
{
    // Stored before setRatio, whose updatePreview reads this member for the move.
    cropOffsetY = crop;
    ui->subtitleImage->cropOfsY = crop;
    setRatio(screenRatio);
}

void MoveDialog::on_cropOffsetYLineEdit_textChanged(const QString &text)
{
    // The range comes from the caption, so without one there is nothing to check against.
    if (!subPicture)
        return;
    const int v = text.toInt();
    const OffsetRange range = cropRange();
    if (!range.holds(v)) {
        checks->refuse(ui->cropOffsetYLineEdit,
                       OptionChecks::cropOffset(text, OptionChecks::numberIn(text), {double(range.lowest), double(range.highest)},
                                                tr("a third of the screen")));
        return;
    }
    if (v != cropOffsetY)
        setCropOffset(v);
    checks->setNormal(ui->cropOffsetYLineEdit);
}

void MoveDialog::on_cropOffsetYLineEdit_editingFinished()
{
    if (subPicture && commits(ui->cropOffsetYLineEdit))
        commitCrop();
}

void MoveDialog::commitCrop()
{
    const int c = cropRange().nearest(ui->cropOffsetYLineEdit->text().toInt());
    if (c != cropOffsetY)
        setCropOffset(c);
    ui->cropOffsetYLineEdit->setText(QString::number(cropOffsetY));
}

void MoveDialog::on_cropBarsButton_clicked()
{
    if (!subPicture)
        return;
    // The bar height to the nearest line; below a third of the screen, since the ratio stays at most 4.
    setCropOffset(int(subPicture->height * cineBarFactor + 0.5));
    // The offset is already stored, so the live check finds the same value and only takes back a
    // red left by earlier text.
    ui->cropOffsetYLineEdit->setText(QString::number(cropOffsetY));
}

// Offsets --------------------------------------------------------------------------------------------

// In the ORIGIN modes an offset is a shift of the caption as loaded, which must stay on the screen;
// otherwise it is a border distance of up to a third of the screen. Taken in 64 bits: original +
// offset + image size leaves the int range for offsets the validator lets through.
MoveDialog::OffsetRange MoveDialog::offsetRange(bool origin, int original, int imageSize, int screenSize)
{
    // A caption 300 wide, loaded at 100 on a screen of 1920, may shift by -100 to 1520, which puts
    // its left edge at 0 to 1620. Outside the ORIGIN modes the same screen allows a distance of 0
    // to 640.
    if (origin)
        return {-qint64(original), qint64(screenSize) - imageSize - original};
    return {0, screenSize / 3};
}

int MoveDialog::OffsetRange::nearest(qint64 v) const
{
    if (v < lowest)
        v = lowest;
    else if (v > highest)
        v = highest;
    return saturated(v);
}

MoveDialog::OffsetRange MoveDialog::xRange() const
{
    // Uses the position as loaded, not the copy's present one: the preview has already moved the
    // copy, and a range taken from there would shift with every accepted offset.
    return offsetRange(moveModeX == MoveModeX::ORIGIN, originalX, subPicture->getImageWidth(), subPicture->width);
}

MoveDialog::OffsetRange MoveDialog::yRange() const
{
    return offsetRange(moveModeY == MoveModeY::ORIGIN, originalY, subPicture->getImageHeight(), subPicture->height);
}

QString MoveDialog::offsetLimit(bool origin)
{
    return origin ? tr("the screen") : tr("a third of the screen");
}

// offset refers to the member behind the field, offsetX or offsetY. A refused text leaves it at
// the last accepted value, so the preview keeps showing that one.
void MoveDialog::checkOffset(QLineEdit *edit, int &offset, const OffsetRange &range, bool origin)
{
    const QString text = edit->text();
    // Text that is not a number yet, such as an empty field or a lone minus sign, reads as 0 and
    // is judged as that.
    const qint64 v = text.toInt();
    if (!range.holds(v)) {
        checks->refuse(edit, OptionChecks::pixelOffset(text, OptionChecks::numberIn(text),
                                                      {double(range.lowest), double(range.highest)},
                                                      offsetLimit(origin)));
        return;
    }
    if (v != offset) {
        // Stored first, because setRatio moves the copy with the member that this reference stands
        // for.
        offset = int(v);
        setRatio(screenRatio);
    }
    checks->setNormal(edit);
}

void MoveDialog::commitOffset(QLineEdit *edit, int &offset, const OffsetRange &range)
{
    const int o = range.nearest(edit->text().toInt());
    if (o != offset) {
        offset = o;
        setRatio(screenRatio);
    }
    // Written even when the offset did not change. With a limit of 640, typing 6400 leaves the
    // accepted 640 in the member and a red field; putting "640" back runs the live check, which
    // clears the colour.
    edit->setText(QString::number(o));
}

void MoveDialog::on_xOffsetLineEdit_textChanged(const QString &)
{
    if (subPicture)
        checkOffset(ui->xOffsetLineEdit, offsetX, xRange(), moveModeX == MoveModeX::ORIGIN);
}

void MoveDialog::on_yOffsetLineEdit_textChanged(const QString &)
{
    if (subPicture)
        checkOffset(ui->yOffsetLineEdit, offsetY, yRange(), moveModeY == MoveModeY::ORIGIN);
}

void MoveDialog::on_xOffsetLineEdit_editingFinished()
{
    if (subPicture && commits(ui->xOffsetLineEdit))
        commitOffset(ui->xOffsetLineEdit, offsetX, xRange());
}

void MoveDialog::on_yOffsetLineEdit_editingFinished()
{
    if (subPicture && commits(ui->yOffsetLineEdit))
        commitOffset(ui->yOffsetLineEdit, offsetY, yRange());
}

// Modes: each brings its offset into the new mode's range -----------------------------------------------

void MoveDialog::setModeX(MoveModeX mode)
{
    // The mode must change before the commit, since xRange reads it. A shift of -100 under ORIGIN
    // becomes a distance of 0 under LEFT, whose range starts at 0.
    moveModeX = mode;
    if (subPicture)
        commitOffset(ui->xOffsetLineEdit, offsetX, xRange());
    // commitOffset refreshes only when the offset changes, yet a new mode moves the caption even
    // with the same offset.
    setRatio(screenRatio);
}

void MoveDialog::setModeY(MoveModeY mode)
{
    // Set first for the same reason as in setModeX: yRange and the live check behind commitOffset
    // must already see the new mode.
    moveModeY = mode;
    if (subPicture)
        commitOffset(ui->yOffsetLineEdit, offsetY, yRange());
    setRatio(screenRatio);
}

// clicked also comes for a button that was already chosen; setModeX then just commits the offset
// field's text again and repaints.
void MoveDialog::on_keepXPositionRadioButton_clicked()
{
    setModeX(MoveModeX::KEEP);
}

void MoveDialog::on_moveFromXPositionRadioButton_clicked()
{
    setModeX(MoveModeX::ORIGIN);
}

void MoveDialog::on_moveLeftRadioButton_clicked()
{
    setModeX(MoveModeX::LEFT);
}

void MoveDialog::on_moveRightRadioButton_clicked()
{
    setModeX(MoveModeX::RIGHT);
}

void MoveDialog::on_moveToCenterRadioButton_clicked()
{
    setModeX(MoveModeX::CENTER);
}

// The vertical modes form a button group of their own, so a click here leaves moveModeX and the
// horizontal offset as they are.
void MoveDialog::on_keepYPositionRadioButton_clicked()
{
    setModeY(MoveModeY::KEEP);
}

void MoveDialog::on_moveFromYPositionRadioButton_clicked()
{
    setModeY(MoveModeY::ORIGIN);
}

void MoveDialog::on_moveInsideBoundsRadioButton_clicked()
{
    setModeY(MoveModeY::INSIDE);
}

void MoveDialog::on_moveOutsideBoundsRadioButton_clicked()
{
    setModeY(MoveModeY::OUTSIDE);
}
