// BDN XML caption lists with one PNG image per caption: reading, decoding the images, and writing the XML.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QSize>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

#include "core/Constants.h"
#include "core/SubPictureXML.h"
#include "streams/CaptionStream.h"

class QFile;
class QImage;
class SubPicture;
class StreamHost;

class SupXML : public QObject, public CaptionStream<SubPictureXML> {
    Q_OBJECT
    Q_INTERFACES(Substream)

public:
    // Element callbacks of one parse, fed in document order by readAllSupFrames. They fill the
    // stream's captions and settings; a text they throw ends the parse.
    class XmlHandler {
    public:
        enum class XmlState : int {
            BDN = 0,
            DESCRIPTION = 1,
            NAME = 2,
            LANGUAGE = 3,
            FORMAT = 4,
            EVENTS = 5,
            EVENT = 6,
            GRAPHIC = 7,
            UNKNOWN = 8
        };

        explicit XmlHandler(SupXML *stream);
        ~XmlHandler();

        // The lower-cased element name's kind.
        static XmlState getState(const QString &name);

        // Only the qualified name and the attributes are used. Always true: the handler never
        // stops the parse by its result.
        bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                          const QXmlStreamAttributes &atts);
        bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName);
        bool characters(const QString &ch);

        // Events left out: with no image that can be shown on their screen, or inside another.
        int refusedEventCount() const { return refusedEvents; }

    private:
        // A Graphic element of the open event, as the XML gives it.
        struct PendingGraphic {
            int width = -1;       // -1 when absent or not a number
            int height = -1;
            int x = 0;            // never below 0
            int y = 0;
            QString fileName;     // full path; empty when the element names no file
            QSize fileSize;       // from the file's header; invalid when it gives none
        };

        void startFormat(const QXmlStreamAttributes &atts);
        void startEvent(const QXmlStreamAttributes &atts);
        void startGraphic(const QXmlStreamAttributes &atts);
        void endGraphic(bool textIsTheName);
        // The open event's caption takes its images, or is refused with the errors that say why.
        void endEvent();
        // The caption of one image; false, with the error said, when it cannot be shown.
        bool placeOneImage(SubPictureXML &caption, const PendingGraphic &graphic);
        // The caption of every image of the event that can be shown with the others, composed over
        // the rectangle holding them; each image left out is a counted error. False when none is left.
        bool placeImages(SubPictureXML &caption);
        // Why the image at position (from 0) of the event cannot join the images already kept.
        QString graphicProblem(const SubPictureXML &caption, int position, int kept) const;
        // "Event <number> (InTC <as written>)" of the open event, for its texts.
        QString eventName() const;

        bool bdnFound = false;
        bool eventOpen = false;                        // an Event has begun and not yet ended
        int nestedEvents = 0;                          // Event elements open inside it, all ignored
        int events = 0;                                // Event elements so far: the numbers the texts give
        int eventNumber = 0;                           // that of the open event
        QString eventInTC;                             // its InTC as written
        QVector<PendingGraphic> eventGraphics;         // its Graphic elements, in document order
        int openGraphic = -1;                          // the one whose end is awaited, if any
        int refusedEvents = 0;
        QString text;                                  // character data since the last start tag
        SubPictureXML *currentPicture = nullptr;       // the stream's caption of the open Event
        SupXML *supXML;
        XmlState state = XmlState::UNKNOWN;            // nothing is handled before the first start tag
    };

    // Reads nothing; the host is not owned and must outlive the stream. An empty file name makes
    // a stream that only writes.
    SupXML(const QString &xmlFileName, StreamHost *engine);
    ~SupXML() override;

    // Parses the whole XML file into captions. Throws a text on failure. An event whose image is
    // larger than its screen (by the image file's header, or else the XML) or placed outside it is
    // left out with a counted error, as is an event without an image (no Graphic, or one naming no
    // file) and an event inside another. The images of an event of several Graphic elements are
    // composed into its caption; each that cannot be shown with the others (no file, no image, not
    // within the screen, more than SubPictureXML::maxGraphics) is left out with a counted error. A
    // read that leaves no event throws. An event whose time is past the tick range ends the reading, the
    // captions before it kept (the error logged) or, with none, the text thrown. The host's cancel
    // flag is polled at every element and after the last: a cancel throws "Cancelled by user!",
    // whatever was read.
    void readAllSupFrames();

    // Frame base of XML time codes: the NTSC rates count frames at the next whole rate.
    static double getXmlFps(double fps);
    // "<directory of the XML file>/<its complete base name>_<index, 4 digits or more>.png".
    static QString getPngName(const QString &xmlFileName, int index);
    // Writes the caption list (at least one caption) as BDN XML naming the images of getPngName.
    // Throws a text when the list is empty or the file cannot be opened, written or closed.
    void writeXml(const QString &fileName, const QVector<SubPicture *> &captions);

    // Read by the engine after reading; the defaults stand where the document gives nothing.
    int numberOfEvents = 0;
    double fps = 24000.0 / 1001.0;
    double fpsXml = 24.0;
    QString title;
    QString language = QStringLiteral("deu");
    Resolution resolution = Resolution::HD_1080;

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);

private:
    // The caption's image file, quantized where its colours do not fit a palette, cropped to its
    // visible part; or its images drawn over each other in their order, each blended over the ones
    // before by its alpha, then quantized and cropped. A failure changes nothing of the stream.
    DecodedCaption decodeRecord(int index, SubPictureXML &caption) override;
    // The images of a composed caption, each read again and checked against the screen.
    QImage composedImage(int index, const SubPictureXML &caption, QRect &area);
    // The caption of its image: the bitmap and palette, the primary colour, and the area of its
    // visible part when decoding finds one other than the caption's. The image of one file is placed
    // as the caption says (an XML size that differs from the file's is a warning), a composed image
    // over composedArea.
    DecodedCaption decodeImage(int index, const SubPictureXML &caption, const QImage &image, const QRect *composedArea);
    // Always 0: the captions lie in files of their own.
    int startOffsetOf(const SubPictureXML &caption) const override;

    // Why an image of this size cannot be shown on the caption's screen; empty when it can.
    static QString sizeProblem(const SubPictureXML &caption, const QSize &size);
    // Why a caption cannot be shown on its screen (an image larger than it, by the image file's
    // header or else by the XML, or a place outside it); empty when it can.
    static QString screenProblem(const SubPictureXML &caption, const QSize &fileSize);
    static QString frameRateText(double fps);
    QString xmlTimeCode(int ticks, double base) const;

    std::unique_ptr<QFile> xmlFile;
    QString pathName;       // directory of the XML file with a trailing separator
    QString xmlFileName;
    StreamHost *subtitleProcessor;
};
