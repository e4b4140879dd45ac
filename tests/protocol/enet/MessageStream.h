// Numbered test messages that say how they were sent, and the check of the delivery rules on what
// arrived: reliable messages complete, once, in order per channel; unreliable ones in increasing order per
// channel and never twice; unsequenced ones never twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace enettest {

enum MessageKind : uint8_t { KIND_RELIABLE = 'R', KIND_UNRELIABLE = 'U', KIND_UNSEQUENCED = 'S' };

// A message of length bytes (at least 4): channel, kind, the low 16 bits of the number, then a pattern
// derived from all three.
std::vector<uint8_t> streamMessage(uint8_t channel, MessageKind kind, uint32_t number, size_t length);

// Checks the messages received, as (channel, bytes) in order of delivery, against the rules above, with
// reliablePerChannel reliable messages sent on each of channels 0 to channels - 1. Reports through
// GoogleTest assertions.
void checkStream(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& received, uint8_t channels,
                 uint32_t reliablePerChannel);

} // namespace enettest
