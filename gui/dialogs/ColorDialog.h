// Palette editor: a list of named colours, changed one by one, restored to defaults, saved and loaded.
#pragma once

#include <memory>

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVector>

class QModelIndex;
class QStandardItemModel;

class SubtitleProcessor;

namespace Ui {
class ColorDialog;
}

// The working colours are always opaque. Cancel puts the defaults back (as given, alpha included) and
// rejects; palette files that cannot be written or read are reported in the dialog itself, so no
// error leaves it. The file dialogs start in the folder of the last palette file, else at home; the
// engine's settings file is refused as a palette file, to save and to load.
class ColorDialog : public QDialog
{
    Q_OBJECT

public:
    // The engine is not owned; it names the settings file. Without one no file is refused.
    ColorDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor);
    ~ColorDialog() override;

    // One row per name. A colour or default missing from a shorter list is black.
    void setParameters(const QStringList &names, const QVector<QColor> &colors, const QVector<QColor> &defaultColors);
    void setPath(const QString &path) { colorPath = path; }
    QVector<QColor> getColors() const { return selectedColors; }
    QString getPath() const { return colorPath; }

private slots:
    void on_colorList_doubleClicked(const QModelIndex &index);
    void on_changeColorButton_clicked();
    void on_restoreDefaultColorsButton_clicked();
    void on_savePaletteButton_clicked();
    void on_loadPaletteButton_clicked();
    void on_cancelButton_clicked();
    void on_okButton_clicked();

private:
    void chooseColor(const QModelIndex &index);
    void rebuildRow(int row);
    // Every row anew, row 0 current.
    void rebuildList();
    QString startDirectory() const;
    bool isSettingsFile(const QString &fileName) const;

    std::unique_ptr<Ui::ColorDialog> ui;
    SubtitleProcessor *subtitleProcessor;
    QVector<QIcon> colorIcons;
    QVector<QColor> selectedColors;
    QVector<QColor> defaultColors;
    QStringList colorNames;
    QString colorPath;
    QString filter;
    QString selectedFilter;
    QStandardItemModel *model = nullptr;   // child of the dialog; refilled, never replaced
};
