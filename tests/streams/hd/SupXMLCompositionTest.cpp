// BDN XML events of several images, composed into one caption, and events that have no image to show.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPictureXML.h"
#include "streams/hd/SupXML.h"
#include "support/CapturingHost.h"

namespace {

// All four colours are fully opaque, so a pixel with alpha 0 in a decoded caption can only be
// background, never part of a saved image.
const QRgb white = qRgba(255, 255, 255, 255);
const QRgb yellow = qRgba(250, 220, 20, 255);
const QRgb red = qRgba(230, 20, 20, 255);
const QRgb blue = qRgba(20, 40, 230, 255);

// w x h pixels of one colour, visible to the edges (decoding crops nothing away).
QImage solid(int w, int h, QRgb color)
{
    // A QImage built from a size holds uninitialised pixels, so the fill is what gives every pixel
    // a defined value. ARGB32 is not premultiplied: a half transparent colour set later with
    // setPixel keeps its colour values as given.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// gtest builds a new fixture for each test, so each one starts with an empty folder and its own
// host. Tests save their images first, then read a document naming them, then look at the
// captions, the error count and the log.
class SupXMLComposition : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    // The ASSERT leaves only this helper, not the calling test: a failed save marks the test as
    // failed, but its body runs on. Saving under a name already in use replaces that file.
    void save(const QImage &image, const QString &name) { ASSERT_TRUE(image.save(path(name), "PNG")); }

    // A document of the events given (each "<Event ...>...</Event>") on a 1080p screen at 25 fps.
    QString document(const QString &events)
    {
        // The name is the same on every call, so a second document in one test overwrites the
        // first. Messages that quote the document's path rely on this name too.
        const QString file = path(QStringLiteral("events.xml"));
        QFile f(file);
        // EXPECT rather than ASSERT, since an ASSERT macro returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n"
                               "<Description><Format VideoFormat=\"1080p\" FrameRate=\"25\"/></Description>\n"
                               "<Events>\n%1</Events>\n</BDN>\n")
                    .arg(events)
                    .toUtf8());
        // The QFile closes, and so flushes its buffer, when it goes out of scope here; the
        // document is complete on disk before a reader opens it.
        return file;
    }

    std::unique_ptr<SupXML> read(const QString &events)
    {
        // The stream is given a pointer to the fixture's engine, so it must not outlive the
        // fixture; tests keep it in a local variable. A read that leaves no event throws a
        // QString, which is not caught here and fails the test.
        auto stream = std::make_unique<SupXML>(document(events), &e.engine);
        stream->readAllSupFrames();
        return stream;
    }

    QString readError(const QString &events)
    {
        // For reads expected to fail: returns the text thrown, or an empty string if the read
        // succeeds, which then differs from the message the test compares it with.
        SupXML stream(document(events), &e.engine);
        try {
            stream.readAllSupFrames();
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }

    // The cast is unchecked and relies on SupXML handing out SubPictureXML objects. The index
    // counts captions from 0, while the messages count from 1: "Caption 1" belongs to index 0.
    static SubPictureXML *caption(SupXML &stream, int index)
    {
        return static_cast<SubPictureXML *>(stream.getSubPicture(index));
    }

    // The colour the decoded caption shows at a screen position; nothing outside its image.
    static QRgb shownAt(SupXML &stream, int index, int x, int y)
    {
        // Position comes from the caption at the index, but bitmap and palette are those of the
        // stream's last decode. Call decode with the same index first; after a decode that threw,
        // the bitmap may be null.
        const SubPictureXML *c = caption(stream, index);
        const Bitmap *bitmap = stream.getBitmap();
        // Screen to image coordinates: with a caption at (100, 50), screen position (200, 50) is
        // column 100 of row 0.
        const int bx = x - c->xOfs;
        const int by = y - c->yOfs;
        // Checked before the scan line is indexed, as constScanLine gives a raw pointer with no
        // bounds of its own. The 0 returned would pass for a transparent pixel, so the failure is
        // recorded as well.
        if (bx < 0 || by < 0 || bx >= bitmap->getWidth() || by >= bitmap->getHeight()) {
            ADD_FAILURE() << "(" << x << ", " << y << ") lies outside the caption's image";
            return 0;
        }
        // The bitmap holds one byte per pixel, an index into the palette, which gives the colour.
        return stream.getPalette()->getARGB(bitmap->getIndexedImage()->constScanLine(by)[bx]);
    }

    QTemporaryDir dir;
    // Errors add up over all reads made in one test, so a count has to be checked before the next
    // read.
    CapturingHost e{CapturingHost::Active};
};

// Takes the position before the size, though the element has the size first. The file name is
// filled in last, so a percent sign in it is not taken for a place marker.
QString graphic(const QString &file, int x, int y, int w, int h)
{
    return QStringLiteral("<Graphic Width=\"%1\" Height=\"%2\" X=\"%3\" Y=\"%4\">%5</Graphic>").arg(w).arg(h).arg(x).arg(y).arg(file);
}

QString event(const QString &in, const QString &graphics)
{
    // The end time is fixed at 59 seconds, later than any start time the tests pass. Both texts go
    // in with a single arg call, so markers inside the graphics text are not replaced.
    return QStringLiteral("<Event InTC=\"%1\" OutTC=\"00:00:59:00\" Forced=\"False\">%2</Event>\n").arg(in, graphics);
}

// ---- composed captions ------------------------------------------------------------------------------

// A top line and a bottom line in one event: one caption over the rectangle holding both, each
// image at its own place, transparent between them.
TEST_F(SupXMLComposition, TwoGraphicsMakeOneCaptionOverTheRectangleHoldingThem)
{
    save(solid(300, 40, yellow), QStringLiteral("top.png"));
    save(solid(600, 60, white), QStringLiteral("bottom.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("top.png"), 200, 50, 300, 40)
                                                                   + graphic(QStringLiteral("bottom.png"), 100, 900, 600, 60)));
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(e.engine.errors, 0) << e.log().toStdString();
    EXPECT_EQ(e.engine.warnings, 0) << e.log().toStdString();
    SubPictureXML *c = caption(*stream, 0);
    // The top image covers x 200 to 499 and y 50 to 89, the bottom one x 100 to 699 and y 900 to
    // 959. The rectangle holding both starts at (100, 50) and measures 700 - 100 = 600 by 960 - 50
    // = 910.
    EXPECT_EQ(c->xOfs, 100);
    EXPECT_EQ(c->yOfs, 50);
    EXPECT_EQ(c->imageWidth, 600);
    EXPECT_EQ(c->imageHeight, 910);
    // What the export's memory budget and its refusal to write over a source image read.
    EXPECT_EQ(c->fileWidth, 600);
    EXPECT_EQ(c->fileHeight, 910);
    // The files are listed in document order. The extra parentheses keep the macro from splitting
    // the braced list at its comma.
    EXPECT_EQ(c->imageFiles(), (QStringList{path(QStringLiteral("top.png")), path(QStringLiteral("bottom.png"))}));

    // Position and size above are known from the read alone; the bitmap is made only by this call.
    stream->decode(0);
    ASSERT_EQ(stream->getBitmap()->getWidth(), 600);
    ASSERT_EQ(stream->getBitmap()->getHeight(), 910);
    // First and last pixel of each image, so that a shift by one in either direction would show.
    EXPECT_EQ(shownAt(*stream, 0, 200, 50), yellow);
    EXPECT_EQ(shownAt(*stream, 0, 499, 89), yellow);
    EXPECT_EQ(shownAt(*stream, 0, 100, 900), white);
    EXPECT_EQ(shownAt(*stream, 0, 699, 959), white);
    // One pixel left of the top image, one row below it, and a point in the gap between the two
    // images.
    EXPECT_EQ(qAlpha(shownAt(*stream, 0, 199, 50)), 0);
    EXPECT_EQ(qAlpha(shownAt(*stream, 0, 200, 90)), 0);
    EXPECT_EQ(qAlpha(shownAt(*stream, 0, 400, 500)), 0);
    // Decoding again gives the same caption.
    stream->decode(0);
    EXPECT_EQ(caption(*stream, 0)->imageHeight, 910);
    EXPECT_EQ(shownAt(*stream, 0, 100, 900), white);
}

// Overlapping images: the later is drawn over the earlier, blended by its alpha, so its transparent
// part leaves the earlier one to be seen.
TEST_F(SupXMLComposition, TheLaterImageIsDrawnOverTheEarlierByItsAlpha)
{
    save(solid(40, 20, red), QStringLiteral("a.png"));
    // Starts wholly transparent; only columns 20 to 39 are then made blue. Placed at x 120, its
    // transparent half covers screen columns 120 to 139, the right half of the red image.
    QImage over = solid(40, 20, qRgba(0, 0, 0, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            over.setPixel(x, y, blue);
    // One half transparent pixel inside the clear half. It lands at screen (120 + 10, 100 + 5) =
    // (130, 105), over red.
    over.setPixel(10, 5, qRgba(0, 0, 255, 128));
    save(over, QStringLiteral("b.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("a.png"), 100, 100, 40, 20)
                                                                   + graphic(QStringLiteral("b.png"), 120, 100, 40, 20)));
    ASSERT_EQ(stream->getNumFrames(), 1);
    stream->decode(0);
    // From x 100 to the later image's end at 160: 60 columns, not the 80 of both widths added, as
    // 20 are shared.
    EXPECT_EQ(caption(*stream, 0)->imageWidth, 60);
    EXPECT_EQ(shownAt(*stream, 0, 100, 100), red);
    // Under the later image's transparent half, the earlier image.
    EXPECT_EQ(shownAt(*stream, 0, 125, 110), red);
    EXPECT_EQ(shownAt(*stream, 0, 139, 119), red);
    // Column 140 is the first one past the red image and also the first blue column of the later
    // image.
    EXPECT_EQ(shownAt(*stream, 0, 140, 100), blue);
    EXPECT_EQ(shownAt(*stream, 0, 159, 119), blue);
    // Half blue over red.
    const QRgb mixed = shownAt(*stream, 0, 130, 105);
    EXPECT_EQ(qAlpha(mixed), 255);
    // Alpha 128 of 255 is about 0.502. Red: 230 * 0.498 = 114.5. Blue: 255 * 0.502 + 20 * 0.498 =
    // 138. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(qRed(mixed), 114, 2);
    EXPECT_NEAR(qBlue(mixed), 138, 2);
}

// An image that cannot be shown with the others is left out with a counted error naming the event
// and the image; the event keeps the rest, and the events around it are read.
struct DroppedCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char *name;
    const char *second;       // the second Graphic element; %D the folder
    const char *error;        // the error line; %D the folder
};

// gtest finds this by argument lookup, so it has to stay in the namespace of the struct. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const DroppedCase &c, std::ostream *os) { *os << c.name; }

class DroppedImage : public SupXMLComposition, public ::testing::WithParamInterface<DroppedCase> {};

// The event under test stands between two good ones, so the count of 3 shows that neither
// neighbour was lost with the dropped image.
TEST_P(DroppedImage, LeavesTheEventWithItsOtherImage)
{
    save(solid(300, 40, yellow), QStringLiteral("top.png"));
    save(solid(20, 10, white), QStringLiteral("plain.png"));
    QFile junk(path(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no picture");
    // Closed before the read, as the written bytes may still be in the buffer until then. The file
    // exists but holds no image, which sets this case apart from a missing file.
    junk.close();
    save(solid(600, 60, white), QStringLiteral("wide.png"));
    // The folder's name is known only at run time, so the table carries %D and it is replaced here
    // and in the expected error.
    const QString second = QString::fromUtf8(GetParam().second).replace(QStringLiteral("%D"), dir.path());
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10))
                       + event(QStringLiteral("00:00:03:00"), graphic(QStringLiteral("top.png"), 200, 50, 300, 40) + second)
                       + event(QStringLiteral("00:00:05:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10)));
    ASSERT_EQ(stream->getNumFrames(), 3);
    EXPECT_EQ(e.engine.errors, 1) << e.log().toStdString();
    EXPECT_TRUE(e.logged(QString::fromUtf8(GetParam().error).replace(QStringLiteral("%D"), dir.path())))
        << e.log().toStdString();
    SubPictureXML *c = caption(*stream, 1);
    // With one image left the event is a plain caption: the graphics list is empty and the image
    // is found through imageFiles. A composed caption has its images in the list.
    EXPECT_TRUE(c->graphics.isEmpty());
    EXPECT_EQ(c->imageFiles(), QStringList{path(QStringLiteral("top.png"))});
    EXPECT_EQ(c->xOfs, 200);
    EXPECT_EQ(c->imageWidth, 300);
    stream->decode(1);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 300);
    EXPECT_EQ(stream->getBitmap()->getHeight(), 40);
    EXPECT_EQ(shownAt(*stream, 1, 200, 50), yellow);
}

// The edge cases miss by one pixel: 1321 + 600 = 1921 on a width of 1920, and 1021 + 60 = 1081 on
// a height of 1080. At 2147483647 adding the image's size would overflow a 32-bit int, so that
// case needs a check that does not wrap round. Where the element gives no Width and Height, the
// message still says 600x60, the size of the file's image.
INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedImage,
    ::testing::Values(
        DroppedCase{"missingFile", "<Graphic X=\"0\" Y=\"900\">gone.png</Graphic>",
                    "ERROR: Event 2 (InTC 00:00:03:00): image 2 of 2 '%D/gone.png' does not exist - image dropped\n"},
        DroppedCase{"notAnImage", "<Graphic X=\"0\" Y=\"900\">junk.png</Graphic>",
                    "ERROR: Event 2 (InTC 00:00:03:00): image 2 of 2 '%D/junk.png' cannot be read as an image - image dropped\n"},
        DroppedCase{"noName", "<Graphic X=\"0\" Y=\"900\">  </Graphic>",
                    "ERROR: Event 2 (InTC 00:00:03:00): image 2 of 2 names no image file - image dropped\n"},
        DroppedCase{"pastTheRightEdge", "<Graphic Width=\"600\" Height=\"60\" X=\"1321\" Y=\"900\">wide.png</Graphic>",
                    "ERROR: Event 2 (InTC 00:00:03:00): image 2 of 2 '%D/wide.png' of 600x60 at (1321, 900) does not lie "
                    "within the 1920x1080 screen - image dropped\n"},
        DroppedCase{"pastTheBottomEdge", "<Graphic X=\"0\" Y=\"1021\">wide.png</Graphic>",
                    "of 600x60 at (0, 1021) does not lie within the 1920x1080 screen - image dropped\n"},
        DroppedCase{"atTheTopOfTheIntRange", "<Graphic X=\"2147483647\" Y=\"2147483647\">wide.png</Graphic>",
                    "of 600x60 at (2147483647, 2147483647) does not lie within the 1920x1080 screen - image dropped\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// An event shows at most two images, as a Blu-ray composition does: a third is left out, and said.
TEST_F(SupXMLComposition, AThirdImageIsLeftOutWithAnError)
{
    save(solid(300, 40, yellow), QStringLiteral("top.png"));
    save(solid(600, 60, white), QStringLiteral("bottom.png"));
    save(solid(30, 30, red), QStringLiteral("sign.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("top.png"), 200, 50, 300, 40)
                                                                   + graphic(QStringLiteral("bottom.png"), 100, 900, 600, 60)
                                                                   + graphic(QStringLiteral("sign.png"), 10, 10, 30, 30)));
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(e.engine.errors, 1);
    EXPECT_TRUE(e.logged(QStringLiteral("ERROR: Event 1 (InTC 00:00:01:00): image 3 of 3 '%1' is beyond the 2 images an "
                                        "event can show - image dropped\n")
                             .arg(path(QStringLiteral("sign.png")))))
        << e.log().toStdString();
    EXPECT_EQ(caption(*stream, 0)->graphics.size(), 2);
    // The dropped sign at (10, 10) would have pulled the corner there; (100, 50) shows that it has
    // no part in the rectangle.
    EXPECT_EQ(caption(*stream, 0)->xOfs, 100);
    EXPECT_EQ(caption(*stream, 0)->yOfs, 50);
}

// An event none of whose images can be shown is left out; so is a read that leaves no event.
TEST_F(SupXMLComposition, AnEventWithoutAnImageToShowIsLeftOut)
{
    save(solid(20, 10, white), QStringLiteral("plain.png"));
    // Neither a.png nor b.png is ever saved, so both images fail as missing files.
    const QString gone = event(QStringLiteral("00:00:03:00"), QStringLiteral("<Graphic X=\"0\" Y=\"0\">a.png</Graphic>"
                                                                             "<Graphic X=\"0\" Y=\"0\">b.png</Graphic>"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10)) + gone);
    ASSERT_EQ(stream->getNumFrames(), 1);
    // One error for each of the two missing images and one for the event that is left with none.
    EXPECT_EQ(e.engine.errors, 3) << e.log().toStdString();
    EXPECT_TRUE(e.logged(QStringLiteral("ERROR: Event 2 (InTC 00:00:03:00): none of its 2 images can be shown - event ignored\n")))
        << e.log().toStdString();
    // Read alone, the same event is the whole document, so the read throws instead of returning an
    // empty stream.
    EXPECT_EQ(readError(gone), QStringLiteral("No event of '%1' can be shown: all 1 were refused.").arg(path(QStringLiteral("events.xml"))));
}

// An image changed after the XML was read is checked again when the caption is decoded.
TEST_F(SupXMLComposition, DecodeChecksTheImagesAgain)
{
    save(solid(300, 40, yellow), QStringLiteral("top.png"));
    save(solid(600, 60, white), QStringLiteral("bottom.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("top.png"), 200, 50, 300, 40)
                                                                   + graphic(QStringLiteral("bottom.png"), 100, 900, 600, 60)));
    ASSERT_EQ(stream->getNumFrames(), 1);
    // Same name and place, but now 200 rows high: 900 + 200 = 1100 passes the screen's 1080. The
    // XML still says 60, so only a look at the file itself can find this.
    save(solid(600, 200, white), QStringLiteral("bottom.png"));
    // Caught by hand because the text matters, not just the type thrown. ADD_FAILURE covers a
    // decode that returns normally.
    try {
        stream->decode(0);
        ADD_FAILURE() << "decoded";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Caption 1: image '%1' of 600x200 at (100, 900) does not lie within the 1920x1080 screen.")
                            .arg(path(QStringLiteral("bottom.png"))));
    }
    // A failed decode leaves no bitmap behind, so callers must expect null here.
    EXPECT_EQ(stream->getBitmap(), nullptr);
    // The bottom image is still too high at this point, yet the message expected is the one about
    // the missing top image.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("top.png"))));
    try {
        stream->decode(0);
        ADD_FAILURE() << "decoded";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' not found").arg(path(QStringLiteral("top.png"))));
    }
}

// ---- events without an image ----------------------------------------------------------------------

// An event with no image of its own (no Graphic, one naming no file, or an event inside another) is
// a counted error naming it; the events around it are read. Only a read that leaves none fails.
struct NoImageCase {
    const char *name;
    const char *middle;       // the second event
    const char *error;
    // Errors counted over the whole read, which can be more than the one whose text is compared.
    int errors;
};

void PrintTo(const NoImageCase &c, std::ostream *os) { *os << c.name; }

// A class of its own, since a parameterised suite has one parameter type and the table of cases is
// bound to the suite's name.
class EventWithoutImage : public SupXMLComposition, public ::testing::WithParamInterface<NoImageCase> {};

TEST_P(EventWithoutImage, IsLeftOutWithAnErrorNamingIt)
{
    save(solid(20, 10, white), QStringLiteral("plain.png"));
    save(solid(30, 12, yellow), QStringLiteral("outer.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10))
                       + QString::fromUtf8(GetParam().middle)
                       + event(QStringLiteral("00:00:09:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10)));
    EXPECT_EQ(e.engine.errors, GetParam().errors) << e.log().toStdString();
    EXPECT_TRUE(e.logged(QString::fromUtf8(GetParam().error))) << e.log().toStdString();
    // Two captions if the middle event is refused, three if it is kept, as in the nested case
    // whose outer event has its own image.
    const int captions = stream->getNumFrames();
    // Fatal, because the lines below use the first and the last caption.
    ASSERT_GE(captions, 2);
    // Times are in ticks of 90 kHz: one second is 90000, nine seconds 810000. Finding both at the
    // ends shows that the good events kept their times and order.
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(stream->getStartTime(captions - 1), 9 * 90000);
    for (int i = 0; i < captions; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(stream->decode(i));
    }
}

// Nested events are numbered in document order with the rest, so the one inside event 2 is event
// 3. When the nested event holds the only image, two errors are counted: one for the inner event
// and one for the outer, which does not inherit that image. A name of blanks only counts as no
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventWithoutImage,
    ::testing::Values(
        NoImageCase{"noGraphic", "<Event InTC=\"00:00:03:00\" OutTC=\"00:00:04:00\"></Event>",
                    "ERROR: Event 2 (InTC 00:00:03:00) has no Graphic element - event ignored\n", 1},
        NoImageCase{"emptyElement", "<Event InTC=\"00:00:03:00\"/>",
                    "ERROR: Event 2 (InTC 00:00:03:00) has no Graphic element - event ignored\n", 1},
        NoImageCase{"noTimeEither", "<Event/>", "ERROR: Event 2 (no InTC) has no Graphic element - event ignored\n", 1},
        NoImageCase{"graphicWithoutName", "<Event InTC=\"00:00:03:00\"><Graphic X=\"1\" Y=\"1\"> </Graphic></Event>",
                    "ERROR: Event 2 (InTC 00:00:03:00): its Graphic names no image file - event ignored\n", 1},
        NoImageCase{"graphicNameBrokenByAnElement",
                    "<Event InTC=\"00:00:03:00\"><Graphic X=\"1\" Y=\"1\">plain<Br/>.png</Graphic></Event>",
                    "ERROR: Event 2 (InTC 00:00:03:00): its Graphic names no image file - event ignored\n", 2},
        // The event inside keeps its images to itself: the outer one shows its own.
        NoImageCase{"nestedEvent",
                    "<Event InTC=\"00:00:03:00\"><Graphic X=\"5\" Y=\"5\">outer.png</Graphic>"
                    "<Event InTC=\"00:00:04:00\"><Graphic X=\"0\" Y=\"0\">plain.png</Graphic></Event></Event>",
                    "ERROR: Event 3 (InTC 00:00:04:00) lies inside event 2: an event cannot hold another - event ignored\n", 1},
        NoImageCase{"nestedEventHoldingTheOnlyImage",
                    "<Event InTC=\"00:00:03:00\"><Event><Graphic X=\"0\" Y=\"0\">plain.png</Graphic></Event></Event>",
                    "ERROR: Event 2 (InTC 00:00:03:00) has no Graphic element - event ignored\n", 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupXMLComposition, TheOuterEventOfANestedOneShowsItsOwnImage)
{
    // The inner event's image does exist, so its absence from the caption comes from the nesting
    // and not from a missing file.
    save(solid(20, 10, white), QStringLiteral("plain.png"));
    save(solid(30, 12, yellow), QStringLiteral("outer.png"));
    auto stream = read(QStringLiteral("<Event InTC=\"00:00:03:00\"><Graphic X=\"5\" Y=\"5\">outer.png</Graphic>"
                                      "<Event InTC=\"00:00:04:00\"><Graphic X=\"0\" Y=\"0\">plain.png</Graphic></Event>"
                                      "</Event>"));
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(caption(*stream, 0)->imageFiles(), QStringList{path(QStringLiteral("outer.png"))});
    stream->decode(0);
    // The outer image sits at (5, 5), so this is its first pixel.
    EXPECT_EQ(shownAt(*stream, 0, 5, 5), yellow);
}

TEST_F(SupXMLComposition, AReadOfOnlyEventsWithoutAnImageFails)
{
    // One event without any Graphic and one whose Graphic is empty: two ways to have no image,
    // both counted in "all 2".
    EXPECT_EQ(readError(QStringLiteral("<Event InTC=\"00:00:01:00\"/><Event><Graphic/></Event>")),
              QStringLiteral("No event of '%1' can be shown: all 2 were refused.").arg(path(QStringLiteral("events.xml"))));
    // One error for each event; the failure of the read itself is thrown and adds none to the
    // count.
    EXPECT_EQ(e.engine.errors, 2) << e.log().toStdString();
}

// A Graphic outside any event shows nowhere: it is said, and the event before keeps its own image.
TEST_F(SupXMLComposition, AGraphicBetweenEventsIsIgnoredWithAnError)
{
    save(solid(20, 10, white), QStringLiteral("plain.png"));
    // A valid image of another width than the event's, so that the width of 20 checked below would
    // give away a mix-up.
    save(solid(30, 12, yellow), QStringLiteral("stray.png"));
    auto stream = read(event(QStringLiteral("00:00:01:00"), graphic(QStringLiteral("plain.png"), 10, 10, 20, 10))
                       + graphic(QStringLiteral("stray.png"), 0, 0, 30, 12));
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(e.logged(QStringLiteral("ERROR: Graphic element after event 1, outside any Event, ignored\n"))) << e.log().toStdString();
    EXPECT_EQ(caption(*stream, 0)->imageFiles(), QStringList{path(QStringLiteral("plain.png"))});
    EXPECT_EQ(caption(*stream, 0)->imageWidth, 20);
}

} // namespace
