// The tunnel core's two clocks: tick milliseconds (monotonic) and Unix milliseconds (wall clock). Both
// come through one offset that tests can move forward, so that ages of seconds are tested without waiting.
#pragma once

#include <cstdint>

// Milliseconds of CLOCK_MONOTONIC plus the test offset. Never 0 on a running system.
uint64_t tunnelTickMs();
// Milliseconds since 1970-01-01 UTC from CLOCK_REALTIME, plus the test offset.
uint64_t tunnelUnixMs();
// Moves both clocks forward by ms for the rest of the process (tests only). Thread-safe.
void advanceTunnelClock(uint64_t ms);
