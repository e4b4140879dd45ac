/*
 * Puts a counting step before glibc's allocator: each replaced function calls countOne and then
 * its __libc_ counterpart, so blocks still come from glibc's heap and its free accepts them. Two
 * shared atomics hold the switch and the count, across threads.
 */
#include "MallocCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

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

namespace benchsupport {

void startCountingAllocations() {
    g_allocations = 0;
    g_counting = true;
}

uint64_t stopCountingAllocations() {
    g_counting = false;
    return g_allocations.load();
}

// Leaves the switch alone; after a stop it still gives the last count, until the next start clears
// it.
uint64_t countedAllocations() {
    return g_allocations.load();
}

} // namespace benchsupport
