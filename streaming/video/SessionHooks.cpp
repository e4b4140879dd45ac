/*
 * Keeps one process-wide copy of the session's hooks behind a mutex, and has each call work on its
 * own snapshot of it.
 */
#include "SessionHooks.h"

#include <SDL.h>

#include <mutex>

namespace VideoSession {

namespace {

std::mutex g_lock;
SessionHooks g_hooks;

// Returns a copy so that the lock is released before a hook runs; a hook may then call back into
// this namespace without deadlock.
SessionHooks current() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hooks;
}

} // namespace

void setHooks(const SessionHooks* hooks) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hooks = hooks != nullptr ? *hooks : SessionHooks{};
}

StatusOverlays* overlays() {
    return current().overlays;
}

void recordVideoStats(const QJsonObject& stats) {
    const SessionHooks hooks = current();
    if (hooks.recordVideoStats != nullptr) {
        hooks.recordVideoStats(hooks.context, stats);
    }
}

void startWindowEventFlush() {
    const SessionHooks hooks = current();
    if (hooks.startWindowEventFlush != nullptr) {
        hooks.startWindowEventFlush(hooks.context);
        return;
    }
    // Pumping first moves pending system events into SDL's queue, where the flush can reach them.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
}

void firstFrameDrawn() {
    const SessionHooks hooks = current();
    if (hooks.firstFrameDrawn != nullptr) {
        hooks.firstFrameDrawn(hooks.context);
    }
}

} // namespace VideoSession
