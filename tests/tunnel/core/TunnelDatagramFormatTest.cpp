// The datagram format on its own: the core's tag and datagram against the tunnel server's double, and the
// replay window's rules.
#include "TunnelDatagrams.h"
#include "TunnelWire.h"

#include <gtest/gtest.h>

namespace {

tunnelserver::SessionKey testKey() {
    tunnelserver::SessionKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint8_t>(0x11 * i + 3);
    }
    return key;
}

TEST(TunnelDatagramFormat, CoreAndServerBuildAndCheckTheSameDatagrams) {
    tunnelserver::SessionKey key = testKey();
    TunnelDatagramKey core;
    ASSERT_TRUE(core.setKey(key.data()));
    std::vector<uint8_t> payload = {0xcf, 0xbb, 'h', 'i'};
    std::vector<uint8_t> ours;
    ASSERT_TRUE(core.encode(TUNNEL_DATAGRAM_DATA, 513, 0x01020304, payload.data(), payload.size(), &ours));
    EXPECT_EQ(ours, tunnelserver::datagramBytes(key, tunnelserver::UDP_DATA, 513, 0x01020304, payload));

    // The same keyed state serves every datagram: a second one still matches.
    ASSERT_TRUE(core.encode(TUNNEL_DATAGRAM_PROBE, 0, 7, nullptr, 0, &ours));
    EXPECT_EQ(ours, tunnelserver::datagramBytes(key, tunnelserver::PROBE, 0, 7, {}));

    std::vector<uint8_t> theirs = tunnelserver::datagramBytes(key, tunnelserver::ACK, 0, 9, {});
    EXPECT_TRUE(core.verify(theirs.data(), theirs.size()));
    for (size_t flipped : {1u, 2u, 4u, 12u, 19u}) {
        std::vector<uint8_t> changed = theirs;
        changed[flipped] ^= 1;
        EXPECT_FALSE(core.verify(changed.data(), changed.size())) << flipped;
    }
    std::vector<uint8_t> unsignedOne = tunnelserver::datagramBytes(key, tunnelserver::ACK, 0, 9, {}, false);
    EXPECT_FALSE(core.verify(unsignedOne.data(), unsignedOne.size()));

    std::vector<uint8_t> largest(TUNNEL_DATAGRAM_MAX_PAYLOAD);
    EXPECT_TRUE(core.encode(TUNNEL_DATAGRAM_DATA, 1, 1, largest.data(), largest.size(), &ours));
    EXPECT_EQ(ours.size(), 1472u);
    largest.push_back(0);
    EXPECT_FALSE(core.encode(TUNNEL_DATAGRAM_DATA, 1, 1, largest.data(), largest.size(), &ours));

    core.clear();
    EXPECT_FALSE(core.verify(theirs.data(), theirs.size()));
}

TEST(TunnelDatagramFormat, ReplayWindowRefusesRepeatsAndCountersSixtyFourBelowTheHighest) {
    struct Step {
        uint32_t counter;
        bool seen;
        bool accepted;
    };
    const Step steps[] = {
        {100, false, true},  {99, false, true},   {100, true, false},          {36, false, false},
        {37, false, true},   {37, true, false},   {1100, false, true},         {1036, false, false},
        {1037, false, true}, {1100, true, false}, {0xffffffffu, false, false},
    };
    ReplayWindow window;
    for (const Step& step : steps) {
        EXPECT_EQ(replayWindowSeen(window, step.counter), step.seen) << step.counter;
        EXPECT_EQ(replayWindowAccept(window, step.counter), step.accepted) << step.counter;
    }
    // Far ahead resets the bitmap to the new highest alone.
    EXPECT_EQ(window.highest, 1100u);

    // Counters wrap: 2 after 0xfffffffe is ahead, and the old ones stay refused.
    ReplayWindow wrapping;
    EXPECT_TRUE(replayWindowAccept(wrapping, 0xfffffffeu));
    EXPECT_TRUE(replayWindowAccept(wrapping, 2));
    EXPECT_FALSE(replayWindowAccept(wrapping, 0xfffffffeu));
    EXPECT_TRUE(replayWindowAccept(wrapping, 0xffffffffu));
}

TEST(TunnelDatagramFormat, ReceiveChecksGateBeforeTheKeyAndTheKeyBeforeTheWindow) {
    tunnelserver::SessionKey key = testKey();
    tunnelserver::SessionKey other = key;
    other[10] ^= 1; // same session id, another key
    tunnelserver::SessionKey otherSession = key;
    otherSession[0] ^= 1;
    std::vector<uint8_t> data = tunnelserver::datagramBytes(key, tunnelserver::UDP_DATA, 3, 10, {1, 2});
    std::vector<uint8_t> probe = tunnelserver::datagramBytes(key, tunnelserver::PROBE, 0, 11, {});
    std::vector<uint8_t> notMagic = data;
    notMagic[0] = 0x51;
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool keyed;
        DatagramVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"19 bytes", std::vector<uint8_t>(data.begin(), data.begin() + 19), true, DatagramVerdict::Ignored},
        {"not the magic", notMagic, true, DatagramVerdict::Ignored},
        {"a probe from the server", probe, true, DatagramVerdict::Ignored},
        {"key not yet valid", data, false, DatagramVerdict::NoKey},
        {"another session", tunnelserver::datagramBytes(otherSession, tunnelserver::UDP_DATA, 3, 10, {1}),
         true, DatagramVerdict::WrongSession},
        {"another key", tunnelserver::datagramBytes(other, tunnelserver::UDP_DATA, 3, 10, {1}), true,
         DatagramVerdict::BadTag},
        {"authentic data", data, true, DatagramVerdict::Data},
        {"the same again", data, true, DatagramVerdict::Duplicate},
        {"an acknowledgement, twice", tunnelserver::datagramBytes(key, tunnelserver::ACK, 0, 1, {}), true,
         DatagramVerdict::Ack},
        {"an acknowledgement, twice", tunnelserver::datagramBytes(key, tunnelserver::ACK, 0, 1, {}), true,
         DatagramVerdict::Ack},
    };
    TunnelDatagramKey keyed;
    ASSERT_TRUE(keyed.setKey(key.data()));
    TunnelDatagramKey unkeyed;
    std::map<uint16_t, ReplayWindow> windows;
    for (const Case& c : cases) {
        TunnelDatagramHeader header;
        EXPECT_EQ(checkReceivedDatagram(c.keyed ? keyed : unkeyed, windows, c.datagram.data(),
                                        c.datagram.size(), &header),
                  c.verdict)
            << c.name;
    }
    // Only authentic data made a window.
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.count(3), 1u);
}

} // namespace
