// Palette editor: a list of named colours, changed one by one, restored to defaults, saved and loaded.
#include "gui/dialogs/ColorDialog.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardItemModel>

#include "engine/PaletteFile.h"
#include "engine/SubtitleProcessor.h"
#include "ui_ColorDialog.h"

namespace {

// Rebuilds the colour from its three components, which drops any alpha.
QColor opaque(const QColor &color)
{
    return QColor(color.red(), color.green(), color.blue());
}

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

// The ";;" separates two name filters, and selectedFilter has to repeat the text of one of them
// for the file dialogs to preselect it.
ColorDialog::ColorDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor)
    : QDialog(parent), ui(std::make_unique<Ui::ColorDialog>()), subtitleProcessor(subtitleProcessor),
      filter(tr("All Files (*.*);;(*.ini)")), selectedFilter(tr("(*.ini)"))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // The names are labels of the palette's entries, not something to edit.
    ui->colorList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new QStandardItemModel(this);
    ui->colorList->setModel(model);
}

ColorDialog::~ColorDialog() = default;

// The names decide the number of entries: with 3 names and 2 colours the third colour is black,
// and surplus colours are ignored.
void ColorDialog::setParameters(const QStringList &names, const QVector<QColor> &colors,
                                const QVector<QColor> &defaults)
{
    const int n = int(names.size());
    colorNames = names;
    defaultColors = defaults;
    // Brings the defaults to the same length, since restoring them reads one for every selected
    // colour without a range check.
    defaultColors.resize(n, QColor(0, 0, 0));
    selectedColors.clear();
    for (int i = 0; i < n; ++i)
        selectedColors.append(opaque(colors.value(i, QColor(0, 0, 0))));
    rebuildList();
}

// Needs colorIcons and the model to hold this row already. The model owns the new item and deletes
// the one it replaces.
void ColorDialog::rebuildRow(int row)
{
    colorIcons[row] = swatch(selectedColors.at(row));
    auto *item = new QStandardItem(colorIcons.at(row), colorNames.at(row));
    item->setEditable(false);
    model->setItem(row, 0, item);
}

void ColorDialog::rebuildList()
{
    const int n = int(colorNames.size());
    model->clear();
    model->setRowCount(n);
    model->setColumnCount(1);
    // Sized before the loop because rebuildRow writes its icon by index.
    colorIcons.resize(n);
    for (int i = 0; i < n; ++i)
        rebuildRow(i);
    // Clearing the model lost the current row; the first one is chosen so that the change button
    // has a colour to work on.
    if (n > 0)
        ui->colorList->setCurrentIndex(model->index(0, 0));
    ui->colorList->update();
}

void ColorDialog::chooseColor(const QModelIndex &index)
{
    // Without a current row (an empty list) there is no colour to change.
    if (!index.isValid() || index.row() >= selectedColors.size())
        return;
    const int row = index.row();
    // A cancelled colour dialog returns an invalid colour, and the entry then keeps its old one.
    const QColor color = QColorDialog::getColor(selectedColors.at(row), this);
    if (color.isValid())
        selectedColors[row] = opaque(color);
    // Only this row is replaced, so the current row stays where it is; rebuildList would move it
    // to the first.
    rebuildRow(row);
    ui->colorList->update();
}

void ColorDialog::on_colorList_doubleClicked(const QModelIndex &index)
{
    chooseColor(index);
}

void ColorDialog::on_changeColorButton_clicked()
{
    chooseColor(ui->colorList->currentIndex());
}

void ColorDialog::on_restoreDefaultColorsButton_clicked()
{
    for (int i = 0; i < selectedColors.size(); ++i)
        selectedColors[i] = opaque(defaultColors.at(i));
    rebuildList();
}

// Without an engine there is nothing to compare with, and no file counts as the settings file.
bool ColorDialog::isSettingsFile(const QString &fileName) const
{
    return subtitleProcessor && subtitleProcessor->isSettingsFile(fileName);
}

QString ColorDialog::startDirectory() const
{
    // The working folder holds the settings file, which a palette must not replace: without a
    // palette folder of their own the file dialogs start at home.
    if (!colorPath.isEmpty() && !isSettingsFile(colorPath)) {
        // colorPath names a palette file, of which only the folder is used; if that folder no
        // longer exists, the home directory is taken instead.
        const QFileInfo folder(QFileInfo(colorPath).absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

void ColorDialog::on_savePaletteButton_clicked()
{
    // A name without suffix gets ".ini", which the Load dialog's filter lists; the dialog asks before
    // it replaces the file of that name.
    QFileDialog files(this, tr("Save"), startDirectory(), filter);
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setFileMode(QFileDialog::AnyFile);
    files.setDefaultSuffix(QStringLiteral("ini"));
    files.selectNameFilter(selectedFilter);
    if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty())
        return;
    const QString name = files.selectedFiles().constFirst();
    if (name.isEmpty())
        return;
    selectedFilter = files.selectedNameFilter();
    // Checked before colorPath is set and anything is written, so a refused name leaves both the
    // settings file and the remembered folder as they were.
    if (isSettingsFile(name)) {
        QMessageBox::warning(this, tr("Error!"),
                             tr("Palette file '%1' is the program's settings file: choose another name.").arg(name));
        return;
    }
    colorPath = name;
    // A failed write arrives as a thrown QString holding the message; it is shown here and the
    // editor stays open with its colours.
    try {
        PaletteFile::write(name, selectedColors);
    } catch (const QString &text) {
        QMessageBox::warning(this, tr("Error!"), text);
    }
}

void ColorDialog::on_loadPaletteButton_clicked()
{
    // The file dialog writes to a copy, so cancelling it leaves the remembered filter unchanged.
    QString chosenFilter = selectedFilter;
    const QString name = QFileDialog::getOpenFileName(this, tr("Open"), startDirectory(), filter, &chosenFilter);
    if (name.isEmpty())
        return;
    selectedFilter = chosenFilter;
    if (isSettingsFile(name)) {
        QMessageBox::warning(this, tr("Error!"), tr("'%1' is the program's settings file, not a palette file.").arg(name));
        return;
    }

    QVector<PaletteFile::Entry> entries;
    // Every status but Read returns before a colour or colorPath is touched, so a failed load
    // keeps the palette being edited.
    switch (PaletteFile::read(name, int(selectedColors.size()), entries)) {
    case PaletteFile::Status::Read:
        break;
    case PaletteFile::Status::NoFile:
    case PaletteFile::Status::Unreadable:
        QMessageBox::warning(this, tr("Error!"), tr("Palette file '%1' can not be read.").arg(name));
        return;
    case PaletteFile::Status::NoPalette:
        QMessageBox::warning(this, tr("Error!"),
                             tr("'%1' is not a valid palette file: it has no entry Color_0.").arg(name));
        return;
    }

    colorPath = name;
    // Entries match colours by position, so read must not return more of them than the count it
    // was given. An entry without a colour leaves the present one in place, and the mask keeps
    // each component in the 0 to 255 range QColor accepts.
    for (int i = 0; i < entries.size(); ++i) {
        const PaletteFile::Entry &entry = entries.at(i);
        // Each component keeps its low 8 bits: 256 is 0, 300 is 44, -1 is 255.
        if (entry.hasColor)
            selectedColors[i] = QColor(entry.red & 0xff, entry.green & 0xff, entry.blue & 0xff);
    }
    rebuildList();
}

void ColorDialog::on_cancelButton_clicked()
{
    // Code that reads selectedColors after a cancel finds the defaults there, not the colours
    // passed to setParameters.
    selectedColors = defaultColors;
    reject();
}

void ColorDialog::on_okButton_clicked()
{
    // Nothing needs copying, as each change has already gone into selectedColors.
    accept();
}
