// The target caption list: building and rebuilding it, time repair, its getters and the crop offset.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/DecodedCaption.h"
#include "core/ErasePatch.h"
#include "core/SubPicture.h"
#include "core/Substream.h"
#include "core/TimeUtil.h"
#include "engine/EngineHelpers.h"

using namespace engine_helpers;

namespace {

void applyForceAll(ForceAll forceAll, SubPicture &pic)
{
    if (forceAll == ForceAll::SET)
        pic.isForced = true;
    else if (forceAll == ForceAll::CLEAR)
        pic.isForced = false;
}

// Source times scaled to the target rate as the first build scales them (before the delay is added).
double timeFactor(bool convertFps, double fpsSrc, double fpsTrg)
{
    return convertFps && isPositiveFinite(fpsSrc) && isPositiveFinite(fpsTrg) ? fpsSrc / fpsTrg : 1.0;
}

double timeFactor(const SubtitleProcessor &engine)
{
    return timeFactor(engine.convertFPS, engine.fpsSrc, engine.fpsTrg);
}

// A caption longer than this without a usable end time is cut here.
const int maxRepairedDuration = 450000;

int roundHalfUp(double value)
{
    return saturate(value + 0.5);
}

// The same rounding for times, which may leave an int before they are checked against the limit.
qint64 roundHalfUpTime(double value)
{
    constexpr double bound = 4611686018427387904.0;   // 2^62: far beyond any time, well inside qint64
    const double t = std::trunc(value + 0.5);
    if (std::isnan(t))
        return 0;
    return qint64(std::clamp(t, -bound, bound));
}

// A source time as the build converts it, in 64 bits: scaled to the target rate, then delayed.
qint64 convertedTime(bool convertFps, double factor, int delay, qint64 time)
{
    if (convertFps)
        time = roundHalfUpTime(factor * double(time));
    return time + delay;
}

qint64 convertedTime(const SubtitleProcessor &engine, double factor, qint64 time)
{
    return convertedTime(engine.convertFPS, factor, engine.delayPTS, time);
}

// Screen ratio of the target to the source; 1 for a source screen of no size.
double screenRatio(int target, int source)
{
    return source > 0 ? double(target) / double(source) : 1.0;
}

// One direction of the sizing rule: scaled and cut to the screen, or the source size when the
// scaled one would be below minDim.
int scaledSize(double screenFactor, int sourceSize, double freeScale, int screen, int minDim)
{
    const int size = roundHalfUp(screenFactor * sourceSize * freeScale);
    if (size < minDim)
        return sourceSize;
    return std::min(size, screen);
}

// One direction of the placement rule: the source centre scaled to the target, then kept on the screen.
int placed(qint64 position, int size, int screen)
{
    if (position < 0)
        position = 0;
    else if (position + size > screen)
        position = qint64(screen) - size;
    return saturate(position);
}

int placedLikeSource(double screenFactor, int sourcePosition, int sourceScreen, int sourceSize, int screen,
                     int size)
{
    const qint64 position = qint64(roundHalfUp(screenFactor * sourcePosition))
        + (qint64(screen) - size - roundHalfUp(screenFactor * (double(sourceScreen) - sourceSize))) / 2;
    return placed(position, size, screen);
}

// One direction of a target caption whose size changed from oldSize to size: its position keeps
// the distance from where the placement rule puts it, for the source image area it was placed for
// before (fittedPosition, fittedSize) and for the one it has now. So a position set by the editor
// or a move stays, and a caption never moved is placed by the rule itself.
int followedPosition(int position, int oldSize, int size, int screen, double screenFactor, int sourceScreen,
                     int fittedPosition, int fittedSize, int sourcePosition, int sourceSize)
{
    const int before = placedLikeSource(screenFactor, fittedPosition, sourceScreen, fittedSize, screen, oldSize);
    const int now = placedLikeSource(screenFactor, sourcePosition, sourceScreen, sourceSize, screen, size);
    return placed(qint64(now) + (qint64(position) - before), size, screen);
}

// How far, in target pixels, the pixels of the source image moved inside it when its area started
// at sourcePosition instead of fittedPosition: erase patches move with them. Half up on both sides
// of 0, so that a crop on the left moves a patch as far as one on the right.
int patchShift(int fittedPosition, int sourcePosition, int size, int sourceSize)
{
    if (sourceSize <= 0 || fittedPosition == sourcePosition)
        return 0;
    return saturate(std::floor((double(fittedPosition) - sourcePosition) * size / sourceSize + 0.5));
}

// The lowest screen of the list; INT_MAX for an empty list.
int lowestScreenHeight(const std::vector<std::unique_ptr<SubPicture>> &pictures)
{
    int height = INT_MAX;
    for (const std::unique_ptr<SubPicture> &pic : pictures)
        height = std::min(height, pic->height);
    return height;
}

// The first time after t on the frame grid of the rate (t + 1 without a usable rate). At the end of
// the tick range, where no frame is left, the last tick: after t unless t is the last tick itself,
// which the export then refuses.
qint64 frameAfter(qint64 t, double fps)
{
    // Longer than a frame: the snapped time lands on the frame after t, whichever rule snaps.
    const qint64 step = isPositiveFinite(fps) ? qint64(std::ceil(90000.0 / fps)) + 1 : 1;
    qint64 candidate = t + step;
    for (int tries = 0; tries < 4; ++tries, candidate += step) {
        if (candidate > INT_MAX)
            return INT_MAX;
        const int snapped = SubtitleProcessor::syncTimePTS(int(candidate), fps);
        if (snapped > t)
            return snapped;
    }
    return t + step;
}

} // namespace

double SubtitleProcessor::appliedFreeScaleX() const
{
    return applyFreeScale && isPositiveFinite(freeScaleX) ? freeScaleX : 1.0;
}

double SubtitleProcessor::appliedFreeScaleY() const
{
    return applyFreeScale && isPositiveFinite(freeScaleY) ? freeScaleY : 1.0;
}

void SubtitleProcessor::scanSubtitles()
{
    const int count = getNumFrames();
    const double factor = timeFactor(*this);
    followSourceResolution();
    const double sx = appliedFreeScaleX();
    const double sy = appliedFreeScaleY();
    const QVector<int> screen = getResolutionDims(resolutionTrg);

    std::vector<std::unique_ptr<SubPicture>> list;
    list.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const SubPicture *source = substream->getSubPicture(i);
        std::unique_ptr<SubPicture> pic = source->copy();

        pic->startTime = syncTimePTS(saturate(convertedTime(*this, factor, source->startTime)), fpsTrg);
        pic->endTime = syncTimePTS(saturate(convertedTime(*this, factor, source->endTime)), fpsTrg);

        applyForceAll(forceAll, *pic);

        const int width = convertResolution ? screen[0] : source->width;
        const int height = convertResolution ? screen[1] : source->height;
        const double fx = screenRatio(width, source->width);
        const double fy = screenRatio(height, source->height);
        const int w = scaledSize(fx, source->getImageWidth(), sx, width, minDim);
        const int h = scaledSize(fy, source->getImageHeight(), sy, height, minDim);
        pic->width = width;
        pic->height = height;
        pic->imageWidth = w;
        pic->imageHeight = h;
        pic->xOfs = placedLikeSource(fx, source->getXOffset(), source->width, source->getImageWidth(), width, w);
        pic->yOfs = placedLikeSource(fy, source->getYOffset(), source->height, source->getImageHeight(), height, h);
        list.push_back(std::move(pic));
    }

    trgSubPictures = std::move(list);
    repairTargetList();
}

void SubtitleProcessor::reScanSubtitles(Resolution oldResolution, double fpsTrgOld, int delayOld, bool convertFpsOld,
                                        double freeScaleXOld, double freeScaleYOld)
{
    const int count = getNumFrames();
    // A list of another stream has nothing to carry over.
    if (trgSubPictures.size() != size_t(std::max(count, 0))) {
        scanSubtitles();
        return;
    }

    const double sx = appliedFreeScaleX();
    const double sy = appliedFreeScaleY();
    // Factors are refused where they are set; one that slipped through counts as 1, not as a divisor.
    const double oldSx = isPositiveFinite(freeScaleXOld) ? freeScaleXOld : 1.0;
    const double oldSy = isPositiveFinite(freeScaleYOld) ? freeScaleYOld : 1.0;

    const auto rate = [](double numerator, double denominator) {
        return isPositiveFinite(numerator) && isPositiveFinite(denominator) ? numerator / denominator : 1.0;
    };
    double t = 1.0;
    if (convertFPS && convertFpsOld)
        t = fpsTrg == fpsTrgOld ? 1.0 : rate(fpsTrgOld, fpsTrg);
    else if (convertFPS)
        t = rate(fpsSrc, fpsTrg);
    else if (convertFpsOld)
        t = rate(fpsTrgOld, fpsSrc);

    followSourceResolution();
    const QVector<int> screen = getResolutionDims(resolutionTrg);
    double rx = 1.0;
    double ry = 1.0;
    if (oldResolution != resolutionTrg) {
        const QVector<int> oldScreen = getResolutionDims(oldResolution);
        rx = screenRatio(screen[0], oldScreen[0]);
        ry = screenRatio(screen[1], oldScreen[1]);
    }

    for (int i = 0; i < count; ++i) {
        // Replaced, and so released, only once the new caption is complete.
        const SubPicture *old = trgSubPictures[size_t(i)].get();
        const SubPicture *source = substream->getSubPicture(i);
        std::unique_ptr<SubPicture> pic = old->copy();

        applyForceAll(forceAll, *pic);

        // The old delay comes off before the times are scaled, so only the new one is added.
        qint64 start = qint64(old->startTime) - delayOld;
        qint64 end = qint64(old->endTime) - delayOld;
        if (t != 1.0) {
            start = roundHalfUpTime(t * double(start));
            end = roundHalfUpTime(t * double(end));
        }
        pic->startTime = syncTimePTS(saturate(start + delayPTS), fpsTrg);
        pic->endTime = syncTimePTS(saturate(end + delayPTS), fpsTrg);

        const int width = convertResolution ? screen[0] : source->width;
        const int height = convertResolution ? screen[1] : source->height;
        const double fx = screenRatio(width, source->width);
        const double fy = screenRatio(height, source->height);
        const int ws = source->getImageWidth();
        const int hs = source->getImageHeight();

        // A factor reduced to fit the screen holds for this caption alone.
        double sxi = sx;
        int w = roundHalfUp(fx * ws * sxi);
        if (w < minDim) {
            w = ws;
        } else if (w > width) {
            w = width;
            if (ws > 0 && fx > 0.0)
                sxi = double(width) / ws / fx;
        }
        double syi = sy;
        int h = roundHalfUp(fy * hs * syi);
        if (h < minDim) {
            h = hs;
        } else if (h > height) {
            h = height;
            if (hs > 0 && fy > 0.0)
                syi = double(height) / hs / fy;
        }

        qint64 x = roundHalfUp(rx * old->getXOffset());
        if (sxi != oldSx)
            x += (qint64(width) - w - roundHalfUp(rx * (double(old->width) - old->getImageWidth()))) / 2;
        qint64 y = roundHalfUp(ry * old->getYOffset());
        if (syi != oldSy)
            y += (qint64(height) - h - roundHalfUp(ry * (double(old->height) - old->getImageHeight()))) / 2;

        pic->width = width;
        pic->height = height;
        pic->imageWidth = w;
        pic->imageHeight = h;
        pic->xOfs = placed(x, w, width);
        pic->yOfs = placed(y, h, height);

        const double px = rx * sxi / oldSx;
        const double py = ry * syi / oldSy;
        for (ErasePatch &patch : pic->erasePatch)
            patch = ErasePatch(roundHalfUp(patch.x * px), roundHalfUp(patch.y * py), roundHalfUp(patch.width * px),
                               roundHalfUp(patch.height * py));

        trgSubPictures[size_t(i)] = std::move(pic);
    }

    repairTargetList();
}

int SubtitleProcessor::captionMovedBeforeZero()
{
    return captionMovedBeforeZero(convertFPS, fpsSrc, fpsTrg, delayPTS);
}

int SubtitleProcessor::captionMovedBeforeZero(bool convertFps, double fpsSource, double fpsTarget, int delay)
{
    const double factor = timeFactor(convertFps, fpsSource, fpsTarget);
    for (int i = 0; i < getNumFrames(); ++i) {
        if (convertedTime(convertFps, factor, delay, substream->getSubPicture(i)->startTime) < 0)
            return i;
    }
    return -1;
}

int SubtitleProcessor::captionBeyondTimeLimit(qint64 *ticks)
{
    const double factor = timeFactor(*this);
    for (int i = 0; i < getNumFrames(); ++i) {
        const SubPicture *source = substream->getSubPicture(i);
        for (const qint64 time : {convertedTime(*this, factor, source->startTime),
                                  convertedTime(*this, factor, source->endTime)}) {
            if (time > TimeUtil::maxPTS) {
                if (ticks)
                    *ticks = time;
                return i;
            }
        }
    }
    return -1;
}

int SubtitleProcessor::captionOutsideDvdFrame()
{
    for (size_t i = 0; i < trgSubPictures.size(); ++i) {
        const SubPicture &pic = *trgSubPictures[i];
        if (pic.width != 720 || (pic.height != 480 && pic.height != 576))
            return int(i);
    }
    return -1;
}

void SubtitleProcessor::followSourceResolution()
{
    if (!convertResolution && getNumFrames() > 0) {
        const SubPicture *first = substream->getSubPicture(0);
        resolutionTrg = getResolutionForSize(first->width, first->height);
    }
}

void SubtitleProcessor::repairTargetList()
{
    const int count = int(trgSubPictures.size());
    for (int i = 0; i < count; ++i)
        validateTimes(i, getSubPictureTrg(i), getSubPictureTrg(i + 1), getSubPictureTrg(i - 1));
    dropCropBeyondFrame();
}

bool SubtitleProcessor::updateTrgPic(int index)
{
    SubPicture *pic = getSubPictureTrg(index);
    const SubPicture *source = getSubPictureSrc(index);
    if (!pic || !source)
        return false;
    return updateTrgPic(*pic, *source);
}

bool SubtitleProcessor::updateTrgPic(SubPicture &target, const SubPicture &source) const
{
    return updateTrgPic(target, source, imageAreaOf(source));
}

bool SubtitleProcessor::updateTrgPic(SubPicture &target, const SubPicture &source, const QRect &fittedArea) const
{
    const double fx = screenRatio(target.width, source.width);
    const double fy = screenRatio(target.height, source.height);
    const int ws = source.getImageWidth();
    const int hs = source.getImageHeight();
    const int w = scaledSize(fx, ws, appliedFreeScaleX(), target.width, minDim);
    const int h = scaledSize(fy, hs, appliedFreeScaleY(), target.height, minDim);
    const bool widthChanged = w != target.imageWidth;
    const bool heightChanged = h != target.imageHeight;
    // Decoding crops a DVD image to its visible pixels, so a frame palette that hides or shows a
    // colour changes the source area. A direction that keeps its size keeps its position.
    if (widthChanged)
        target.xOfs = followedPosition(target.xOfs, target.imageWidth, w, target.width, fx, source.width,
                                       fittedArea.x(), fittedArea.width(), source.getXOffset(), ws);
    if (heightChanged)
        target.yOfs = followedPosition(target.yOfs, target.imageHeight, h, target.height, fy, source.height,
                                       fittedArea.y(), fittedArea.height(), source.getYOffset(), hs);
    const int patchX = patchShift(fittedArea.x(), source.getXOffset(), w, ws);
    const int patchY = patchShift(fittedArea.y(), source.getYOffset(), h, hs);
    if (patchX != 0 || patchY != 0) {
        for (ErasePatch &patch : target.erasePatch)
            patch = ErasePatch(saturate(qint64(patch.x) + patchX), saturate(qint64(patch.y) + patchY), patch.width,
                               patch.height);
    }
    target.imageWidth = w;
    target.imageHeight = h;
    return widthChanged || heightChanged;
}

void SubtitleProcessor::validateTimes(int index, SubPicture *subPic, SubPicture *subPicNext, SubPicture *subPicPrev)
{
    if (!subPic)
        return;
    qint64 start = subPic->startTime;
    qint64 end = subPic->endTime;
    bool startChanged = false;
    bool endChanged = false;
    const QString number = QString::number(index + 1);

    const qint64 lastEnd = subPicPrev ? subPicPrev->endTime : -1;
    if (start < lastEnd) {
        printWarning(QStringLiteral("start time of frame %1 < end of last frame -> fixed\n").arg(number));
        start = lastEnd;
        startChanged = true;
    }
    if (startChanged)
        start = syncTimePTS(saturate(start), fpsTrg);

    const bool hasLimit = subPicNext && subPicNext->startTime != 0;
    const qint64 limit = hasLimit ? subPicNext->startTime : 0;
    if (hasLimit && limit <= start) {
        // The next caption starts with this one (equal starts, or two snapped onto one frame) or
        // before it (this start moved past it): no end before the next start is after this start.
        // This caption keeps one frame, and the next one starts after it.
        printWarning(QStringLiteral("start time of frame %1 >= start time of next frame -> cut to one frame\n")
                         .arg(number));
        end = frameAfter(start, fpsTrg);
        endChanged = true;
    } else {
        if (end <= start) {
            if (end == 0)
                printWarning(QStringLiteral("missing end time of frame %1 -> fixed\n").arg(number));
            else
                printWarning(QStringLiteral("end time of frame %1 <= start time -> fixed\n").arg(number));
            end = start + maxRepairedDuration;
            if (hasLimit && limit < end)
                end = limit;
            endChanged = true;
        } else if (hasLimit && end > limit) {
            printWarning(QStringLiteral("end time of frame %1 > start time of next frame -> fixed\n").arg(number));
            end = limit;
            endChanged = true;
        }

        if (end - start < minTimePTS) {
            const QString ms = QString::number(minTimePTS / 90.0, 'g', 6);
            if (fixShortFrames) {
                end = start + minTimePTS;
                if (hasLimit && limit < end)
                    end = limit;
                endChanged = true;
                printWarning(QStringLiteral("duration of frame %1 was shorter than %2ms -> fixed\n").arg(number, ms));
            } else {
                printWarning(QStringLiteral("duration of frame %1 is shorter than %2ms\n").arg(number, ms));
            }
        }
        if (endChanged)
            end = syncTimePTS(saturate(end), fpsTrg);
        // Snapping may put a moved start on its end, or a repaired end on its start.
        if (end <= start) {
            if (!endChanged)
                printWarning(QStringLiteral("end time of frame %1 <= start time -> fixed\n").arg(number));
            end = frameAfter(start, fpsTrg);
            endChanged = true;
        }
    }

    if (startChanged)
        subPic->startTime = saturate(start);
    if (endChanged)
        subPic->endTime = saturate(end);
}

SubPicture *SubtitleProcessor::getSubPictureTrg(int index)
{
    return index >= 0 && size_t(index) < trgSubPictures.size() ? trgSubPictures[size_t(index)].get() : nullptr;
}

int SubtitleProcessor::getTrgWidth(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->width : 0;
}

int SubtitleProcessor::getTrgHeight(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->height : 0;
}

int SubtitleProcessor::getTrgImgWidth(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getImageWidth() : 0;
}

int SubtitleProcessor::getTrgImgHeight(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getImageHeight() : 0;
}

int SubtitleProcessor::getTrgOfsX(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getXOffset() : 0;
}

int SubtitleProcessor::getTrgOfsY(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getYOffset() : 0;
}

bool SubtitleProcessor::getTrgExcluded(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic && pic->exclude;
}

// The writers place captions in a frame 2 * cropOfsY lines lower than the screen. Before a list
// exists (a command line sets the crop before it loads) the tallest screen decides; the build then
// drops a crop that its screen cannot take.
bool SubtitleProcessor::setCropOfsY(int value)
{
    if (value < 0 || value > maxCropOfsY())
        return false;
    cropOfsY = value;
    return true;
}

int SubtitleProcessor::maxCropOfsY() const
{
    const int height = trgSubPictures.empty() ? getResolutionDims(Resolution::HD_1080)[1]
                                              : lowestScreenHeight(trgSubPictures);
    // The largest crop for which height - 2 * crop > 0; none (-1) for a screen without a line.
    return height < 1 ? -1 : (height - 1) / 2;
}

void SubtitleProcessor::dropCropBeyondFrame()
{
    if (cropOfsY == 0 || trgSubPictures.empty())
        return;
    if (cropOfsY > 0 && cropOfsY <= maxCropOfsY())
        return;
    const int height = lowestScreenHeight(trgSubPictures);
    printWarning(QStringLiteral("Crop offset %1 leaves no line of the %2-line frame: crop offset reset to 0\n")
                     .arg(cropOfsY)
                     .arg(height));
    cropOfsY = 0;
}
