#pragma once

// The embedded test frames: one complete 1280 x 720 key frame per video format, which the decoder
// decodes and renders to prove a decoder and renderer pair. Made by scripts/make-test-frames.sh.
#include <cstddef>
#include <cstdint>

struct TestFrame {
    const uint8_t* data = nullptr; // followed by AV_INPUT_BUFFER_PADDING_SIZE zero bytes
    int size = 0;
};

// The frame of one VFMT_* bit; data is null for any other value.
TestFrame testFrameFor(int videoFormat);
