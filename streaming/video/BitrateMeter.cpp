/*
 * Sorts received bytes into time buckets and turns the recent ones into a rate. addBytes finds its
 * bucket from the clock alone and megabitsPerSecond sums those still in the window; both hold the
 * lock, and old buckets are overwritten when their slot comes round again.
 */
#include "BitrateMeter.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr unsigned kDefaultBucketMs = 250;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;

} // namespace

// A window of 2 seconds with 250 ms buckets gives 8 buckets. The window is never shorter than one
// bucket, which the clamp in megabitsPerSecond relies on for ordered limits.
BitrateMeter::BitrateMeter(unsigned windowSeconds, unsigned bucketMs, Clock clock)
    : bucketMs(bucketMs == 0 ? kDefaultBucketMs : bucketMs),
      windowNs(std::max(int64_t{windowSeconds} * kNanosPerSecond, int64_t{this->bucketMs} * kNanosPerMilli)),
      clock(clock), buckets(std::max<uint64_t>(1, uint64_t{windowSeconds} * 1000 / this->bucketMs)) {}

int64_t BitrateMeter::monotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

void BitrateMeter::addBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    const int64_t now = clock();
    const int64_t nowMs = now / kNanosPerMilli;
    // At 1130 ms with 250 ms buckets this is bucket 4, starting at 1000 ms. The start time tells
    // this lap's bytes from an earlier lap's.
    Bucket& bucket = buckets[static_cast<size_t>(nowMs / bucketMs) % buckets.size()];
    const int64_t bucketStartNs = (nowMs - nowMs % bucketMs) * kNanosPerMilli;
    if (bucket.startNs < now - windowNs || bucket.startNs != bucketStartNs) {
        bucket.startNs = bucketStartNs;
        bucket.bytes = bytes;
    } else {
        bucket.bytes += bytes;
    }
}

double BitrateMeter::megabitsPerSecond() {
    std::lock_guard<std::mutex> guard(lock);
    const int64_t now = clock();
    const int64_t bucketNs = int64_t{bucketMs} * kNanosPerMilli;
    uint64_t bytes = 0;
    int64_t oldestStartNs = now;
    for (const Bucket& bucket : buckets) {
        if (bucket.bytes != 0 && bucket.startNs > now - windowNs && bucket.startNs <= now) {
            bytes += bucket.bytes;
            oldestStartNs = std::min(oldestStartNs, bucket.startNs);
        }
    }
    if (bytes == 0) {
        return 0.0;
    }
    // The lower limit keeps a first packet a few microseconds old from showing as a huge rate.
    // 500000 bytes over a span of 2 seconds give 2 megabits per second.
    const int64_t spanNs = std::clamp(now - oldestStartNs, bucketNs, windowNs);
    return static_cast<double>(bytes) * 8.0 / (static_cast<double>(spanNs) / kNanosPerSecond) / 1e6;
}
