// Editor of one target caption: its times, position, forced and excluded flags and erase patches.
#pragma once

#include <memory>

#include <QDialog>
#include <QPalette>
#include <QString>
#include <QtGlobal>

class FieldChecks;
class QDoubleValidator;
class QIntValidator;
class QKeyEvent;
class QLineEdit;
class QRegularExpressionValidator;
class SubPicture;
class SubtitleProcessor;

namespace Ui {
class EditDialog;
}

// Works on a copy of the caption and writes it into the engine's caption on Save, or on OK when it
// holds unsaved changes. The main window runs it modally after setIndex and then reads getIndex. A
// field shown in red is refused: OK and Save (by click or Return) name it and why, and store nothing;
// moving the focus on to another widget puts the nearest time or position in its place.
class EditDialog : public QDialog
{
    Q_OBJECT

public:
    // The engine is not owned; it converts the caption for the preview and holds the caption edited.
    EditDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor);
    ~EditDialog() override;

    // Loads target caption index (0 to getNumFrames() - 1). A caption the engine cannot convert is
    // logged and shown in a message box; the dialog then holds no working copy: the editing widgets
    // are disabled and OK stores nothing.
    void setIndex(int index);
    int getIndex() const { return index; }

protected:
    // Return or Enter first commits the field that has the focus, then reaches the default button.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_minButton_clicked();
    void on_maxButton_clicked();
    void on_centerButton_clicked();
    void on_topButton_clicked();
    void on_bottomButton_clicked();
    void on_addErasePatchButton_clicked();
    void on_undoErasePatchButton_clicked();
    void on_undoAllErasePatchesButton_clicked();
    void on_cancelButton_clicked();
    void on_saveButton_clicked();
    void on_okButton_clicked();
    void on_excludeCheckBox_toggled(bool checked);
    void on_forcedCaptionCheckBox_toggled(bool checked);
    void on_verticalSlider_valueChanged(int value);
    void on_horizontalSlider_valueChanged(int value);
    void on_startTimeLineEdit_textChanged(const QString &text);
    void on_endTimeLineEdit_textChanged(const QString &text);
    void on_durationLineEdit_textChanged(const QString &text);
    void on_xOffsetLineEdit_textChanged(const QString &text);
    void on_yOffsetLineEdit_textChanged(const QString &text);
    void on_startTimeLineEdit_editingFinished();
    void on_endTimeLineEdit_editingFinished();
    void on_durationLineEdit_editingFinished();
    void on_xOffsetLineEdit_editingFinished();
    void on_yOffsetLineEdit_editingFinished();
    void onSelectionPerformed(bool valid);

private:
    void store();
    void setEdited(bool e);
    void setEditingEnabled(bool enabled);
    // Whether the field's editingFinished commits it (see isCommit).
    bool commits(const QLineEdit *edit) const;
    // The commit of the field that has the focus, unless it is refused: OK and Save take a duration
    // typed but not yet committed, as Return does.
    void commitFocusedField();
    QString timeRefusal(const QString &what, const QString &text, int ticks, bool parsed, bool isStart) const;

    // Times: fields, snapping and the clamps between the neighbouring captions.
    bool fieldTime(const QString &text, int &ticks) const;
    int snap(int ticks) const;
    bool clampStart(qint64 ticks, int &start) const;
    bool clampEnd(qint64 ticks, int &end) const;
    QString durationText() const;
    // Position: the preview follows the working copy's offsets.
    qint64 maxX() const;
    int fitY(qint64 y) const;
    void setX(int x);
    void setY(int y);
    void movePreview();
    void showPatchedImage();

    std::unique_ptr<Ui::EditDialog> ui;
    SubtitleProcessor *subtitleProcessor;
    // None until a caption is loaded, and again after a caption failed to load.
    std::unique_ptr<SubPicture> subPicture;
    // The engine's captions around the edited one; null at either end of the list.
    SubPicture *nextSubPicture = nullptr;
    SubPicture *previousSubPicture = nullptr;
    // Children of the dialog.
    QDoubleValidator *durationValidator;
    QIntValidator *xOffsetValidator;
    QIntValidator *yOffsetValidator;
    QRegularExpressionValidator *startTimeValidator;
    QRegularExpressionValidator *endTimeValidator;
    QPalette errorBackground;
    QPalette warnBackground;
    QPalette okBackground;
    std::unique_ptr<FieldChecks> checks;
    // One frame of the engine's target frame rate, in 90 kHz ticks.
    int frameTime = 3600;
    int index = 0;
    int previewWidth = 768;
    int previewHeight = 432;
    bool edited = false;
    bool ready = false;
};
