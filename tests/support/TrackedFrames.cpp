/*
 * Each frame is tied to the test by a heap Tag, passed as both the buffer's data and its opaque
 * pointer. FFmpeg calls release when the last reference to the buffer goes, so the TrackedFrames
 * object must outlive its frames.
 */
#include "TrackedFrames.h"

#include "StreamCore.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace twtest {

AVFrame* TrackedFrames::make(int64_t id, uint64_t ageUs) {
    AVFrame* frame = av_frame_alloc();
    auto* tag = new Tag{this, id};
    frame->buf[0] = av_buffer_create(reinterpret_cast<uint8_t*>(tag), sizeof(Tag), release, tag, 0);
    frame->pts = id;
    frame->pkt_dts = static_cast<int64_t>(ScGetTimeMicros() - ageUs);
    return frame;
}

void TrackedFrames::release(void* opaque, uint8_t*) {
    auto* tag = static_cast<Tag*>(opaque);
    {
        std::lock_guard<std::mutex> guard(tag->owner->lock);
        tag->owner->released.insert(tag->id);
    }
    delete tag;
}

bool TrackedFrames::freed(int64_t id) {
    std::lock_guard<std::mutex> guard(lock);
    return released.count(id) != 0;
}

// Ids are kept in a set, so two freed frames with the same id count once.
size_t TrackedFrames::freedCount() {
    std::lock_guard<std::mutex> guard(lock);
    return released.size();
}

} // namespace twtest
