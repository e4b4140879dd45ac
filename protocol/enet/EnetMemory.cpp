/*
 * Thin wrappers over the C heap that turn a failed request into an abort.
 */
#include "EnetMemory.h"

#include <cstdlib>

void* enetMalloc(size_t size) {
    // malloc(0) may return null, which the check below would take for exhaustion.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        std::abort();
    }
    return memory;
}

void* enetCalloc(size_t count, size_t size) {
    void* memory = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (memory == nullptr) {
        std::abort();
    }
    return memory;
}

void enetFree(void* memory) {
    std::free(memory);
}
