#pragma once

// Counts received bytes in a ring of time buckets covering the last windowSeconds, for the video rate
// over that window. Thread-safe.
#include <cstdint>
#include <mutex>
#include <vector>

class BitrateMeter {
  public:
    // Monotonic nanoseconds; tests inject their own clock.
    using Clock = int64_t (*)();

    // A bucketMs of 0 means 250 ms; a window shorter than one bucket gets one bucket.
    BitrateMeter(unsigned windowSeconds, unsigned bucketMs, Clock clock = monotonicNanos);

    // Adds the bytes to the bucket of the current time, restarting a bucket left from an older lap of the
    // ring.
    void addBytes(uint64_t bytes);

    // Megabits per second over the buckets still inside the window, measured from the start of the
    // oldest of them to now (at least one bucket long); 0 when nothing was counted in the window.
    double megabitsPerSecond();

    static int64_t monotonicNanos();

  private:
    struct Bucket {
        int64_t startNs = 0;
        uint64_t bytes = 0;
    };

    const unsigned bucketMs;
    const int64_t windowNs; // at least one bucket
    const Clock clock;
    std::mutex lock;
    std::vector<Bucket> buckets;
};
