/*
 * Fails chosen malloc calls according to process-wide atomic counters that the tests set.
 */
#include "FailingMalloc.h"

#include <atomic>

namespace {

std::atomic<size_t> g_size{0};
std::atomic<int> g_skip{0};
std::atomic<int> g_count{0};
std::atomic<int> g_failed{0};

} // namespace

namespace twtest {

void failAllocations(size_t size, int count, int skip) {
    g_failed = 0;
    g_skip = skip;
    g_count = count;
    // Set last, because a matching size is what makes the wrapper look at the other counters.
    g_size = size;
}

void stopFailingAllocations() {
    g_size = 0;
    g_count = 0;
}

int failedAllocations() {
    return g_failed;
}

} // namespace twtest

extern "C" {
void* __real_malloc(size_t size);

void* __wrap_malloc(size_t size) {
    if (size != 0 && size == g_size.load()) {
        // With skip 2 and count 1, two matching calls pass, the third returns null and the fourth
        // passes.
        if (g_skip.load() > 0 && g_skip.fetch_sub(1) > 0) {
            return __real_malloc(size);
        }
        if (g_count.load() > 0 && g_count.fetch_sub(1) > 0) {
            g_failed++;
            return nullptr;
        }
    }
    return __real_malloc(size);
}
}
