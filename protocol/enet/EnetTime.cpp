/*
 * Supplies the transport's millisecond clock, either from the system's monotonic clock or from a
 * replacement function kept with its context in two atomics.
 */
#include "EnetTime.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<ENET_TIME_SOURCE> g_source{nullptr};
std::atomic<void*> g_context{nullptr};

} // namespace

uint32_t enetTimeGet() {
    ENET_TIME_SOURCE source = g_source.load(std::memory_order_acquire);
    if (source != nullptr) {
        return source(g_context.load(std::memory_order_acquire));
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t millis = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(millis);
}

void enetTimeSetSource(ENET_TIME_SOURCE source, void* context) {
    // The context is stored before the function, so a reader that acquires the new source also
    // sees its context.
    g_context.store(context, std::memory_order_release);
    g_source.store(source, std::memory_order_release);
}
