// Plain caption records: defaults and the copies the conversion builds its target list from.
#include "core/SubPicture.h"

#include <gtest/gtest.h>

#include "core/SubPictureBD.h"
#include "core/SubPictureDVD.h"
#include "core/SubPictureHD.h"
#include "core/SubPictureXML.h"

namespace {

// Checks the plain caption record and what copy() makes of each kind of caption. This helper gives
// the base fields values that differ from their defaults, so a field that a copy leaves out shows
// up as zero, false or empty. It takes the base type, so the DVD and Blu-ray tests use it too and
// then add what is special to their kind. A field added to the base record needs a value here and
// a check in CopyTakesEveryField, or its loss goes unnoticed.
void fillBase(SubPicture &caption)
{
    caption.width = 1920;
    caption.height = 1080;
    caption.startTime = 90000;
    caption.endTime = 180000;
    caption.isForced = true;
    caption.compNum = 7;
    caption.wasDecoded = true;
    caption.exclude = true;
    caption.imageWidth = 300;
    caption.imageHeight = 40;
    caption.xOfs = 810;
    caption.yOfs = 1000;
    caption.erasePatch = {ErasePatch(1, 2, 3, 4), ErasePatch(5, 6, 7, 8)};
}

} // namespace

TEST(SubPicture, DefaultIsAllZeroWithoutPatches)
{
    const SubPicture caption;
    EXPECT_EQ(caption.width, 0);
    EXPECT_EQ(caption.height, 0);
    EXPECT_EQ(caption.startTime, 0);
    EXPECT_EQ(caption.endTime, 0);
    EXPECT_FALSE(caption.isForced);
    EXPECT_EQ(caption.compNum, 0);
    EXPECT_FALSE(caption.wasDecoded);
    EXPECT_FALSE(caption.exclude);
    EXPECT_TRUE(caption.erasePatch.isEmpty());
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getImageHeight(), 0);
    EXPECT_EQ(caption.getXOffset(), 0);
    EXPECT_EQ(caption.getYOffset(), 0);
}

TEST(SubPicture, CopyTakesEveryField)
{
    SubPicture source;
    fillBase(source);
    const std::unique_ptr<SubPicture> copy = source.copy();
    EXPECT_EQ(copy->width, 1920);
    EXPECT_EQ(copy->height, 1080);
    EXPECT_EQ(copy->startTime, 90000);
    EXPECT_EQ(copy->endTime, 180000);
    EXPECT_TRUE(copy->isForced);
    EXPECT_EQ(copy->compNum, 7);
    EXPECT_TRUE(copy->wasDecoded);
    EXPECT_TRUE(copy->exclude);
    EXPECT_EQ(copy->getImageWidth(), 300);
    EXPECT_EQ(copy->getImageHeight(), 40);
    EXPECT_EQ(copy->getXOffset(), 810);
    EXPECT_EQ(copy->getYOffset(), 1000);
    EXPECT_EQ(copy->erasePatch, source.erasePatch);
}

TEST(SubPicture, CopyKeepsPatchOrderAndIsIndependent)
{
    SubPicture source;
    fillBase(source);
    const std::unique_ptr<SubPicture> copy = source.copy();
    // Stops the test on a wrong size, because indexing past the end of the list below would not be
    // valid.
    ASSERT_EQ(copy->erasePatch.size(), 2);
    EXPECT_EQ(copy->erasePatch[0], ErasePatch(1, 2, 3, 4));
    EXPECT_EQ(copy->erasePatch[1], ErasePatch(5, 6, 7, 8));

    // Both a list and a plain number are changed in the copy; the source must still have two
    // patches and its old start time.
    copy->erasePatch.append(ErasePatch(9, 9, 9, 9));
    copy->startTime = 1;
    EXPECT_EQ(source.erasePatch.size(), 2);
    EXPECT_EQ(source.startTime, 90000);
}

TEST(SubPicture, CopyOfAnyKindIsPlain)
{
    SubPictureDVD dvd;
    fillBase(dvd);
    dvd.offset = 2048;
    const std::unique_ptr<SubPicture> copy = dvd.copy();
    // A dynamic_cast of a pointer gives null when the object is not of that type, which shows that
    // copy() made no DVD record although it was called on one.
    EXPECT_EQ(dynamic_cast<SubPictureDVD *>(copy.get()), nullptr);
    EXPECT_EQ(copy->getImageWidth(), 300);
    EXPECT_EQ(copy->compNum, 7);
}

TEST(SubPicture, CopyOfBluRayCaptionTakesItsCurrentObjectsGeometry)
{
    SubPictureBD bd;
    fillBase(bd);   // base geometry fields are not used by a Blu-ray caption
    // Stands in the list as the wrong answer: a copy that took the first object regardless of
    // objectID would be 100 wide.
    auto first = std::make_shared<ImageObject>();
    first->width = 100;
    auto second = std::make_shared<ImageObject>();
    second->width = 640;
    second->height = 120;
    second->xOfs = 640;
    second->yOfs = 900;
    bd.imageObjectList = {first, second};
    // Counts from zero, so 1 selects the second object. The copy must then be 640 wide, neither
    // 100 from the first object nor 300 from fillBase().
    bd.objectID = 1;

    const std::unique_ptr<SubPicture> copy = bd.copy();
    EXPECT_EQ(copy->imageWidth, 640);
    EXPECT_EQ(copy->imageHeight, 120);
    EXPECT_EQ(copy->xOfs, 640);
    EXPECT_EQ(copy->yOfs, 900);
    EXPECT_EQ(copy->startTime, 90000);
    // Only the geometry comes from the object; times and patches are still those of the caption
    // itself.
    EXPECT_EQ(copy->erasePatch.size(), 2);
}

TEST(SubPicture, OtherKindsStartAtTheirDefaults)
{
    const SubPictureHD hd;
    EXPECT_EQ(hd.paletteOfs | hd.alphaOfs | hd.imageBufferSize | hd.imageBufferOfsEven | hd.imageBufferOfsOdd, 0);
    EXPECT_EQ(hd.getImageWidth(), 0);
    const SubPictureXML xml;
    EXPECT_EQ(xml.originalX | xml.originalY, 0);
    EXPECT_TRUE(xml.fileName.isEmpty());
}

TEST(SubPicture, OwnersDeleteThroughTheBase)
{
    // Streams and the engine keep their records as base pointers; the virtual destructor frees the rest.
    std::unique_ptr<SubPicture> caption = std::make_unique<SubPictureXML>();
    static_cast<SubPictureXML *>(caption.get())->fileName = QStringLiteral("a long enough file name to live on the heap");
    // Deletes an XML record through a SubPicture pointer, which C++ defines only if the base
    // destructor is virtual.
    caption.reset();   // a leak here is reported by the sanitizer build
    SUCCEED();
}
