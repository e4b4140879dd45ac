// Our host against the wire-level raw peer: the exact commands it sends for each kind of packet, and how
// it treats hand-made incoming datagrams, well-formed or not.
#include "RawSession.h"

#include <gtest/gtest.h>

#include <utility>

using namespace enettest;

namespace {

// A client host with four channels, connected to a remote side that the test plays by hand. Each
// helper services the host first, then hands out one half of the result: received() takes the
// events and leaves the outbox, so acknowledgements can still be checked after it. sentCommands()
// and sentAcks() both empty the whole outbox, so whichever runs first discards what the other
// would have found.
class EnetWire : public ::testing::Test {
  protected:
    void SetUp() override {
        host = createHost(AF_INET, nullptr, 0);
        ASSERT_NE(host, nullptr);
        ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
        peer = enetHostConnect(host.get(), &address, 4, 0);
        ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 4));
        // Let the acknowledgement of the verify connect (and the first ping) go out, and answer them.
        for (const auto& d : takeOutbox()) {
            acknowledgeAll(session, d);
        }
        // Servicing once more lets our host process those acknowledgements; what it sends
        // meanwhile is dropped, so a test starts with an empty outbox.
        takeOutbox();
    }

    // Services our host; what it sent waits in the outbox until taken.
    void collect() {
        for (auto& d : serviceAndCollect(host.get(), raw, &events)) {
            outbox.push_back(std::move(d));
        }
    }

    std::vector<WireDatagram> takeOutbox() {
        collect();
        // The exchange leaves a known empty outbox behind, which a plain move would not promise.
        return std::exchange(outbox, {});
    }

    // Every command our host sent until now, in order; acknowledgements, pings and bandwidth limits left out.
    std::vector<WireCommand> sentCommands() {
        // The header checks run on the datagrams of the filtered commands too, so a test that
        // calls this also verifies that our host addresses the remote side by the index and tag
        // agreed in the connect.
        std::vector<WireCommand> commands;
        for (const auto& d : takeOutbox()) {
            EXPECT_TRUE(d.wellFormed);
            EXPECT_EQ(d.peerID, session.rawIndex);
            EXPECT_EQ(d.tag, session.tagFromUs);
            for (const auto& c : d.commands) {
                // These depend on timing and on what was received, not on the packets a test
                // sends, and would make the expected counts vary.
                if (c.number() != W_ACK && c.number() != W_PING && c.number() != W_BANDWIDTH_LIMIT) {
                    commands.push_back(c);
                }
            }
        }
        return commands;
    }

    // Acknowledgements our host sent until now, as (channel, reliable number).
    std::vector<std::pair<uint8_t, uint16_t>> sentAcks() {
        std::vector<std::pair<uint8_t, uint16_t>> acks;
        for (const auto& d : takeOutbox()) {
            for (const auto& c : d.commands) {
                if (c.number() == W_ACK) {
                    EXPECT_EQ(c.first(), 0x01);
                    // An acknowledgement holds the acknowledged number twice, in its header and at
                    // offset 4; the two have to agree.
                    EXPECT_EQ(c.u16(4), c.reliable());
                    acks.emplace_back(c.channel(), c.u16(4));
                }
            }
        }
        return acks;
    }

    // Payloads come back in delivery order. Other kinds of event are thrown away with the clear,
    // so a test that looks for a disconnect calls collect() and reads the events itself.
    std::vector<std::vector<uint8_t>> received() {
        collect();
        std::vector<std::vector<uint8_t>> payloads;
        for (const auto& e : events) {
            if (e.type == EVENT_RECEIVE) {
                payloads.push_back(e.payload);
            }
        }
        events.clear();
        return payloads;
    }

    // Declared before the host, so the socket is still open when the host is destroyed; members go
    // in reverse order.
    RawUdpPeer raw{AF_INET, "127.0.0.1"};
    HostPtr host;
    // Points into the host and is valid only as long as the host lives.
    ENET_PEER* peer = nullptr;
    RawSession session;
    std::vector<OurEvent> events;
    std::vector<WireDatagram> outbox;
};

// The 28 bytes are the datagram header with its sent time (4) and the fragment command (24, its
// last field being the u32 at 20). With an MTU of 900 that leaves 872: a packet of 872 goes out
// whole, one of 873 as pieces of 872 and 1.
TEST_F(EnetWire, FragmentsOnlyPacketsLongerThanMtuMinus28) {
    ASSERT_EQ(peer->mtu, 900u);
    std::vector<uint8_t> fits = patternPayload(872, 1);
    std::vector<uint8_t> oneMore = patternPayload(873, 2);
    ASSERT_EQ(sendBytes(peer, 0, fits, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 0, oneMore, PACKET_RELIABLE), 0);
    auto commands = sentCommands();
    ASSERT_EQ(commands.size(), 3u);

    EXPECT_EQ(commands[0].first(), 0x86);
    EXPECT_EQ(commands[0].payload, fits);
    // Later numbers are checked relative to this one: if it is 1, the two fragments are 2 and 3
    // and both name 2 as their start.
    uint16_t first = commands[0].reliable();

    for (uint32_t i = 0; i < 2; ++i) {
        const WireCommand& f = commands[1 + i];
        EXPECT_EQ(f.first(), 0x88);
        EXPECT_EQ(f.reliable(), uint16_t(first + 1 + i)) << "each fragment takes a reliable number";
        EXPECT_EQ(f.u16(4), uint16_t(first + 1)) << "start sequence number";
        EXPECT_EQ(f.u32(8), 2u) << "fragment count";
        EXPECT_EQ(f.u32(12), i) << "fragment number";
        EXPECT_EQ(f.u32(16), 873u) << "total length";
        EXPECT_EQ(f.u32(20), i * 872) << "fragment offset";
    }
    EXPECT_EQ(commands[1].payload, std::vector<uint8_t>(oneMore.begin(), oneMore.begin() + 872));
    EXPECT_EQ(commands[2].payload, std::vector<uint8_t>(oneMore.begin() + 872, oneMore.end()));
}

// A reliable command takes the next reliable number of its channel and sets the unreliable count
// back; an unreliable one repeats the current reliable number and counts up. So a, b, c, d, e on
// channel 1 become 1, 1/1, 1/2, 2 and 2/1. Unsequenced groups are counted per peer instead: f on
// channel 2 gets group 1 and g on channel 3 gets group 2.
TEST_F(EnetWire, NumbersReliableUnreliableAndUnsequencedCommands) {
    ASSERT_EQ(sendBytes(peer, 1, {'a'}, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 1, {'b'}, 0), 0);
    ASSERT_EQ(sendBytes(peer, 1, {'c'}, 0), 0);
    ASSERT_EQ(sendBytes(peer, 1, {'d'}, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 1, {'e'}, 0), 0);
    ASSERT_EQ(sendBytes(peer, 2, {'f'}, PACKET_UNSEQUENCED), 0);
    ASSERT_EQ(sendBytes(peer, 3, {'g'}, PACKET_UNSEQUENCED), 0);
    auto c = sentCommands();
    ASSERT_EQ(c.size(), 7u);
    struct Expected {
        uint8_t first;
        uint16_t reliable;
        uint16_t second; // unreliable number or unsequenced group
    };
    const Expected expected[] = {{0x86, 1, 0}, {0x07, 1, 1}, {0x07, 1, 2}, {0x86, 2, 0},
                                 {0x07, 2, 1}, {0x49, 0, 1}, {0x49, 0, 2}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].first(), expected[i].first);
        EXPECT_EQ(c[i].reliable(), expected[i].reliable);
        // A plain reliable command has no second number at offset 4; its data length stands there.
        if (expected[i].first != 0x86) {
            EXPECT_EQ(c[i].u16(4), expected[i].second);
        }
        // The payloads run from 'a' to 'g', so this also shows that mixed kinds of commands leave
        // in the order they were sent.
        EXPECT_EQ(c[i].payload, std::vector<uint8_t>{uint8_t('a' + i)});
    }
}

// Numbers are given out when a packet is sent to the peer, not when the host is serviced, which is
// why the counter can be changed between two sends with one service at the end.
TEST_F(EnetWire, UnreliablePacketGoesReliableOnceTheUnreliableNumbersAreUsedUp) {
    peer->channels[0].outgoingUnreliableSequenceNumber = 0xFFFF;
    ASSERT_EQ(sendBytes(peer, 0, {1}, 0), 0);
    // The first packet went reliable and thereby reset the counter, so it has to be put back at
    // its end for the fragmented packet.
    peer->channels[0].outgoingUnreliableSequenceNumber = 0xFFFF;
    ASSERT_EQ(sendBytes(peer, 0, patternPayload(2000, 3), PACKET_UNRELIABLE_FRAGMENT), 0);
    ASSERT_EQ(sendBytes(peer, 0, {2}, 0), 0);
    auto c = sentCommands();
    // One reliable command, three fragments of the 2000 bytes (872, 872 and 256), and the last
    // packet, which is unreliable again.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].first(), 0x86);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(c[i].first(), 0x88) << "fragments fall back to reliable fragments too";
    }
    EXPECT_EQ(c[4].first(), 0x07) << "a reliable command starts the unreliable numbers afresh";
    EXPECT_EQ(c[4].u16(4), 1);
}

// Unlike reliable fragments, which use up one reliable number apiece, the three pieces of an
// unreliable packet share one reliable and one start number and differ by fragment number.
TEST_F(EnetWire, UnreliableFragmentsCarryUnreliableNumbers) {
    ASSERT_EQ(sendBytes(peer, 0, {1}, PACKET_RELIABLE), 0);
    ASSERT_EQ(sendBytes(peer, 0, patternPayload(2000, 4), PACKET_UNRELIABLE_FRAGMENT), 0);
    auto c = sentCommands();
    ASSERT_EQ(c.size(), 4u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(c[i].first(), 0x0C);
        EXPECT_EQ(c[i].reliable(), 1) << "the channel's reliable number";
        EXPECT_EQ(c[i].u16(4), 1) << "start number: the next unreliable number";
        EXPECT_EQ(c[i].u32(8), 3u);
    }
}

// Channels run from 0 to 3, so 4 is the first one out of range. The size limit is inclusive: 101
// bytes are refused at a limit of 100, and 100 are accepted.
TEST_F(EnetWire, RefusesWhatItCannotSend) {
    std::vector<uint8_t> bytes(10);
    EXPECT_EQ(sendBytes(peer, 4, bytes, PACKET_RELIABLE), -1) << "channel beyond the channel count";
    host->maximumPacketSize = 100;
    EXPECT_EQ(sendBytes(peer, 0, std::vector<uint8_t>(101), PACKET_RELIABLE), -1)
        << "larger than the largest packet";
    EXPECT_EQ(sendBytes(peer, 0, std::vector<uint8_t>(100), PACKET_RELIABLE), 0);
}

// Covers both moments a copy can arrive: the second is already on the socket when the first is
// serviced, the third comes after delivery. The repeated acknowledgement matters because the
// sender may be repeating itself since the earlier one was lost.
TEST_F(EnetWire, DuplicateReliableIsAcknowledgedAgainButDeliveredOnce) {
    auto datagram = [&] { return session.datagram(uint16_t(777)).reliable(0, 1, {'x'}); };
    session.send(datagram());
    session.send(datagram());
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{'x'}}));
    session.send(datagram());
    EXPECT_TRUE(received().empty());
    auto acks = sentAcks();
    // Neither received() call took the outbox, so the three acknowledgements are still there
    // together.
    EXPECT_EQ(acks, (std::vector<std::pair<uint8_t, uint16_t>>{{0, 1}, {0, 1}, {0, 1}}));
}

// The 65536 reliable numbers fall into 16 windows of 4096, and a number is judged by how far its
// window lies ahead of the expected one. 24576 opens window 6 and is still queued; 28672 opens
// window 7 and is not.
TEST_F(EnetWire, ReliableNumbersOutsideTheWindow) {
    struct Case {
        uint16_t reliable;
        bool acknowledged;
        const char* name;
    };
    // Channel 0 expects 1 next (window 0). Windows 7 and 8 lie beyond the free ones: neither queued nor
    // acknowledged. Later windows count as old: acknowledged again, never delivered.
    const Case cases[] = {
        {7 * 4096, false, "window +7"},
        {8 * 4096, false, "window +8"},
        {9 * 4096, true, "window +9 (old)"},
        {0xFFFF, true, "last number (old)"},
        {6 * 4096, true, "window +6: queued for later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Number 1 is never sent, so the expected number does not move and each case is judged
        // from window 0.
        session.send(session.datagram(uint16_t(100)).reliable(0, c.reliable, {'w'}));
        EXPECT_TRUE(received().empty());
        auto acks = sentAcks();
        EXPECT_EQ(acks.size(), c.acknowledged ? 1u : 0u);
    }
}

// Numbers 3 and 2 arrive first, in the wrong order and in one datagram; number 1 then releases the
// three in sequence.
TEST_F(EnetWire, ReliableOrderingWaitsForTheMissingNumber) {
    session.send(session.datagram(uint16_t(1)).reliable(2, 3, {'3'}).reliable(2, 2, {'2'}));
    EXPECT_TRUE(received().empty());
    session.send(session.datagram(uint16_t(2)).reliable(2, 1, {'1'}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{'1'}, {'2'}, {'3'}}));
}

// An acknowledgement echoes the sent time of the datagram, so without one the host has nothing to
// answer with: 'a' has been applied by the time this shows, and 'b' behind it is no longer read.
TEST_F(EnetWire, CommandWithoutSentTimeIsAppliedButNotAcknowledgedAndEndsTheDatagram) {
    session.send(session.datagram(std::nullopt).reliable(0, 1, {'a'}).reliable(0, 2, {'b'}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{'a'}}));
    EXPECT_TRUE(sentAcks().empty());
}

// Unreliable commands are ordered by the reliable number first and the unreliable number second. A
// lower or equal pair is dropped, a gap is not waited for, but a reliable number still to be
// delivered is.
TEST_F(EnetWire, UnreliableSequencing) {
    // Reliable number 0 on channel 1: unreliable 5, then an older 3 (ignored), then 6.
    session.send(session.datagram(uint16_t(1)).unreliable(1, 0, 5, {5}));
    session.send(session.datagram(uint16_t(1)).unreliable(1, 0, 3, {3}));
    session.send(session.datagram(uint16_t(1)).unreliable(1, 0, 6, {6}));
    session.send(session.datagram(uint16_t(1)).unreliable(1, 0, 6, {6}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{5}, {6}}));
    // An unreliable command that belongs after a reliable one not yet delivered waits for it.
    session.send(session.datagram(uint16_t(1)).unreliable(1, 2, 1, {21}));
    EXPECT_TRUE(received().empty());
    session.send(session.datagram(uint16_t(1)).reliable(1, 1, {10}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{10}}));
    session.send(session.datagram(uint16_t(1)).reliable(1, 2, {20}));
    // The reliable command goes first and then frees the unreliable one that was waiting on its
    // number.
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{20}, {21}}));
    // One from before the delivered reliable number is stale.
    session.send(session.datagram(uint16_t(1)).unreliable(1, 1, 9, {19}));
    // Its unreliable number 9 is higher than those used before, but the reliable number 1 lies
    // below the delivered 2, and that decides.
    EXPECT_TRUE(received().empty());
}

TEST_F(EnetWire, DuplicateUnreliableBehindAnUnsequencedIsDeliveredOnce) {
    // Channel 2 has delivered no reliable command yet: an unreliable command waits for reliable 1, an
    // unsequenced one queues behind it, and then the unreliable command arrives again (a duplicated
    // datagram).
    session.send(session.datagram(uint16_t(1)).unreliable(2, 1, 1, {31}));
    session.send(session.datagram(std::nullopt).unsequenced(2, 1, {55}));
    // The unsequenced command now stands at the tail and has no unreliable number to compare. A
    // duplicate search that stopped there would queue {31} a second time.
    session.send(session.datagram(uint16_t(1)).unreliable(2, 1, 1, {31}));
    EXPECT_TRUE(received().empty());
    session.send(session.datagram(uint16_t(2)).reliable(2, 1, {10}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{10}, {31}, {55}}));
}

// The same situation with a packet of 1500 bytes in pieces of 1000 and 500. Both pieces carry
// reliable number 1, which has not arrived, so the finished packet waits and the repeated pieces
// must find it behind the unsequenced command instead of starting a new packet.
TEST_F(EnetWire, DuplicateUnreliableFragmentsBehindAnUnsequencedAreDeliveredOnce) {
    std::vector<uint8_t> whole = patternPayload(1500, 4);
    auto piece = [&](uint32_t number) {
        uint32_t offset = number * 1000;
        std::vector<uint8_t> bytes(whole.begin() + offset,
                                   whole.begin() + std::min<size_t>(offset + 1000, 1500));
        // Unreliable fragments ask for no acknowledgement, so the datagram can do without a sent
        // time.
        return session.datagram(std::nullopt).fragment(0x0C, 2, 1, 1, 2, number, 1500, offset, bytes);
    };
    session.send(piece(0));
    session.send(piece(1));
    session.send(session.datagram(std::nullopt).unsequenced(2, 1, {55}));
    session.send(piece(0));
    session.send(piece(1));
    EXPECT_TRUE(received().empty());
    session.send(session.datagram(uint16_t(2)).reliable(2, 1, {10}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{10}, whole, {55}}));
}

// Group 2 is delivered although 3 came before it: unsequenced packets are checked for repetition,
// not for order.
TEST_F(EnetWire, UnsequencedDuplicatesAreDropped) {
    session.send(session.datagram(std::nullopt).unsequenced(0, 1, {1}));
    session.send(session.datagram(std::nullopt).unsequenced(0, 1, {1}));
    session.send(session.datagram(std::nullopt).unsequenced(0, 3, {3}));
    session.send(session.datagram(std::nullopt).unsequenced(0, 2, {2}));
    // A group beyond the 32 windows ahead is ignored.
    session.send(session.datagram(std::nullopt).unsequenced(0, 40000, {4}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{1}, {3}, {2}}));
}

// Pieces of 1000, 1000 and 500 bytes take reliable numbers 1 to 3 and all name 1 as their start.
// They arrive as 2, 0, 0, 1, and piece 1 comes again after delivery, when the packet is no longer
// there to compare with.
TEST_F(EnetWire, ReassemblesFragmentsInAnyOrderOnce) {
    std::vector<uint8_t> whole = patternPayload(2500, 9);
    auto piece = [&](uint32_t number) {
        uint32_t offset = number * 1000;
        std::vector<uint8_t> bytes(whole.begin() + offset,
                                   whole.begin() + std::min<size_t>(offset + 1000, 2500));
        return session.datagram(uint16_t(5))
            .fragment(0x88, 3, uint16_t(1 + number), 1, 3, number, 2500, offset, bytes);
    };
    session.send(piece(2));
    session.send(piece(0));
    session.send(piece(0));
    EXPECT_TRUE(received().empty());
    session.send(piece(1));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{whole}));
    session.send(piece(1));
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(sentAcks().size(), 5u) << "every fragment, duplicates too, is acknowledged";
    // The waiting count is given back when the packet is taken out, otherwise the peer would
    // slowly run into its limit.
    EXPECT_EQ(peer->totalWaitingData, 0u);
}

// Each bad fragment is followed in its datagram by a valid reliable command on channel 1. That
// command acts as a probe: if it is neither delivered nor acknowledged, the host stopped reading
// at the fragment. Since it is never accepted, its number 1 stays the expected one and serves for
// the next case too.
TEST_F(EnetWire, MalformedFragmentsEndTheDatagram) {
    struct Case {
        const char* name;
        uint32_t count, number, total, offset;
        size_t length;
        bool reliableOnly;
    };
    // The limits are hit as closely as possible: 95 + 10 passes a total of 100 although the offset
    // itself is inside, 1048577 is one above the largest count, and 33554433 is one above 32 MiB.
    const Case cases[] = {
        {"number not below count", 2, 2, 100, 0, 10, false},
        {"offset beyond total", 2, 1, 100, 100, 10, false},
        {"data beyond total", 2, 1, 100, 95, 10, false},
        {"total below count", 20, 1, 10, 0, 1, false},
        {"a million pieces for one byte", 1048576, 0, 1, 0, 1, false},
        {"count above 1048576", 1048577, 0, 20000000, 0, 10, false},
        {"total above the largest packet", 2, 0, 33554433, 0, 10, false},
        {"empty fragment", 2, 0, 100, 0, 0, true},
    };
    for (uint8_t first : {uint8_t(0x88), uint8_t(0x0C)}) {
        for (const Case& c : cases) {
            if (c.reliableOnly && first == 0x0C) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (first == 0x88 ? ", reliable" : ", unreliable"));
            // Reliable fragments take reliable number 1 of channel 0; unreliable ones ride on its current 0.
            session.send(session.datagram(uint16_t(5))
                             .fragment(first, 0, first == 0x88 ? 1 : 0, 1, c.count, c.number, c.total,
                                       c.offset, std::vector<uint8_t>(c.length, 7))
                             .reliable(1, 1, {'z'}));
            EXPECT_TRUE(received().empty()) << "the rest of the datagram is skipped";
            EXPECT_TRUE(sentAcks().empty());
            EXPECT_EQ(peer->state, PEER_CONNECTED);
            EXPECT_EQ(peer->totalWaitingData, 0u) << "nothing waits for the rest of the packet";
        }
    }
    // A fragment that disagrees with the packet being reassembled.
    session.send(
        session.datagram(uint16_t(5)).fragment(0x88, 0, 1, 1, 2, 0, 100, 0, std::vector<uint8_t>(50, 1)));
    session.send(
        session.datagram(uint16_t(5)).fragment(0x88, 0, 2, 1, 3, 1, 100, 50, std::vector<uint8_t>(50, 1)));
    EXPECT_TRUE(received().empty());
    // The one acknowledgement is for the first fragment; the second claims 3 fragments where the
    // packet was started with 2.
    EXPECT_EQ(sentAcks().size(), 1u);
}

// Datagrams of 27 bytes that each start an unreliable packet claiming a million fragments, each behind a
// reliable number still to come so that it would wait: refused, so the heap does not grow by their
// fragment bitmaps. Plausible counts are bounded by the waiting-data limit, bitmaps included.
TEST_F(EnetWire, FragmentFloodStaysWithinTheWaitingLimit) {
    constexpr size_t limit = 1 << 20;
    host->maximumWaitingData = limit;
    const size_t before = heapInUse();
    // Signed, because the heap may also have shrunk since the first measurement.
    auto growth = [&] { return static_cast<ptrdiff_t>(heapInUse()) - static_cast<ptrdiff_t>(before); };
    auto flood = [&](uint8_t channel, uint32_t count, uint32_t total) {
        // The start value is passed as the reliable number, so each datagram opens a packet of its
        // own rather than adding to the one before.
        for (uint16_t start = 1; start <= 3000; ++start) {
            WireBuilder d =
                session.datagram(std::nullopt).fragment(0x0C, channel, start, 1, count, 0, total, 0, {1});
            ASSERT_LE(d.bytes().size(), 27u);
            session.send(d);
            // Servicing at intervals keeps the socket's receive buffer from filling up, where
            // further datagrams would be dropped before our host saw them.
            if (start % 50 == 0) {
                received();
            }
        }
        received();
    };
    // A bitmap for 1048576 fragments takes 128 KiB, so 3000 accepted starts would take 375 MiB for
    // some 80 KB of traffic.
    flood(0, 1048576, 1);
    EXPECT_LT(growth(), ptrdiff_t(4) << 20);
    session.send(session.datagram(uint16_t(1)).reliable(0, 1, {'a'}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{'a'}})) << "the connection goes on";

    // Each start holds 64 KiB of packet, 8 KiB of bitmap and its records: the 15th crosses the limit, the
    // rest wait.
    flood(1, 65536, 65536);
    // The limit is tested before a packet is added, so the total may pass it once. A packet costs
    // 65536 + 8192 = 73728 bytes plus its record: fourteen come to 1032192 plus records, still
    // below 1048576, so a fifteenth is taken and the sixteenth is not.
    EXPECT_EQ(peer->totalWaitingData, 15u * (65536 + 65536 / 8 + ENET_PEER_INCOMING_COMMAND_OVERHEAD));
    // The limit, plus the one packet that crossed it, plus the records.
    EXPECT_LT(growth(), ptrdiff_t(limit) + (ptrdiff_t(3) << 20));
}

// Commands without payload waiting behind a missing reliable number, 500 in a datagram: reliable ones
// across the whole window, unreliable ones on one reliable number. Their records count against the
// waiting-data limit, so the flood is refused once it is reached instead of leaving tens of thousands of
// records behind. (The missing number finds the limit reached too: the flood blocks only its own peer.)
TEST_F(EnetWire, EmptyCommandFloodStaysWithinTheWaitingLimit) {
    constexpr size_t limit = 1 << 20;
    constexpr size_t perDatagram = 500;
    host->maximumWaitingData = limit;
    struct Case {
        const char* name;
        uint8_t channel;
        size_t commands;
    };
    // The reliable flood uses numbers 2 to 28671, and 28671 is the last number of window 6, the
    // furthest window that is accepted. Each case has a channel of its own, because the first one
    // moves its channel's numbers on.
    for (const Case& c : {Case{"reliable", 1, 28670}, Case{"unreliable", 2, 60000}}) {
        SCOPED_TRACE(c.name);
        const bool reliable = c.channel == 1;
        const size_t before = heapInUse();
        size_t acks = 0;
        for (size_t first = 0; first < c.commands; first += perDatagram) {
            WireBuilder d = session.datagram(uint16_t(1));
            for (size_t i = first; i < std::min(first + perDatagram, c.commands); ++i) {
                // Reliable 1 is missing: reliable numbers 2 to 28671, or unreliable ones behind 1.
                if (reliable) {
                    d.reliable(c.channel, uint16_t(i + 2), {});
                } else {
                    d.unreliable(c.channel, 1, uint16_t(i + 1), {});
                }
            }
            // A datagram longer than the receive buffer would be ignored whole and nothing would
            // be left waiting. The larger kind, 500 unreliable commands of 8 bytes, comes to 4000
            // bytes plus the header.
            ASSERT_LE(d.bytes().size(), ENET_HOST_RECEIVE_BUFFER_SIZE);
            session.send(d);
            acks += sentAcks().size();
        }
        EXPECT_TRUE(received().empty());
        const size_t waiting = peer->totalWaitingData;
        EXPECT_GE(waiting, limit);
        // The limit is tested before a command is queued, so the total can end at most one record
        // past it.
        EXPECT_LT(waiting, limit + ENET_PEER_INCOMING_COMMAND_OVERHEAD)
            << "refused once the limit was reached";
        // An empty command costs exactly one record, so the division gives the number of commands
        // that were queued.
        const size_t taken = waiting / ENET_PEER_INCOMING_COMMAND_OVERHEAD;
        EXPECT_EQ(acks, reliable ? taken : 0) << "what was refused is not acknowledged";
        EXPECT_LT(static_cast<ptrdiff_t>(heapInUse()) - static_cast<ptrdiff_t>(before),
                  ptrdiff_t(limit) + (ptrdiff_t(1) << 20));

        // With room again the missing number is taken, and everything that waited is delivered.
        host->maximumWaitingData = 2 * limit;
        session.send(session.datagram(uint16_t(1)).reliable(c.channel, 1, {'a'}));
        std::vector<std::vector<uint8_t>> got = received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], std::vector<uint8_t>{'a'});
        EXPECT_EQ(got.size(), 1 + taken);
        EXPECT_EQ(peer->totalWaitingData, 0u);
        // The flood's own acknowledgements were taken from the outbox while it ran, which leaves
        // the one for number 1.
        EXPECT_EQ(sentAcks(), (std::vector<std::pair<uint8_t, uint16_t>>{{c.channel, 1}}));
        // The second case has to start from the small limit again.
        host->maximumWaitingData = limit;
    }
}

// Fragments that name every fragment number but whose offsets leave most of the packet unwritten: the
// gap reads as zeros, never as whatever the heap held before (here a packet of 0xAA bytes just freed).
TEST_F(EnetWire, ReassembledPacketHoldsNoBytesItWasNotSent) {
    // Ten bytes of 1, ten bytes of 2, then 480 bytes that no fragment covers.
    std::vector<uint8_t> expected(500, 0);
    std::fill(expected.begin(), expected.begin() + 10, 1);
    std::fill(expected.begin() + 10, expected.begin() + 20, 2);
    for (uint8_t first : {uint8_t(0x88), uint8_t(0x0C)}) {
        SCOPED_TRACE(first == 0x88 ? "reliable" : "unreliable");
        uint8_t channel = first == 0x88 ? 0 : 1;
        // Delivering this packet frees a block of the same size as the one about to be
        // reassembled, which makes it likely that the allocator hands out the same memory again.
        session.send(session.datagram(uint16_t(1)).reliable(channel, 1, std::vector<uint8_t>(500, 0xAA)));
        ASSERT_EQ(received().size(), 1u);
        // Number 1 of the channel is now used. Reliable fragments need the next two, 2 and 3, and
        // start at 2; unreliable ones ride on the delivered 1 and start at unreliable number 1.
        uint16_t reliable = first == 0x88 ? 2 : 1;
        uint16_t start = first == 0x88 ? 2 : 1;
        session.send(session.datagram(uint16_t(2))
                         .fragment(first, channel, reliable, start, 2, 0, 500, 0, std::vector<uint8_t>(10, 1))
                         .fragment(first, channel, first == 0x88 ? uint16_t(reliable + 1) : reliable, start,
                                   2, 1, 500, 10, std::vector<uint8_t>(10, 2)));
        auto got = received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], expected);
    }
}

TEST_F(EnetWire, IgnoresMalformedAndForeignDatagrams) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Appends a command that would be accepted as it stands, so that in the cases built on it the
    // header or the later damage alone decides.
    auto valid = [&](WireBuilder b) { return b.reliable(0, 1, {'v'}).bytes(); };
    std::vector<uint8_t> compressed = valid(session.datagram(uint16_t(1)));
    compressed[0] |= 0x40;
    std::vector<uint8_t> truncated = valid(session.datagram(uint16_t(1)));
    truncated.pop_back();
    // The first byte holds the sent-time flag, the tag in bits 4 and 5 and the top bits of the
    // peer ID; tag 2 and index 0 give 0xA0, 0x00. One byte follows where the sent time needs two.
    std::vector<uint8_t> shortHeader = {uint8_t(0x80 | (session.tagToUs << 4) | (session.ourIndex >> 8)),
                                        uint8_t(session.ourIndex), 0};
    const Case cases[] = {
        {"one byte", {0x00}},
        {"sent-time header cut short", shortHeader},
        {"compressed flag", compressed},
        {"unknown peer ID", valid(WireBuilder(5, session.tagToUs, 1))},
        {"wrong connection tag", valid(WireBuilder(session.ourIndex, uint8_t(session.tagToUs + 1), 1))},
        {"no peer ID yet, not a connect", valid(WireBuilder(0xFFF, 0, 1))},
        {"payload cut short", truncated},
        {"command number 13", session.datagram(uint16_t(1)).raw({0x8D, 0, 0, 1, 0, 0, 0, 0}).bytes()},
        {"command number 0", session.datagram(uint16_t(1)).raw({0x80, 0, 0, 1}).bytes()},
        {"channel beyond the count", session.datagram(uint16_t(1)).reliable(9, 1, {'v'}).bytes()},
        {"larger than the receive buffer",
         session.datagram(uint16_t(1)).reliable(0, 1, std::vector<uint8_t>(5000)).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raw.sendTo(session.ourAddress.c_str(), session.ourPort, c.bytes);
        OurEvent event;
        // A bad datagram must not come out as a service error either, since a caller would take a
        // negative result for a broken host.
        EXPECT_EQ(serviceOnce(host.get(), &event, 0), 0);
        EXPECT_TRUE(received().empty());
        EXPECT_TRUE(sentAcks().empty());
        EXPECT_EQ(peer->state, PEER_CONNECTED);
    }
    // Channel 0 still expects number 1. Had one of the cases above been applied, this command
    // would count as a duplicate and not be delivered.
    session.send(session.datagram(uint16_t(1)).reliable(0, 1, {'v'}));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{{'v'}}));
}

TEST_F(EnetWire, FollowsTheSourceAddressOfItsPeersDatagrams) {
    RawUdpPeer moved(AF_INET, "127.0.0.2");
    // A datagram with the wrong tag from elsewhere moves nothing.
    moved.sendTo(session.ourAddress.c_str(), session.ourPort,
                 WireBuilder(session.ourIndex, uint8_t(session.tagToUs ^ 3), 1)
                     .ping(session.nextPeerReliable)
                     .bytes());
    // The tag differs from the right one in both bits, so the ping is dropped unread; its reliable
    // number is therefore still free for the valid ping below.
    collect();
    EXPECT_TRUE(moved.drain().empty());
    // The right peer ID and tag from a new address: replies go there from now on.
    moved.sendTo(session.ourAddress.c_str(), session.ourPort,
                 session.datagram(uint16_t(3)).ping(session.nextPeerReliable).bytes());
    collect();
    // Sent after the move was noticed, so the packet has to go to the new address along with the
    // acknowledgement of the ping.
    ASSERT_EQ(sendBytes(peer, 0, {'m'}, PACKET_RELIABLE), 0);
    collect();
    bool acknowledged = false, delivered = false;
    for (const auto& d : moved.drain()) {
        acknowledged = acknowledged || d.find(W_ACK) != nullptr;
        delivered = delivered || d.find(W_RELIABLE) != nullptr;
    }
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(raw.drain().empty());
    EXPECT_EQ(addressText(peer->address), "127.0.0.2");
}

// Flow control by silence: a refused command is not acknowledged, so a remote side would send it
// again until there is room. With a limit of 1400, the first packet leaves the total at 700 plus
// its record, the second is still taken and brings it past 1400, and the third is refused.
TEST_F(EnetWire, RefusesIncomingDataBeyondTheWaitingLimitUntilTheCallerTakesSome) {
    host->maximumWaitingData = 1400;
    auto datagram = [&](uint16_t n) {
        return session.datagram(uint16_t(1)).reliable(0, n, std::vector<uint8_t>(700, uint8_t(n)));
    };
    session.send(datagram(1));
    session.send(datagram(2));
    session.send(datagram(3));
    // Service without taking packets out: 1 and 2 wait, 3 finds the limit reached.
    EXPECT_EQ(enetHostService(host.get(), nullptr, 0), 0);
    EXPECT_EQ(peer->totalWaitingData, 2 * (700 + ENET_PEER_INCOMING_COMMAND_OVERHEAD));
    EXPECT_EQ(sentAcks(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 1}, {0, 2}}));
    // Taking the two packets brings the waiting count down again, which is what lets the same
    // third datagram through below.
    EXPECT_EQ(received().size(), 2u);
    session.send(datagram(3));
    EXPECT_EQ(received(), (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(700, 3)}));
    EXPECT_EQ(sentAcks(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 3}}));
}

// Both commands travel in one datagram under consecutive reliable numbers, and both ask for an
// acknowledgement, hence two. The values 777, 3 and 4 arrive as interval, acceleration and
// deceleration.
TEST_F(EnetWire, TakesThrottleConfigurationAndAnswersPings) {
    session.send(session.datagram(uint16_t(9))
                     .throttleConfigure(session.nextPeerReliable, 777, 3, 4)
                     .ping(uint16_t(session.nextPeerReliable + 1)));
    auto acks = sentAcks();
    EXPECT_EQ(acks.size(), 2u);
    EXPECT_EQ(peer->packetThrottleInterval, 777u);
    EXPECT_EQ(peer->packetThrottleAcceleration, 3u);
    EXPECT_EQ(peer->packetThrottleDeceleration, 4u);
}

TEST_F(EnetWire, DisconnectFromTheRemoteSide) {
    session.send(session.datagram(uint16_t(9)).disconnect(0x84, session.nextPeerReliable, 0xABCD));
    collect();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, EVENT_DISCONNECT);
    EXPECT_EQ(events.back().data, 0xABCDu);
    EXPECT_EQ(peer->state, PEER_DISCONNECTED);
}

// Our side stays silent after sending the disconnect: the event comes when the remote side has
// acknowledged it, not when the call is made.
TEST_F(EnetWire, GracefulDisconnectCompletesWhenAcknowledged) {
    enetPeerDisconnect(peer, 0x5555);
    auto sent = takeOutbox();
    ASSERT_EQ(sent.size(), 1u);
    const WireCommand* disconnect = sent[0].find(W_DISCONNECT);
    ASSERT_NE(disconnect, nullptr);
    EXPECT_EQ(disconnect->first(), 0x84);
    EXPECT_EQ(disconnect->u32(4), 0x5555u);
    EXPECT_TRUE(events.empty());
    // The acknowledgement names channel 0xFF, under which commands of the connection itself are
    // numbered, and echoes the sent time of our datagram. It asks for no answer, so its own header
    // needs no time.
    session.send(session.datagram(std::nullopt).ack(0xFF, disconnect->reliable(), sent[0].sentTime));
    collect();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EVENT_DISCONNECT);
    EXPECT_EQ(peer->state, PEER_DISCONNECTED);
}

// The connect is still queued because the host was never serviced, and the disconnect leaves from
// within the call. The remote side has not given us an index yet, so the header carries 0xFFF, and
// 0x44 lacks the 0x80 bit that asks for an acknowledgement, so no sent time is needed.
TEST(EnetWireConnecting, DisconnectNowSendsAnUnsequencedDisconnectAlone) {
    RawUdpPeer raw(AF_INET, "127.0.0.1");
    HostPtr host = createHost(AF_INET, nullptr, 0);
    ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
    ENET_PEER* peer = enetHostConnect(host.get(), &address, 2, 0);
    ASSERT_NE(peer, nullptr);
    enetPeerDisconnectNow(peer, 0x77);
    EXPECT_EQ(peer->state, PEER_DISCONNECTED);
    auto sent = raw.drain();
    ASSERT_EQ(sent.size(), 1u) << "the connect never went out; the disconnect goes in a datagram of its own";
    ASSERT_EQ(sent[0].commands.size(), 1u);
    EXPECT_EQ(sent[0].commands[0].first(), 0x44);
    EXPECT_EQ(sent[0].commands[0].u32(4), 0x77u);
    EXPECT_EQ(sent[0].peerID, 0xFFF);
    EXPECT_FALSE(sent[0].hasSentTime);
}

// Connection tags are two bits of the header. A verify connect whose tag fields hold more keeps only
// those bits: a tag of 4 must not become the compressed flag of every datagram we send (which a peer
// drops), nor a tag of 5 make every datagram of the peer look foreign.
TEST(EnetWireConnecting, ConnectionTagsKeepTheirTwoBits) {
    struct Case {
        uint8_t tagToUs, tagFromUs;
    };
    // Cut to two bits, the pairs become 1 and 0, 3 and 2, 1 and 2.
    for (const Case c : {Case{5, 4}, Case{7, 6}, Case{0xFD, 0xFE}}) {
        SCOPED_TRACE(testing::Message() << "tags " << int(c.tagToUs) << " and " << int(c.tagFromUs));
        RawUdpPeer raw(AF_INET, "127.0.0.1");
        HostPtr host = createHost(AF_INET, nullptr, 0);
        ENET_ADDRESS address = makeAddress("127.0.0.1", raw.port());
        ENET_PEER* peer = enetHostConnect(host.get(), &address, 1, 0);
        RawSession session;
        // Set before the connect is accepted, because the verify connect is what carries the tags
        // to our host.
        session.tagToUs = c.tagToUs;
        session.tagFromUs = c.tagFromUs;
        ASSERT_TRUE(acceptFromRaw(host.get(), raw, &session, 1));

        session.send(session.datagram(uint16_t(3)).reliable(0, 1, {'r'}));
        ASSERT_EQ(sendBytes(peer, 0, {'s'}, PACKET_RELIABLE), 0);
        std::vector<OurEvent> events;
        bool acknowledged = false, delivered = false;
        for (const auto& d : serviceAndCollect(host.get(), raw, &events)) {
            EXPECT_EQ(d.bytes[0] & 0x40, 0) << "compressed flag";
            EXPECT_EQ(d.tag, c.tagFromUs & 3);
            acknowledged = acknowledged || d.find(W_ACK) != nullptr;
            delivered = delivered || d.find(W_RELIABLE) != nullptr;
        }
        EXPECT_TRUE(acknowledged) << "the peer's datagram was taken as its own";
        EXPECT_TRUE(delivered);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload, std::vector<uint8_t>{'r'});
    }
}

// Other values are set first, so that the zeros visibly change something. The peer slots exist as
// soon as the host does, so no connection is needed.
TEST(EnetWireConnecting, PeerTimeoutZeroRestoresTheDefaults) {
    HostPtr host = createHost(AF_INET, nullptr, 0);
    ENET_PEER* peer = &host->peers[0];
    enetPeerTimeout(peer, 2, 10000, 10000);
    enetPeerTimeout(peer, 0, 0, 0);
    EXPECT_EQ(peer->timeoutLimit, 32u);
    EXPECT_EQ(peer->timeoutMinimum, 5000u);
    EXPECT_EQ(peer->timeoutMaximum, 30000u);
}

} // namespace
