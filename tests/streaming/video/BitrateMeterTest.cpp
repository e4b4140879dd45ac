#include "BitrateMeter.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr int64_t kMs = 1000000;
std::atomic<int64_t> g_now{0};

int64_t testClock() {
    return g_now.load();
}

class BitrateMeterTest : public ::testing::Test {
  protected:
    void SetUp() override { g_now = 1000 * kMs * 1000; }
};

TEST_F(BitrateMeterTest, OneBucketAddsUp) {
    BitrateMeter meter(10, 250, testClock);
    meter.addBytes(1000);
    g_now += 100 * kMs;
    meter.addBytes(500);
    // 1500 bytes in one 250 ms bucket: 12000 bits over 0.25 s.
    EXPECT_DOUBLE_EQ(meter.megabitsPerSecond(), 12000.0 / 0.25 / 1e6);
}

TEST_F(BitrateMeterTest, ABucketFromAnEarlierLapRestarts) {
    BitrateMeter meter(1, 250, testClock);
    meter.addBytes(1000);
    // One whole ring later the same slot belongs to another bucket: it starts again.
    g_now += 1000 * kMs;
    meter.addBytes(10);
    EXPECT_DOUBLE_EQ(meter.megabitsPerSecond(), 80.0 / 0.25 / 1e6);
    // Far later (several laps) too.
    g_now += 60000 * kMs;
    meter.addBytes(20);
    EXPECT_DOUBLE_EQ(meter.megabitsPerSecond(), 160.0 / 0.25 / 1e6);
}

TEST_F(BitrateMeterTest, TheWindowReadingCoversTheLiveBuckets) {
    BitrateMeter meter(10, 250, testClock);
    for (int i = 0; i < 80; ++i) { // 20 s of 1000 bytes every 250 ms
        meter.addBytes(1000);
        g_now += 250 * kMs;
    }
    g_now -= 1 * kMs;
    // The last 10 s hold 40 buckets of 1000 bytes: 320000 bits over 10 s.
    EXPECT_NEAR(meter.megabitsPerSecond(), 0.032, 1e-4);
    // Nothing for longer than the window: 0.
    g_now += 11000 * kMs;
    EXPECT_DOUBLE_EQ(meter.megabitsPerSecond(), 0.0);
}

// A bucket length of 0 means 250 ms, and a window shorter than a bucket gets one bucket: neither divides
// by zero.
TEST_F(BitrateMeterTest, ZeroBucketsAndZeroWindowsWork) {
    BitrateMeter zeroBucket(10, 0, testClock);
    zeroBucket.addBytes(1000);
    g_now += 100 * kMs;
    zeroBucket.addBytes(1000);
    EXPECT_DOUBLE_EQ(zeroBucket.megabitsPerSecond(), 16000.0 / 0.25 / 1e6);

    BitrateMeter zeroWindow(0, 250, testClock);
    zeroWindow.addBytes(1000);
    g_now += 10 * kMs;
    zeroWindow.addBytes(1000);
    EXPECT_DOUBLE_EQ(zeroWindow.megabitsPerSecond(), 16000.0 / 0.25 / 1e6);
}

} // namespace
