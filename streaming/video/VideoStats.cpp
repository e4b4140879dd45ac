/*
 * Rolls a window over by copying it, exchanging the pacer's counters out atomically and zeroing
 * the fields that the pacer does not touch.
 */
#include "VideoStats.h"

VIDEO_STATS takeVideoStats(VIDEO_STATS& window) {
    VIDEO_STATS taken = window;
    // A frame added after the copy still counts: copied at 59, then one more, take() returns 60.
    taken.renderedFrames = window.renderedFrames.take();
    taken.pacerDroppedFrames = window.pacerDroppedFrames.take();
    taken.totalPacerTimeUs = window.totalPacerTimeUs.take();
    taken.totalRenderTimeUs = window.totalRenderTimeUs.take();
    // The counters are not stored back: the pacer may already have added to them again.
    window.receivedFrames = 0;
    window.decodedFrames = 0;
    window.totalFrames = 0;
    window.networkDroppedFrames = 0;
    window.minHostProcessingLatency = 0;
    window.maxHostProcessingLatency = 0;
    window.totalHostProcessingLatency = 0;
    window.framesWithHostProcessingLatency = 0;
    window.totalReassemblyTimeUs = 0;
    window.totalDecodeTimeUs = 0;
    window.lastRtt = 0;
    window.lastRttVariance = 0;
    window.totalFps = 0;
    window.receivedFps = 0;
    window.decodedFps = 0;
    window.renderedFps = 0;
    // addVideoStats treats a start of 0 as not yet set.
    window.measurementStartUs = 0;
    return taken;
}
