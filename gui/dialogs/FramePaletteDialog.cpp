// Editor of a DVD caption's frame palette: the four source-palette indices and alpha values its colours use.
#include "gui/dialogs/FramePaletteDialog.h"

#include <algorithm>
#include <initializer_list>

#include <QColor>
#include <QComboBox>
#include <QPixmap>

#include "core/Palette.h"
#include "engine/SubtitleProcessor.h"
#include "ui_FramePaletteDialog.h"

namespace {

// A caption's frame palette values are nibbles: palette indices into 16 colours, alphas 0 to 15.
constexpr int nibbleValues = 16;

// An item of a box becomes one of the four values; a box without a current item (-1) changes nothing.
void takeItem(QVector<int> &values, int position, int item)
{
    if (values.size() == 4 && item >= 0 && item < nibbleValues)
        values[position] = item;
}

} // namespace

FramePaletteDialog::FramePaletteDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor)
    : QDialog(parent), ui(std::make_unique<Ui::FramePaletteDialog>()), subtitleProcessor(subtitleProcessor)
{
    for (int i = 0; i < nibbleValues; ++i)
        colorNames << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    QComboBox *const colorBoxes[] = {ui->color1ComboBox, ui->color2ComboBox, ui->color3ComboBox, ui->color4ComboBox};
    QComboBox *const alphaBoxes[] = {ui->alpha1ComboBox, ui->alpha2ComboBox, ui->alpha3ComboBox, ui->alpha4ComboBox};
    // No slot runs while the boxes are filled.
    for (QComboBox *box : colorBoxes)
        box->blockSignals(true);
    for (QComboBox *box : alphaBoxes)
        box->blockSignals(true);

    // A caption can point at no more than 16 entries, whatever the palette holds.
    const Palette *colors = subtitleProcessor->importedDVDPalette.get();
    const int entries = colors ? std::min(colors->getSize(), nibbleValues) : 0;
    for (int i = 0; i < entries; ++i) {
        // The swatch shows the colour itself, also for an entry that is transparent.
        const QRgb argb = colors->getARGB(i);
        QPixmap swatch(12, 12);
        swatch.fill(QColor(qRed(argb), qGreen(argb), qBlue(argb)));
        colorIcons.append(QIcon(swatch));
        for (QComboBox *box : colorBoxes)
            box->addItem(colorIcons.last(), colorNames[i]);
    }
    for (int i = 0; i < nibbleValues; ++i)
        for (QComboBox *box : alphaBoxes)
            box->addItem(colorNames[i]);
    for (QComboBox *box : colorBoxes)
        box->blockSignals(false);
    for (QComboBox *box : alphaBoxes)
        box->blockSignals(false);

    setEditingEnabled(false);
}

FramePaletteDialog::~FramePaletteDialog() = default;

void FramePaletteDialog::setEditingEnabled(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->color1ComboBox, ui->color2ComboBox, ui->color3ComboBox, ui->color4ComboBox, ui->alpha1ComboBox,
             ui->alpha2ComboBox, ui->alpha3ComboBox, ui->alpha4ComboBox, ui->resetAllButton, ui->setAllButton,
             ui->resetButton, ui->okButton})
        widget->setEnabled(enabled);
}

void FramePaletteDialog::setIndex(int newIndex)
{
    index = newIndex;
    const bool loaded = subtitleProcessor->hasFramePalette(index);
    setEditingEnabled(loaded);
    if (!loaded) {
        alpha.clear();
        palette.clear();
        return;
    }
    const QVector<int> currentAlpha = subtitleProcessor->getFrameAlpha(index);
    const QVector<int> currentPal = subtitleProcessor->getFramePal(index);
    alpha = currentAlpha;
    palette = currentPal;
    // With signals on: each box's slot takes the value it already holds.
    ui->color1ComboBox->setCurrentIndex(currentPal.value(0));
    ui->color2ComboBox->setCurrentIndex(currentPal.value(1));
    ui->color3ComboBox->setCurrentIndex(currentPal.value(2));
    ui->color4ComboBox->setCurrentIndex(currentPal.value(3));
    ui->alpha1ComboBox->setCurrentIndex(currentAlpha.value(0));
    ui->alpha2ComboBox->setCurrentIndex(currentAlpha.value(1));
    ui->alpha3ComboBox->setCurrentIndex(currentAlpha.value(2));
    ui->alpha4ComboBox->setCurrentIndex(currentAlpha.value(3));
}

void FramePaletteDialog::on_color1ComboBox_currentIndexChanged(int item)
{
    takeItem(palette, 0, item);
}

void FramePaletteDialog::on_color2ComboBox_currentIndexChanged(int item)
{
    takeItem(palette, 1, item);
}

void FramePaletteDialog::on_color3ComboBox_currentIndexChanged(int item)
{
    takeItem(palette, 2, item);
}

void FramePaletteDialog::on_color4ComboBox_currentIndexChanged(int item)
{
    takeItem(palette, 3, item);
}

void FramePaletteDialog::on_alpha1ComboBox_currentIndexChanged(int item)
{
    takeItem(alpha, 0, item);
}

void FramePaletteDialog::on_alpha2ComboBox_currentIndexChanged(int item)
{
    takeItem(alpha, 1, item);
}

void FramePaletteDialog::on_alpha3ComboBox_currentIndexChanged(int item)
{
    takeItem(alpha, 2, item);
}

void FramePaletteDialog::on_alpha4ComboBox_currentIndexChanged(int item)
{
    takeItem(alpha, 3, item);
}

// The engine writes only four values of 0 to 15 into a caption of the loaded DVD stream.
void FramePaletteDialog::store(int caption)
{
    subtitleProcessor->setFrameAlpha(caption, alpha);
    subtitleProcessor->setFramePal(caption, palette);
}

void FramePaletteDialog::restoreAsRead(int caption)
{
    subtitleProcessor->setFrameAlpha(caption, subtitleProcessor->getOriginalFrameAlpha(caption));
    subtitleProcessor->setFramePal(caption, subtitleProcessor->getOriginalFramePal(caption));
}

void FramePaletteDialog::on_okButton_clicked()
{
    store(index);
    accept();
}

void FramePaletteDialog::on_setAllButton_clicked()
{
    const int count = subtitleProcessor->getNumFrames();
    for (int i = 0; i < count; ++i)
        store(i);
}

void FramePaletteDialog::on_resetAllButton_clicked()
{
    const int count = subtitleProcessor->getNumFrames();
    for (int i = 0; i < count; ++i)
        restoreAsRead(i);
}

void FramePaletteDialog::on_resetButton_clicked()
{
    restoreAsRead(index);
    setIndex(index);
}

void FramePaletteDialog::on_cancelButton_clicked()
{
    reject();
}
