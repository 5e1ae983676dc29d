// What the caption dialogs share: the field colours of their live checks and the report of a caption they cannot load.
#pragma once

#include <algorithm>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "engine/EngineHelpers.h"
#include "engine/SubtitleProcessor.h"

// Backgrounds of a field whose text is invalid, or valid but not yet in the form a commit writes.
inline const QColor fieldErrorColour(225, 172, 172);
inline const QColor fieldWarningColour(255, 255, 192);

// The application's default palette with the field background (Base) in every colour group.
inline QPalette fieldPalette(const QColor &base)
{
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    return palette;
}

// Widens a field so that its longest text shows whole in the field's font, which the form's width in
// pixels does not do for every font; the form's width stays the least.
inline void fitFieldToText(QLineEdit *edit, const QString &longest)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    // As QLineEdit sizes its text: two pixels of margin on each side and one for the cursor.
    const QMargins text = edit->textMargins();
    const QMargins contents = edit->contentsMargins();
    const int textWidth = edit->fontMetrics().horizontalAdvance(longest) + 2 * 2 + 1 + text.left() + text.right()
                          + contents.left() + contents.right();
    const int width =
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, edit->sizeHint().height()), edit)
            .width();
    if (width <= edit->minimumWidth())
        return;
    const bool fixed = edit->minimumWidth() == edit->maximumWidth();
    edit->setMinimumWidth(width);
    if (fixed || edit->maximumWidth() < width)
        edit->setMaximumWidth(width);
}

// Whether a field's editingFinished is a commit: Return in it, unless its text is refused (what Return
// presses next names it), or the focus moved on to another widget of the dialog. A message box over
// the dialog, another window or the dialog's closing takes the focus too, and commits nothing.
inline bool isCommit(const QWidget *dialog, const QWidget *field, bool refused)
{
    if (field->hasFocus())
        return !refused;
    const QWidget *now = QApplication::focusWidget();
    return now && dialog->isAncestorOf(now);
}

// The error text of a conversion on the window's thread that ran out of memory: the workers' text.
inline QString outOfMemoryText()
{
    return engine_helpers::outOfMemoryText("converting the caption");
}

// A caption the engine could not convert for a dialog: logged as an error and shown to the user.
inline void reportCaptionError(QWidget *dialog, SubtitleProcessor *engine, const QString &text)
{
    engine->printError(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
    QMessageBox::warning(dialog, QCoreApplication::translate("CaptionDialogs", "Error!"), text, QMessageBox::Ok);
}
