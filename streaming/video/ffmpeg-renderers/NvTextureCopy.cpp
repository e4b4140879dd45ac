/*
 * Copies a two-plane frame into one contiguous pixel buffer, with both planes going through the
 * same row-copy helper.
 */
#include "NvTextureCopy.h"

#include <algorithm>
#include <cstring>

namespace {

void copyPlane(uint8_t* destination, int pitch, const uint8_t* source, int lineSize, int rows) {
    if (lineSize == pitch) {
        std::memcpy(destination, source, static_cast<size_t>(pitch) * rows);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(std::min(lineSize, pitch));
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination + static_cast<size_t>(row) * pitch,
                    source + static_cast<size_t>(row) * lineSize, rowBytes);
    }
}

} // namespace

void copyNvFrameToTexture(const AVFrame* frame, uint8_t* pixels, int pitch) {
    copyPlane(pixels, pitch, frame->data[0], frame->linesize[0], frame->height);
    // Chroma starts right after the luma rows: with a pitch of 2048 and a height of 1080 that is
    // byte 2211840, followed by 540 chroma rows.
    copyPlane(pixels + static_cast<size_t>(pitch) * frame->height, pitch, frame->data[1], frame->linesize[1],
              (frame->height + 1) / 2);
}
