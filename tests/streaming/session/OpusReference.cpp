/*
 * Produces the expected audio and looks for it in recorded samples. referenceDecode sets up one
 * decoder from layoutOf and runs the whole packet sequence through it, so a block depends on the
 * packets before it and their order matters. readFloats loads raw samples, and blocksFound walks
 * them with a cursor that consumes a matching block, passes over missing ones or steps across
 * silence. Samples are compared exactly, with no tolerance.
 */
#include "OpusReference.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <opus_multistream.h>

#include <algorithm>
#include <cstring>

namespace twtest {

OPUS_STREAM_LAYOUT layoutOf(const twtesthost::OpusFixture& fixture) {
    OPUS_STREAM_LAYOUT layout{};
    layout.sampleRate = 48000;
    layout.channelCount = fixture.channels;
    layout.streamCount = fixture.streams;
    layout.coupledStreamCount = fixture.coupledStreams;
    // Samples per channel: a 10 ms frame gives 480.
    layout.samplesPerFrame = 48 * fixture.frameMs;
    // The fixture's mapping must not be longer than the layout's fixed array.
    std::copy(fixture.mapping.begin(), fixture.mapping.end(), layout.mapping);
    return layout;
}

std::vector<std::vector<float>> referenceDecode(const twtesthost::OpusFixture& fixture,
                                                const std::vector<std::vector<uint8_t>>& packets) {
    const OPUS_STREAM_LAYOUT layout = layoutOf(fixture);
    int error = 0;
    OpusMSDecoder* decoder = opus_multistream_decoder_create(
        48000, layout.channelCount, layout.streamCount, layout.coupledStreamCount, layout.mapping, &error);
    EXPECT_NE(decoder, nullptr);
    std::vector<std::vector<float>> blocks;
    for (const auto& packet : packets) {
        std::vector<float> block(static_cast<size_t>(layout.channelCount * layout.samplesPerFrame));
        // A null packet makes Opus conceal a loss, filling the frame size passed here.
        const int frames = opus_multistream_decode_float(decoder, packet.empty() ? nullptr : packet.data(),
                                                         static_cast<opus_int32>(packet.size()), block.data(),
                                                         layout.samplesPerFrame, 0);
        EXPECT_GT(frames, 0);
        // Trims the block to what was decoded; a negative error code counts as zero frames.
        block.resize(static_cast<size_t>(std::max(frames, 0) * layout.channelCount));
        blocks.push_back(std::move(block));
    }
    opus_multistream_decoder_destroy(decoder);
    return blocks;
}

std::vector<float> readFloats(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete float at the end of the file.
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

namespace {

// The caller makes sure that a whole frame is left at this position.
bool silentFrame(const std::vector<float>& samples, size_t at, int channels) {
    for (int c = 0; c < channels; ++c) {
        if (samples[at + static_cast<size_t>(c)] != 0.0f) {
            return false;
        }
    }
    return true;
}
} // namespace

size_t blocksFound(const std::vector<float>& samples, const std::vector<std::vector<float>>& blocks,
                   int channels, std::string* detail, size_t maxSkipped, size_t* skipped) {
    const auto startsAt = [&](size_t index, size_t at) {
        const std::vector<float>& block = blocks[index];
        return at + block.size() <= samples.size() &&
               std::equal(block.begin(), block.end(), samples.begin() + static_cast<std::ptrdiff_t>(at));
    };
    size_t at = 0;
    size_t found = 0;
    while (found < blocks.size()) {
        const std::vector<float>& block = blocks[found];
        if (at + block.size() > samples.size()) {
            *detail = "file ends before block " + std::to_string(found);
            return found;
        }
        // Tried before silence is skipped, since a block may itself begin with silent frames.
        if (startsAt(found, at)) {
            at += block.size();
            ++found;
            continue;
        }
        size_t next = found + 1;
        // With maxSkipped 2 and block 3 missing, blocks 4 and 5 are tried at the same position;
        // with 0, none is.
        while (next < blocks.size() && next - found <= maxSkipped && !startsAt(next, at)) {
            ++next;
        }
        if (next < blocks.size() && next - found <= maxSkipped) {
            if (skipped != nullptr) {
                *skipped += next - found;
            }
            // The position stays put, so the next pass consumes the block just found. The returned
            // count includes those passed over.
            found = next;
            continue;
        }
        if (!silentFrame(samples, at, channels)) {
            *detail = "non-silent frame at sample " + std::to_string(at) + " does not start block " +
                      std::to_string(found);
            return found;
        }
        // One whole frame at a time keeps the channels aligned.
        at += static_cast<size_t>(channels);
    }
    return found;
}

} // namespace twtest
