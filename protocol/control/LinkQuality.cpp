/*
 * Turns two counters, frames expected and frames completed, into a link verdict once per window.
 * Each reported frame number first closes a window that has run its time, then adds its own
 * distance from the last number to the current window. Only a change between good and poor is
 * returned, so a caller sees each transition once.
 */
#include "LinkQuality.h"

namespace {

constexpr uint64_t kWindowMs = 3000;
constexpr int32_t kRecoveredLoss = 5;
constexpr int32_t kPoorLoss = 30;
constexpr int32_t kSustainedLoss = 15;

} // namespace

void resetLinkQuality(LINK_QUALITY_WINDOW* window) {
    window->lastSeenFrame.store(0, std::memory_order_relaxed);
    window->framesReceived.store(0, std::memory_order_relaxed);
    window->framesExpected = 0;
    window->previousLoss = 0;
    window->windowStartMs = 0;
    window->firstFrameMs = 0;
    window->poor = false;
}

int updateLinkQualityWindow(LINK_QUALITY_WINDOW* window, uint32_t frameNumber, uint64_t nowMs) {
    uint32_t lastSeen = window->lastSeenFrame.load(std::memory_order_relaxed);
    // 0 stands for no frame seen yet, so the warm-up starts at the first nonzero number.
    if (lastSeen == 0) {
        window->firstFrameMs = nowMs;
        window->lastSeenFrame.store(frameNumber, std::memory_order_relaxed);
        return LINK_QUALITY_UNCHANGED;
    }
    if (nowMs - window->firstFrameMs < kWindowMs) {
        window->lastSeenFrame.store(frameNumber, std::memory_order_relaxed);
        return LINK_QUALITY_UNCHANGED;
    }

    int result = LINK_QUALITY_UNCHANGED;
    if (nowMs - window->windowStartMs >= kWindowMs) {
        // Empty right after the warm-up, when this pass only opens the first window and drops the
        // completions counted so far; the check also prevents a division by zero.
        if (window->framesExpected != 0) {
            // A signed percentage of the counters as 32-bit values; the product is taken 64 bits wide so
            // that no counter value can overflow it.
            int64_t received = static_cast<int32_t>(window->framesReceived.load(std::memory_order_relaxed));
            int64_t expected = static_cast<int32_t>(window->framesExpected);
            // With 180 expected and 126 received this is 100 - 70 = 30, which is poor at once. The
            // division truncates, so 179 of 180 gives a loss of 1.
            int32_t loss = static_cast<int32_t>(100 - received * 100 / expected);
            // Between the two limits the state holds: a poor link at 10 % stays poor, which
            // prevents flapping.
            if (window->poor && loss <= kRecoveredLoss) {
                window->poor = false;
                result = LINK_QUALITY_OKAY;
            } else if (!window->poor && (loss >= kPoorLoss || (loss >= kSustainedLoss &&
                                                               window->previousLoss >= kSustainedLoss))) {
                window->poor = true;
                result = LINK_QUALITY_POOR;
            }
            window->previousLoss = loss;
        }
        window->windowStartMs = nowMs;
        window->framesReceived.store(0, std::memory_order_relaxed);
        window->framesExpected = 0;
    }
    // The gap counts skipped frames too: 103 after 100 adds 3. Unsigned subtraction keeps this
    // right when the number wraps.
    window->framesExpected += frameNumber - lastSeen;
    window->lastSeenFrame.store(frameNumber, std::memory_order_relaxed);
    return result;
}

void countCompletedFrame(LINK_QUALITY_WINDOW* window) {
    window->framesReceived.fetch_add(1, std::memory_order_relaxed);
}
