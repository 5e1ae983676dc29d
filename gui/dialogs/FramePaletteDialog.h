// Editor of a DVD caption's frame palette: the four source-palette indices and alpha values its colours use.
#pragma once

#include <memory>

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <QVector>

class QComboBox;
class SubtitleProcessor;

namespace Ui {
class FramePaletteDialog;
}

// Works on the loaded DVD stream's own captions through the engine: what OK, Set All, Reset and
// Reset All store is in the captions at once, and shows in their next conversion and every export.
class FramePaletteDialog : public QDialog
{
    Q_OBJECT

public:
    // The engine is not owned; its imported DVD palette gives the colour swatches.
    FramePaletteDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor);
    ~FramePaletteDialog() override;

    // Loads the frame palette of caption index of the loaded DVD stream. Without such a caption
    // every button but Cancel stays disabled.
    void setIndex(int index);

private slots:
    void on_color1ComboBox_currentIndexChanged(int item);
    void on_color2ComboBox_currentIndexChanged(int item);
    void on_color3ComboBox_currentIndexChanged(int item);
    void on_color4ComboBox_currentIndexChanged(int item);
    void on_alpha1ComboBox_currentIndexChanged(int item);
    void on_alpha2ComboBox_currentIndexChanged(int item);
    void on_alpha3ComboBox_currentIndexChanged(int item);
    void on_alpha4ComboBox_currentIndexChanged(int item);
    void on_resetAllButton_clicked();
    void on_setAllButton_clicked();
    void on_cancelButton_clicked();
    void on_resetButton_clicked();
    void on_okButton_clicked();

private:
    void setEditingEnabled(bool enabled);
    void store(int caption);
    void restoreAsRead(int caption);

    std::unique_ptr<Ui::FramePaletteDialog> ui;
    SubtitleProcessor *subtitleProcessor;
    // "00" to "15": item n of every box stands for the value n.
    QStringList colorNames;
    QVector<QIcon> colorIcons;
    int index = 0;
    // Position k belongs to the boxes of colour k + 1; empty until a caption is loaded.
    QVector<int> alpha;
    QVector<int> palette;
};
