// Blu-ray caption records: geometry that follows the current object, shared objects, damaged object ids.
#include "core/SubPictureBD.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace {

// Without fragments, and with the buffer size left at its default, such an object has geometry but
// counts as having no image when captions are composed. The tests of plain getters do not need
// more.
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
    // The combined value is 0 only if each of the fields is 0, negative values included.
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
    // Changing the id is enough to switch all getters to the second entry, so the geometry must be
    // looked up on each call and not stored. The id is used as a position in the list.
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
    // One list per palette slot. The eight slots must exist before the test can append to slot 2.
    first.palettes = QVector<AppendOnlyList<PaletteInfo>>(8);
    // The copy takes over the shared pointers, so both lists refer to the same ImageObject, while
    // each caption can still grow its own list.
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
    // With one entry in the list, 0 is the only valid id. The object has a nonzero size, position
    // and fragment offset, so falling back to it by mistake would show in each getter.
    caption.imageObjectList = {object(100, 20, 5, 6, {ImageObjectFragment{10, 500}})};
    caption.objectID = GetParam();
    EXPECT_EQ(caption.currentImageObject(), nullptr);
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getImageHeight(), 0);
    EXPECT_EQ(caption.getXOffset(), 0);
    EXPECT_EQ(caption.getYOffset(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
    // Copying reads the geometry too, so it must cope with the bad id and give a caption of width
    // 0.
    EXPECT_EQ(caption.copy()->imageWidth, 0);
}

// 1 is the first position past the end, and negative ids would pass a check of the upper limit
// alone. Test names cannot contain a minus sign, hence the word. The value is widened to long long
// before it is negated because -INT_MIN does not fit into an int.
INSTANTIATE_TEST_SUITE_P(Ids, SubPictureBDBadObjectId, ::testing::Values(1, 2, 65535, -1, INT_MIN),
    [](const auto &info) { return info.param < 0 ? "minus" + std::to_string(-(long long)info.param)
                                                 : "id" + std::to_string(info.param); });

TEST(SubPictureBD, NoObjectsAtAllGivesZero)
{
    // The default id 0 is out of range as well when the list is empty.
    const SubPictureBD caption;
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
}

TEST(SubPictureBD, StartOffsetIsTheFirstFragmentsOffset)
{
    SubPictureBD caption;
    // All four numbers differ, so the result can only be the offset of the first fragment.
    caption.imageObjectList = {object(1, 1, 0, 0, {ImageObjectFragment{4000, 1234}, ImageObjectFragment{900, 9999}})};
    EXPECT_EQ(caption.getStartOffset(), 1234);
}

TEST(SubPictureBD, StartOffsetOfObjectWithoutFragmentsIsZero)
{
    SubPictureBD caption;
    // The object itself is valid here; it is the fragment list that has no first element to read.
    caption.imageObjectList = {object(100, 20, 5, 6)};
    EXPECT_EQ(caption.getStartOffset(), 0);
}

TEST(SubPictureBD, NullEntryCountsAsNoObject)
{
    SubPictureBD caption;
    // The id is within the list, so a range check alone is not enough: the pointer has to be
    // tested too.
    caption.imageObjectList = {nullptr};
    EXPECT_EQ(caption.getImageWidth(), 0);
    EXPECT_EQ(caption.getStartOffset(), 0);
}

namespace {

// A decodable object: one fragment of data.
std::shared_ptr<ImageObject> shown(int width, int height, int x, int y)
{
    auto result = object(width, height, x, y, {ImageObjectFragment{10, 100}});
    // The buffer size equals the 10 given for the single fragment, so the data counts as complete.
    result->bufferSize = 10;
    return result;
}

// The first object is the current one, and otherObjects names the second by its position in the
// list. The screen size has to be set because objects reaching beyond it are refused.
SubPictureBD twoObjectCaption(std::shared_ptr<ImageObject> first, std::shared_ptr<ImageObject> second)
{
    SubPictureBD caption;
    caption.width = 1920;
    caption.height = 1080;
    caption.imageObjectList = {std::move(first), std::move(second)};
    caption.objectID = 0;
    caption.otherObjects = {1};
    return caption;
}

} // namespace

TEST(SubPictureBD, TwoObjectsGiveTheRectangleHoldingBoth)
{
    // The objects span 700 to 1000 and 400 to 1400 across, 60 to 100 and 950 to 1020 down. The
    // common rectangle therefore starts at (400, 60) and measures 1000 by 960.
    const SubPictureBD caption = twoObjectCaption(shown(300, 40, 700, 60), shown(1000, 70, 400, 950));
    EXPECT_EQ(caption.composedObjects().size(), 2u);
    EXPECT_EQ(caption.getXOffset(), 400);
    EXPECT_EQ(caption.getYOffset(), 60);
    EXPECT_EQ(caption.getImageWidth(), 1000);
    EXPECT_EQ(caption.getImageHeight(), 960);
    // A plain copy (the engine's target caption) takes the composed geometry.
    const auto copy = caption.copy();
    EXPECT_EQ(copy->getImageWidth(), 1000);
    EXPECT_EQ(copy->getYOffset(), 60);
}

struct CompositionCase {
    const char *name;
    std::shared_ptr<ImageObject> second;
    // The expected text describes only the fault, without naming the object it belongs to.
    const char *problem;
};

class SecondObject : public ::testing::TestWithParam<CompositionCase> {};

// A second object that cannot be shown leaves the caption with the geometry of its first object.
TEST_P(SecondObject, ThatCannotBeShownIsLeftOut)
{
    const SubPictureBD caption = twoObjectCaption(shown(300, 40, 700, 60), GetParam().second);
    // The argument is the position in the object list, so 1 asks about the second object.
    EXPECT_EQ(caption.compositionProblem(1), QString::fromUtf8(GetParam().problem));
    EXPECT_EQ(caption.composedObjects().size(), 1u);
    EXPECT_EQ(caption.getXOffset(), 700);
    EXPECT_EQ(caption.getYOffset(), 60);
    EXPECT_EQ(caption.getImageWidth(), 300);
    EXPECT_EQ(caption.getImageHeight(), 40);
}

// The first two cases lack either the data or the size, and both count as no image. The next two
// miss the screen by a single pixel: 1821 + 100 = 1921 and 1071 + 10 = 1081.
INSTANTIATE_TEST_SUITE_P(Cases, SecondObject, ::testing::Values(
    CompositionCase{"noData", object(100, 10, 0, 0), "has no image"},
    CompositionCase{"noSize", shown(0, 0, 0, 0), "has no image"},
    CompositionCase{"rightOfTheScreen", shown(100, 10, 1821, 0), "of 100x10 at (1821, 0) leaves the 1920x1080 screen"},
    CompositionCase{"belowTheScreen", shown(100, 10, 0, 1071), "of 100x10 at (0, 1071) leaves the 1920x1080 screen"},
    CompositionCase{"farOutside", shown(100, 10, 65535, 65535), "of 100x10 at (65535, 65535) leaves the 1920x1080 screen"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SubPictureBD, ASecondObjectAtTheScreenEdgeIsShown)
{
    // 1820 + 100 = 1920 and 1070 + 10 = 1080, so the object ends exactly at the screen edge, which
    // is still allowed. An empty text means that there is no problem.
    const SubPictureBD caption = twoObjectCaption(shown(300, 40, 700, 60), shown(100, 10, 1820, 1070));
    EXPECT_EQ(caption.compositionProblem(1), QString());
    EXPECT_EQ(caption.getImageWidth(), 1920 - 700);
    EXPECT_EQ(caption.getImageHeight(), 1080 - 60);
}

// Positions that name no object of their own, and a first object that cannot be decoded, give no
// composition: the caption stays its first object, whose decode says what is wrong.
TEST(SubPictureBD, NoCompositionWithoutTwoShowableObjects)
{
    SubPictureBD selfReference = twoObjectCaption(shown(300, 40, 700, 60), shown(100, 10, 0, 0));
    // 0 is the current object itself, 7 lies past the end of the list and -1 before its start.
    // None of them adds a second object.
    selfReference.otherObjects = {0, 7, -1};
    EXPECT_EQ(selfReference.composedObjects().size(), 1u);
    EXPECT_EQ(selfReference.compositionProblem(7), QStringLiteral("names no object of its own"));
    EXPECT_EQ(selfReference.getImageWidth(), 300);

    // The second object could be shown here, but without a usable first one it is not taken into
    // the rectangle; otherwise the x offset would be 0.
    const SubPictureBD firstEmpty = twoObjectCaption(object(300, 40, 700, 60), shown(100, 10, 0, 0));
    EXPECT_EQ(firstEmpty.composedObjects().size(), 1u);
    EXPECT_EQ(firstEmpty.getXOffset(), 700);

    SubPictureBD noFirst = twoObjectCaption(shown(300, 40, 700, 60), shown(100, 10, 0, 0));
    // With a current id outside the list there is not even a first object, so the result is empty
    // instead of holding one entry, although otherObjects still names a valid one.
    noFirst.objectID = 5;
    EXPECT_TRUE(noFirst.composedObjects().empty());
    EXPECT_EQ(noFirst.getImageWidth(), 0);
}
