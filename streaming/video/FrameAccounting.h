#pragma once

// The frame-number accounting of each submitted unit: the frames the network lost since the last one.
#include "VideoStats.h"

#include <cstdint>

// With a previous number (lastFrameNumber not 0), a forward gap counts as network drops and as frames the
// host sent; a number at or below the last counts nothing. The first unit starts the window's
// measurement at nowUs. lastFrameNumber then takes the unit's number.
inline void countFrameNumber(VIDEO_STATS& window, uint32_t& lastFrameNumber, uint32_t frameNumber,
                             uint64_t nowUs) {
    if (lastFrameNumber == 0) {
        window.measurementStartUs = nowUs;
    } else if (frameNumber > lastFrameNumber) {
        const uint32_t gap = frameNumber - lastFrameNumber - 1;
        window.networkDroppedFrames += gap;
        window.totalFrames += gap;
    }
    lastFrameNumber = frameNumber;
}
