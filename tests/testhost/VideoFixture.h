// Reads the clips that scripts/make-video-fixtures.sh encodes and cuts them into frames as a host's
// encoder hands them over: H.264 and HEVC access units (Annex B, each beginning with its access-unit
// delimiter), AV1 temporal units (low-overhead OBUs, each beginning with its temporal delimiter).
#pragma once

#include "VideoPacketizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twtesthost {

enum class FixtureCodec { H264, Hevc, Av1 };

struct EncodedFrame {
    std::vector<uint8_t> bytes;
    bool keyFrame = false; // H.264 IDR slice, HEVC IRAP picture, AV1 temporal unit with a sequence header
};

// The frames of the file, in order; empty when it cannot be read.
std::vector<EncodedFrame> loadVideoFixture(const std::string& path, FixtureCodec codec);

// The NAL unit types of an Annex B access unit, in order.
std::vector<int> nalUnitTypes(const std::vector<uint8_t>& accessUnit, FixtureCodec codec);

// The access unit without its access-unit delimiters and prefix SEI units (each removed from its start
// code to the next start code): what a client hands its decoder. AV1 units are returned unchanged.
std::vector<uint8_t> withoutDelimitersAndSei(const std::vector<uint8_t>& accessUnit, FixtureCodec codec);

// The frames as the host's encoder reports them: frame numbers from firstFrameNumber, frame type 2 for
// key frames and 1 otherwise, 90 kHz timestamps at fps.
std::vector<VideoFrame> hostFrames(const std::vector<EncodedFrame>& frames, int fps = 30,
                                   uint32_t firstFrameNumber = 1);

} // namespace twtesthost
