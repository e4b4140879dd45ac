#include "TunnelClock.h"

#include <time.h>

#include <atomic>

namespace {

std::atomic<uint64_t> g_offsetMs{0};

uint64_t readMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace

uint64_t tunnelTickMs() {
    return readMs(CLOCK_MONOTONIC) + g_offsetMs.load(std::memory_order_relaxed);
}

uint64_t tunnelUnixMs() {
    return readMs(CLOCK_REALTIME) + g_offsetMs.load(std::memory_order_relaxed);
}

void advanceTunnelClock(uint64_t ms) {
    g_offsetMs.fetch_add(ms, std::memory_order_relaxed);
}
