#pragma once

// The decode units FFmpeg accepted and has not yet turned into frames, oldest first, for the decode time
// and the timestamp of each frame that comes out. A fixed ring: a unit FFmpeg never answers is pushed
// out by the newer ones instead of staying at the head for good, and nothing is allocated per unit.
#include "StreamCore.h"

#include <array>
#include <cstddef>

class PendingUnits {
  public:
    static constexpr size_t kCapacity = 16;

    // Appends a copy (without its buffer list, which stays the core's); the oldest is dropped when full.
    void push(const VIDEO_DECODE_UNIT& unit) {
        if (count == kCapacity) {
            head = (head + 1) % kCapacity;
            --count;
        }
        VIDEO_DECODE_UNIT& slot = units[(head + count) % kCapacity];
        slot = unit;
        slot.bufferList = nullptr;
        ++count;
    }
    // The oldest, or null.
    const VIDEO_DECODE_UNIT* oldest() const { return count > 0 ? &units[head] : nullptr; }
    // Removes the oldest into *unit; false when empty.
    bool pop(VIDEO_DECODE_UNIT* unit) {
        if (count == 0) {
            return false;
        }
        *unit = units[head];
        head = (head + 1) % kCapacity;
        --count;
        return true;
    }
    size_t size() const { return count; }
    void clear() {
        head = 0;
        count = 0;
    }

  private:
    std::array<VIDEO_DECODE_UNIT, kCapacity> units{};
    size_t head = 0;
    size_t count = 0;
};
