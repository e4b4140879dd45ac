/*
 * Makes test messages whose header and pattern follow from channel, kind, number and length, and
 * checks a delivered sequence by rebuilding each message from its own header. checkStream walks
 * the sequence once with its state kept per channel, calls streamMessage for the bytes each
 * message should have, and compares them whole. The reliable totals are compared last, since a
 * missing tail shows only there.
 */
#include "MessageStream.h"

#include "EnetTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace enettest {

std::vector<uint8_t> streamMessage(uint8_t channel, MessageKind kind, uint32_t number, size_t length) {
    // The whole number goes into the seed, so messages 0 and 65536, whose headers are alike, get
    // different seeds.
    std::vector<uint8_t> bytes = patternPayload(length, number * 7 + channel * 131 + kind);
    bytes[0] = channel;
    bytes[1] = kind;
    bytes[2] = static_cast<uint8_t>(number >> 8);
    bytes[3] = static_cast<uint8_t>(number);
    return bytes;
}

void checkStream(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& received, uint8_t channels,
                 uint32_t reliablePerChannel) {
    std::map<uint8_t, uint32_t> nextReliable;
    std::map<uint8_t, int64_t> lastUnreliable;
    std::set<std::pair<uint8_t, uint32_t>> unsequenced;
    for (const auto& [channel, bytes] : received) {
        // A failed ASSERT returns from the function, so the four header bytes are read only when
        // they exist.
        ASSERT_GE(bytes.size(), 4u);
        ASSERT_EQ(bytes[0], channel) << "message arrived on another channel";
        uint32_t number = (bytes[2] << 8) | bytes[3];
        auto kind = static_cast<MessageKind>(bytes[1]);
        if (kind == KIND_RELIABLE) {
            // The low 16 bits travel; the whole number is the one due next.
            ASSERT_EQ(number, nextReliable[channel] & 0xFFFF)
                << "reliable message out of order or repeated, channel " << int(channel);
            number = nextReliable[channel]++;
        }
        ASSERT_EQ(bytes, streamMessage(channel, kind, number, bytes.size())) << "payload corrupted";
        switch (kind) {
        case KIND_RELIABLE:
            break;
        case KIND_UNRELIABLE: {
            // Starting at -1 lets number 0 pass as a channel's first message, which is why the
            // comparison is signed.
            auto last = lastUnreliable.try_emplace(channel, -1).first;
            ASSERT_GT(int64_t(number), last->second)
                << "unreliable message out of order, channel " << int(channel);
            last->second = number;
            break;
        }
        case KIND_UNSEQUENCED:
            ASSERT_TRUE(unsequenced.insert({channel, number}).second)
                << "unsequenced message delivered twice";
            break;
        default:
            FAIL() << "unknown message kind";
        }
    }
    // operator[] gives 0 for a channel that delivered nothing, so it fails here unless none were
    // due.
    for (uint8_t channel = 0; channel < channels; ++channel) {
        EXPECT_EQ(nextReliable[channel], reliablePerChannel)
            << "reliable messages missing on channel " << int(channel);
    }
}

} // namespace enettest
