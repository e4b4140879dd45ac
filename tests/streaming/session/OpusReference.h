// What the session's audio should write: libopus's own decode of the host's packets, and the search for
// those blocks, in order, in the float samples that SDL's disk driver wrote.
#pragma once

#include "OpusFixture.h"
#include "StreamCore.h"

#include <QString>

#include <string>
#include <vector>

namespace twtest {

// The fixture's stream layout at 48 kHz.
OPUS_STREAM_LAYOUT layoutOf(const twtesthost::OpusFixture& fixture);

// What a packet sequence decodes to with a fresh decoder: one block of floats per packet; an empty packet
// is a concealment.
std::vector<std::vector<float>> referenceDecode(const twtesthost::OpusFixture& fixture,
                                                const std::vector<std::vector<uint8_t>>& packets);

// The file's samples as floats; empty when it cannot be read.
std::vector<float> readFloats(const QString& path);

// How many of the blocks the samples hold in order, each whole and exact, with only silent frames
// between them (and before the first). With maxSkipped, up to that many blocks in a row may be missing
// where a later one follows (the renderer dropped them); *skipped counts them. *detail says where
// matching stopped.
size_t blocksFound(const std::vector<float>& samples, const std::vector<std::vector<float>>& blocks,
                   int channels, std::string* detail, size_t maxSkipped = 0, size_t* skipped = nullptr);

} // namespace twtest
