// RTP sequence numbers, which wrap at 16 bits: a is before b when b lies less than half the circle ahead.
#pragma once

#include <cstdint>

constexpr bool isBefore16(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a - b) > 0x7FFF;
}
