#include "DecodeUnitLedger.h"

#include "StreamCore.h"

#include <mutex>
#include <set>

namespace {

std::mutex g_lock;
std::set<VIDEO_FRAME_HANDLE> g_out;
twtest::DecodeUnitTally g_tally;

void recordTaken(VIDEO_FRAME_HANDLE handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_tally.taken += 1;
    g_out.insert(handle);
}

} // namespace

extern "C" {
bool __real_ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);
bool __real_ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit);
void __real_ScCompleteDecodeUnit(VIDEO_FRAME_HANDLE frameHandle, int drStatus);

bool __wrap_ScWaitForNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    if (!__real_ScWaitForNextDecodeUnit(frameHandle, decodeUnit)) {
        return false;
    }
    recordTaken(*frameHandle);
    return true;
}

bool __wrap_ScPollNextDecodeUnit(VIDEO_FRAME_HANDLE* frameHandle, VIDEO_DECODE_UNIT** decodeUnit) {
    if (!__real_ScPollNextDecodeUnit(frameHandle, decodeUnit)) {
        return false;
    }
    recordTaken(*frameHandle);
    return true;
}

void __wrap_ScCompleteDecodeUnit(VIDEO_FRAME_HANDLE frameHandle, int drStatus) {
    {
        // Out of the ledger before the core has the unit back: once it has, the pool may hand it out
        // again.
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_out.erase(frameHandle) == 0) {
            g_tally.unknownCompletions += 1;
        }
    }
    __real_ScCompleteDecodeUnit(frameHandle, drStatus);
    // Counted once the core is done with it (for DECODE_STATUS_NEED_IDR: its queue flushed).
    std::lock_guard<std::mutex> guard(g_lock);
    g_tally.completed += 1;
}
}

namespace twtest {

void resetDecodeUnitLedger() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_out.clear();
    g_tally = DecodeUnitTally{};
}

DecodeUnitTally decodeUnitTally() {
    std::lock_guard<std::mutex> guard(g_lock);
    DecodeUnitTally tally = g_tally;
    tally.outstanding = g_out.size();
    return tally;
}

} // namespace twtest
