// Link quality from frame loss: the video receive side reports each new frame number, the decode side
// each completed frame; every 3 seconds the share of lost frames decides whether the link is poor.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int LINK_QUALITY_OKAY = 0;
constexpr int LINK_QUALITY_POOR = 1;
constexpr int LINK_QUALITY_UNCHANGED = -1;

// lastSeenFrame and framesReceived are read or written by other threads; the rest belongs to the thread
// that reports frame numbers.
struct LINK_QUALITY_WINDOW {
    std::atomic<uint32_t> lastSeenFrame;
    std::atomic<uint32_t> framesReceived;
    uint32_t framesExpected;
    int32_t previousLoss;
    uint64_t windowStartMs;
    uint64_t firstFrameMs;
    bool poor;
};

// Back to the state before the first frame.
void resetLinkQuality(LINK_QUALITY_WINDOW* window);

// Records a new frame number seen at nowMs (monotonic milliseconds). The first 3 seconds after the first
// frame are not judged. Returns LINK_QUALITY_POOR when the link has just turned poor (30 % of the frames
// of a window lost, or 15 % in two windows running), LINK_QUALITY_OKAY when a poor link has recovered
// (at most 5 %), else LINK_QUALITY_UNCHANGED.
int updateLinkQualityWindow(LINK_QUALITY_WINDOW* window, uint32_t frameNumber, uint64_t nowMs);

// Counts one completed frame in the current window. Any thread.
void countCompletedFrame(LINK_QUALITY_WINDOW* window);
