// BDN XML reader and writer: captions from the XML's events, images from their PNG files, and the XML of an export.
#include "streams/hd/SupXML.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPoint>
#include <QRect>
#include <QXmlStreamReader>

#include "core/Bitmap.h"
#include "core/DitheringQuantizer.h"
#include "core/Palette.h"
#include "core/RegularFile.h"
#include "core/SubPictureXML.h"
#include "core/TimeUtil.h"
#include "core/WholeFile.h"
#include "streams/StreamHost.h"
#include "streams/StreamReading.h"

namespace {

// The quantizer is asked for at most this many colours, and decodeImage cuts a longer result to
// it, so a quantized caption sets palette entries 0 to 254 and leaves entry 255 of the 256 alone.
constexpr int maxColors = 255;
constexpr char schemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Ends the reading at an event the engine cannot hold; the events before it are kept.
struct ReadingStops {
    // Says which event ended the reading and at what time; readAllSupFrames passes it on when it
    // keeps the captions already read.
    QString text;
};

// A decimal integer, or -1 for an absent or non-numeric attribute.
int intAttribute(const QXmlStreamAttributes &atts, const char *name)
{
    // Absent, empty and malformed values such as "12px" all give -1, while "-5" is returned as -5.
    // Callers therefore test for a negative value or for one not above zero, not for -1 itself.
    bool ok = false;
    const int value = atts.value(QLatin1String(name)).toString().toInt(&ok);
    return ok ? value : -1;
}

QString textAttribute(const QXmlStreamAttributes &atts, const char *name)
{
    // An absent attribute and an empty one both come back as an empty string, so no caller can
    // tell them apart.
    return atts.value(QLatin1String(name)).toString();
}

// NTSC time codes count frames at the next whole rate: real time runs 1001/1000 slower. Taken in 64
// bits, so a time pushed past the tick range is seen as such.
qint64 stretchNtsc(qint64 ticks)
{
    // Adding 500 rounds to the nearest tick for times that are not negative: 90000 ticks, one
    // second of time code, become 90090. The caller keeps the -1 of an invalid time code away from
    // here.
    return (ticks * 1001 + 500) / 1000;
}

// An image file opened for reading when it is a regular file; null for anything else.
std::unique_ptr<QFile> openImageFile(const QString &fileName)
{
    // The file comes back already open. A QImageReader built on it does not own it, so whoever
    // receives it must keep it alive for as long as the reader is used.
    auto file = std::make_unique<QFile>(fileName);
    if (RegularFile::open(*file) != RegularFile::Opened::Yes)
        return nullptr;
    return file;
}

// A caption's image file, open for reading. A pipe or a device is refused, as is a name that is no
// file; a regular file that cannot be opened is left to the image reader to say so.
std::unique_ptr<QFile> openCaptionImage(const QString &fileName)
{
    if (std::unique_ptr<QFile> file = openImageFile(fileName))
        return file;
    // Reached only when the file could not be opened as a regular one; the cases are now told
    // apart for the message. A directory passes the first test and ends as "not found" in the
    // second.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile() && !info.isDir())
        throw QStringLiteral("File: '%1' is not a regular file (a pipe or a device): a caption's PNG image must be "
                             "a regular file.").arg(fileName);
    if (!info.isFile())
        throw QStringLiteral("File: '%1' not found").arg(fileName);
    // Unlike the file returned above, this one has not been opened successfully; the failure shows
    // when the image reader tries to use it.
    return std::make_unique<QFile>(fileName);
}

// The size of the image in a file, read from its header; invalid when it is no image it can read.
QSize imageFileSize(const QString &fileName)
{
    const std::unique_ptr<QFile> file = openImageFile(fileName);
    // A default QSize is -1 by -1 and so invalid, which gives a file that cannot be opened the
    // same answer as one that holds no readable image.
    return file ? QImageReader(file.get()).size() : QSize();
}

// Draws image over canvas with its top left at `at` (both 32-bit ARGB, not premultiplied), blended
// by its alpha: where it is transparent what lies below stays, where it is opaque it covers it.
void drawOver(QImage &canvas, const QImage &image, const QPoint &at)
{
    // Nothing here checks bounds: image placed at `at` must lie wholly within canvas.
    // composedImage ensures it by making the canvas the union of all the places and by checking
    // each decoded size first.
    for (int row = 0; row < image.height(); ++row) {
        const QRgb *source = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        QRgb *target = reinterpret_cast<QRgb *>(canvas.scanLine(at.y() + row)) + at.x();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb over = source[x];
            const int overAlpha = qAlpha(over);
            if (overAlpha == 0)
                continue;
            // The canvas starts transparent, so the first image on a spot is copied unchanged, and
            // blending arithmetic is needed only where two images overlap and the upper one is
            // translucent.
            const QRgb under = target[x];
            const int underAlpha = qAlpha(under);
            if (overAlpha == 255 || underAlpha == 0) {
                target[x] = over;
                continue;
            }
            // In units of 255 * 255: over's share and under's share of the result.
            const int overShare = overAlpha * 255;
            // White of alpha 128 over opaque black: the shares are 32640 and 32385, the total
            // 65025, each colour channel comes to 128 and the alpha to 255. The total cannot be
            // zero, since overAlpha is at least 1 here.
            const int underShare = underAlpha * (255 - overAlpha);
            const int total = overShare + underShare;
            const auto mix = [&](int a, int b) { return (a * overShare + b * underShare + total / 2) / total; };
            target[x] = qRgba(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)),
                              mix(qBlue(over), qBlue(under)), (total + 127) / 255);
        }
    }
}

// Closes the XML file however the parse ends.
struct CloseOnExit {
    QFile &file;
    // Runs on a normal return as well as on a cancel, a parse error or any other throw out of
    // readAllSupFrames.
    ~CloseOnExit() { file.close(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// XmlHandler

SupXML::XmlHandler::XmlHandler(SupXML *stream)
    : supXML(stream)
{
}

SupXML::XmlHandler::~XmlHandler() = default;

SupXML::XmlHandler::XmlState SupXML::XmlHandler::getState(const QString &name)
{
    // The position in this list is cast straight to XmlState, so names and enumerators must stay
    // in the same order. The names are lower case because both callers lower the tag name first.
    static const char *const names[] = {"bdn", "description", "name", "language",
                                        "format", "events", "event", "graphic"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (name == QLatin1String(names[i]))
            return XmlState(i);
    }
    return XmlState::UNKNOWN;
}

bool SupXML::XmlHandler::startElement(const QString &, const QString &, const QString &qName,
                                      const QXmlStreamAttributes &atts)
{
    StreamHost *engine = supXML->subtitleProcessor;
    // The state is that of the last element started and is not put back when an element ends.
    // endElement relies on this: if anything was opened inside a Graphic, the state is no longer
    // GRAPHIC when the Graphic closes.
    state = getState(qName.toLower());
    if (state != XmlState::BDN && !bdnFound)
        engine->printError(QStringLiteral("BDN tag missing\n"));
    // Text is gathered from the latest start tag on, so for a Graphic without child elements it is
    // exactly that element's content.
    text.clear();

    switch (state) {
    case XmlState::BDN:
        if (bdnFound)
            engine->printError(QStringLiteral("BDN must be used only once\n"));
        else
            bdnFound = true;
        break;
    case XmlState::DESCRIPTION:
        break;
    case XmlState::NAME: {
        const QString value = textAttribute(atts, "Title");
        if (!value.isEmpty()) {
            supXML->title = value;
            engine->print(QStringLiteral("Title: %1\n").arg(value));
        }
        break;
    }
    case XmlState::LANGUAGE: {
        const QString value = textAttribute(atts, "Code");
        if (!value.isEmpty()) {
            supXML->language = value;
            engine->print(QStringLiteral("Language: %1\n").arg(value));
        }
        break;
    }
    case XmlState::FORMAT:
        startFormat(atts);
        break;
    case XmlState::EVENTS: {
        const QString value = textAttribute(atts, "NumberofEvents");
        if (!value.isEmpty()) {
            bool ok = false;
            const int n = value.toInt(&ok);
            // Unlike a bad time or frame rate, which gives a warning, a bad count ends the whole
            // reading. A missing or empty attribute is accepted and leaves the previous count.
            if (!ok || n < 1)
                throw QStringLiteral("The NumberofEvents in the XML file is invalid.");
            supXML->numberOfEvents = n;
            emit supXML->maxProgressChanged(n);
        }
        break;
    }
    case XmlState::EVENT:
        startEvent(atts);
        break;
    case XmlState::GRAPHIC:
        startGraphic(atts);
        break;
    case XmlState::UNKNOWN:
        engine->printError(QStringLiteral("Unknown tag %1\n").arg(qName));
        break;
    }
    return true;
}

// Sets the rates and the screen size that startEvent applies to each event as it opens. Events
// already read are not recalculated, so a Format element has to come before the events it is meant
// for.
void SupXML::XmlHandler::startFormat(const QXmlStreamAttributes &atts)
{
    StreamHost *engine = supXML->subtitleProcessor;
    QString rate = textAttribute(atts, "FrameRate");
    if (!rate.isEmpty()) {
        const QString given = rate;
        const double value = getFPS(rate);
        // No rate and no number (or a rate of no frames a second) would make every time code meaningless.
        if (isUsableFrameRate(value)) {
            // Both rates are set together: fpsXml is the whole rate by which time codes count
            // frames, fps the real one. startEvent stretches times when the two differ, as with 24
            // and 24000/1001.
            supXML->fps = value;
            supXML->fpsXml = getXmlFps(value);
            engine->print(QStringLiteral("fps: %1\n").arg(QString::number(value, 'g', 6)));
        } else {
            engine->printWarning(QStringLiteral("Invalid frame rate %1, keeping %2 fps\n")
                                     .arg(given, QString::number(supXML->fps, 'g', 6)));
        }
    }
    QString format = textAttribute(atts, "VideoFormat");
    if (!format.isEmpty()) {
        // Only four-character names are changed: "480p" becomes "480i" and "576p" becomes "576i",
        // while "720p" is spared by its first digit and "1080p" by its length.
        if (format.length() == 4 && format.at(0) != QLatin1Char('7'))
            format.replace(QLatin1Char('p'), QLatin1Char('i'));
        supXML->resolution = getResolution(format);
    }
}

void SupXML::XmlHandler::startEvent(const QXmlStreamAttributes &atts)
{
    StreamHost *engine = supXML->subtitleProcessor;
    // This number counts the captions kept, while events counts every Event element, refused ones
    // included. If the third event is refused, the fourth becomes caption 3 but is still called
    // event 4 in messages.
    const int n = int(supXML->subPictures.size()) + 1;
    ++events;
    // An event inside another is no caption of its own, nor are its images the outer one's.
    if (eventOpen) {
        const QString inTC = textAttribute(atts, "InTC");
        engine->printError(QStringLiteral("Event %1 (%2) lies inside event %3: an event cannot hold another - event ignored\n")
                               .arg(events)
                               .arg(inTC.isEmpty() ? QStringLiteral("no InTC") : QStringLiteral("InTC ") + inTC)
                               .arg(eventNumber));
        // Holds how many ignored events are open at the moment. endElement counts it down, so the
        // outer event is finished by its own end tag and not by that of an inner one.
        ++nestedEvents;
        ++refusedEvents;
        return;
    }
    // Ticks of a time attribute: 0 when absent, -1 when it is no time code. One beyond the times a
    // caption can have ends the reading before this event.
    const auto time = [&](const char *name) -> qint64 {
        const QString code = textAttribute(atts, name);
        if (code.isEmpty())
            return 0;
        qint64 ticks = TimeUtil::timeStrXmlToTicks(code, supXML->fpsXml);
        // The test on the sign keeps -1 intact, so the caller can still recognise an invalid time
        // code after this step.
        if (ticks >= 0 && supXML->fps != supXML->fpsXml)
            ticks = stretchNtsc(ticks);
        if (ticks > TimeUtil::maxPTS)
            throw ReadingStops{TimeUtil::timeBeyondLimitText(events, ticks)};
        return ticks;
    };
    // Both times are worked out before anything is added to the list. If either ends the reading,
    // no half-filled caption is left behind and the forced count is untouched.
    const qint64 start = time("InTC");
    const qint64 end = time("OutTC");

    supXML->subPictures.push_back(std::make_unique<SubPictureXML>());
    SubPictureXML *caption = supXML->subPictures.back().get();
    // The list owns the caption; this pointer is good until endEvent, which clears it. Nested
    // events add nothing to the list, so the caption also stays its last entry until then.
    currentPicture = caption;
    eventOpen = true;
    eventNumber = events;
    eventInTC = textAttribute(atts, "InTC");
    eventGraphics.clear();
    openGraphic = -1;
    engine->printX(QStringLiteral("#%1\n").arg(n));
    emit supXML->currentProgressChanged(n);

    // A time code that is none reads as 0.
    caption->startTime = int(std::max<qint64>(start, 0));
    if (start < 0)
        engine->printWarning(QStringLiteral("Invalid start time %1\n").arg(textAttribute(atts, "InTC")));
    caption->endTime = int(std::max<qint64>(end, 0));
    if (end < 0)
        engine->printWarning(QStringLiteral("Invalid end time %1\n").arg(textAttribute(atts, "OutTC")));
    const QString forced = textAttribute(atts, "Forced");
    caption->isForced = !forced.isEmpty() && forced.toLower() == QLatin1String("true");
    if (caption->isForced)
        ++supXML->numForcedFrames;
    // value() gives 0 for an entry that is not there. The screen size is stored now because the
    // checks made when the event ends measure the images against it.
    const QVector<int> screen = getResolutionDims(supXML->resolution);
    caption->width = screen.value(0);
    caption->height = screen.value(1);
}

void SupXML::XmlHandler::startGraphic(const QXmlStreamAttributes &atts)
{
    StreamHost *engine = supXML->subtitleProcessor;
    // The images of an event ignored go with it.
    if (nestedEvents > 0)
        return;
    if (!eventOpen) {
        if (events == 0)
            engine->printError(QStringLiteral("Graphic element before the first Event ignored\n"));
        else
            engine->printError(QStringLiteral("Graphic element after event %1, outside any Event, ignored\n").arg(events));
        return;
    }
    PendingGraphic graphic;
    // Width or Height may stay at or below zero here; placeOneImage then takes the image's own
    // size, and placeImages does not use these two at all.
    graphic.width = intAttribute(atts, "Width");
    graphic.height = intAttribute(atts, "Height");
    graphic.x = intAttribute(atts, "X");
    graphic.y = intAttribute(atts, "Y");
    // A position off the screen's top or left edge would place the image outside every frame.
    const int n = eventNumber;
    // An absent X reads as -1 as well, so leaving it out gives the same warning and position 0 as
    // a negative or malformed one. Y is treated alike.
    if (graphic.x < 0) {
        engine->printWarning(QStringLiteral("Event %1: X position '%2' is not valid, using 0\n")
                                 .arg(n).arg(textAttribute(atts, "X")));
        graphic.x = 0;
    }
    if (graphic.y < 0) {
        engine->printWarning(QStringLiteral("Event %1: Y position '%2' is not valid, using 0\n")
                                 .arg(n).arg(textAttribute(atts, "Y")));
        graphic.y = 0;
    }
    eventGraphics.append(graphic);
    // An index rather than a pointer, because appending a further Graphic may move the list's
    // entries in memory.
    openGraphic = int(eventGraphics.size()) - 1;
}

void SupXML::XmlHandler::endGraphic(bool textIsTheName)
{
    // The caller has checked that openGraphic is not negative. The entry is looked up before the
    // index is reset, and a return before the name is set leaves the entry in the list, to be
    // reported as naming no file.
    PendingGraphic &graphic = eventGraphics[openGraphic];
    openGraphic = -1;
    // A Graphic whose text is broken by another element names no file it could be sure of.
    if (!textIsTheName)
        return;
    // White space around the name is layout, unless the file's own name has it (as the names of
    // an export to " name.xml" do): the name as written wins when it names a file.
    const QString asWritten = supXML->pathName + text;
    // Names are joined to the folder of the XML file. Text of a line break, "a.png" and another
    // line break thus gives a.png in that folder, unless a file with the line breaks in its name
    // really exists.
    const QString trimmed = supXML->pathName + text.trimmed();
    graphic.fileName = asWritten != trimmed && QFileInfo(asWritten).isFile() ? asWritten : trimmed;
    // With no text but white space only the folder is left. Clearing the name lets the later
    // checks recognise the case by an empty string.
    if (graphic.fileName == supXML->pathName) {
        graphic.fileName.clear();
        return;
    }
    // Only the image's header is read, never its pixels.
    graphic.fileSize = imageFileSize(graphic.fileName);
}

QString SupXML::XmlHandler::eventName() const
{
    // The start time is the text saved by startEvent, since the attributes of the start tag are no
    // longer at hand when the event ends.
    return QStringLiteral("Event %1 (%2)")
        .arg(eventNumber)
        .arg(eventInTC.isEmpty() ? QStringLiteral("no InTC") : QStringLiteral("InTC ") + eventInTC);
}

void SupXML::XmlHandler::endEvent()
{
    SubPictureXML *caption = currentPicture;
    eventOpen = false;
    currentPicture = nullptr;
    openGraphic = -1;
    // One image is handled leniently: the size in the XML is kept, and a missing file is accepted
    // here and fails only when the caption is decoded. With none or several, placeImages requires
    // each image to exist, to be readable and to fit.
    const bool shown = eventGraphics.size() == 1 ? placeOneImage(*caption, eventGraphics.first()) : placeImages(*caption);
    eventGraphics.clear();
    if (shown)
        return;
    // Takes back what startEvent counted and added. The flag must be read before pop_back, which
    // destroys the caption.
    if (caption->isForced)
        --supXML->numForcedFrames;
    supXML->subPictures.pop_back();
    ++refusedEvents;
}

bool SupXML::XmlHandler::placeOneImage(SubPictureXML &caption, const PendingGraphic &graphic)
{
    StreamHost *engine = supXML->subtitleProcessor;
    caption.imageWidth = graphic.width;
    caption.imageHeight = graphic.height;
    caption.xOfs = graphic.x;
    caption.yOfs = graphic.y;
    // decodeImage measures a crop from this original position and not from xOfs and yOfs, so
    // decoding a caption again gives the same area even if its offsets have changed since.
    caption.originalX = caption.getXOffset();
    caption.originalY = caption.getYOffset();
    if (graphic.fileName.isEmpty()) {
        engine->printError(QStringLiteral("%1: its Graphic names no image file - event ignored\n").arg(eventName()));
        return false;
    }
    caption.fileName = graphic.fileName;
    const QSize size = graphic.fileSize;
    // Zero by zero marks a file whose header gave no size.
    caption.fileWidth = size.isValid() ? size.width() : 0;
    caption.fileHeight = size.isValid() ? size.height() : 0;
    // Without a usable size in the XML the image's own size stands.
    if ((caption.imageWidth <= 0 || caption.imageHeight <= 0) && size.isValid()) {
        caption.imageWidth = size.width();
        caption.imageHeight = size.height();
    }
    // Runs after the size has been filled in, because screenProblem falls back on imageWidth and
    // imageHeight when the file gives no size.
    const QString problem = supXML->screenProblem(caption, size);
    if (!problem.isEmpty()) {
        engine->printError(QStringLiteral("Event %1: %2 - event ignored\n").arg(eventNumber).arg(problem));
        return false;
    }
    return true;
}

QString SupXML::XmlHandler::graphicProblem(const SubPictureXML &caption, int position, int kept) const
{
    // The text returned continues a sentence begun by placeImages, as in "image 2 of 3 names no
    // image file"; an empty text means the image can be used. The checks go from name to file to
    // header to place, so the first cause is the one reported.
    const PendingGraphic &graphic = eventGraphics[position];
    if (graphic.fileName.isEmpty())
        return QStringLiteral("names no image file");
    const QString name = QStringLiteral("'%1'").arg(graphic.fileName);
    if (!QFileInfo(graphic.fileName).isFile())
        return name + QStringLiteral(" does not exist");
    const QSize size = graphic.fileSize;
    if (!size.isValid() || size.isEmpty())
        return name + QStringLiteral(" cannot be read as an image");
    // Every image within the screen, so the rectangle holding them is within it too. Positions are
    // never negative here: the far edges decide.
    if (qint64(graphic.x) + size.width() > caption.width || qint64(graphic.y) + size.height() > caption.height)
        return name + QStringLiteral(" of %1x%2 at (%3, %4) does not lie within the %5x%6 screen")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(graphic.x)
                          .arg(graphic.y)
                          .arg(caption.width)
                          .arg(caption.height);
    // Only accepted images count towards the limit, so one dropped for another reason takes no
    // place from those after it.
    if (kept >= SubPictureXML::maxGraphics)
        return name + QStringLiteral(" is beyond the %1 images an event can show").arg(SubPictureXML::maxGraphics);
    return QString();
}

bool SupXML::XmlHandler::placeImages(SubPictureXML &caption)
{
    StreamHost *engine = supXML->subtitleProcessor;
    const int total = int(eventGraphics.size());
    if (total == 0) {
        engine->printError(QStringLiteral("%1 has no Graphic element - event ignored\n").arg(eventName()));
        return false;
    }
    QVector<SubPictureXML::Graphic> kept;
    for (int i = 0; i < total; ++i) {
        const QString problem = graphicProblem(caption, i, int(kept.size()));
        if (!problem.isEmpty()) {
            engine->printError(QStringLiteral("%1: image %2 of %3 %4 - image dropped\n")
                                   .arg(eventName())
                                   .arg(i + 1)
                                   .arg(total)
                                   .arg(problem));
            continue;
        }
        const PendingGraphic &graphic = eventGraphics[i];
        // Uses the size from the file's header, not the Width and Height of the XML, so the area
        // matches the pixels that composedImage will draw.
        kept.append(SubPictureXML::Graphic{graphic.fileName, QRect(QPoint(graphic.x, graphic.y), graphic.fileSize)});
    }
    if (kept.isEmpty()) {
        engine->printError(QStringLiteral("%1: none of its %2 images can be shown - event ignored\n").arg(eventName()).arg(total));
        return false;
    }
    // Uniting with a null rectangle yields the other one, so the first image sets the start.
    // Images of 200x50 at (100, 800) and 100x60 at (400, 900) give an area of 400x160 at (100,
    // 800).
    QRect area;
    for (const SubPictureXML::Graphic &graphic : std::as_const(kept))
        area |= graphic.area;
    // Decoding opens this name only when the caption has one image; with several, the names in
    // graphics are used.
    caption.fileName = kept.first().fileName;
    caption.xOfs = area.x();
    caption.yOfs = area.y();
    caption.imageWidth = area.width();
    caption.imageHeight = area.height();
    caption.originalX = area.x();
    caption.originalY = area.y();
    caption.fileWidth = area.width();
    caption.fileHeight = area.height();
    // A single image left is a caption of one image.
    if (kept.size() > 1)
        caption.graphics = kept;
    return true;
}

bool SupXML::XmlHandler::endElement(const QString &, const QString &, const QString &qName)
{
    // An inner element closes before the one around it, so a Graphic's name is settled before
    // endEvent looks at the list of images.
    const XmlState closing = getState(qName.toLower());
    if (closing == XmlState::GRAPHIC && openGraphic >= 0)
        endGraphic(state == XmlState::GRAPHIC);
    if (closing == XmlState::EVENT) {
        if (nestedEvents > 0)
            --nestedEvents;
        else if (eventOpen)
            endEvent();
    }
    return true;
}

bool SupXML::XmlHandler::characters(const QString &ch)
{
    // The parser may deliver one element's text in several pieces, for instance around an XML
    // comment, so the pieces are joined.
    text += ch;
    return true;
}

// ---------------------------------------------------------------------------------------------
// SupXML

SupXML::SupXML(const QString &xmlFileName, StreamHost *engine)
    : QObject(nullptr)
    , fpsXml(getXmlFps(24000.0 / 1001.0))
    , xmlFile(std::make_unique<QFile>(xmlFileName))
    , pathName(QFileInfo(xmlFileName).absolutePath() + QDir::separator())
    , xmlFileName(xmlFileName)
    , subtitleProcessor(engine)
{
}

SupXML::~SupXML() = default;

// Gives the whole rate by which time codes count frames. The exact comparisons work for rates
// computed by the same division; a rate not listed, such as 25, comes back unchanged, and its
// times are then not stretched.
double SupXML::getXmlFps(double fps)
{
    if (fps == 23.975 || fps == 24000.0 / 1001.0)
        return 24.0;
    if (fps == 30000.0 / 1001.0)
        return 30.0;
    if (fps == 60000.0 / 1001.0)
        return 60.0;
    return fps;
}

void SupXML::readAllSupFrames()
{
    const QString failed = QStringLiteral("Failed to parse file: '%1'").arg(xmlFileName);
    switch (RegularFile::open(*xmlFile)) {
    case RegularFile::Opened::Yes:
        break;
    case RegularFile::Opened::CannotOpen:
        throw failed;
    case RegularFile::Opened::NotRegular:
        throw RegularFile::notRegularText(xmlFileName, QStringLiteral("a BDN XML file"));
    }
    // Declared before the reader, so it is destroyed after it and the file stays open for as long
    // as the reader exists.
    CloseOnExit closer{*xmlFile};

    QXmlStreamReader reader(xmlFile.get());
    // The handler goes by the qualified name alone. With namespace processing on, a prefix that
    // was never declared would be a parse error.
    reader.setNamespaceProcessing(false);
    XmlHandler handler(this);
    try {
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                // At every element: an Event and its Graphic are elements of their own.
                stream_reading::throwIfCancelled(*subtitleProcessor);
                handler.startElement(reader.namespaceUri().toString(), reader.name().toString(),
                                     reader.qualifiedName().toString(), reader.attributes());
                break;
            case QXmlStreamReader::EndElement:
                handler.endElement(reader.namespaceUri().toString(), reader.name().toString(),
                                   reader.qualifiedName().toString());
                break;
            case QXmlStreamReader::Characters:
                handler.characters(reader.text().toString());
                break;
            default:
                break;
            }
        }
        // Malformed or cut-off XML also ends the loop, since atEnd is true after an error. It
        // fails the whole reading even when captions were found, whereas a time beyond the limit
        // goes to the catch below.
        if (reader.hasError())
            throw failed;
        if (subPictures.empty() && handler.refusedEventCount() > 0)
            throw QStringLiteral("No event of '%1' can be shown: all %2 were refused.").arg(xmlFileName).arg(handler.refusedEventCount());
    } catch (const ReadingStops &stop) {
        // As for a damaged binary stream: the captions before it are kept, the reading says why it ended.
        stream_reading::keepCaptionsBefore(*subtitleProcessor, stop.text, subPictures.size());
    }
    // Polled once more, because inside the loop the flag is looked at only when an element starts,
    // and a cancel may come after the last one.
    stream_reading::throwIfCancelled(*subtitleProcessor);
    stream_reading::putInStartOrder(*subtitleProcessor, subPictures);
    // After a complete parse, an empty list with refused events has already thrown above, so what
    // remains is a file without any Event.
    whyNoCaption = subPictures.empty() ? QStringLiteral("it has no Event element") : QString();
    subtitleProcessor->print(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

QString SupXML::sizeProblem(const SubPictureXML &caption, const QSize &size)
{
    // An image exactly as large as the screen fits. The position plays no part here.
    if (size.width() <= caption.width && size.height() <= caption.height)
        return QString();
    return QStringLiteral("image '%1' of %2x%3 is larger than the %4x%5 screen")
        .arg(caption.fileName)
        .arg(size.width())
        .arg(size.height())
        .arg(caption.width)
        .arg(caption.height);
}

QString SupXML::screenProblem(const SubPictureXML &caption, const QSize &fileSize)
{
    // The image file's own size decides where it can be read: decoding takes that size.
    const QString problem = sizeProblem(caption, fileSize.isValid() ? fileSize : QSize(caption.imageWidth, caption.imageHeight));
    if (!problem.isEmpty())
        return problem;
    // Only the top left corner has to be on the screen: on one 1920 wide, an image 100 wide at x
    // 1900 passes. For events with several images graphicProblem is stricter and wants the whole
    // image inside.
    if (caption.xOfs >= caption.width || caption.yOfs >= caption.height)
        return QStringLiteral("position (%1, %2) lies outside the %3x%4 screen")
            .arg(caption.xOfs)
            .arg(caption.yOfs)
            .arg(caption.width)
            .arg(caption.height);
    return QString();
}

DecodedCaption SupXML::decodeRecord(int index, SubPictureXML &record)
{
    const SubPictureXML *caption = &record;
    // placeImages fills graphics only when at least two images were kept, so all other captions
    // take the path of the single file.
    if (caption->graphics.size() > 1) {
        QRect area;
        const QImage composed = composedImage(index, *caption, area);
        return decodeImage(index, *caption, composed, &area);
    }
    const QString &name = caption->fileName;
    const std::unique_ptr<QFile> file = openCaptionImage(name);
    // The size from the header decides before any pixel is decoded: the file may have changed since
    // it was read.
    QImageReader imageReader(file.get());
    // Compared with the screen and not with the size in the XML; a difference from the latter is
    // settled in decodeImage, where the image's size wins.
    if (const QSize size = imageReader.size(); size.isValid()) {
        const QString problem = sizeProblem(*caption, size);
        if (!problem.isEmpty())
            throw QStringLiteral("Caption %1: %2.").arg(index + 1).arg(problem);
    }
    const QImage image = imageReader.read();
    if (image.isNull())
        throw QStringLiteral("File: '%1' can not be loaded as an image").arg(name);
    return decodeImage(index, *caption, image, nullptr);
}

QImage SupXML::composedImage(int index, const SubPictureXML &caption, QRect &area)
{
    // The headers first: the files may have changed since they were read, and nothing is allocated
    // for images that cannot be shown together. Each file is opened once, its header read, and its
    // pixels read from the same reader.
    std::vector<std::unique_ptr<QFile>> files;
    // Declared after files, so the readers are destroyed first; each of them reads from a file it
    // does not own.
    std::vector<std::unique_ptr<QImageReader>> readers;
    QVector<QRect> places;
    // The caller gets the area through this reference. It is cleared first because the loop unites
    // every place into it.
    area = QRect();
    for (const SubPictureXML::Graphic &graphic : caption.graphics) {
        files.push_back(openCaptionImage(graphic.fileName));
        readers.push_back(std::make_unique<QImageReader>(files.back().get()));
        const QSize size = readers.back()->size();
        if (!size.isValid() || size.isEmpty())
            throw QStringLiteral("File: '%1' can not be loaded as an image").arg(graphic.fileName);
        // The position is the one stored at reading, the size the one the file has now. The area
        // may therefore differ from the caption's stored geometry, which decodeImage checks.
        const QRect place(graphic.area.topLeft(), size);
        // On a screen 1920 wide, an image 200 wide fits at x 1720 and is refused at 1721. The sum
        // is taken in 64 bits so that a huge position cannot wrap round to a small one.
        if (qint64(place.x()) + size.width() > caption.width || qint64(place.y()) + size.height() > caption.height)
            throw QStringLiteral("Caption %1: image '%2' of %3x%4 at (%5, %6) does not lie within the %7x%8 screen.")
                .arg(index + 1)
                .arg(graphic.fileName)
                .arg(size.width())
                .arg(size.height())
                .arg(place.x())
                .arg(place.y())
                .arg(caption.width)
                .arg(caption.height);
        places.append(place);
        area |= place;
    }
    QImage canvas(area.size(), QImage::Format_ARGB32);
    if (canvas.isNull())
        throw QStringLiteral("Caption %1: its composed image of %2x%3 pixels cannot be held in memory.")
            .arg(index + 1)
            .arg(area.width())
            .arg(area.height());
    // A new QImage holds undefined pixels; filling with 0 makes it transparent, which the gaps
    // between the images must be and which drawOver relies on.
    canvas.fill(0u);
    for (int i = 0; i < caption.graphics.size(); ++i) {
        const QString &name = caption.graphics[i].fileName;
        QImage image = readers[size_t(i)]->read();
        // The canvas was laid out from the headers. An image that decodes to another size would
        // make drawOver write outside it, so it is refused.
        if (image.isNull() || image.size() != places[i].size())
            throw QStringLiteral("File: '%1' can not be loaded as an image").arg(name);
        // Places are screen positions and the canvas begins at the area's corner: with the area at
        // (100, 800), an image at (400, 900) is drawn at (300, 100). Later images cover earlier
        // ones.
        drawOver(canvas, std::move(image).convertToFormat(QImage::Format_ARGB32), places[i].topLeft() - area.topLeft());
    }
    return canvas;
}

DecodedCaption SupXML::decodeImage(int index, const SubPictureXML &record, const QImage &image, const QRect *composedArea)
{
    const SubPictureXML *caption = &record;
    const QString &name = caption->fileName;
    const int w = image.width();
    const int h = image.height();
    const int alphaCrop = subtitleProcessor->alphaCrop;

    // Empty unless the image is an indexed one, in which case its format alone decides that the
    // table is not used.
    const QVector<QRgb> table = image.colorTable();
    bool tableHasAlpha = false;
    for (const QRgb c : table)
        tableHasAlpha = tableHasAlpha || qAlpha(c) != 255;
    // An image's own palette is kept when it has fewer than 255 entries, or when it has more than
    // 255 and entry 255 is fully transparent. Any other image goes through the quantizer, which is
    // limited to 255 colours.
    const bool useTable = image.format() == QImage::Format_Indexed8
        && (table.size() < 255 || (tableHasAlpha && table.size() > 255 && qAlpha(table[255]) == 0));

    DecodedCaption decoded;
    auto newPalette = std::make_unique<Palette>(256, false);
    if (useTable) {
        // Each colour keeps its index, so the pixel values of the image still point at the right
        // entries. Colours fainter than alphaCrop become fully transparent: with a limit of 14,
        // one of alpha 10 is stored as 0.
        for (int i = 0; i < std::min<int>(int(table.size()), 256); ++i)
            newPalette->setARGB(i, qAlpha(table[i]) >= alphaCrop ? table[i] : 0u);
        decoded.bitmap = std::make_unique<Bitmap>(w, h, image);
    } else {
        auto quantized = std::make_unique<Bitmap>(w, h);
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // The quantizer writes the pixel indices into the new bitmap's own image and returns the
        // colours they refer to, so both results belong together.
        QVector<QRgb> colors = DitheringQuantizer::quantize(argb, *quantized->getIndexedImage(), w, h,
                                                            maxColors, false, false);
        if (colors.size() > maxColors) {
            subtitleProcessor->printWarning(QStringLiteral("Quantizer failed.\n"));
            colors.resize(maxColors);
        }
        for (int i = 0; i < colors.size(); ++i)
            newPalette->setARGB(i, qAlpha(colors[i]) >= alphaCrop ? colors[i] : 0u);
        decoded.bitmap = std::move(quantized);
    }
    decoded.palette = std::move(newPalette);
    const Bitmap &bitmap = *decoded.bitmap;
    const Palette &palette = *decoded.palette;

    decoded.primaryColorIndex = bitmap.getPrimaryColorIndex(palette, subtitleProcessor->alphaThreshold);
    const QRect bounds = bitmap.getCroppingBounds(palette, alphaCrop);
    // right() and bottom() of a QRect are the last column and row inside it, so a 100x40 image is
    // fully used when they reach 99 and 39. Nothing needs cutting then, and the bitmap stays as it
    // is.
    if (bounds.top() <= 0 && bounds.left() <= 0 && bounds.right() >= w - 1 && bounds.bottom() >= h - 1) {
        // The caption's geometry must describe the bitmap it shows.
        if (composedArea) {
            // imageArea is set only where the stored geometry is not that of the bitmap; for a
            // composed image this happens when a file's size has changed since the XML was read.
            if (QRect(caption->xOfs, caption->yOfs, caption->imageWidth, caption->imageHeight) != *composedArea)
                decoded.imageArea = *composedArea;
        } else if (caption->imageWidth != w || caption->imageHeight != h) {
            subtitleProcessor->printWarning(
                QStringLiteral("Caption %1: size %2x%3 given in the XML differs from the image's %4x%5 (%6), "
                               "using the image's size\n")
                    .arg(index + 1).arg(caption->imageWidth).arg(caption->imageHeight)
                    .arg(w).arg(h).arg(name));
            decoded.imageArea = QRect(caption->xOfs, caption->yOfs, w, h);
        }
        return decoded;
    }
    // A crop is at least 2 by 2, even where the bounds are smaller or empty: left 7 and right 7
    // give a width of 1, which is raised to 2.
    const int cw = std::max(bounds.right() - bounds.left() + 1, 2);
    const int ch = std::max(bounds.bottom() - bounds.top() + 1, 2);
    // The reference bitmap points to the object that this assignment replaces, so it must not be
    // used below this line.
    decoded.bitmap = bitmap.crop(bounds.left(), bounds.top(), cw, ch);
    // Bounds are relative to the image and the caption's area to the screen. An image at (100,
    // 800) whose visible part begins at (20, 5) gives an area at (120, 805).
    const QPoint origin = composedArea ? composedArea->topLeft() : QPoint(caption->originalX, caption->originalY);
    decoded.imageArea = QRect(origin.x() + bounds.left(), origin.y() + bounds.top(), cw, ch);
    return decoded;
}

int SupXML::startOffsetOf(const SubPictureXML &) const
{
    // Each caption's picture is a file of its own, so there is no offset within a common stream to
    // report.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

QString SupXML::getPngName(const QString &xmlFileName, int index)
{
    // Index 7 for subs.v2.xml gives subs.v2_0007.png in the same folder; an index above 9999
    // simply takes more digits. All three parts are filled in by one arg call, so a percent sign
    // in a folder or file name is not taken for a placeholder.
    const QFileInfo info(xmlFileName);
    return QStringLiteral("%1/%2_%3.png")
        .arg(info.absolutePath(), info.completeBaseName(), QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0')));
}

// Six significant digits name every rate, but the NTSC 60 rate is known to players and authoring
// tools as 59.94, not 59.9401.
QString SupXML::frameRateText(double fps)
{
    if (fps == 60000.0 / 1001.0)
        return QStringLiteral("59.94");
    // This gives 23.976 and 29.97 for the two lower NTSC rates and 25 for a whole one.
    return QString::number(fps, 'g', 6);
}

QString SupXML::xmlTimeCode(int ticks, double base) const
{
    // The NTSC rates count frames at the next whole rate: shrink by 1000/1001 as the reader stretches.
    if (subtitleProcessor->fpsTrg != base)
        ticks = int((qint64(ticks) * 2000 + 1001) / 2002);
    return TimeUtil::ptsToTimeStrXml(ticks, base);
}

void SupXML::writeXml(const QString &fileName, const QVector<SubPicture *> &captions)
{
    // Must come first, because first() and last() below need a caption that exists.
    if (captions.isEmpty())
        throw QStringLiteral("File: '%1' not written: there are no captions to export.").arg(fileName);
    const double base = getXmlFps(subtitleProcessor->fpsTrg);
    // Quotes and escapes in one step. An ampersand or a quotation mark in the file name, which
    // becomes the title, would otherwise break the XML.
    const auto q = [](const QString &value) { return QLatin1Char('"') + value.toHtmlEscaped() + QLatin1Char('"'); };
    const auto n = [&q](int value) { return q(QString::number(value)); };

    QString xml;
    xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    xml += QStringLiteral("<BDN Version=\"0.93\" xmlns:xsi=\"%1\" xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n")
               .arg(QLatin1String(schemaInstanceNamespace));
    xml += QStringLiteral("  <Description>\n");
    xml += QStringLiteral("    <Name Title=%1 Content=\"\"/>\n").arg(q(QFileInfo(fileName).completeBaseName()));
    xml += QStringLiteral("    <Language Code=%1/>\n")
               .arg(q(QString::fromUtf8(languages[size_t(subtitleProcessor->languageIdx)][2])));
    xml += QStringLiteral("    <Format VideoFormat=%1 FrameRate=%2 DropFrame=\"False\"/>\n")
               .arg(q(QString::fromUtf8(resolutionNames[size_t(subtitleProcessor->resolutionTrg)])),
                    q(frameRateText(subtitleProcessor->fpsTrg)));
    // The times come from the first and last entries of the list as passed in, so the caller's
    // order decides what is written here.
    xml += QStringLiteral("    <Events Type=\"Graphic\" FirstEventInTC=%1 LastEventOutTC=%2 NumberofEvents=%3/>\n")
               .arg(q(xmlTimeCode(captions.first()->startTime, base)),
                    q(xmlTimeCode(captions.last()->endTime, base)), n(int(captions.size())));
    xml += QStringLiteral("  </Description>\n");
    xml += QStringLiteral("  <Events>\n");
    for (int i = 0; i < captions.size(); ++i) {
        const SubPicture *caption = captions[i];
        xml += QStringLiteral("    <Event InTC=%1 OutTC=%2 Forced=%3>\n")
                   .arg(q(xmlTimeCode(caption->startTime, base)), q(xmlTimeCode(caption->endTime, base)),
                        q(caption->isForced ? QStringLiteral("True") : QStringLiteral("False")));
        // Only the bare file name is written, since the reader puts the XML file's folder in front
        // of it. Images are numbered from 1, and the exported PNG files must bear the names
        // getPngName gives for the same numbers.
        xml += QStringLiteral("      <Graphic Width=%1 Height=%2 X=%3 Y=%4>%5</Graphic>\n")
                   .arg(n(caption->getImageWidth()), n(caption->getImageHeight()), n(caption->getXOffset()),
                        n(caption->getYOffset()), QFileInfo(getPngName(fileName, i + 1)).fileName().toHtmlEscaped());
        xml += QStringLiteral("    </Event>\n");
    }
    xml += QStringLiteral("  </Events>\n");
    xml += QStringLiteral("</BDN>\n");

    // The whole text is built before the file is touched, and its bytes are in the encoding
    // declared in the first line.
    writeWholeFile(fileName, xml.toUtf8());
}
