/*
 * Checks that taking a statistics window returns its counts and leaves it zeroed, first on one
 * thread, then with a second thread adding to the same window while the test thread keeps taking
 * it.
 */
#include "VideoStats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(VideoStats, TakeMovesTheWindowOutAndZeroesIt) {
    VIDEO_STATS window;
    window.receivedFrames = 5;
    window.renderedFrames += 4;
    window.totalRenderTimeUs += 1234;
    window.measurementStartUs = 99;
    const VIDEO_STATS taken = takeVideoStats(window);
    EXPECT_EQ(taken.receivedFrames, 5u);
    EXPECT_EQ(taken.renderedFrames, 4u);
    EXPECT_EQ(taken.totalRenderTimeUs, 1234u);
    EXPECT_EQ(taken.measurementStartUs, 99u);
    EXPECT_EQ(window.receivedFrames, 0u);
    EXPECT_EQ(window.renderedFrames, 0u);
    EXPECT_EQ(window.totalRenderTimeUs, 0u);
    EXPECT_EQ(window.measurementStartUs, 0u);
}

// The pacer's additions race the decoder thread's roll-overs; every one lands in some window.
TEST(VideoStats, RollOversLoseNoPacerAddition) {
    VIDEO_STATS window;
    constexpr uint32_t kAdditions = 200000;
    std::atomic<bool> done{false};
    std::thread pacer([&] {
        for (uint32_t i = 0; i < kAdditions; ++i) {
            window.renderedFrames += 1;
            window.totalPacerTimeUs += 2;
        }
        done = true;
    });
    uint64_t rendered = 0;
    uint64_t pacerTime = 0;
    // A take can fall between the two additions of one pass, so a single window's frames and time
    // need not match; only the sums are compared.
    while (!done) {
        const VIDEO_STATS taken = takeVideoStats(window);
        rendered += taken.renderedFrames;
        pacerTime += taken.totalPacerTimeUs;
    }
    pacer.join();
    // Additions made after the loop's final take are still in the window; this take, after the
    // join, collects them.
    const VIDEO_STATS last = takeVideoStats(window);
    rendered += last.renderedFrames;
    pacerTime += last.totalPacerTimeUs;
    EXPECT_EQ(rendered, kAdditions);
    EXPECT_EQ(pacerTime, 2ull * kAdditions);
}

} // namespace
