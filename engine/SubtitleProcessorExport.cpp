// Export: the names an export writes, the writers of the four target formats, the PGCEdit palette.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QThread>

#include "core/Bitmap.h"
#include "core/DecodedCaption.h"
#include "core/ImageObject.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureBD.h"
#include "core/SubPictureDVD.h"
#include "core/SubPictureXML.h"
#include "core/TimeUtil.h"
#include "core/WholeFile.h"
#include "core/Substream.h"
#include "engine/CaptionFootprint.h"
#include "engine/CaptionLog.h"
#include "engine/ConversionPlan.h"
#include "engine/ConvertedCaption.h"
#include "engine/EngineHelpers.h"
#include "engine/ExportStaging.h"
#include "engine/OrderedWorkers.h"
#include "streams/StreamReading.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/PgsRle.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupXML.h"

using namespace engine_helpers;

namespace {

// The whole of the data file reaches the disk, or the export ends with the system's reason.
void closeChecked(QFile &file)
{
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written: %2").arg(file.fileName(), file.errorString());
}

// The budget bounds the images alive at once; the allocator must also give a large image's memory
// back when it is freed, or every thread's arena keeps the largest it ever held and the process
// grows with the number of cores all the same. Blocks from 1 MiB on are mapped and unmapped on
// their own (glibc would raise that threshold by itself up to 32 MiB, past a whole full-screen
// pass). Fixing it fixes the trim threshold too, at 128 KiB, which would hand the heap of ordinary
// captions back and fault it in again caption after caption: the heap keeps up to 8 MiB free.
void returnLargeImagesToTheSystem()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
}

// The PNG is encoded in memory and written through a checked file: QImage::save reports no
// failure that only shows when the file is flushed. Empty when the image cannot be encoded.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

QByteArray byteArray(const QVector<uchar> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.constData()), bytes.size());
}

// Whether an export writes the caption: not excluded, and forced when only forced captions go.
bool isExported(const SubPicture &pic, bool forcedOnly)
{
    return !pic.exclude && (!forcedOnly || pic.isForced);
}

// The screens of the BDN video formats, smallest first, as an XML target names them.
QString bdnScreens()
{
    QStringList screens;
    for (const std::pair<int, int> &size : resolutionSizes)
        screens << QStringLiteral("%1x%2").arg(size.first).arg(size.second);
    return screens.join(QStringLiteral(", "));
}

// A BDN XML file states one video format for all its captions, and its readers place every
// caption on that format's screen. A screen that is not the format's would be read as another:
// such a list is not written, whatever size it has (scaling it is the resolution's conversion).
QString beyondBdnFormat(const std::vector<std::unique_ptr<SubPicture>> &captions, Resolution format)
{
    const int width = resolutionSizes[size_t(format)].first;
    const int height = resolutionSizes[size_t(format)].second;
    for (size_t i = 0; i < captions.size(); ++i) {
        const SubPicture &pic = *captions[i];
        const bool named = std::any_of(resolutionSizes.cbegin(), resolutionSizes.cend(), [&pic](const auto &size) {
            return size.first == pic.width && size.second == pic.height;
        });
        if (!named)
            return QStringLiteral("Caption %1: its screen of %2x%3 is no BDN video format (%4): convert the "
                                  "resolution to one of them.")
                .arg(i + 1).arg(pic.width).arg(pic.height).arg(bdnScreens());
        if (pic.width != width || pic.height != height)
            return QStringLiteral("Caption %1: its screen of %2x%3 is not the %4x%5 of the BDN video format %6, "
                                  "which the XML states for all captions: convert the resolution to one format.")
                .arg(i + 1).arg(pic.width).arg(pic.height).arg(width).arg(height)
                .arg(QLatin1String(resolutionNames[size_t(format)]));
        const int x = pic.getXOffset();
        const int y = pic.getYOffset();
        if (pic.getImageWidth() > width || pic.getImageHeight() > height || x < 0 || y < 0 || x >= width
            || y >= height)
            return QStringLiteral("Caption %1: its image of %2x%3 at (%4,%5) does not lie on the %6x%7 screen of "
                                  "the BDN video format %8.")
                .arg(i + 1).arg(pic.getImageWidth()).arg(pic.getImageHeight()).arg(x).arg(y).arg(width).arg(height)
                .arg(QLatin1String(resolutionNames[size_t(format)]));
    }
    return QString();
}

} // namespace

// One exported caption on its way from a worker to the writer; every member is the job's own until
// the writer takes it.
struct ExportedCaption {
    int index = 0;
    int number = 0;
    // The target caption as converted, written into the list when the writer takes it, so that an
    // export that stops leaves the captions after the stop as they were.
    SubPicture record;
    std::optional<QRect> sourceArea;
    ConvertedCaption converted;
    SubPictureDVD dvdCaption;
    QByteArray bytes;
    CaptionLog log;
    std::exception_ptr failure;
};

int SubtitleProcessor::countIncluded()
{
    int count = 0;
    for (const std::unique_ptr<SubPicture> &pic : trgSubPictures)
        count += pic->exclude ? 0 : 1;
    return count;
}

int SubtitleProcessor::countForcedIncluded()
{
    int count = 0;
    for (const std::unique_ptr<SubPicture> &pic : trgSubPictures)
        count += !pic->exclude && pic->isForced ? 1 : 0;
    return count;
}

QString SubtitleProcessor::fileIdentity(const QString &fileName)
{
    struct stat info {};
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

QString SubtitleProcessor::loadedSourceFileAmong(const QStringList &names)
{
    QSet<QString> sources;
    for (const QString &name : std::as_const(sourceFileNames))
        sources.insert(fileIdentity(name));
    // The images of a BDN XML source are files of that source as well.
    if (inputMode == InputMode::XML && supXML && substream.get() == static_cast<Substream *>(supXML.get())) {
        for (int i = 0; i < supXML->getNumFrames(); ++i) {
            for (const QString &image : static_cast<SubPictureXML *>(supXML->getSubPicture(i))->imageFiles())
                sources.insert(fileIdentity(image));
        }
    }
    sources.remove(QString());
    for (const QString &name : names) {
        const QString identity = fileIdentity(name);
        if (!identity.isEmpty() && sources.contains(identity))
            return name;
    }
    return QString();
}

QStringList SubtitleProcessor::exportFileNames(const QString &fileName, OutputMode mode, bool pgcEditPalette,
                                               int imageCount)
{
    const QFileInfo info(fileName);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    QStringList names;
    switch (mode) {
    case OutputMode::VOBSUB:
        names << base + QStringLiteral(".sub") << base + QStringLiteral(".idx");
        break;
    case OutputMode::SUP_IFO:
        names << base + QStringLiteral(".sup") << base + QStringLiteral(".ifo");
        break;
    case OutputMode::SUP_BD:
        names << base + QStringLiteral(".sup");
        break;
    case OutputMode::XML: {
        const QString xmlName = base + QStringLiteral(".xml");
        for (int n = 1; n <= imageCount; ++n)
            names << SupXML::getPngName(xmlName, n);
        names << xmlName;
        break;
    }
    }
    if (pgcEditPalette && isDvdTarget(mode))
        names << base + QStringLiteral(".txt");
    return names;
}

bool SubtitleProcessor::isWriteProtected(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return false;
    // The mode bits as well: the "may we write" answer is always yes for the superuser.
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

QStringList SubtitleProcessor::exportFileNames(const QString &fileName)
{
    const int count = exportForced ? countForcedIncluded() : countIncluded();
    return exportFileNames(fileName, outputMode, writePGCEditPal, count);
}

QString SubtitleProcessor::writeProtectedText(const QStringList &files)
{
    for (const QString &file : files) {
        if (isWriteProtected(file))
            return QStringLiteral("Target file '%1' is write protected.").arg(QDir::toNativeSeparators(file));
    }
    return QString();
}

QString SubtitleProcessor::timeLimitRefusal()
{
    // Times past the last one a caption can have would be written stacked at the limit.
    qint64 lateTime = 0;
    const int late = captionBeyondTimeLimit(&lateTime);
    return late >= 0 ? TimeUtil::timeBeyondLimitText(late + 1, lateTime) : QString();
}

QString SubtitleProcessor::exportRefusal(const QString &fileName)
{
    QString text = timeLimitRefusal();
    if (!text.isEmpty())
        return text;
    // The IFO knows only the two DVD frames.
    if (outputMode == OutputMode::SUP_IFO) {
        const int outside = captionOutsideDvdFrame();
        if (outside >= 0)
            return QStringLiteral("SUP/IFO needs a frame of 720x480 or 720x576, but caption %1 has %2x%3: "
                                  "convert the resolution to PAL or NTSC.")
                .arg(outside + 1)
                .arg(getSubPictureTrg(outside)->width)
                .arg(getSubPictureTrg(outside)->height);
    }
    // The forced captions are those of the list. A command line counts the source's own, before
    // forcing all of them: there a source without a forced caption has none to export.
    const int count = exportForced ? countForcedIncluded() : countIncluded();
    const bool forcedByAllAlone = cliMode && forceAll == ForceAll::SET && getNumForcedFrames() == 0;
    if (exportForced && (count == 0 || forcedByAllAlone))
        return QStringLiteral("No forced subtitles found.");
    if (count == 0)
        return QStringLiteral("No subtitles to export: every caption is excluded.");
    text = captionBeyondTargetLimits();
    if (!text.isEmpty())
        return text;
    text = captionTimesOutOfOrder();
    if (!text.isEmpty())
        return text;
    const QStringList targets = exportFileNames(fileName, outputMode, writePGCEditPal, count);
    text = writeProtectedText(targets);
    if (!text.isEmpty())
        return text;
    // Writing over a file the stream is read from would destroy the source while it is converted.
    const QString clash = loadedSourceFileAmong(targets);
    if (!clash.isEmpty())
        return QStringLiteral("Target file '%1' is a file of the loaded source: choose another name.")
            .arg(QDir::toNativeSeparators(clash));
    return QString();
}

void SubtitleProcessor::writeSub(QString fileName)
{
    if (!substream)
        throw QStringLiteral("No subtitle stream is loaded: nothing to export.");
    const int frames = substream->getNumFrames();
    if (size_t(frames) != trgSubPictures.size())
        throw QStringLiteral("The target caption list (%1 captions) does not match the loaded stream (%2 captions).")
            .arg(trgSubPictures.size()).arg(frames);

    // Every refusal comes before any file is created or truncated.
    const QString refusal = exportRefusal(fileName);
    if (!refusal.isEmpty())
        throw refusal;
    const int count = exportForced ? countForcedIncluded() : countIncluded();
    const OutputMode mode = outputMode;
    const bool dvdTarget = isDvdTarget(mode);
    const QStringList targets = exportFileNames(fileName, mode, writePGCEditPal, count);
    const QString dataName = mode == OutputMode::XML ? QString() : targets.first();
    const QString indexName = mode == OutputMode::SUP_BD ? QString()
                              : targets.at(mode == OutputMode::XML ? count : 1);
    const QString paletteName = dvdTarget && writePGCEditPal ? targets.last() : QString();

    // The window's export and the command line's alike make the folder they are given.
    const QString folder = QFileInfo(targets.first()).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        const QString name = QDir::toNativeSeparators(folder);
        if (error == 0)
            throw QStringLiteral("Target folder '%1' can not be created.").arg(name);
        throw QStringLiteral("Target folder '%1' can not be created: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
    }

    // Every file is written apart and moved into place only once all of them are complete: a failure
    // or a cancel leaves the files that were there exactly as they were, and no partial file.
    ExportStaging staging(folder);
    try {
        QStringList staged;
        for (const QString &target : targets)
            staged << staging.stage(target);
        const QString stagedIndex = indexName.isEmpty() ? QString() : staged.at(targets.indexOf(indexName));

        QFile data;
        if (!dataName.isEmpty()) {
            data.setFileName(staged.first());
            if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw QStringLiteral("File: '%1' can not be opened for writing: %2").arg(dataName, data.errorString());
        }
        printX(QStringLiteral("\nWriting %1\n").arg(dataName.isEmpty() ? indexName : dataName));
        errors = 0;
        warnings = 0;
        exportPeakBytes = 0;
        if (dvdTarget)
            warnOfCaptionsBeyondDvdDuration();

        // The writer of the target format: the loaded stream when it is of that format, else one made
        // now and kept until the streams are closed.
        switch (mode) {
        case OutputMode::VOBSUB:
            if (!subDVD)
                subDVD = std::make_shared<SubDVD>(QString(), QString(), this);
            break;
        case OutputMode::SUP_IFO:
            if (!supDVD)
                supDVD = std::make_shared<SupDVD>(QString(), QString(), this);
            break;
        case OutputMode::SUP_BD:
            if (!supBD)
                supBD = std::make_shared<SupBD>(QString(), this);
            break;
        case OutputMode::XML:
            if (!supXML)
                supXML = std::make_shared<SupXML>(QString(), this);
            break;
        }

        QVector<int> filePositions{0};
        QVector<int> startTimes;
        QVector<SubPicture *> exported;
        qint64 written = 0;
        // Appends one caption's bytes to the data file or, for XML/PNG, writes its image.
        auto writeCaption = [&](SubPicture *pic, const QByteArray &bytes, int n) {
            if (mode == OutputMode::XML) {
                // Named as the XML names its events' images.
                const QString &pngName = staged.at(n - 1);
                if (bytes.isEmpty())
                    throw QStringLiteral("File: '%1' could not be written: the image could not be encoded as PNG.")
                        .arg(pngName);
                writeWholeFile(pngName, bytes);
                exported << pic;
                return;
            }
            writeToFile(data, bytes.constData(), bytes.size());
            if (mode == OutputMode::VOBSUB) {
                written += bytes.size();
                filePositions << int(written);
                startTimes << pic->startTime;
            }
        };

        const int threads = exportThreadCount();
        if (threads <= 1 || count <= 1) {
            // One caption at a time on this thread, through the engine's own conversion results.
            int n = 0;
            for (int i = 0; i < frames; ++i) {
                stream_reading::throwIfCancelled(*this);
                setCurrentProgress(i);
                SubPicture *pic = trgSubPictures[size_t(i)].get();
                if (!isExported(*pic, exportForced))
                    continue;
                ++n;
                // Each caption takes two composition numbers: its display set and the one that clears it.
                if (mode == OutputMode::SUP_BD)
                    pic->compNum = 2 * (n - 1);
                convertSup(i, n, count);
                if (!trgSubPictureDVD)
                    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
                writeCaption(pic, encodeCaption(*pic, *trgBitmap, *trgPal, *trgSubPictureDVD), n);
            }
        } else {
            // Workers decode, convert and encode captions ahead of this thread, which takes them in
            // caption order: it polls the cancel flag, reports progress, shows each caption's log and
            // writes its bytes just as the loop above does, and stops at the first failure with its text.
            std::vector<int> captionIndex;
            captionIndex.reserve(size_t(count));
            for (int i = 0; i < frames; ++i) {
                const SubPicture *pic = trgSubPictures[size_t(i)].get();
                if (isExported(*pic, exportForced))
                    captionIndex.push_back(i);
            }
            // A few captions per worker in flight: enough to keep every core busy. Job k may start
            // only once job k - ahead is released, so it can take that job's slot: the memory an
            // export holds does not grow with the stream. And only while its images fit in the
            // budget beside those of the captions in flight: the memory does not grow with the
            // number of cores either.
            returnLargeImagesToTheSystem();
            const int ahead = 3 * threads;
            std::vector<std::int64_t> footprint(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k)
                footprint[size_t(k)] = captionFootprint(captionIndex[size_t(k)]).bytes();
            std::vector<ExportedCaption> inFlight(static_cast<size_t>(std::min(ahead, count)));
            OrderedWorkers workers(
                count, threads, ahead,
                [&](int k) {
                    ExportedCaption &job = inFlight[size_t(k % ahead)];
                    job.index = captionIndex[size_t(k)];
                    job.number = k + 1;
                    exportCaption(job, count);
                },
                [&footprint](int k) { return footprint[size_t(k)]; }, exportBudget);
            int k = 0;
            for (int i = 0; i < frames; ++i) {
                stream_reading::throwIfCancelled(*this);
                setCurrentProgress(i);
                if (k >= count || captionIndex[size_t(k)] != i)
                    continue;
                workers.waitFor(k);
                ExportedCaption &job = inFlight[size_t(k % ahead)];
                job.log.replay(*this);
                if (job.failure)
                    std::rethrow_exception(job.failure);
                SubPicture *pic = trgSubPictures[size_t(i)].get();
                *pic = job.record;
                applyImageArea(*substream->getSubPicture(i), job.sourceArea);
                // The engine holds each caption's results from here on, as the loop above does.
                if (dvdTarget) {
                    if (!trgSubPictureDVD)
                        trgSubPictureDVD = std::make_unique<SubPictureDVD>();
                    *trgSubPictureDVD = job.dvdCaption;
                }
                installConverted(std::move(job.converted));
                writeCaption(pic, job.bytes, job.number);
                job = ExportedCaption();
                workers.release(k);
                ++k;
            }
            exportPeakBytes = workers.peakBytes();
        }
        // The data file is complete before an index names its contents.
        if (data.isOpen())
            closeChecked(data);

        Palette *dvdPalette = keepsDvdPalette() && importedDVDPalette ? importedDVDPalette.get()
                                                                      : currentDVDPalette.get();
        switch (mode) {
        case OutputMode::VOBSUB:
            printX(QStringLiteral("\nWriting %1\n").arg(indexName));
            subDVD->writeIdx(stagedIndex, trgSubPictures.front().get(), filePositions, startTimes, dvdPalette);
            break;
        case OutputMode::SUP_IFO:
            printX(QStringLiteral("\nWriting %1\n").arg(indexName));
            supDVD->writeIfo(stagedIndex, trgSubPictures.front().get(), dvdPalette);
            break;
        case OutputMode::XML:
            printX(QStringLiteral("\nWriting %1\n").arg(indexName));
            supXML->writeXml(stagedIndex, exported);
            break;
        case OutputMode::SUP_BD:
            break;
        }

        if (!paletteName.isEmpty()) {
            printX(QStringLiteral("\nWriting %1\n").arg(paletteName));
            writePGCEditPalette(staged.last(), dvdPalette);
        }

        // A cancel while the export waits for the folder's lock (or for a pipe's reader) stops it too.
        staging.commit([this] { stream_reading::throwIfCancelled(*this); });
    } catch (const QString &text) {
        throw staging.withFinalNames(text);
    }
}

CaptionFootprint SubtitleProcessor::captionFootprint(int index)
{
    const SubPicture &source = *substream->getSubPicture(index);
    CaptionFootprint footprint;
    footprint.sourceWidth = source.getImageWidth();
    footprint.sourceHeight = source.getImageHeight();
    // What decoding holds, by the kind of stream.
    switch (inputMode) {
    case InputMode::XML: {
        // The image files decide what is decoded, whatever size the XML gives: their headers, as the
        // reader found them (for an event of several images, the rectangle that holds them all). A
        // PNG decodes to 32 bits and is cropped in a copy.
        const auto &xml = static_cast<const SubPictureXML &>(source);
        footprint.sourceWidth = std::max(footprint.sourceWidth, xml.fileWidth);
        footprint.sourceHeight = std::max(footprint.sourceHeight, xml.fileHeight);
        footprint.argbSource = true;
        footprint.croppedSource = true;
        break;
    }
    case InputMode::SUP_BD:
        // The run-length bytes of every object shown, gathered from the file.
        for (const ImageObject *object : static_cast<const SubPictureBD &>(source).composedObjects())
            footprint.encodedSourceBytes += PgsRle::gatheredBytes(*object);
        break;
    case InputMode::VOBSUB:
    case InputMode::SUP_IFO:
        // Decoding crops the image to its visible pixels, in a copy.
        footprint.croppedSource = true;
        break;
    case InputMode::SUP_HD:
        break;
    }
    // The conversion's own plan, for the target record as the conversion brings it up to date from
    // a source of that size (decoding only crops, so the estimate errs on the large side).
    std::unique_ptr<SubPicture> decoded = source.copy();
    decoded->imageWidth = footprint.sourceWidth;
    decoded->imageHeight = footprint.sourceHeight;
    SubPicture target = *trgSubPictures[size_t(index)];
    updateTrgPic(target, *decoded);
    footprint.setConversion(conversionPlan(footprint.sourceWidth, footprint.sourceHeight, target));
    return footprint;
}

int SubtitleProcessor::targetSizeLimit(OutputMode mode)
{
    switch (mode) {
    case OutputMode::VOBSUB:
    case OutputMode::SUP_IFO:
        return 4096;
    case OutputMode::SUP_BD:
        return 65535;
    case OutputMode::XML:
        break;
    }
    return 0;
}

QString SubtitleProcessor::captionBeyondTargetLimits()
{
    if (outputMode == OutputMode::XML)
        return beyondBdnFormat(trgSubPictures, resolutionTrg);
    const int limit = targetSizeLimit(outputMode);
    if (limit <= 0)
        return QString();
    const QLatin1String format(outputModeNames[size_t(outputMode)]);
    for (int i = 0; i < int(trgSubPictures.size()); ++i) {
        const SubPicture &pic = *trgSubPictures[size_t(i)];
        if (pic.width > limit || pic.height > limit)
            return QStringLiteral("Caption %1: its screen of %2x%3 is larger than a %4 target can hold (%5x%5).")
                .arg(i + 1).arg(pic.width).arg(pic.height).arg(format).arg(limit);
        // DVD captions state the first and the last pixel of their area, Blu-ray ones their size.
        const bool dvd = isDvdTarget(outputMode);
        const qint64 right = qint64(dvd ? qMax(pic.getXOffset(), 0) : 0) + pic.getImageWidth();
        const qint64 bottom = qint64(dvd ? qMax(pic.getYOffset(), 0) : 0) + pic.getImageHeight();
        if (right > limit || bottom > limit)
            return QStringLiteral("Caption %1: its image of %2x%3 at (%4,%5) reaches beyond what a %6 target can "
                                  "hold (%7x%7).")
                .arg(i + 1).arg(pic.getImageWidth()).arg(pic.getImageHeight()).arg(pic.getXOffset())
                .arg(pic.getYOffset()).arg(format).arg(limit);
    }
    return QString();
}

QString SubtitleProcessor::captionTimesOutOfOrder()
{
    // A DVD caption ends a whole number of 1024-tick steps after its start, the number cut down.
    const qint64 shortest = isDvdTarget(outputMode) ? dvdDurationStep : 1;
    const SubPicture *previous = nullptr;
    int previousNumber = 0;
    for (int i = 0; i < int(trgSubPictures.size()); ++i) {
        const SubPicture &pic = *trgSubPictures[size_t(i)];
        if (!isExported(pic, exportForced))
            continue;
        if (pic.endTime <= pic.startTime)
            return QStringLiteral("Caption %1 ends at %2, not after its start at %3.")
                .arg(i + 1)
                .arg(TimeUtil::ptsToTimeStr(pic.endTime), TimeUtil::ptsToTimeStr(pic.startTime));
        if (previous && pic.startTime <= previous->startTime)
            return QStringLiteral("Caption %1 starts at %2, not after caption %3 at %4.")
                .arg(i + 1)
                .arg(TimeUtil::ptsToTimeStr(pic.startTime))
                .arg(previousNumber)
                .arg(TimeUtil::ptsToTimeStr(previous->startTime));
        if (qint64(pic.endTime) - pic.startTime < shortest)
            return QStringLiteral("Caption %1 lasts %2 ms, shorter than the %3 ms a %4 target can hold.")
                .arg(i + 1)
                .arg(QString::number((qint64(pic.endTime) - pic.startTime) / 90.0, 'g', 6),
                     QString::number(shortest / 90.0, 'g', 6), QLatin1String(outputModeNames[size_t(outputMode)]));
        previous = &pic;
        previousNumber = i + 1;
    }
    return QString();
}

void SubtitleProcessor::warnOfCaptionsBeyondDvdDuration()
{
    // What the target cuts is said: the caption ends where the longest DVD caption does.
    const qint64 longest = dvdDurationStep * dvdMaxDurationSteps;
    for (int i = 0; i < int(trgSubPictures.size()); ++i) {
        const SubPicture &pic = *trgSubPictures[size_t(i)];
        if (!isExported(pic, exportForced) || qint64(pic.endTime) - pic.startTime <= longest)
            continue;
        printWarning(QStringLiteral("Caption %1 lasts from %2 to %3, longer than the %4 s a %5 caption can show: "
                                    "it ends at %6.\n")
                         .arg(i + 1)
                         .arg(TimeUtil::ptsToTimeStr(pic.startTime), TimeUtil::ptsToTimeStr(pic.endTime),
                              QString::number(longest / 90000.0, 'f', 1),
                              QLatin1String(outputModeNames[size_t(outputMode)]),
                              TimeUtil::ptsToTimeStr(int(std::min<qint64>(pic.startTime + longest, INT_MAX)))));
    }
}

int SubtitleProcessor::exportThreadCount() const
{
    return exportThreads > 0 ? exportThreads : std::max(QThread::idealThreadCount(), 1);
}

QByteArray SubtitleProcessor::encodeCaption(SubPicture &pic, Bitmap &bitmap, Palette &palette,
                                            SubPictureDVD &dvdCaption)
{
    switch (outputMode) {
    case OutputMode::VOBSUB:
        dvdCaption.copyInfo(pic);
        return byteArray(subDVD->createSubFrame(&dvdCaption, &bitmap));
    case OutputMode::SUP_IFO:
        dvdCaption.copyInfo(pic);
        return byteArray(supDVD->createSupFrame(&dvdCaption, &bitmap));
    case OutputMode::SUP_BD:
        return byteArray(supBD->createSupFrame(&pic, &bitmap, &palette));
    case OutputMode::XML:
        return pngBytes(static_cast<const Bitmap &>(bitmap).getImage(palette));
    }
    return QByteArray();
}

void SubtitleProcessor::exportCaption(ExportedCaption &job, int displayMax)
{
    const CaptionLog::Capture capture(job.log);
    try {
        const int index = job.index;
        printDecodingLine(index, job.number, displayMax);
        DecodedCaption decoded = substream->decodeCaption(index);
        if (!decoded.bitmap || !decoded.palette)
            throw QStringLiteral("Caption %1 could not be decoded: the stream gave no image.\n").arg(index + 1);
        // Records stay as they are until the writer takes the caption: a copy of each is worked on.
        const std::unique_ptr<SubPicture> source = substream->getSubPicture(index)->copy();
        const QRect fittedArea = imageAreaOf(*source);
        applyImageArea(*source, decoded.imageArea);
        job.sourceArea = decoded.imageArea;
        job.record = *trgSubPictures[size_t(index)];
        // Each caption takes two composition numbers: its display set and the one that clears it.
        if (outputMode == OutputMode::SUP_BD)
            job.record.compNum = 2 * (job.number - 1);
        job.converted = convertDecoded(job.record, *source, fittedArea, index, job.number, *decoded.bitmap,
                                       *decoded.palette, decoded.primaryColorIndex, false);
        decoded = DecodedCaption();
        job.dvdCaption.alpha = job.converted.frameAlpha;
        job.dvdCaption.pal = job.converted.framePal;
        job.bytes = encodeCaption(job.record, *job.converted.bitmap, *job.converted.palette, job.dvdCaption);
    } catch (...) {
        job.failure = std::current_exception();
    }
}

void SubtitleProcessor::writePGCEditPalette(const QString &fileName, Palette *palette)
{
    if (!palette)
        throw QStringLiteral("PGCEdit Palette file can not be written: there is no palette.");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered))
        throw QStringLiteral("PGCEdit Palette file can not be opened for writing.");
    QByteArray text("# Palette file for PGCEdit - colors given as R,G,B components (0..255)\n");
    for (int i = 0; i < palette->getSize(); ++i) {
        const QRgb c = palette->getARGB(i);
        text += QStringLiteral("Color %1=%2, %3, %4\n").arg(i).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toLatin1();
    }
    writeToFile(file, text.constData(), text.size());
    closeChecked(file);
}

void SubtitleProcessor::createSubtitleStream()
{
    QString errorText;
    maxProgress = substream ? substream->getNumFrames() : 0;
    lastProgress = 0;
    setCurrentProgress(0);
    emit progressDialogTitleChanged(QStringLiteral("Exporting"));
    QString label;
    switch (outputMode) {
    case OutputMode::VOBSUB: label = QStringLiteral("Exporting SUB/IDX"); break;
    case OutputMode::SUP_BD: label = QStringLiteral("Exporting SUP(BD)"); break;
    case OutputMode::XML: label = QStringLiteral("Exporting XML/PNG"); break;
    default: label = QStringLiteral("Exporting SUP/IFO"); break;
    }
    emit progressDialogTextChanged(label);
    emit progressDialogVisibilityChanged(true);
    try {
        writeSub(QString(fileName));
    } catch (const QString &text) {
        errorText = text;
    } catch (const std::bad_alloc &) {
        errorText = outOfMemoryText("the export");
    }
    emit progressDialogVisibilityChanged(false);
    returnToApplicationThread();
    flushLog();
    emit writingSubtitleFinished(errorText);
}
