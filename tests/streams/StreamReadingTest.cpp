// Tests of the rules every reader shares: captions handed on in start order, with a word on how many moved.
#include "streams/StreamReading.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/SubPicture.h"
#include "support/CapturingHost.h"

namespace {

struct OrderCase {
    const char *name;
    std::vector<int> starts;    // in file order
    std::vector<int> order;     // file positions of the captions as handed on
    const char *warning;        // nullptr: nothing said
};

class StartOrder : public ::testing::TestWithParam<OrderCase> {};

// Each record carries its file position in its end time, so the test sees which record went where.
TEST_P(StartOrder, PutsCaptionsInStartOrderAndSaysHowManyMoved)
{
    const OrderCase &c = GetParam();
    std::vector<std::unique_ptr<SubPicture>> captions;
    for (size_t i = 0; i < c.starts.size(); ++i) {
        auto caption = std::make_unique<SubPicture>();
        caption->startTime = c.starts[i];
        caption->endTime = int(i);
        captions.push_back(std::move(caption));
    }
    CapturingHost host;
    stream_reading::putInStartOrder(host.engine, captions);

    ASSERT_EQ(captions.size(), c.order.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(captions[i]->endTime, c.order[i]) << "caption " << i;
        EXPECT_EQ(captions[i]->startTime, c.starts[size_t(c.order[i])]) << "caption " << i;
    }
    if (c.warning) {
        EXPECT_EQ(host.log(), QStringLiteral("WARNING: ") + QString::fromUtf8(c.warning));
        EXPECT_EQ(host.engine.warnings, 1);
    } else {
        EXPECT_EQ(host.log(), QString());
        EXPECT_EQ(host.engine.warnings, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartOrder, ::testing::Values(
    OrderCase{"none", {}, {}, nullptr},
    OrderCase{"inOrder", {90000, 270000, 450000}, {0, 1, 2}, nullptr},
    OrderCase{"firstAndLastSwapped", {450000, 270000, 90000}, {2, 1, 0},
              "2 captions were out of time order and were put in start order\n"},
    OrderCase{"neighboursSwapped", {90000, 450000, 270000, 630000}, {0, 2, 1, 3},
              "1 caption was out of time order and was put in start order\n"},
    // One caption far from its place is one caption out of order, not all those it passes.
    OrderCase{"lastBelongsFirst", {180000, 270000, 360000, 450000, 90000}, {4, 0, 1, 2, 3},
              "1 caption was out of time order and was put in start order\n"},
    OrderCase{"falling", {400, 300, 200, 100}, {3, 2, 1, 0},
              "3 captions were out of time order and were put in start order\n"},
    // Captions of one start keep the order of the file, also when others move past them.
    OrderCase{"equalStartsKeepTheirOrder", {270000, 90000, 270000, 270000}, {1, 0, 2, 3},
              "1 caption was out of time order and was put in start order\n"},
    OrderCase{"allAtOneTimeStayPut", {90000, 90000, 90000}, {0, 1, 2}, nullptr},
    OrderCase{"negativeFirst", {0, -3600, 3600}, {1, 0, 2},
              "1 caption was out of time order and was put in start order\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
