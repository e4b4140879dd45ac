// H.264 and HEVC clips encoded on demand by the ffmpeg tool from its test pattern, with fixed
// single-threaded encoder settings so that every run gives the same bytes: one keyframe per second, no
// B-frames, an access-unit delimiter in front of every picture (as a host's encoder hands frames over).
#pragma once

#include "VideoFixture.h"

#include <vector>

namespace twtesthost {

// frameCount frames of width x height at fps. Throws std::runtime_error (with ffmpeg's message) when the
// tool is missing or fails.
std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount);

// The same as HEVC Main10 (libx265, 4:2:0 10-bit), full-range BT.709 as a host encodes for a renderer
// that asks for it, with the parameter sets in front of every key frame.
std::vector<EncodedFrame> makeHevcMain10Clip(int width, int height, int fps, int frameCount);

} // namespace twtesthost
