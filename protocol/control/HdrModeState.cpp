/*
 * Keeps the HDR flag and its metadata consistent with each other: writers change both under one
 * lock, and the metadata getter takes the same lock. The plain mode query reads only the atomic
 * flag, so it never waits for a writer.
 */
#include "HdrModeState.h"

#include "connection/Connection.h"
#include "PlatformThreads.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> g_hdrMode{false};
// Guards g_hdrMetadata. Statically initialised and never destroyed: readers may come at any time.
PLT_MUTEX g_metadataLock = {PTHREAD_MUTEX_INITIALIZER};
HDR_METADATA g_hdrMetadata{};

} // namespace

void resetHdrModeState() {
    PltLockGuard guard(&g_metadataLock);
    g_hdrMode.store(false, std::memory_order_release);
    memset(&g_hdrMetadata, 0, sizeof(g_hdrMetadata));
}

void setHdrModeState(bool enabled, const HDR_METADATA* metadata) {
    PltLockGuard guard(&g_metadataLock);
    // Null keeps the metadata of the previous call, so a change of mode alone does not erase it.
    if (metadata != nullptr) {
        g_hdrMetadata = *metadata;
    }
    g_hdrMode.store(enabled, std::memory_order_release);
}

bool hdrModeActive() {
    return g_hdrMode.load(std::memory_order_acquire);
}

bool ScIsHdrModeActive() {
    return hdrModeActive();
}

bool ScGetHdrMetadata(HDR_METADATA* metadata) {
    if (!isExtendedHost()) {
        return false;
    }
    PltLockGuard guard(&g_metadataLock);
    // Relaxed is enough because the lock already orders this read after the last writer.
    if (!g_hdrMode.load(std::memory_order_relaxed)) {
        return false;
    }
    *metadata = g_hdrMetadata;
    return true;
}
