/*
 * Two counters under one mutex keep the test and the waiting thread in step: waits counts blanks
 * asked for, ticks counts blanks released, and a queue carries the answers across.
 */
#include "ScriptedVsyncSource.h"

namespace twtest {

bool ScriptedVsyncSource::waitForVsync() {
    std::unique_lock<std::mutex> guard(lock);
    ++waits;
    changed.notify_all();
    changed.wait(guard, [this] { return !results.empty() || finished; });
    // Answers still queued are handed out before finish takes effect.
    if (results.empty()) {
        return false;
    }
    const bool result = results.front();
    results.pop_front();
    return result;
}

bool ScriptedVsyncSource::tick(bool result, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock);
    const int blank = ++ticks;
    // The first tick needs waits to reach 1 before it queues its answer, and returns true once
    // waits reaches 2.
    if (!changed.wait_for(guard, timeout, [&] { return waits >= blank; })) {
        return false;
    }
    results.push_back(result);
    changed.notify_all();
    return changed.wait_for(guard, timeout, [&] { return waits >= blank + 1; });
}

void ScriptedVsyncSource::finish() {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
}

} // namespace twtest
