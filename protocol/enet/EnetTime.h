// The transport clock: u32 milliseconds that wrap. a is earlier than b when (a - b) as u32 is 86,400,000
// or more; the distance of two times is taken the same way.
#pragma once

#include <cstdint>

constexpr uint32_t ENET_TIME_OVERFLOW = 86400000;

inline bool enetTimeLess(uint32_t a, uint32_t b) {
    return a - b >= ENET_TIME_OVERFLOW;
}
inline bool enetTimeGreaterEqual(uint32_t a, uint32_t b) {
    return !enetTimeLess(a, b);
}
inline uint32_t enetTimeDifference(uint32_t a, uint32_t b) {
    return a - b >= ENET_TIME_OVERFLOW ? b - a : a - b;
}

using ENET_TIME_SOURCE = uint32_t (*)(void* context);

// Milliseconds of the system's monotonic clock (since boot), wrapping at 2^32, unless a source is set.
uint32_t enetTimeGet();

// Makes enetTimeGet return source(context), so that tests drive retransmission and time-out schedules on
// a simulated clock; null restores the system clock. Set it while no host is being serviced. A service
// call with a time-out waits on the socket in real time, so with a frozen source only time-out 0 is
// meaningful.
void enetTimeSetSource(ENET_TIME_SOURCE source, void* context);
