#pragma once

// A few AVFrame shells kept for reuse, so that a steady stream allocates no frame per decoded picture:
// the decoder thread takes shells for avcodec_receive_frame and the pacer gives them back where it would
// free them. Thread-safe.
#include <array>
#include <cstddef>
#include <mutex>

struct AVFrame;

class FramePool {
  public:
    static constexpr size_t kCapacity = 8;

    FramePool() = default;
    // Frees the kept shells; frames still out are their holders' to give back or free.
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A clean shell: a kept one, else a new one; null when allocation fails.
    AVFrame* acquire();
    // Drops the frame's data and keeps the shell, or frees it when kCapacity are kept; null is ignored.
    void recycle(AVFrame* frame);

  private:
    std::mutex lock;
    std::array<AVFrame*, kCapacity> shells{};
    size_t count = 0;
};
