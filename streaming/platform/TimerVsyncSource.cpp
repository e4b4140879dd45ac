/*
 * Paces a caller by sleeping to points on a fixed time grid that initialize lays down and
 * waitForVsync walks along. initialize must have succeeded first, since the wait divides by the
 * period it sets.
 */
#include "TimerVsyncSource.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t monotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

} // namespace

bool TimerVsyncSource::initialize(SDL_Window*, int displayHz) {
    if (displayHz <= 0) {
        return false;
    }
    periodNs = kNanosPerSecond / displayHz;
    startNs = monotonicNanos();
    lastTick = 0;
    return true;
}

bool TimerVsyncSource::waitForVsync() {
    const int64_t elapsed = monotonicNanos() - startNs;
    // At 60 Hz the period is 16666666 ns, so 40 ms after the start two periods have passed and
    // tick 3 is next. lastTick + 1 keeps an early wake-up from returning the same tick twice.
    const int64_t tick = std::max(elapsed / periodNs + 1, lastTick + 1);
    const int64_t deadline = startNs + tick * periodNs;
    timespec wake;
    wake.tv_sec = static_cast<time_t>(deadline / kNanosPerSecond);
    wake.tv_nsec = static_cast<long>(deadline % kNanosPerSecond);
    // The deadline is absolute, so a sleep cut short by a signal resumes without lengthening the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    lastTick = tick;
    return true;
}
