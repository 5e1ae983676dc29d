// What the caption dialogs share: the field colours of their live checks and the report of a caption they cannot load.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <QWidget>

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

// A caption the engine could not convert for a dialog: logged as an error and shown to the user.
inline void reportCaptionError(QWidget *dialog, SubtitleProcessor *engine, const QString &text)
{
    engine->printError(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
    QMessageBox::warning(dialog, QCoreApplication::translate("CaptionDialogs", "Error!"), text, QMessageBox::Ok);
}
