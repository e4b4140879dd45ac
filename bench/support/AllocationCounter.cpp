/*
 * Replaces the C allocation functions for the whole process with versions that count the call and
 * pass the work to glibc's own __libc_ functions. The switch and the count are shared atomics, so
 * allocations on other threads count too. A benchmark starts the count, runs its loop and then
 * stops.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
void countOne() {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

extern "C" {
void* malloc(size_t size) {
    countOne();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    countOne();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    countOne();
    return __libc_realloc(pointer, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    countOne();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
}

namespace twbench {

void startCountingAllocations() {
    g_allocations = 0;
    g_counting = true;
}

void stopCountingAllocations(benchmark::State& state) {
    g_counting = false;
    // Call this after the loop: the total is divided by the finished iterations, so 600
    // allocations in 200 iterations give 3.
    state.counters["allocations_per_frame"] =
        static_cast<double>(g_allocations.load()) / static_cast<double>(state.iterations());
}

} // namespace twbench
