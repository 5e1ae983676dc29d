// Moving captions: one caption or all of them, for cinemascope bars, crop and horizontal placement.
#include "engine/SubtitleProcessor.h"

#include <new>
#include <vector>

#include <QPoint>

#include "core/SubPicture.h"
#include "core/Substream.h"
#include "engine/EngineHelpers.h"
#include "streams/StreamReading.h"

using namespace engine_helpers;

// Places captions on their target screens by rewriting only their x and y offsets. The background
// run starts in moveAll, which wraps moveAllToBounds in progress signals and turns a thrown text
// or an allocation failure into the argument of the finishing signal. moveAllToBounds logs the
// chosen modes, saves the old offsets, decodes captions that need it and hands them one by one to
// moveToBounds, which does the arithmetic. The bar height there is a fraction of the screen
// height, as cineBarFactorOf derives it from a screen ratio.
void SubtitleProcessor::moveToBounds(SubPicture *pic, int displayIndex, double cineBarFactor, int offsetX,
                                     int offsetY, MoveModeX moveModeX, MoveModeY moveModeY, int cropOfsY)
{
    // In 64 bits: an offset, a position or a crop near the ends of an int must not wrap; the new
    // position saturates into an int.
    const qint64 screenW = pic->width;
    const qint64 screenH = pic->height;
    const qint64 w = pic->getImageWidth();
    const qint64 h = pic->getImageHeight();
    qint64 x = pic->getXOffset();
    qint64 y = pic->getYOffset();

    if (moveModeY != MoveModeY::KEEP) {
        // A factor of 7/54 on 1080 lines gives a bar of 140.
        const qint64 bar = saturate(cineBarFactor * double(screenH) + 0.5);
        const qint64 half = screenH / 2;
        bool moved = true;
        if (y < half && y + h < half) {
            if (moveModeY == MoveModeY::INSIDE)
                y = bar + offsetY;
            else if (moveModeY == MoveModeY::OUTSIDE)
                y = offsetY;
            else
                y += offsetY;
        } else if (y > half && y + h > half) {
            // Here offsetY counts upwards from the bar or the screen edge: bar 140, offset 10 and
            // height 80 give y = 850. In the last branch it is added downwards, as in the upper
            // half.
            if (moveModeY == MoveModeY::INSIDE)
                y = screenH - bar - offsetY - h;
            else if (moveModeY == MoveModeY::OUTSIDE)
                y = screenH - offsetY - h;
            else
                y += offsetY;
        } else {
            moved = false;
            printWarning(QStringLiteral("Caption %1 not moved (too large)\n").arg(displayIndex));
        }
        if (moved)
            print(QStringLiteral("Caption %1 moved to y position %2\n").arg(displayIndex).arg(saturate(y)));
        // The crop limits also apply to a caption that was too large to move, but not in KEEP
        // mode.
        if (y < cropOfsY)
            y = cropOfsY;
        else if (y > screenH - h - cropOfsY)
            y = screenH - h - cropOfsY;
    }

    // Negative for an image wider than the screen. When the offset exceeds the free space, LEFT
    // and RIGHT centre instead: 120 free columns and offset 200 give x = 60.
    const qint64 free = screenW - w;
    switch (moveModeX) {
    case MoveModeX::CENTER:
        x = free / 2;
        break;
    case MoveModeX::LEFT:
        x = free >= offsetX ? offsetX : free / 2;
        break;
    case MoveModeX::RIGHT:
        x = free >= offsetX ? free - offsetX : free / 2;
        break;
    case MoveModeX::ORIGIN:
        // A shift past an edge stops at that edge: x 1500, width 400 and offset 50 on 1920 columns
        // give 1520.
        if (x + offsetX < 0)
            x = 0;
        else if (x + w + offsetX > screenW)
            x = free;
        else
            x += offsetX;
        break;
    case MoveModeX::KEEP:
        break;
    }

    pic->xOfs = saturate(x);
    pic->yOfs = saturate(y);
}

void SubtitleProcessor::moveAllToBounds()
{
    QString vertical;
    switch (moveModeY) {
    case MoveModeY::INSIDE: vertical = QStringLiteral("inside cinemascope bars"); break;
    case MoveModeY::OUTSIDE: vertical = QStringLiteral("outside cinemascope bars"); break;
    case MoveModeY::ORIGIN: vertical = QStringLiteral("from the original Y position"); break;
    case MoveModeY::KEEP: break;
    }
    QString horizontal;
    switch (moveModeX) {
    case MoveModeX::CENTER: horizontal = QStringLiteral("to the center vertically"); break;
    case MoveModeX::LEFT: horizontal = QStringLiteral("to the left"); break;
    case MoveModeX::RIGHT: horizontal = QStringLiteral("to the right"); break;
    case MoveModeX::ORIGIN: horizontal = QStringLiteral("from the original X position"); break;
    case MoveModeX::KEEP: break;
    }
    if (!vertical.isEmpty())
        print(QStringLiteral("Moving captions ") + vertical
              + (horizontal.isEmpty() ? QString() : QStringLiteral(" and ") + horizontal) + QStringLiteral(".\n"));
    else if (!horizontal.isEmpty())
        print(QStringLiteral("Moving captions ") + horizontal + QStringLiteral(".\n"));

    // The command line moves each caption as it converts it for export.
    if (cliMode)
        return;

    // A move is done whole or not at all: a cancel, even one after the last caption, or a failure
    // puts every caption back where it stood.
    const int count = int(trgSubPictures.size());
    // Holds offsets only, in list order; putBack pairs them by index, so the list must not be
    // reordered during the run.
    std::vector<QPoint> before;
    before.reserve(size_t(count));
    for (const auto &pic : trgSubPictures)
        before.emplace_back(pic->xOfs, pic->yOfs);
    const auto putBack = [this, &before] {
        for (size_t i = 0; i < before.size() && i < trgSubPictures.size(); ++i) {
            trgSubPictures[i]->xOfs = before[i].x();
            trgSubPictures[i]->yOfs = before[i].y();
        }
    };
    try {
        for (int i = 0; i < count; ++i) {
            stream_reading::throwIfCancelled(*this);
            setCurrentProgress(i);
            SubPicture *pic = trgSubPictures[size_t(i)].get();
            // Decoding can crop the image and so change the size that moveToBounds reads, hence it
            // comes first.
            if (!pic->wasDecoded)
                convertSup(i, i + 1, count, true);
            moveToBounds(pic, i + 1, cineBarFactor, moveOffsetX, moveOffsetY, moveModeX, moveModeY,
                         cropOfsY);
        }
        stream_reading::throwIfCancelled(*this);
    } catch (...) {
        putBack();
        throw;
    }
}

void SubtitleProcessor::moveAll()
{
    QString errorText;
    maxProgress = substream ? substream->getNumFrames() : 0;
    lastProgress = 0;
    emit progressDialogTitleChanged(QStringLiteral("Moving"));
    emit progressDialogTextChanged(QStringLiteral("Moving all captions"));
    emit progressDialogVisibilityChanged(true);
    try {
        moveAllToBounds();
    } catch (const QString &text) {
        errorText = text;
    } catch (const std::bad_alloc &) {
        errorText = outOfMemoryText("moving the captions");
    }
    // Reached after success and after both caught failures, so the dialog closes before the result
    // is announced.
    emit progressDialogVisibilityChanged(false);
    returnToApplicationThread();
    flushLog();
    emit moveAllFinished(errorText);
}

double SubtitleProcessor::cineBarFactorOf(double ratio)
{
    // The height of one bar as a share of a 16:9 screen: ratio 2.4 gives 7/54, 16/9 gives 0, and a
    // narrower ratio gives a negative value.
    return (1.0 - (16.0 / 9.0) / ratio) / 2.0;
}
