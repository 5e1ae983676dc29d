// Blu-ray caption records: geometry that follows the current object, shared objects, damaged object ids.
#include "core/SubPictureBD.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ImageObject> object(int width, int height, int x, int y, QVector<ImageObjectFragment> fragments = {})
{
    auto result = std::make_shared<ImageObject>();
    result->width = width;
    result->height = height;
    result->xOfs = x;
    result->yOfs = y;
    result->fragmentList = fragments;
    return result;
}

} // namespace

TEST(SubPictureBD, DefaultIsEmpty)
{
    const SubPictureBD caption;
    EXPECT_EQ(caption.objectID, 0);
    EXPECT_EQ(caption.windowWidth | caption.windowHeight | caption.xWindow | caption.yWindow | caption.type, 0);
    EXPECT_TRUE(caption.imageObjectList.isEmpty());
    EXPECT_TRUE(caption.palettes.isEmpty());
}

TEST(SubPictureBD, GettersFollowTheCurrentObject)
{
    SubPictureBD caption;
    caption.imageWidth = 11;   // base fields are not used
    caption.xOfs = 12;
    caption.imageObjectList = {object(100, 20, 5, 6), object(640, 120, 640, 900)};
    EXPECT_EQ(caption.getImageWidth(), 100);
    EXPECT_EQ(caption.getXOffset(), 5);
    caption.objectID = 1;
    EXPECT_EQ(caption.getImageWidth(), 640);
    EXPECT_EQ(caption.getImageHeight(), 120);
    EXPECT_EQ(caption.getXOffset(), 640);
    EXPECT_EQ(caption.getYOffset(), 900);
}

TEST(SubPictureBD, CopiesShareTheObjectsButNotTheLists)
{
    SubPictureBD first;
    first.imageObjectList = {object(100, 20, 5, 6)};
    first.palettes = QVector<QVector<PaletteInfo>>(8);
    SubPictureBD second(first);

    // A segment that redefines the object changes it for both captions...
    first.imageObjectList[0]->width = 333;
    EXPECT_EQ(second.getImageWidth(), 333);
    // ...but objects and palette segments appended later belong to one caption only.
    first.imageObjectList.append(object(1, 1, 1, 1));
    first.palettes[2].append(PaletteInfo{100, 3});
    EXPECT_EQ(second.imageObjectList.size(), 1);
    EXPECT_TRUE(second.palettes[2].isEmpty());
}

class SubPictureBDBadObjectId : public ::testing::TestWithParam<int> {};

// A damaged stream can name an object that was never defined: the caption reports no image
// instead of reading outside its list.
TEST_P(SubPictureBDBadObjectId, GettersGiveZero)
{
    SubPictureBD caption;
    caption.imageObjectList = {object(100, 20, 5, 6, {ImageObjectFragment{10, 500}})};
    caption.objectID = GetParam();
    EXPECT_EQ(caption.currentImageObject(), nullptr);
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getImageHeight(), 0);
    EXPECT_EQ(caption.getXOffset(), 0);
    EXPECT_EQ(caption.getYOffset(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
    EXPECT_EQ(caption.copy()->imageWidth, 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, SubPictureBDBadObjectId, ::testing::Values(1, 2, 65535, -1, INT_MIN),
    [](const auto &info) { return info.param < 0 ? "minus" + std::to_string(-(long long)info.param)
                                                 : "id" + std::to_string(info.param); });

TEST(SubPictureBD, NoObjectsAtAllGivesZero)
{
    const SubPictureBD caption;
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
}

TEST(SubPictureBD, StartOffsetIsTheFirstFragmentsOffset)
{
    SubPictureBD caption;
    caption.imageObjectList = {object(1, 1, 0, 0, {ImageObjectFragment{4000, 1234}, ImageObjectFragment{900, 9999}})};
    EXPECT_EQ(caption.getStartOffset(), 1234);
}

TEST(SubPictureBD, StartOffsetOfObjectWithoutFragmentsIsZero)
{
    SubPictureBD caption;
    caption.imageObjectList = {object(100, 20, 5, 6)};
    EXPECT_EQ(caption.getStartOffset(), 0);
}

TEST(SubPictureBD, NullEntryCountsAsNoObject)
{
    SubPictureBD caption;
    caption.imageObjectList = {nullptr};
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
}
