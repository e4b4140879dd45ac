/*
 * Replaces the global operator new and delete with versions over malloc and free, and adds one to
 * a shared atomic count per allocation, unless the calling thread has opted out. The single, array
 * and nothrow forms of new all go through countedAllocation once, so a new[] is not counted twice.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations{0};
thread_local bool t_excluded = false;

void* countedAllocation(size_t size) {
    if (!t_excluded) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which operator new would report as a failure, so a zero size asks
    // for 1 byte.
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

uint64_t allocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

void excludeThisThreadFromAllocationCount() {
    t_excluded = true;
}

void* operator new(size_t size) {
    if (void* memory = countedAllocation(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size) {
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}
