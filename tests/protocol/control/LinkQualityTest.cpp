// Link quality judged per 3-second window of frame loss.
#include "control/LinkQuality.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Window {
    uint32_t expected; // frames the window spans (at least 2)
    uint32_t received; // frames completed in it
};

struct LinkCase {
    const char* name;
    std::vector<Window> windows;
    std::vector<int> results; // the result of the update that closes each window
};

class LinkQualityTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkQualityTest, WindowsDecideThePoorLink) {
    LINK_QUALITY_WINDOW w;
    resetLinkQuality(&w);
    uint64_t t = 50000;
    uint32_t frame = 1;
    ASSERT_EQ(updateLinkQualityWindow(&w, frame, t), LINK_QUALITY_UNCHANGED);
    // The first frame's 3 seconds pass; the next frame opens the first window.
    t += 3000;
    ASSERT_EQ(updateLinkQualityWindow(&w, ++frame, t), LINK_QUALITY_UNCHANGED);

    std::vector<int> results;
    for (const Window& window : GetParam().windows) {
        frame += window.expected - 1;
        EXPECT_EQ(updateLinkQualityWindow(&w, frame, t + 1), LINK_QUALITY_UNCHANGED);
        for (uint32_t i = 0; i < window.received; i++) {
            countCompletedFrame(&w);
        }
        t += 3000;
        results.push_back(updateLinkQualityWindow(&w, ++frame, t));
    }
    EXPECT_EQ(results, GetParam().results);
}

constexpr int U = LINK_QUALITY_UNCHANGED;
constexpr int P = LINK_QUALITY_POOR;
constexpr int K = LINK_QUALITY_OKAY;

INSTANTIATE_TEST_SUITE_P(
    Windows, LinkQualityTest,
    ::testing::Values(LinkCase{"clean", {{100, 100}, {100, 98}}, {U, U}},
                      LinkCase{"thirty_percent_at_once", {{100, 70}}, {P}},
                      LinkCase{"twenty_nine_percent_once", {{100, 71}}, {U}},
                      LinkCase{"fifteen_percent_twice", {{100, 85}, {100, 85}}, {U, P}},
                      LinkCase{"fifteen_then_fourteen", {{100, 85}, {100, 86}}, {U, U}},
                      LinkCase{"recovers_at_five_percent", {{100, 60}, {100, 94}, {100, 95}}, {P, U, K}},
                      LinkCase{"stays_poor", {{100, 50}, {100, 50}}, {P, U}},
                      LinkCase{"truncating_division", {{3, 2}}, {P}}), // 100 - 66 = 34
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(LinkQualityGraceTest, TheFirstThreeSecondsAreNotJudged) {
    LINK_QUALITY_WINDOW w;
    resetLinkQuality(&w);
    EXPECT_EQ(updateLinkQualityWindow(&w, 10, 1000), LINK_QUALITY_UNCHANGED);
    EXPECT_EQ(w.lastSeenFrame.load(), 10u);
    // A large gap inside the grace period counts for nothing.
    EXPECT_EQ(updateLinkQualityWindow(&w, 500, 3999), LINK_QUALITY_UNCHANGED);
    EXPECT_EQ(w.framesExpected, 0u);
    EXPECT_EQ(updateLinkQualityWindow(&w, 501, 4000), LINK_QUALITY_UNCHANGED);
    EXPECT_EQ(w.framesExpected, 1u);
    EXPECT_EQ(w.windowStartMs, 4000u);
}

} // namespace
