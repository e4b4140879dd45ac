// An encoded clip decoded by libavcodec on its own, as the reference for what a stream shows.
#pragma once

#include "VideoFixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <vector>

namespace twtest {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Every picture of the clip, in display order; empty when the decoder does not open.
std::vector<FramePtr> decodeClip(const std::vector<twtesthost::EncodedFrame>& clip, AVCodecID codecId);

} // namespace twtest
