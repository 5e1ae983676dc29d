// Stream detection and loading: the reader for each kind of source, what the engine derives from it.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/RegularFile.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Substream.h"
#include "engine/EngineHelpers.h"
#include "engine/LogBatch.h"
#include "streams/StreamReading.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SubstreamDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupHD.h"
#include "streams/hd/SupXML.h"

using namespace engine_helpers;

namespace {

const char *const hdDvdRetryText = "SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n";

QString derivedName(const QFileInfo &info, const char *suffix)
{
    return info.absolutePath() + QDir::separator() + info.completeBaseName() + QLatin1String(suffix);
}

// Which reader a file goes to, by its first bytes, its suffix and the IFO beside it.
enum class Reader {
    Xml,
    VobSub,
    DvdSup,          // with the IFO the file or the caller names, or without one
    DvdSupWithIfo,   // a SUP whose IFO of the same base name lies beside it
    BluRay,
    DvdThenHdDvd     // the two share their identifier: only the DVD reader can tell
};

Reader readerFor(const QFileInfo &info, StreamType type, const QString &ifoFileName)
{
    const QString suffix = info.suffix().toLower();
    if (type == StreamType::XML || suffix == QLatin1String("xml"))
        return Reader::Xml;
    if (type == StreamType::SUB || type == StreamType::IDX || suffix == QLatin1String("idx"))
        return Reader::VobSub;
    if (type == StreamType::IFO || suffix == QLatin1String("ifo") || !ifoFileName.isEmpty())
        return Reader::DvdSup;
    if (type == StreamType::SUP_BD)
        return Reader::BluRay;
    if (QFile::exists(QStringLiteral("%1/%2.ifo").arg(info.absolutePath(), info.completeBaseName())))
        return Reader::DvdSupWithIfo;
    return Reader::DvdThenHdDvd;
}

// Both readers of an "SP" file refused it: only one of them knows the real cause (a cut DVD SUP, a
// damaged HD-DVD SUP), so the text names both.
QString neitherSupText(const QString &dvdError, const QString &hdDvdError)
{
    const auto withoutLineEnd = [](QString text) {
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text;
    };
    const QString dvd = withoutLineEnd(dvdError);
    const QString hdDvd = withoutLineEnd(hdDvdError);
    // A file that cannot be opened gives both the same text.
    if (dvd == hdDvd)
        return hdDvdError;
    return QStringLiteral("The file reads neither as a DVD SUP stream (%1) nor as an HD-DVD SUP stream (%2).")
        .arg(dvd, hdDvd);
}

// A stream read without a caption is refused here for every reader alike, with the reason its
// reader gives, before its first caption is decoded.
template <class Stream>
void refuseWithoutCaption(const QString &fileName, Stream &stream)
{
    if (stream.getNumFrames() > 0)
        return;
    const QString name = QDir::toNativeSeparators(fileName);
    const QString &reason = stream.noCaptionReason();
    if (reason.isEmpty())
        throw QStringLiteral("File '%1' holds no caption.").arg(name);
    throw QStringLiteral("File '%1' holds no caption: %2.").arg(name, reason);
}

StreamType streamTypeOf(const QString &fileName)
{
    const QByteArray id = SubtitleProcessor::readFileID(fileName, 4);
    return id.isEmpty() ? StreamType::UNSUPPORTED : SubtitleProcessor::getStreamType(id);
}

// The two files of a DVD stream: SUB and IDX of a VobSub, SUP and IFO of a DVD SUP. A DVD SUP without
// an IFO has its own name twice.
struct DvdFiles {
    QString data;
    QString index;
};

DvdFiles dvdFiles(const QString &fileName, const QString &ifoFileName, StreamType type, bool isVobSub)
{
    const QFileInfo info(fileName);
    if (isVobSub) {
        if (type == StreamType::SUB)
            return {fileName, derivedName(info, ".idx")};
        return {derivedName(info, ".sub"), fileName};
    }
    if (info.suffix() != QLatin1String("sup"))
        return {derivedName(info, ".sup"), fileName};
    if (!ifoFileName.isEmpty())
        return {fileName, ifoFileName};
    const QString ifo = derivedName(info, ".ifo");
    return {fileName, QFile::exists(ifo) ? ifo : fileName};
}

// The DVD stream behind inputMode, with its caption count; none when it is not loaded.
SubstreamDVD *loadedDvdStream(const SubtitleProcessor &engine, int index)
{
    if (engine.inputMode == InputMode::VOBSUB) {
        if (engine.subDVD && index >= 0 && index < engine.subDVD->getNumFrames())
            return engine.subDVD.get();
    } else if (engine.supDVD && index >= 0 && index < engine.supDVD->getNumFrames()) {
        return engine.supDVD.get();
    }
    return nullptr;
}

// A caption's four frame-palette values are nibbles of its control block: anything else cannot be written.
bool isFrameNibbles(const QVector<int> &values)
{
    return values.size() == 4
        && std::all_of(values.begin(), values.end(), [](int v) { return v >= 0 && v <= 15; });
}

} // namespace

Resolution SubtitleProcessor::getResolutionForSize(int width, int height)
{
    for (int row = int(Resolution::NTSC); row <= int(Resolution::HD_1440x1080); ++row) {
        if (width <= resolutionSizes[size_t(row)].first && height <= resolutionSizes[size_t(row)].second)
            return Resolution(row);
    }
    return Resolution::HD_1080;
}

QByteArray SubtitleProcessor::readFileID(const QString &fileName, int minSize)
{
    QFile file(fileName);
    if (RegularFile::open(file) != RegularFile::Opened::Yes || file.size() < minSize)
        return QByteArray();
    return file.read(4);
}

StreamType SubtitleProcessor::getStreamType(const QByteArray &id)
{
    if (id.size() < 4)
        return StreamType::UNSUPPORTED;
    if (id.startsWith("PG"))
        return StreamType::SUP_BD;
    if (id.startsWith("SP"))
        return StreamType::SUP;
    if (id.startsWith(QByteArray::fromHex("000001ba")))
        return StreamType::SUB;
    if (id.startsWith("# Vo"))
        return StreamType::IDX;
    if (id.startsWith("<?xm"))
        return StreamType::XML;
    if (id.startsWith("DVDV"))
        return StreamType::IFO;
    return StreamType::UNSUPPORTED;
}

bool SubtitleProcessor::isSubtitleStream(const QString &fileName)
{
    if (streamTypeOf(fileName) != StreamType::UNSUPPORTED)
        return true;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("xml") || suffix == QLatin1String("idx") || suffix == QLatin1String("ifo");
}

QString SubtitleProcessor::unreadableSourceText(const QString &fileName)
{
    QFile file(fileName);
    return RegularFile::openOrRefuse(file, QStringLiteral("File '%1' can not be opened for reading: %2"),
                                     QStringLiteral("a subtitle stream"));
}

QString SubtitleProcessor::sourceRefusal(const QString &fileName)
{
    const QString unreadable = unreadableSourceText(fileName);
    if (!unreadable.isEmpty())
        return unreadable;
    if (!isSubtitleStream(fileName))
        return QStringLiteral("File '%1' is not a supported subtitle stream.").arg(QDir::toNativeSeparators(fileName));
    return QString();
}

QStringList SubtitleProcessor::filesOfSource(const QString &fileName, const QString &ifoFileName)
{
    const QFileInfo info(fileName);
    const StreamType type = streamTypeOf(fileName);
    DvdFiles files;
    switch (readerFor(info, type, ifoFileName)) {
    case Reader::Xml:
    case Reader::BluRay:
        return {fileName};
    case Reader::VobSub:
        files = dvdFiles(fileName, ifoFileName, type, true);
        break;
    case Reader::DvdSup:
    case Reader::DvdThenHdDvd:
        // The HD-DVD retry reads the file itself, which is one of these already.
        files = dvdFiles(fileName, ifoFileName, type, false);
        break;
    case Reader::DvdSupWithIfo:
        files = dvdFiles(fileName, ifoFileName, StreamType::IFO, false);
        break;
    }
    QStringList names{files.data};
    if (files.index != files.data)
        names << files.index;
    if (!names.contains(fileName))
        names << fileName;
    return names;
}

void SubtitleProcessor::readSubtitleStream()
{
    QString errorText;
    emit windowTitleChanged(QString::fromUtf8(programNameVersion) + QStringLiteral(" - ")
                            + QDir::toNativeSeparators(fileName));

    const QFileInfo info(fileName);
    const StreamType type = streamTypeOf(fileName);

    maxProgress = int(std::clamp<qint64>(info.size(), 0, INT_MAX));
    lastProgress = 0;
    emit progressDialogTitleChanged(QStringLiteral("Loading"));
    emit progressDialogTextChanged(QStringLiteral("Loading subtitle stream"));
    emit progressDialogVisibilityChanged(true);

    try {
        switch (readerFor(info, type, ifoFileName)) {
        case Reader::Xml:
            readXml();
            break;
        case Reader::VobSub:
            readDVDSubStream(type, true);
            break;
        case Reader::DvdSup:
            readDVDSubStream(type, false);
            break;
        case Reader::DvdSupWithIfo:
            readDVDSubStream(StreamType::IFO, false);
            break;
        case Reader::BluRay:
            readSup();
            break;
        case Reader::DvdThenHdDvd: {
            bool rejected = false;
            QString dvdError;
            try {
                readDVDSubStream(type, false);
            } catch (const QString &text) {
                rejected = true;
                dvdError = text;
            }
            if (rejected) {
                // A cancelled load is not tried again.
                if (!active.load())
                    throw dvdError;
                printX(QString::fromLatin1(hdDvdRetryText));
                try {
                    readSup();
                } catch (const QString &hdDvdError) {
                    throw neitherSupText(dvdError, hdDvdError);
                }
            }
            break;
        }
        }
    } catch (const QString &text) {
        errorText = text;
    } catch (const std::bad_alloc &) {
        errorText = outOfMemoryText("loading");
    }

    emit progressDialogVisibilityChanged(false);
    returnToApplicationThread();
    flushLog();
    emit loadingSubtitleFinished(errorText);
}

void SubtitleProcessor::pollBeforeInstall()
{
    if (mainWindow && QThread::currentThread() != logBatch->thread()) {
        emit progressDialogVisibilityChanged(false);
        // The window's thread handles what it is sent in order, so once it has run this, it has run
        // every Cancel it took before the dialog went. A cleared flag ends the wait too: a window that
        // closes or goes away may never get here.
        const auto reached = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(logBatch.get(), [reached] { reached->release(); }, Qt::QueuedConnection);
        while (!reached->tryAcquire(1, 5) && active.load()) {
        }
    }
    stream_reading::throwIfCancelled(*this);
}

void SubtitleProcessor::readDVDSubStream(StreamType streamType, bool isVobSub)
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;
    const DvdFiles files = dvdFiles(fileName, ifoFileName, streamType, isVobSub);

    // The new stream is installed only once it is read and its first caption decodes: until then
    // the loaded stream, its target list and everything derived from it stay as they were.
    SubstreamDVD *dvd = nullptr;
    if (isVobSub) {
        const QString &subName = files.data;
        const QString &idxName = files.index;
        auto stream = std::make_shared<SubDVD>(subName, idxName, this);
        // Direct: a stream reports from the thread that reads it, which is the engine's own.
        connect(stream.get(), &SubDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress, Qt::DirectConnection);
        connect(stream.get(), &SubDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress, Qt::DirectConnection);
        connect(stream.get(), &SubDVD::addLanguage, this, &SubtitleProcessor::onLanguageRead, Qt::DirectConnection);
        stream->readIdx(languageIdxRead);
        stream->readAllSubFrames();
        refuseWithoutCaption(fileName, *stream);
        stream->decode(0);
        // A cancel seen after the reader's last poll: the stream read is not taken.
        pollBeforeInstall();

        subDVD = stream;
        substream = stream;
        inputMode = InputMode::VOBSUB;
        languageIdxLoaded = stream->langIdx;
        sourceFileNames = QStringList{subName, idxName};
        dvd = stream.get();
    } else {
        const QString &supName = files.data;
        const QString &ifoName = files.index;
        if (ifoName == supName && ifoFileName.isEmpty())
            printWarning(QStringLiteral("No IFO file specified.  Assuming 720x576 and 25fps.\n"));
        auto stream = std::make_shared<SupDVD>(supName, ifoName, this);
        connect(stream.get(), &SupDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress, Qt::DirectConnection);
        connect(stream.get(), &SupDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress, Qt::DirectConnection);
        // The same name twice means there is no IFO: the stream keeps its PAL screen and palette.
        if (ifoName != supName)
            stream->readIfo();
        stream->readAllSupFrames();
        refuseWithoutCaption(fileName, *stream);
        stream->decode(0);
        pollBeforeInstall();

        supDVD = stream;
        substream = stream;
        inputMode = InputMode::SUP_IFO;
        sourceFileNames = ifoName != supName ? QStringList{supName, ifoName} : QStringList{supName};
        dvd = stream.get();
    }

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    importedDVDPaletteOrig = dvd->getSrcPalette();
    if (importedDVDPaletteOrig)
        importedDVDPalette = std::make_unique<Palette>(*importedDVDPaletteOrig);
    setDvdLuminanceThresholds(*substream);
    const int language = dvd->getLanguageIdx();
    if (language >= 0 && language < languageCount)
        languageIdx = language;

    if (!fpsSrcSet) {
        const int height = substream->getSubPicture(0)->height;
        if (height == 480 || height == 576) {
            fpsSrc = height == 480 ? fpsNtsc : 25.0;
            useBT601 = true;
            fpsSrcCertain = true;
        } else {
            fpsSrc = fpsNtscFilm;
            useBT601 = false;
            fpsSrcCertain = false;
        }
    }
}

void SubtitleProcessor::readSup()
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;

    const int language = languageRow(fileName, LanguageColumn::Name, Qt::CaseInsensitive, LanguageMatch::Contained);
    if (language >= 0)
        printX(QStringLiteral("Selected language '%1 (%2)' by filename\n")
                   .arg(QString::fromUtf8(languages[size_t(language)][0]), QString::fromUtf8(languages[size_t(language)][1])));

    const QByteArray id = readFileID(fileName, 2);
    const bool isBluRay = id.size() >= 2 && id.startsWith("PG");
    if (isBluRay) {
        auto stream = std::make_shared<SupBD>(fileName, this);
        connect(stream.get(), &SupBD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress, Qt::DirectConnection);
        connect(stream.get(), &SupBD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress, Qt::DirectConnection);
        stream->readAllSupFrames();
        refuseWithoutCaption(fileName, *stream);
        stream->decode(0);
        pollBeforeInstall();
        supBD = stream;
        substream = stream;
        inputMode = InputMode::SUP_BD;
    } else {
        auto stream = std::make_shared<SupHD>(fileName, this);
        connect(stream.get(), &SupHD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress, Qt::DirectConnection);
        connect(stream.get(), &SupHD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress, Qt::DirectConnection);
        stream->readAllSupFrames();
        refuseWithoutCaption(fileName, *stream);
        stream->decode(0);
        pollBeforeInstall();
        supHD = stream;
        substream = stream;
        inputMode = InputMode::SUP_HD;
    }
    sourceFileNames = QStringList{fileName};
    if (language >= 0)
        languageIdx = language;

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    setHdLuminanceThresholds(*substream);

    if (!fpsSrcSet) {
        if (isBluRay) {
            fpsSrc = supBD->getFps(0);
            fpsSrcCertain = true;
            if (targetRateFollowsSource())
                setFPSTrg(fpsSrc);
        } else {
            useBT601 = false;
            fpsSrcCertain = false;
            fpsSrc = fpsNtscFilm;
        }
    }
}

void SubtitleProcessor::readXml()
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;

    auto stream = std::make_shared<SupXML>(fileName, this);
    connect(stream.get(), &SupXML::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress, Qt::DirectConnection);
    connect(stream.get(), &SupXML::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress, Qt::DirectConnection);
    stream->readAllSupFrames();
    refuseWithoutCaption(fileName, *stream);
    stream->decode(0);
    pollBeforeInstall();
    supXML = stream;
    substream = stream;
    inputMode = InputMode::XML;
    sourceFileNames = QStringList{fileName};

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    setHdLuminanceThresholds(*substream);

    if (const int row = languageRow(stream->language, LanguageColumn::Iso639_2, Qt::CaseInsensitive); row >= 0)
        languageIdx = row;

    if (!fpsSrcSet) {
        // A rate the engine cannot work with (0 or below, a fraction of a frame a second) counts as absent.
        const double fps = isUsableFrameRate(stream->fps) ? stream->fps : fpsNtscFilm;
        fpsSrc = fps;
        fpsSrcCertain = true;
        if (targetRateFollowsSource())
            setFPSTrg(fps);
    }
}

void SubtitleProcessor::setDvdLuminanceThresholds(Substream &stream)
{
    const Palette *palette = stream.getPalette();
    const int primary = stream.getPrimaryColorIndex();
    const int lum = palette ? palette->getYCbCr(primary).value(0) : 0;
    if (lum <= 10) {
        luminanceThreshold = {210, 160};
        return;
    }
    // The darkest visible colour of the caption's four: the thresholds divide the range above it.
    int darkest = lum;
    for (int i = 0; i < 4 && i < palette->getSize(); ++i) {
        const int y = palette->getYCbCr(i).value(0);
        if (y < darkest && palette->getAlpha(i) > alphaThreshold)
            darkest = y;
    }
    const int range = lum - darkest;
    luminanceThreshold = {darkest + 9 * range / 10, darkest + 3 * range / 10};
}

void SubtitleProcessor::setHdLuminanceThresholds(Substream &stream)
{
    const Palette *palette = stream.getPalette();
    const int lum = palette ? palette->getYCbCr(stream.getPrimaryColorIndex()).value(0) : 0;
    if (lum > 30)
        luminanceThreshold = {2 * lum / 3, lum / 3};
    else
        luminanceThreshold = {210, 160};
}

void SubtitleProcessor::close()
{
    substream.reset();
    subDVD.reset();
    supDVD.reset();
    supXML.reset();
    supHD.reset();
    supBD.reset();
    // It pointed into a DVD stream just released.
    importedDVDPaletteOrig = nullptr;
    sourceFileNames.clear();
}

int SubtitleProcessor::getNumFrames()
{
    return substream ? substream->getNumFrames() : 0;
}

int SubtitleProcessor::getNumForcedFrames()
{
    return substream ? substream->getNumForcedFrames() : 0;
}

SubPicture *SubtitleProcessor::getSubPictureSrc(int index)
{
    if (!substream || index < 0 || index >= substream->getNumFrames())
        return nullptr;
    return substream->getSubPicture(index);
}

QImage *SubtitleProcessor::getSrcImage()
{
    if (!substream)
        return nullptr;
    QImage *image = substream->getImage();
    // The stream's image shares the pixels of its bitmap, which the next decode frees.
    if (image)
        *image = image->copy();
    return image;
}

QImage *SubtitleProcessor::decodeSrcImage(int index)
{
    if (!substream)
        return nullptr;
    substream->decode(index);
    return getSrcImage();
}

QVector<int> SubtitleProcessor::getFrameAlpha(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getFrameAlpha(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getOriginalFrameAlpha(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getOriginalFrameAlpha(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getFramePal(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getFramePal(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getOriginalFramePal(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getOriginalFramePal(index) : QVector<int>(4, 0);
}

bool SubtitleProcessor::hasFramePalette(int index)
{
    return loadedDvdStream(*this, index) != nullptr;
}

bool SubtitleProcessor::setFrameAlpha(int index, const QVector<int> &alpha)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    if (!stream || !isFrameNibbles(alpha))
        return false;
    stream->setFrameAlpha(index, alpha);
    return true;
}

bool SubtitleProcessor::setFramePal(int index, const QVector<int> &pal)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    if (!stream || !isFrameNibbles(pal))
        return false;
    stream->setFramePal(index, pal);
    return true;
}
