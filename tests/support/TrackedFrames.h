// Real AVFrames whose release the test can observe: each carries one reference-counted buffer whose
// free marks the frame's id as freed. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

struct AVFrame;

namespace twtest {

class TrackedFrames {
  public:
    // A frame with pts = id and pkt_dts = now on the core's clock, minus ageUs.
    AVFrame* make(int64_t id, uint64_t ageUs = 0);
    bool freed(int64_t id);
    size_t freedCount();

  private:
    static void release(void* opaque, uint8_t* data);
    struct Tag {
        TrackedFrames* owner;
        int64_t id;
    };
    std::mutex lock;
    std::set<int64_t> released;
};

} // namespace twtest
