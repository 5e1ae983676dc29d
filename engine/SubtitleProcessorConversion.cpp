// Caption conversion: one source caption decoded, scaled and re-coloured into the target bitmap.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <utility>

#include <QImage>
#include <QRect>

#include "core/Bitmap.h"
#include "core/DecodedCaption.h"
#include "core/ErasePatch.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/PaletteBitmap.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Substream.h"
#include "core/TimeUtil.h"
#include "engine/ConversionPlan.h"
#include "engine/ConvertedCaption.h"
#include "engine/EngineHelpers.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SubstreamDVD.h"
#include "streams/dvd/SupDVD.h"

using namespace engine_helpers;

namespace {

// Paints each patch with colorIndex. fillRect clips (in 64 bits) to the bitmap: a patch made
// before the caption's size changed may reach beyond it.
void paintErasePatches(Bitmap &bitmap, const QVector<ErasePatch> &patches, int colorIndex)
{
    for (const ErasePatch &patch : patches)
        bitmap.fillRect(patch.x, patch.y, patch.width, patch.height, colorIndex);
}

// Keeps one axis of an image position on the screen; an image larger than the screen starts at 0.
int keepOnScreen(int position, int size, int screen)
{
    if (position > screen - size)
        position = screen - size;
    return std::max(position, 0);
}

// A deep copy of the bitmap as an image: the caller keeps it while the engine converts the next
// caption. The colour table covers every index: after a conversion that only renewed the frame
// palette, the pixels may still hold indices of a larger palette.
QImage detachedImage(const Bitmap &bitmap, const Palette &palette)
{
    QImage image = bitmap.getImage(palette).copy();
    QVector<QRgb> colors = palette.getColors();
    if (colors.size() < 256) {
        colors.resize(256, 0u);
        image.setColorTable(colors);
    }
    return image;
}

QString infoString(const SubPicture &pic)
{
    const int x = pic.getXOffset();
    const int y = pic.getYOffset();
    const int w = pic.getImageWidth();
    const int h = pic.getImageHeight();
    return QStringLiteral("screen size: %1x%2    image size: %3x%4    pos: (%5,%6) - (%7,%8)    ")
               .arg(pic.width).arg(pic.height).arg(w).arg(h).arg(x).arg(y).arg(x + w).arg(y + h)
        + QStringLiteral("start: %1    end: %2    forced: %3")
              .arg(TimeUtil::ptsToTimeStr(pic.startTime), TimeUtil::ptsToTimeStr(pic.endTime),
                   pic.isForced ? QStringLiteral("yes") : QStringLiteral("no"));
}

} // namespace

bool SubtitleProcessor::keepsDvdPalette() const
{
    return (inputMode == InputMode::VOBSUB || inputMode == InputMode::SUP_IFO)
        && paletteMode == PaletteMode::KEEP_EXISTING;
}

void SubtitleProcessor::setTargetResult(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Bitmap> unpatched,
                                        std::unique_ptr<Palette> palette)
{
    // The old results go only after the new ones are in place: one of them may be what the new
    // ones were made from.
    ownedTrgBitmap.swap(bitmap);
    ownedTrgBitmapUnpatched.swap(unpatched);
    trgBitmap = ownedTrgBitmap.get();
    trgBitmapUnpatched = ownedTrgBitmapUnpatched ? ownedTrgBitmapUnpatched.get() : trgBitmap;
    if (palette) {
        ownedTrgPal.swap(palette);
        trgPal = ownedTrgPal.get();
    }
}

void SubtitleProcessor::printDecodingLine(int index, int displayNum, int displayMax)
{
    const QString where = inputMode == InputMode::XML
        ? QStringLiteral("\n")
        : QStringLiteral(" at offset %1\n").arg(hexText(substream->getStartOffset(index)));
    printX(QStringLiteral("Decoding frame %1/%2%3")
               .arg(QString::number(displayNum), QString::number(displayMax), where));
}

void SubtitleProcessor::convertSup(int index, int displayNum, int displayMax, bool skipScaling)
{
    Substream *stream = substream.get();
    if (!stream)
        throw QStringLiteral("No subtitle stream is loaded.");
    // The stream's getters trust their index; only decode checks it, and that comes after them.
    if (index < 0 || index >= stream->getNumFrames() || size_t(index) >= trgSubPictures.size())
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);

    printDecodingLine(index, displayNum, displayMax);
    // What the target caption was last brought up to date with; the decode may crop the image anew.
    const QRect fittedArea = imageAreaOf(*stream->getSubPicture(index));
    stream->decode(index);
    Bitmap *srcBitmap = stream->getBitmap();
    Palette *srcPal = stream->getPalette();
    if (!srcBitmap || !srcPal)
        throw QStringLiteral("Caption %1 could not be decoded: the stream gave no image.\n").arg(index + 1);
    // The stream's own bitmap is what a same-size conversion paints its patches into, as the source
    // view then shows.
    installConverted(convertDecoded(*trgSubPictures[size_t(index)], *stream->getSubPicture(index), fittedArea, index,
                                    displayNum, *srcBitmap, *srcPal, stream->getPrimaryColorIndex(), skipScaling));
}

ConvertedCaption SubtitleProcessor::convertDecoded(SubPicture &trgPic, const SubPicture &source,
                                                   const QRect &fittedArea, int index, int displayNum,
                                                   Bitmap &srcBitmap, const Palette &srcPal, int primaryColorIndex,
                                                   bool skipScaling)
{
    // The decoded pixels decide the size: the record and the bitmap agree after decoding, and
    // where they would not, the pixels are what the writers read.
    const int srcW = srcBitmap.getWidth();
    const int srcH = srcBitmap.getHeight();

    ConvertedCaption result;
    const bool dvdTarget = isDvdTarget(outputMode);
    if (dvdTarget)
        makeFramePalette(index, srcPal, primaryColorIndex, result);

    const int oldW = trgPic.imageWidth;
    const int oldH = trgPic.imageHeight;
    const int oldX = trgPic.xOfs;
    const int oldY = trgPic.yOfs;
    updateTrgPic(trgPic, source, fittedArea);
    trgPic.wasDecoded = true;

    const ConversionPlan plan = conversionPlan(srcW, srcH, trgPic);
    if (plan.keepsSourceSize) {
        // Not scaled: the record takes the image's real size, so that no writer reads beyond the
        // bitmap. A position that was set for this very size (a move, an edit) stays.
        if (trgPic.imageWidth != plan.width) {
            trgPic.imageWidth = plan.width;
            if (plan.width == oldW)
                trgPic.xOfs = oldX;
        }
        if (trgPic.imageHeight != plan.height) {
            trgPic.imageHeight = plan.height;
            if (plan.height == oldH)
                trgPic.yOfs = oldY;
        }
        trgPic.xOfs = keepOnScreen(trgPic.xOfs, plan.width, trgPic.width);
        trgPic.yOfs = keepOnScreen(trgPic.yOfs, plan.height, trgPic.height);
    }

    if (!skipScaling) {
        const int w = plan.width;
        const int h = plan.height;
        const ScalingFilter *filter = scalingFilter;
        std::unique_ptr<Bitmap> scaled;
        std::unique_ptr<Palette> resultPal;   // none: the frame palette
        bool sourceBitmap = false;            // the result is the decoded bitmap itself
        // The source palette goes on with the image, except for DVD targets (the frame palette)
        // and a new palette.
        const bool keepsPalette = !dvdTarget;

        using Operation = ConversionPlan::Operation;
        switch (plan.operation) {
        case Operation::KeepBitmap:
            sourceBitmap = true;
            break;
        case Operation::Luminance:
            scaled = srcBitmap.convertByLuminance(srcPal, alphaThreshold, luminanceThreshold);
            break;
        case Operation::Bilinear:
            scaled = srcBitmap.scaleBilinear(w, h, srcPal);
            break;
        case Operation::Filter:
            scaled = srcBitmap.scaleFilter(w, h, srcPal, filter);
            break;
        case Operation::BilinearLuminance:
            scaled = srcBitmap.scaleBilinearByLuminance(w, h, srcPal, alphaThreshold, luminanceThreshold);
            break;
        case Operation::FilterLuminance:
            scaled = srcBitmap.scaleFilterByLuminance(w, h, srcPal, alphaThreshold, luminanceThreshold, filter);
            break;
        case Operation::BilinearQuantized:
        case Operation::FilterQuantized: {
            std::unique_ptr<PaletteBitmap> quantized = plan.operation == Operation::FilterQuantized
                ? srcBitmap.scaleFilterQuantized(w, h, srcPal, filter, plan.dither)
                : srcBitmap.scaleBilinearQuantized(w, h, srcPal, plan.dither);
            scaled = std::move(quantized->bitmap);
            resultPal = std::move(quantized->palette);
            break;
        }
        }
        if (keepsPalette && !resultPal)
            resultPal = std::make_unique<Palette>(srcPal);

        // Patches are painted with the most transparent entry of the result's palette.
        const Palette *palette = resultPal ? resultPal.get() : result.palette.get();
        const int transparent = palette ? palette->getTransparentIndex() : 0;
        if (sourceBitmap) {
            // The decoded bitmap itself is painted; the result is an object of its own that shares
            // those pixels, so the next decode cannot free them.
            if (plan.patched) {
                result.unpatched = std::make_unique<Bitmap>(srcBitmap);
                paintErasePatches(srcBitmap, trgPic.erasePatch, transparent);
            }
            scaled = std::make_unique<Bitmap>(srcBitmap);
        } else if (plan.patched) {
            result.unpatched = std::make_unique<Bitmap>(*scaled);
            paintErasePatches(*scaled, trgPic.erasePatch, transparent);
        }
        result.bitmap = std::move(scaled);
        if (resultPal)
            result.palette = std::move(resultPal);
    }

    if (cliMode)
        moveToBounds(&trgPic, displayNum, cineBarFactor, moveOffsetX, moveOffsetY, moveModeX, moveModeY, cropOfsY);
    return result;
}

ConversionPlan SubtitleProcessor::conversionPlan(int sourceWidth, int sourceHeight, const SubPicture &target) const
{
    using Operation = ConversionPlan::Operation;
    ConversionPlan plan;
    plan.width = target.imageWidth;
    plan.height = target.imageHeight;
    // Below the smallest size nothing is scaled.
    if (plan.width < minDim || plan.height < minDim || sourceWidth < minDim || sourceHeight < minDim) {
        plan.keepsSourceSize = true;
        plan.width = sourceWidth;
        plan.height = sourceHeight;
    }
    const bool sameSize = plan.width == sourceWidth && plan.height == sourceHeight;
    const bool filter = scalingFilter != nullptr;
    if (isDvdTarget(outputMode) && !keepsDvdPalette()) {
        plan.operation = sameSize ? Operation::Luminance
                         : filter ? Operation::FilterLuminance
                                  : Operation::BilinearLuminance;
    } else if (sameSize) {
        plan.operation = Operation::KeepBitmap;
    } else if (!isDvdTarget(outputMode)
               && (paletteMode == PaletteMode::CREATE_NEW || paletteMode == PaletteMode::CREATE_DITHERED)) {
        plan.operation = filter ? Operation::FilterQuantized : Operation::BilinearQuantized;
        plan.dither = paletteMode == PaletteMode::CREATE_DITHERED;
    } else {
        plan.operation = filter ? Operation::Filter : Operation::Bilinear;
    }
    plan.patched = !target.erasePatch.isEmpty();
    return plan;
}

void SubtitleProcessor::installConverted(ConvertedCaption converted)
{
    if (!converted.framePal.isEmpty()) {
        if (!trgSubPictureDVD)
            trgSubPictureDVD = std::make_unique<SubPictureDVD>();
        trgSubPictureDVD->alpha = converted.frameAlpha;
        trgSubPictureDVD->pal = converted.framePal;
    }
    if (converted.bitmap) {
        setTargetResult(std::move(converted.bitmap), std::move(converted.unpatched), std::move(converted.palette));
    } else if (converted.palette) {
        // Scaling skipped: the image stays, the frame palette is the new one.
        ownedTrgPal = std::move(converted.palette);
        trgPal = ownedTrgPal.get();
    }
}

void SubtitleProcessor::determineFramePal(int index)
{
    const Palette *source = substream ? substream->getPalette() : nullptr;
    const Palette none(1, false);
    ConvertedCaption frame;
    makeFramePalette(index, source ? *source : none, substream ? substream->getPrimaryColorIndex() : 0, frame);
    installConverted(std::move(frame));
}

void SubtitleProcessor::makeFramePalette(int index, const Palette &srcPal, int primaryColorIndex,
                                         ConvertedCaption &frame) const
{
    if (keepsDvdPalette()) {
        SubstreamDVD *dvd = inputMode == InputMode::VOBSUB ? static_cast<SubstreamDVD *>(subDVD.get())
                                                           : static_cast<SubstreamDVD *>(supDVD.get());
        if (!dvd)
            throw QStringLiteral("No DVD subtitle stream is loaded.");
        QVector<int> alpha = dvd->getFrameAlpha(index);
        QVector<int> pal = dvd->getFramePal(index);
        alpha.resize(4);
        pal.resize(4);
        // The engine's working copy of the imported palette, so that edits show at once.
        const Palette *colors = importedDVDPalette ? importedDVDPalette.get() : currentDVDPalette.get();
        auto palette = std::make_unique<Palette>(4, true);
        for (int k = 0; k < 4; ++k) {
            const int a = std::clamp(alpha[k], 0, 15) * 17;
            palette->setARGB(k, a >= alphaCrop ? (colors->getARGB(pal[k]) & 0x00ffffffu) | (QRgb(a) << 24) : 0u);
        }
        frame.frameAlpha = alpha;
        frame.framePal = pal;
        frame.palette = std::move(palette);
        return;
    }

    const QRgb primary = srcPal.getARGB(primaryColorIndex);
    const int red = qRed(primary);
    const int green = qGreen(primary);
    const int blue = qBlue(primary);
    // Entries 1, 2, 4, 6, ...: the pairs (i, i + 1) the frame palette takes from the DVD palette.
    int best = 0;
    int minDistance = 16777215;
    const int size = currentDVDPalette->getSize();
    for (int i = 1; i < size; i = (i == 1) ? 2 : i + 2) {
        const QRgb c = currentDVDPalette->getARGB(i);
        const int dr = red - qRed(c);
        const int dg = green - qGreen(c);
        const int db = blue - qBlue(c);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < minDistance) {
            minDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    SubPictureDVD caption;
    caption.pal = best == 1 ? QVector<int>{0, 1, 3, 0} : QVector<int>{0, best, best + 1, 0};
    caption.alpha = alphaDefault;
    frame.palette = SubstreamDVD::decodePalette(&caption, currentDVDPalette.get(), alphaCrop);
    frame.frameAlpha = caption.alpha;
    frame.framePal = caption.pal;
}

QImage *SubtitleProcessor::getTrgImage()
{
    if (!trgBitmap || !trgPal)
        return new QImage();
    return new QImage(detachedImage(*trgBitmap, *trgPal));
}

QImage *SubtitleProcessor::getTrgImagePatched(SubPicture *pic)
{
    if (!trgBitmapUnpatched || !trgPal)
        return new QImage();
    if (!pic || pic->erasePatch.isEmpty())
        return new QImage(detachedImage(*trgBitmapUnpatched, *trgPal));
    Bitmap patched(*trgBitmapUnpatched);
    paintErasePatches(patched, pic->erasePatch, trgPal->getTransparentIndex());
    return new QImage(detachedImage(patched, *trgPal));
}

QString SubtitleProcessor::getSrcInfoStr(int index)
{
    if (!substream || index < 0 || index >= substream->getNumFrames())
        return QString();
    return infoString(*substream->getSubPicture(index));
}

QString SubtitleProcessor::getTrgInfoStr(int index)
{
    if (index < 0 || size_t(index) >= trgSubPictures.size())
        return QString();
    return infoString(*trgSubPictures[size_t(index)]);
}
