// DVD caption records: the export's scratch copy and the values kept as read.
#include "core/SubPictureDVD.h"

#include <gtest/gtest.h>

#include "core/SubPictureBD.h"

// Checks a DVD caption record at three points: freshly made, after copyInfo() has taken times and
// geometry from another record, and after setOriginal() has saved geometry, alphas and palette as
// read. The records are filled by hand, so no stream is loaded. Fields that a call must leave
// alone are given values of their own beforehand, so that an unwanted write shows.
TEST(SubPictureDVD, NewCaptionHasFourZeroAlphasAndIndices)
{
    const SubPictureDVD caption;
    const QVector<int> zeros(4, 0);
    EXPECT_EQ(caption.alpha, zeros);
    EXPECT_EQ(caption.pal, zeros);
    EXPECT_EQ(caption.originalAlpha, zeros);
    EXPECT_EQ(caption.originalPal, zeros);
    // An OR of integers is zero only if each operand is zero, so one comparison covers four
    // fields.
    EXPECT_EQ(caption.offset | caption.rleSize | caption.evenOfs | caption.oddOfs, 0);
    EXPECT_EQ(caption.originalWidth | caption.originalHeight | caption.originalX | caption.originalY, 0);
    EXPECT_TRUE(caption.rleFragments.isEmpty());
    EXPECT_TRUE(caption.erasePatch.isEmpty());
}

TEST(SubPictureDVD, CopyInfoTakesTimesAndGeometryOnly)
{
    SubPicture source;
    source.width = 720;
    source.height = 576;
    source.startTime = 1000;
    source.endTime = 2000;
    source.isForced = true;
    source.compNum = 3;
    source.imageWidth = 200;
    source.imageHeight = 30;
    source.xOfs = 260;
    source.yOfs = 500;
    source.wasDecoded = true;
    source.exclude = true;
    source.erasePatch = {ErasePatch(0, 0, 5, 5)};

    SubPictureDVD target;
    // The source has both flags set, so copying either one would turn it true here.
    target.exclude = false;
    target.wasDecoded = false;
    // Two patches against the source's one: replacing the list or appending to it would change the
    // size checked below.
    target.erasePatch = {ErasePatch(1, 1, 1, 1), ErasePatch(2, 2, 2, 2)};
    target.offset = 4096;
    target.alpha = {0, 15, 15, 15};
    target.pal = {1, 2, 3, 4};

    target.copyInfo(source);
    EXPECT_EQ(target.width, 720);
    EXPECT_EQ(target.height, 576);
    EXPECT_EQ(target.startTime, 1000);
    EXPECT_EQ(target.endTime, 2000);
    EXPECT_TRUE(target.isForced);
    EXPECT_EQ(target.compNum, 3);
    EXPECT_EQ(target.getImageWidth(), 200);
    EXPECT_EQ(target.getImageHeight(), 30);
    EXPECT_EQ(target.getXOffset(), 260);
    EXPECT_EQ(target.getYOffset(), 500);
    // Untouched:
    EXPECT_FALSE(target.exclude);
    EXPECT_FALSE(target.wasDecoded);
    ASSERT_EQ(target.erasePatch.size(), 2);
    EXPECT_EQ(target.erasePatch[1], ErasePatch(2, 2, 2, 2));
    EXPECT_EQ(target.offset, 4096);
    EXPECT_EQ(target.alpha, (QVector<int>{0, 15, 15, 15}));
    EXPECT_EQ(target.pal, (QVector<int>{1, 2, 3, 4}));
}

TEST(SubPictureDVD, CopyInfoReadsBluRayGeometryThroughItsObject)
{
    SubPictureBD source;
    auto object = std::make_shared<ImageObject>();
    object->width = 500;
    object->height = 60;
    object->xOfs = 700;
    object->yOfs = 950;
    source.imageObjectList = {object};
    // If copyInfo() read this field instead of the object, the target's width would be 1, not 500.
    source.imageWidth = 1;   // not used by a Blu-ray caption

    SubPictureDVD target;
    target.copyInfo(source);
    EXPECT_EQ(target.imageWidth, 500);
    EXPECT_EQ(target.imageHeight, 60);
    EXPECT_EQ(target.xOfs, 700);
    EXPECT_EQ(target.yOfs, 950);
}

TEST(SubPictureDVD, SetOriginalKeepsValuesAsRead)
{
    SubPictureDVD caption;
    caption.imageWidth = 300;
    caption.imageHeight = 50;
    caption.xOfs = 210;
    caption.yOfs = 480;
    caption.alpha = {0, 15, 8, 4};
    caption.pal = {0, 1, 2, 3};
    // Takes the snapshot, so it has to run after the fields are filled and before the edits below.
    caption.setOriginal();

    EXPECT_EQ(caption.originalWidth, 300);
    EXPECT_EQ(caption.originalHeight, 50);
    EXPECT_EQ(caption.originalX, 210);
    EXPECT_EQ(caption.originalY, 480);

    // Cropping and editing afterwards leave the as-read values alone.
    caption.alpha[1] = 0;
    caption.pal[3] = 9;
    caption.imageWidth = 100;
    caption.xOfs = 300;
    // Were the saved lists tied to the live ones, index 1 would now read 0 here, and index 3 of
    // the palette 9.
    EXPECT_EQ(caption.originalAlpha, (QVector<int>{0, 15, 8, 4}));
    EXPECT_EQ(caption.originalPal, (QVector<int>{0, 1, 2, 3}));
    EXPECT_EQ(caption.originalWidth, 300);
    EXPECT_EQ(caption.originalX, 210);
}
