#include "TimerVsyncSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(TimerVsyncSource, RefusesARateOfZero) {
    TimerVsyncSource source;
    EXPECT_FALSE(source.initialize(nullptr, 0));
    EXPECT_FALSE(source.isAsync());
}

// The one real-time test: 120 ticks at 60 Hz follow the grid from the start (never sooner than 2 s),
// and after a stall the ticks resume on distinct grid points instead of bursting through the missed
// ones. Only lower bounds of whole spans and a generous upper bound: a busy machine may delay any tick.
TEST(TimerVsyncSource, TicksFollowAFixedGridAndSkipMissedTicks) {
    TimerVsyncSource source;
    const auto before = Clock::now();
    ASSERT_TRUE(source.initialize(nullptr, 60));
    const auto period = std::chrono::nanoseconds(1000000000 / 60);
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(source.waitForVsync());
    }
    const auto elapsed = Clock::now() - before;
    EXPECT_GE(elapsed, 120 * period);
    EXPECT_LT(elapsed, std::chrono::seconds(30));

    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // six ticks missed
    const auto resumed = Clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(source.waitForVsync());
    }
    // Ten distinct grid points after `resumed`: the last is at least nine periods after the first.
    EXPECT_GE(Clock::now() - resumed, 9 * period);
}

} // namespace
