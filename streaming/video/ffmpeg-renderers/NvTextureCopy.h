#pragma once

// The copy of an NV12 / NV21 frame into a locked SDL texture of the same size: the luma plane, then the
// interleaved chroma plane after the luma rows, both at the texture's pitch.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// Copies the frame's two planes into pixels (pitch bytes per row, as SDL_LockTexture gives them). Each
// plane is one copy when its line size equals the pitch, else row by row with the smaller of the two.
// Chroma has (height + 1) / 2 rows, so an odd height keeps its last chroma row.
void copyNvFrameToTexture(const AVFrame* frame, uint8_t* pixels, int pitch);
