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

class FieldChecks;
class SubtitleProcessor;

namespace Ui {
class ConversionDialog;
}

// Edits copies of the engine's conversion options: OK writes them into the engine, Cancel and Escape
// write nothing; Store writes them as defaults into the settings file, Restore reads those back, Reset
// puts in built-in values. Each field is checked as it is typed (red: refused, in the command line's
// words; yellow: taken, but moved to a frame of the rate the conversion uses) and its value taken at
// once; Return commits the focused field (snapped, rewritten) and then presses OK. OK and Store refuse
// while a field is red, and say which and why. The delay and the minimum time are shown and handed to
// the engine as asked for; the engine puts them on the frames of the rate it converts to.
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

    // A time field: its text read by the engine's rule (delay or minimum display time), the ticks
    // as asked for and as snapped to the conversion's rate.
    struct TimeField {
        QLineEdit *edit;
        QString (*read)(const QString &text, int *ticks);
        int *asked;
        int *snapped;
    };
    TimeField delayField();
    TimeField minTimeField();
    void checkScale(QLineEdit *field, char axis, const QString &text, double &factor);
    void commitScale(QLineEdit *field, double &factor);
    void checkTime(const TimeField &field, const QString &text);
    void commitTime(const TimeField &field);
    // The snapped value from the one asked for, coloured by whether the field shows it already.
    void snapTime(const TimeField &field);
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
    std::unique_ptr<FieldChecks> checks;
    Resolution resolution = Resolution::PAL;
    // Asked for (as the fields show them) and on the frames of the conversion's rate.
    int delayAsked = 0;
    int minTimeAsked = 0;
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
