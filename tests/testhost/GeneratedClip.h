// An H.264 clip encoded on demand by the ffmpeg tool from its test pattern, with fixed single-threaded
// encoder settings so that every run gives the same bytes: one keyframe per second, no B-frames, an
// access-unit delimiter in front of every picture (as a host's encoder hands frames over).
#pragma once

#include "VideoFixture.h"

#include <vector>

namespace twtesthost {

// frameCount frames of width x height at fps. Throws std::runtime_error (with ffmpeg's message) when the
// tool is missing or fails.
std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount);

} // namespace twtesthost
