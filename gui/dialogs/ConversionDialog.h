// Conversion options dialog: resolution, frame rates, delay, minimum time, free scaling, forced flags, move.
#pragma once

#include <memory>

#include <QDialog>
#include <QPalette>
#include <QString>

#include "core/Constants.h"
#include "engine/EngineTypes.h"

class QComboBox;
class QDoubleValidator;
class QKeyEvent;
class QLineEdit;
class QRegularExpressionValidator;
class QSettings;
class QValidator;

class SubtitleProcessor;

namespace Ui {
class ConversionDialog;
}

// Edits copies of the engine's conversion options: OK writes them into the engine, Cancel and Escape
// write nothing; Store writes them as defaults into the settings file, Restore reads those back, Reset
// puts in built-in values. Each field is checked as it is typed (red: unusable, yellow: usable but it
// will be moved to a frame of the target rate) and its value taken at once; Return commits the focused
// field (clamped, snapped, rewritten) and then presses OK.
class ConversionDialog : public QDialog
{
    Q_OBJECT

public:
    // Neither pointer is owned; settings is where Store writes (it may be null: nothing is stored).
    ConversionDialog(QWidget *parent, SubtitleProcessor *subtitleProcessor, QSettings *settings);
    ~ConversionDialog() override;

    // The move check box reaches the engine only while it is enabled.
    void enableOptionMove(bool enable);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_storeButton_clicked();
    void on_restoreButton_clicked();
    void on_resetButton_clicked();
    void on_convertResolutionCheckBox_toggled(bool checked);
    void on_applyMoveAllSettingsCheckBox_toggled(bool checked);
    void on_changeFrameRateCheckBox_toggled(bool checked);
    void on_scaleCheckBox_toggled(bool checked);
    void on_fixTooShortFramesCheckBox_toggled(bool checked);
    void on_resolutionComboBox_currentIndexChanged(int index);
    void on_forceFlagsComboBox_currentIndexChanged(int index);
    // The frame-rate lists report a chosen item by index; the check reads that item's text.
    void sourceFramerateIndexChanged(int index);
    void targetFramerateIndexChanged(int index);
    void on_scaleXLineEdit_textChanged(const QString &text);
    void on_scaleYLineEdit_textChanged(const QString &text);
    void on_delayLineEdit_textChanged(const QString &text);
    void on_minTimeLineEdit_textChanged(const QString &text);
    void on_sourceFramerateComboBox_editTextChanged(const QString &text);
    void on_targetFramerateComboBox_editTextChanged(const QString &text);
    void on_scaleXLineEdit_editingFinished();
    void on_scaleYLineEdit_editingFinished();
    void on_delayLineEdit_editingFinished();
    void on_minTimeLineEdit_editingFinished();

private:
    void fillDialog();
    void onSourceFramerateEditingFinished();
    void onTargetFramerateEditingFinished();

    void checkScale(QLineEdit *field, const QString &text, double &factor);
    void commitScale(QLineEdit *field, const QValidator *validator, double &factor);
    void checkTime(QLineEdit *field, const QValidator *validator, const QString &text, int &ticks);
    void commitTime(QLineEdit *field, const QValidator *validator, int &ticks);
    void checkSourceRate(const QString &text);
    void checkTargetRate(const QString &text);
    double conversionRate() const;
    int snap(int ticks) const;
    void recheckTimes(double rateBefore);

    std::unique_ptr<Ui::ConversionDialog> ui;
    SubtitleProcessor *subtitleProcessor;
    // Children of the dialog.
    QRegularExpressionValidator *fpsSrcValidator = nullptr;
    QRegularExpressionValidator *fpsTrgValidator = nullptr;
    QDoubleValidator *scaleXValidator = nullptr;
    QDoubleValidator *scaleYValidator = nullptr;
    QDoubleValidator *delayValidator = nullptr;
    QDoubleValidator *minTimeValidator = nullptr;
    QSettings *settings;
    QPalette errorBackground;
    QPalette warnBackground;
    QPalette okBackground;
    Resolution resolution = Resolution::PAL;
    int delayPTS = 0;
    int minTimePTS = 0;
    bool convertFPS = false;
    bool convertResolution = false;
    bool fixShortFrames = false;
    double fpsSrc = 0;
    double fpsTrg = 0;
    bool enterPressed = false;
    bool applyFreeScale = false;
    double freeScaleX = 1.0;
    double freeScaleY = 1.0;
    bool fpsSrcCertain = false;
    ForceAll forceAll = ForceAll::KEEP;
    bool moveCaptions = false;
};
