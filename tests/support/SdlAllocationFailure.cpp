/*
 * Swaps SDL's allocator for wrappers that forward to the functions it had before; the calloc
 * wrapper first checks a per-thread flag that makes it return null once.
 */
#include "SdlAllocationFailure.h"

#include <SDL.h>

#include <mutex>

namespace twtest {

namespace {

SDL_malloc_func g_malloc;
SDL_calloc_func g_calloc;
SDL_realloc_func g_realloc;
SDL_free_func g_free;
thread_local bool t_failNextCalloc = false;

void* failingCalloc(size_t count, size_t size) {
    if (t_failNextCalloc) {
        t_failNextCalloc = false;
        return nullptr;
    }
    return g_calloc(count, size);
}

void* passMalloc(size_t size) {
    return g_malloc(size);
}

void* passRealloc(void* memory, size_t size) {
    return g_realloc(memory, size);
}

void passFree(void* memory) {
    g_free(memory);
}

} // namespace

void SdlAllocationFailure::failNextCallocOnThisThread() {
    static std::once_flag installed;
    // Must not run twice: a second pass would read the wrappers back as the originals, and they
    // would then call themselves without end.
    std::call_once(installed, [] {
        SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &g_free);
        SDL_SetMemoryFunctions(passMalloc, failingCalloc, passRealloc, passFree);
    });
    t_failNextCalloc = true;
}

} // namespace twtest
