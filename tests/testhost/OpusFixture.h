// Opus test streams made by the ffmpeg tool (libopus, constant bitrate, so that every packet of a stream
// has one size): a tone per channel, stereo or 5.1, in frames of 5 or 10 ms, read back packet by packet
// from the Ogg file ffmpeg writes, with the stream layout of its OpusHead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twtesthost {

struct OpusFixture {
    int channels = 0;
    int streams = 0;
    int coupledStreams = 0;
    std::vector<uint8_t> mapping; // one entry per channel
    int frameMs = 0;
    std::vector<std::vector<uint8_t>> packets;
};

// Encodes durationMs of audio with channels 2 or 6 in frames of frameMs (5 or 10). Throws
// std::runtime_error (with ffmpeg's message) when the tool is missing or fails.
OpusFixture makeOpusFixture(int channels, int frameMs, int durationMs);

} // namespace twtesthost
