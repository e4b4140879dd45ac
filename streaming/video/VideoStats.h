#pragma once

// The video statistics of one measurement window (times in microseconds of ScGetTimeMicros).
#include <atomic>
#include <cstdint>

// A counter that the pacer's drawing side adds to while the decoder thread reads, copies and rolls the
// window it belongs to. Copies and reads see one whole value.
template <typename T> class VideoStatsCounter {
  public:
    VideoStatsCounter(T initial = 0) : value(initial) {}
    VideoStatsCounter(const VideoStatsCounter& other) : value(other.load()) {}
    VideoStatsCounter& operator=(const VideoStatsCounter& other) {
        value.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    VideoStatsCounter& operator+=(T amount) {
        value.fetch_add(amount, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return value.load(std::memory_order_relaxed); }
    // Takes the value out, leaving 0; an addition made meanwhile is either taken or left.
    T take() { return value.exchange(0, std::memory_order_relaxed); }

  private:
    std::atomic<T> value;
};

struct VIDEO_STATS {
    uint32_t receivedFrames = 0;
    uint32_t decodedFrames = 0;
    VideoStatsCounter<uint32_t> renderedFrames; // pacer
    uint32_t totalFrames = 0;
    uint32_t networkDroppedFrames = 0;
    VideoStatsCounter<uint32_t> pacerDroppedFrames; // pacer
    uint16_t minHostProcessingLatency = 0;          // 0.1 ms units
    uint16_t maxHostProcessingLatency = 0;
    uint32_t totalHostProcessingLatency = 0;
    uint32_t framesWithHostProcessingLatency = 0;
    uint64_t totalReassemblyTimeUs = 0;
    uint64_t totalDecodeTimeUs = 0;
    VideoStatsCounter<uint64_t> totalPacerTimeUs;  // pacer
    VideoStatsCounter<uint64_t> totalRenderTimeUs; // pacer
    uint32_t lastRtt = 0;
    uint32_t lastRttVariance = 0;
    double totalFps = 0;
    double receivedFps = 0;
    double decodedFps = 0;
    double renderedFps = 0;
    uint64_t measurementStartUs = 0;
};

// Moves the window's values out and leaves it zeroed, for the roll-over at a window's end: what the
// pacer adds meanwhile lands in the returned record or in the fresh window, never nowhere.
VIDEO_STATS takeVideoStats(VIDEO_STATS& window);
