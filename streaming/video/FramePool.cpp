#include "FramePool.h"

extern "C" {
#include <libavutil/frame.h>
}

FramePool::~FramePool() {
    for (size_t i = 0; i < count; ++i) {
        av_frame_free(&shells[i]);
    }
}

AVFrame* FramePool::acquire() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (count > 0) {
            return shells[--count];
        }
    }
    return av_frame_alloc();
}

void FramePool::recycle(AVFrame* frame) {
    if (frame == nullptr) {
        return;
    }
    // Outside the lock: releasing the last reference may return surfaces to a hardware pool.
    av_frame_unref(frame);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (count < kCapacity) {
            shells[count++] = frame;
            return;
        }
    }
    av_frame_free(&frame);
}
