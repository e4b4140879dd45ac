// Clips encoded on demand by the ffmpeg tool from its test pattern, with fixed single-threaded encoder
// settings so that every run gives the same bytes: one keyframe per second, no B-frames, and each frame
// as a host's encoder hands it over (H.264 and HEVC with an access-unit delimiter in front of every
// picture and the parameter sets in front of every key frame, AV1 one temporal unit per frame). The 8-bit
// clips are tagged BT.601 limited range, as a host tags its stream.
#pragma once

#include "VideoFixture.h"

#include <vector>

namespace twtesthost {

// The HEVC profiles a clip can have. Main10 is untagged (no colour description); Main10Hdr10 carries
// BT.2020 / SMPTE ST 2084 tags and the HDR10 mastering-display and content-light-level SEI of
// kClipMastering and kClipLightLevel in front of every key frame.
enum class HevcClipProfile { Main, Main10, Main10Hdr10 };

// The HDR10 SEI of a Main10Hdr10 clip: display primaries G, B, R and the white point in 0.00002 units,
// the luminance range in 0.0001 cd/m2; MaxCLL and MaxFALL in cd/m2.
struct ClipMastering {
    int green[2], blue[2], red[2], whitePoint[2];
    int maxLuminance, minLuminance;
};
constexpr ClipMastering kClipMastering = {{13250, 34500}, {7500, 3000}, {34000, 16000},
                                          {15635, 16450}, 10000000,     50};
constexpr int kClipMaxCll = 1000;
constexpr int kClipMaxFall = 400;

// frameCount frames of width x height at fps. Each throws std::runtime_error (with ffmpeg's message) when
// the tool is missing or fails.
std::vector<EncodedFrame> makeH264Clip(int width, int height, int fps, int frameCount);
std::vector<EncodedFrame> makeHevcClip(int width, int height, int fps, int frameCount,
                                       HevcClipProfile profile = HevcClipProfile::Main);
std::vector<EncodedFrame> makeAv1Clip(int width, int height, int fps, int frameCount);

// The same as HEVC Main10 (libx265, 4:2:0 10-bit), full-range BT.709 as a host encodes for a renderer
// that asks for it, with the parameter sets in front of every key frame.
std::vector<EncodedFrame> makeHevcMain10Clip(int width, int height, int fps, int frameCount);

} // namespace twtesthost
