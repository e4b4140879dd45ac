// What the end-to-end tests share: the user's input during a stream, as queued through the core and as the
// host saw it, and the comparison of a decode unit with the encoder's access unit.
#pragma once

#include "TestHostSession.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace twtest {

// What the user did with keyboard, mouse and controller during the stream.
struct InputScript {
    std::vector<std::pair<uint8_t, uint16_t>> keys;   // (action, virtual key)
    std::vector<std::pair<uint8_t, uint8_t>> buttons; // (action, button)
    std::vector<int> controllerButtons;
    int moveX = 0;
    int moveY = 0;
};

// Queues the script's events a few milliseconds apart while the stream runs; every call must queue.
void playInput(InputScript& script);
// Waits up to 15 s until the host has seen as much input as the script holds; returns what it saw, as
// the host's input reader reads it.
InputScript waitForInput(TestHostSession& host, const InputScript& script);
// The unit is the access unit, followed by nothing but zero bytes.
bool sameStream(const std::vector<uint8_t>& unit, const std::vector<uint8_t>& accessUnit);

} // namespace twtest
