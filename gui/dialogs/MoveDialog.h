// Setup of the move of all captions for cinemascope framing: move modes, border offsets, inner-frame ratio and crop.
#pragma once

#include <memory>

#include <QDialog>
#include <QPalette>
#include <QString>
#include <QtGlobal>

#include "engine/EngineTypes.h"

class FieldChecks;
class QButtonGroup;
class QDoubleValidator;
class QIntValidator;
class QKeyEvent;
class QLineEdit;
class SubPicture;
class SubtitleProcessor;

namespace Ui {
class MoveDialog;
}

// Previews the move on one caption at a time and moves no caption itself: Move all writes the
// settings into the engine (crop offset, move modes, offsets, bar factor) and the window then runs
// the engine's move. Cancel and Escape write nothing. A field shown in red is refused: Move all (by
// click or Return) names it and why, and moves nothing; moving the focus on to another widget puts
// the nearest value of its range in its place.
class MoveDialog : public QDialog
{
    Q_OBJECT

public:
    // Starts from the engine's move modes, offsets and crop offset, and from the ratio 7/3.
    // The engine is not owned.
    MoveDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor);
    ~MoveDialog() override;

    // Shows target caption index (0 to getNumFrames() - 1) with the move previewed. A caption the
    // engine cannot convert is logged and shown in a message box, and the caption shown before stays
    // (index included); with none shown before, only Cancel and the caption buttons remain enabled.
    void setIndex(int index);
    // The caption shown when the dialog closes.
    int getIndex() const { return index; }
    // The inner-frame ratio set when the dialog closes; the engine receives only its bar factor.
    double getScreenRatio() const { return screenRatio; }

protected:
    // Return or Enter first commits the field that has the focus, then reaches Move all.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_previousButton_clicked();
    void on_nextButton_clicked();
    void on_cropBarsButton_clicked();
    void on_cancelButton_clicked();
    void on_moveAllButton_clicked();
    void on_aspectRatio1Button_clicked();
    void on_aspectRatio2Button_clicked();
    void on_aspectRatio3Button_clicked();
    void on_keepXPositionRadioButton_clicked();
    void on_moveFromXPositionRadioButton_clicked();
    void on_moveLeftRadioButton_clicked();
    void on_moveRightRadioButton_clicked();
    void on_moveToCenterRadioButton_clicked();
    void on_keepYPositionRadioButton_clicked();
    void on_moveFromYPositionRadioButton_clicked();
    void on_moveInsideBoundsRadioButton_clicked();
    void on_moveOutsideBoundsRadioButton_clicked();
    void on_xOffsetLineEdit_textChanged(const QString &text);
    void on_yOffsetLineEdit_textChanged(const QString &text);
    void on_aspectRatioLineEdit_textChanged(const QString &text);
    void on_cropOffsetYLineEdit_textChanged(const QString &text);
    void on_xOffsetLineEdit_editingFinished();
    void on_yOffsetLineEdit_editingFinished();
    void on_aspectRatioLineEdit_editingFinished();
    void on_cropOffsetYLineEdit_editingFinished();

private:
    void setRatio(double ratio);
    void updatePreview();
    void setEditingEnabled(bool enabled);
    void setModeX(MoveModeX mode);
    void setModeY(MoveModeY mode);
    // The offsets a mode allows; a commit puts the nearest end in place of a value outside them.
    struct OffsetRange {
        qint64 lowest;
        qint64 highest;
        bool holds(qint64 v) const { return v >= lowest && v <= highest; }
        int nearest(qint64 v) const;
    };
    static OffsetRange offsetRange(bool origin, int original, int imageSize, int screenSize);
    OffsetRange xRange() const;
    OffsetRange yRange() const;
    OffsetRange cropRange() const;
    // What the range of an offset is called in a refusal.
    static QString offsetLimit(bool origin);
    void checkOffset(QLineEdit *edit, int &offset, const OffsetRange &range, bool origin);
    void commitOffset(QLineEdit *edit, int &offset, const OffsetRange &range);
    // Whether the field's editingFinished commits it (see isCommit): a refused field stays as typed
    // on Return, for Move all to name.
    bool commits(const QLineEdit *edit) const;
    void commitRatio();
    void commitCrop();
    void setCropOffset(int crop);

    std::unique_ptr<Ui::MoveDialog> ui;
    SubtitleProcessor *subtitleProcessor;
    // The caption shown, moved for the preview; none until a caption has loaded.
    std::unique_ptr<SubPicture> subPicture;
    // Children of the dialog.
    QButtonGroup *xModeGroup;
    QButtonGroup *yModeGroup;
    QIntValidator *offsetXValidator;
    QIntValidator *offsetYValidator;
    QIntValidator *cropOffsetYValidator;
    QDoubleValidator *aspectRatioValidator;
    MoveModeX moveModeX;
    MoveModeY moveModeY;
    int index = 0;
    // Position of the shown caption as it was loaded: every preview starts from it.
    int originalX = 0;
    int originalY = 0;
    int offsetX;
    int offsetY;
    int cropOffsetY;
    double screenRatio = 7.0 / 3.0;
    double screenRatioNormal = 16.0 / 9.0;
    double cineBarFactor = 5.0 / 42.0;
    QPalette errorBackground;
    QPalette okBackground;
    std::unique_ptr<FieldChecks> checks;
};
