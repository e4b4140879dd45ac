#include "audio/RtpAudioQueue.h"

#include "AudioPacketizer.h"
#include "FailingMalloc.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using twtest::LogCapture;
using twtesthost::AudioDatagram;
using twtesthost::AudioPacketizer;
using twtesthost::AudioPacketizerConfig;

namespace {

constexpr uint16_t kLost = 0xFFFF; // marks a lost entry in a delivered sequence list below

uint64_t g_nowUs = 0;
uint64_t fakeNow() {
    return g_nowUs;
}

uint16_t sequenceOf(const uint8_t* packet) {
    return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

// A host stream of Opus-sized random payloads (one size, as constant-bitrate Opus gives), cut into the
// datagrams the test host sends.
struct HostStream {
    std::vector<AudioDatagram> datagrams;
    std::map<uint16_t, std::vector<uint8_t>> dataBySequence;

    const AudioDatagram& fec(uint16_t base, int shard) const {
        for (const auto& d : datagrams) {
            if (d.isFec && d.sequenceNumber == base && d.shardIndex == shard) {
                return d;
            }
        }
        throw std::out_of_range("no such FEC packet");
    }
};

HostStream makeStream(uint16_t first, int count, int packetDurationMs = 5, size_t payloadSize = 40) {
    AudioPacketizerConfig config;
    config.packetDurationMs = packetDurationMs;
    config.firstSequenceNumber = first;
    config.firstTimestamp = 1000u * first;
    config.ssrc = 0x5A5A1234;
    AudioPacketizer packetizer(config);
    std::mt19937 random(first);
    HostStream stream;
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> opus(payloadSize);
        for (auto& byte : opus) {
            byte = static_cast<uint8_t>(random());
        }
        for (auto& datagram : packetizer.add(opus)) {
            if (!datagram.isFec) {
                stream.dataBySequence[datagram.sequenceNumber] = datagram.bytes;
            }
            stream.datagrams.push_back(std::move(datagram));
        }
    }
    return stream;
}

// Plays the receive thread: hands on what the queue says to hand on, in order.
class QueueDriver {
  public:
    explicit QueueDriver(int packetDurationMs = 5, bool hostSupportsFec = true) {
        EXPECT_EQ(rtpAudioQueueInit(&m_queue, packetDurationMs, hostSupportsFec), 0);
        m_queue.nowMicros = fakeNow;
    }
    ~QueueDriver() { rtpAudioQueueCleanup(&m_queue); }

    RtpAudioQueueResult feed(const std::vector<uint8_t>& datagram) {
        const RtpAudioQueueResult result =
            rtpAudioQueueAddPacket(&m_queue, datagram.data(), static_cast<uint32_t>(datagram.size()));
        if (result == RTPQ_RET_DELIVER_NOW) {
            delivered.push_back(datagram);
        } else if (result == RTPQ_RET_READY) {
            while (auto entry = rtpAudioQueueNextPacket(&m_queue)) {
                delivered.emplace_back(entry->packet, entry->packet + entry->length);
            }
        }
        return result;
    }

    void feedAll(const std::vector<AudioDatagram>& datagrams) {
        for (const auto& d : datagrams) {
            feed(d.bytes);
        }
    }

    // The sequence numbers handed on, kLost for a lost entry.
    std::vector<uint16_t> sequences() const {
        std::vector<uint16_t> out;
        for (const auto& packet : delivered) {
            out.push_back(packet.empty() ? kLost : sequenceOf(packet.data()));
        }
        return out;
    }

    RTP_AUDIO_QUEUE& queue() { return m_queue; }

    std::vector<std::vector<uint8_t>> delivered;

  private:
    RTP_AUDIO_QUEUE m_queue{};
};

std::vector<uint16_t> range(uint16_t first, int count) {
    std::vector<uint16_t> out;
    for (int n = 0; n < count; ++n) {
        out.push_back(static_cast<uint16_t>(first + n));
    }
    return out;
}

class RtpAudioQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogCapture::install();
        g_nowUs = 1'000'000;
    }
    void TearDown() override { LogCapture::uninstall(); }
};

// ---- Order, start-up and sequence space -----------------------------------------------------------------

struct StartCase {
    const char* name;
    uint16_t first;
    uint16_t firstDelivered;
};

class RtpAudioQueueStartTest : public RtpAudioQueueTest, public ::testing::WithParamInterface<StartCase> {};

// The block the first packet belongs to is skipped, wherever in it the stream starts; the rest arrives
// byte for byte and in order, also across the end of the sequence space.
TEST_P(RtpAudioQueueStartTest, SkipsTheFirstBlockThenDeliversEveryPacketInOrder) {
    const StartCase& c = GetParam();
    const HostStream stream = makeStream(c.first, 40);
    QueueDriver driver;
    driver.feedAll(stream.datagrams);

    const int expectedCount = 40 - static_cast<uint16_t>(c.firstDelivered - c.first);
    EXPECT_EQ(driver.sequences(), range(c.firstDelivered, expectedCount));
    for (const auto& packet : driver.delivered) {
        EXPECT_EQ(packet, stream.dataBySequence.at(sequenceOf(packet.data())));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, RtpAudioQueueStartTest,
                         ::testing::Values(StartCase{"AtABlockBoundary", 96, 100},
                                           StartCase{"InsideABlock", 98, 100},
                                           StartCase{"AcrossTheWrap", 65526, 65528}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Repair ---------------------------------------------------------------------------------------------

struct RepairCase {
    std::vector<int> lostData;   // indexes within block 100
    std::vector<int> paritySent; // shard indexes
};

std::vector<RepairCase> repairCases() {
    std::vector<RepairCase> cases;
    for (int lost = 0; lost < 4; ++lost) {
        for (int parity = 0; parity < 2; ++parity) {
            cases.push_back({{lost}, {parity}});
        }
    }
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            cases.push_back({{a, b}, {0, 1}});
        }
    }
    return cases;
}

std::string repairCaseName(const ::testing::TestParamInfo<RepairCase>& info) {
    std::string name = "Lost";
    for (int i : info.param.lostData) {
        name += std::to_string(100 + i);
    }
    name += "Parity";
    for (int i : info.param.paritySent) {
        name += std::to_string(i);
    }
    return name;
}

class RtpAudioQueueRepairTest : public RtpAudioQueueTest, public ::testing::WithParamInterface<RepairCase> {};

// Lost data packets are rebuilt from the parity that arrived, headers included, and handed on in order
// with the packets around them.
TEST_P(RtpAudioQueueRepairTest, RebuildsLostPacketsByteForByte) {
    const RepairCase& c = GetParam();
    const HostStream stream = makeStream(96, 12);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        const int index = d.sequenceNumber - 100;
        if (d.isFec && d.sequenceNumber == 100) {
            if (std::find(c.paritySent.begin(), c.paritySent.end(), d.shardIndex) == c.paritySent.end()) {
                continue;
            }
        } else if (!d.isFec && index >= 0 && index < 4 &&
                   std::find(c.lostData.begin(), c.lostData.end(), index) != c.lostData.end()) {
            continue;
        }
        driver.feed(d.bytes);
    }

    ASSERT_EQ(driver.sequences(), range(100, 8)) << LogCapture::dump();
    for (const auto& packet : driver.delivered) {
        EXPECT_EQ(packet, stream.dataBySequence.at(sequenceOf(packet.data())));
    }
    EXPECT_EQ(driver.queue().stats.packetsRecovered, c.lostData.size());
    EXPECT_EQ(driver.queue().stats.packetsLost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Losses, RtpAudioQueueRepairTest, ::testing::ValuesIn(repairCases()), repairCaseName);

TEST_F(RtpAudioQueueTest, RepairsOnBothSidesOfTheWrap) {
    const HostStream stream = makeStream(65528, 16);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        if (!d.isFec && (d.sequenceNumber == 65534 || d.sequenceNumber == 1)) {
            continue;
        }
        driver.feed(d.bytes);
    }
    EXPECT_EQ(driver.sequences(), range(65532, 12));
    EXPECT_EQ(driver.queue().stats.packetsRecovered, 2u);
}

// ---- Giving up ------------------------------------------------------------------------------------------

// Without a sign of reordering, a block that cannot be repaired is given up as soon as a newer block
// shows up: its missing packets come as lost entries between the received ones.
TEST_F(RtpAudioQueueTest, FastRecoveryGivesUpAnUnrepairableBlockAtOnce) {
    const HostStream stream = makeStream(96, 16);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        const bool lostData = !d.isFec && (d.sequenceNumber == 101 || d.sequenceNumber == 102);
        const bool lostParity = d.isFec && d.sequenceNumber == 100 && d.shardIndex == 1;
        if (!lostData && !lostParity) {
            driver.feed(d.bytes);
        }
    }
    EXPECT_EQ(driver.sequences(),
              (std::vector<uint16_t>{100, kLost, kLost, 103, 104, 105, 106, 107, 108, 109, 110, 111}));
    EXPECT_EQ(
        LogCapture::count("Unable to recover audio data block 100 to 103 (2+1=3 received < 4 needed)\n"), 1);
    EXPECT_EQ(driver.queue().stats.packetsLost, 2u);
}

struct WaitCase {
    int packetDurationMs;
    uint64_t waitUs; // 10 ms plus the duration of a block's four packets
};

class RtpAudioQueueWaitTest : public RtpAudioQueueTest, public ::testing::WithParamInterface<WaitCase> {};

// After an out-of-sequence packet the queue waits for late packets: a block with a gap is given up only
// once the wait has passed since its first packet.
TEST_P(RtpAudioQueueWaitTest, WaitModeHoldsABlockUntilTheWaitHasPassed) {
    const WaitCase& c = GetParam();
    const HostStream stream = makeStream(96, 16, c.packetDurationMs);
    QueueDriver driver(c.packetDurationMs);
    for (uint16_t s = 96; s < 104; ++s) {
        driver.feed(stream.dataBySequence.at(s));
    }
    driver.feed(stream.dataBySequence.at(98));
    ASSERT_EQ(LogCapture::count("Leaving fast audio recovery mode after OOS audio data (98 < 104)\n"), 1);

    const uint64_t start = g_nowUs;
    driver.feed(stream.dataBySequence.at(104));
    driver.feed(stream.dataBySequence.at(106));
    driver.feed(stream.dataBySequence.at(107));
    g_nowUs = start + c.waitUs - 1;
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(108)), RTPQ_RET_DROP);
    EXPECT_EQ(driver.sequences(), range(100, 5));

    g_nowUs = start + c.waitUs;
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(109)), RTPQ_RET_READY);
    EXPECT_EQ(driver.sequences(),
              (std::vector<uint16_t>{100, 101, 102, 103, 104, kLost, 106, 107, 108, 109}));
}

INSTANTIATE_TEST_SUITE_P(PacketDurations, RtpAudioQueueWaitTest,
                         ::testing::Values(WaitCase{5, 30'000}, WaitCase{10, 50'000}),
                         [](const auto& info) { return std::to_string(info.param.packetDurationMs) + "ms"; });

// Half the sequence space of packets in order after the last out-of-sequence one switches fast recovery
// back on.
TEST_F(RtpAudioQueueTest, WaitModeEndsAfterHalfTheSequenceSpaceInOrder) {
    const HostStream stream = makeStream(96, 32800 + 24);
    QueueDriver driver;
    for (uint16_t s = 96; s < 104; ++s) {
        driver.feed(stream.dataBySequence.at(s));
    }
    driver.feed(stream.dataBySequence.at(98));
    for (const auto& d : stream.datagrams) {
        const uint16_t distance = static_cast<uint16_t>(d.sequenceNumber - 104);
        if (distance < 32800) {
            driver.feed(d.bytes);
        }
    }
    EXPECT_EQ(LogCapture::count("Entering fast audio recovery mode after sequenced audio data\n"), 1);

    // A block with a gap is now given up when the next block begins, without any time passing.
    const uint16_t gapBlock = static_cast<uint16_t>(104 + 32800);
    driver.delivered.clear();
    driver.feed(stream.dataBySequence.at(gapBlock));
    driver.feed(stream.dataBySequence.at(static_cast<uint16_t>(gapBlock + 2)));
    driver.feed(stream.dataBySequence.at(static_cast<uint16_t>(gapBlock + 3)));
    driver.feed(stream.dataBySequence.at(static_cast<uint16_t>(gapBlock + 4)));
    EXPECT_EQ(driver.sequences(), (std::vector<uint16_t>{gapBlock, kLost, static_cast<uint16_t>(gapBlock + 2),
                                                         static_cast<uint16_t>(gapBlock + 3),
                                                         static_cast<uint16_t>(gapBlock + 4)}));
}

// A block of which nothing arrived is passed over once a later block begins.
TEST_F(RtpAudioQueueTest, AWholeLostBlockIsPassedOver) {
    const HostStream stream = makeStream(96, 16);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        if (d.sequenceNumber < 104 || d.sequenceNumber >= 108) {
            driver.feed(d.bytes);
        }
    }
    EXPECT_EQ(driver.sequences(), (std::vector<uint16_t>{100, 101, 102, 103, 108, 109, 110, 111}));
}

// ---- Duplicates and late packets ------------------------------------------------------------------------

TEST_F(RtpAudioQueueTest, DuplicatesAndLatePacketsAreHandedOnOnce) {
    const HostStream stream = makeStream(96, 16);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        if (!d.isFec && d.sequenceNumber == 105) {
            continue; // rebuilt from parity 0
        }
        driver.feed(d.bytes);
        driver.feed(d.bytes);
    }
    driver.feed(stream.dataBySequence.at(105)); // too late: its block is repaired and retired
    driver.feed(stream.dataBySequence.at(101));
    EXPECT_EQ(driver.sequences(), range(100, 12));
}

// ---- Direct delivery ------------------------------------------------------------------------------------

// Hosts older than 7.1.415 get their data packets handed on as they come, reordered or not; their FEC
// packets are ignored.
TEST_F(RtpAudioQueueTest, HostWithoutAudioFecDeliversPacketsAsTheyArrive) {
    const HostStream stream = makeStream(100, 8);
    QueueDriver driver(5, false);
    EXPECT_EQ(LogCapture::count(
                  "Audio FEC has been disabled due to an incompatibility with your host's old software.\n"),
              1);
    EXPECT_EQ(
        LogCapture::count("Audio quality may suffer on unreliable network connections due to lack of FEC!\n"),
        1);
    for (uint16_t s : {100, 102, 101, 103, 105, 104}) {
        EXPECT_EQ(driver.feed(stream.dataBySequence.at(s)), RTPQ_RET_DELIVER_NOW);
    }
    EXPECT_EQ(driver.feed(stream.fec(100, 0).bytes), RTPQ_RET_DROP);
    EXPECT_EQ(driver.sequences(), (std::vector<uint16_t>{100, 102, 101, 103, 105, 104}));
}

struct FallbackCase {
    const char* name;
    bool triggerIsData; // the trigger is then handed on too
    const char* log;
};

class RtpAudioQueueFallbackTest : public RtpAudioQueueTest,
                                  public ::testing::WithParamInterface<FallbackCase> {
  protected:
    // Block 100 with 101 missing and 102 waiting, then the trigger packet.
    static std::vector<uint8_t> trigger(const HostStream& stream, bool isData) {
        if (isData) {
            std::vector<uint8_t> packet = stream.dataBySequence.at(103);
            packet.push_back(0x00); // one byte longer than the block's other payloads
            return packet;
        }
        std::vector<uint8_t> packet = stream.fec(100, 0).bytes;
        packet[15] = 101; // base sequence number 101
        return packet;
    }
};

// An FEC stream that cannot be trusted switches the queue to handing data packets on as they come. The
// packets it held at that moment are handed on first, in order, and none is dropped.
TEST_P(RtpAudioQueueFallbackTest, FallsBackToDirectDeliveryWithoutDroppingHeldPackets) {
    const FallbackCase& c = GetParam();
    const HostStream stream = makeStream(96, 16);
    QueueDriver driver;
    for (uint16_t s : {96, 97, 98, 99, 100, 102}) {
        driver.feed(stream.dataBySequence.at(s));
    }
    EXPECT_EQ(driver.feed(trigger(stream, c.triggerIsData)), RTPQ_RET_READY);
    EXPECT_EQ(LogCapture::count(c.log), 1) << LogCapture::dump();

    if (!c.triggerIsData) {
        driver.feed(stream.dataBySequence.at(103));
    }
    for (uint16_t s : {105, 104, 106}) {
        EXPECT_EQ(driver.feed(stream.dataBySequence.at(s)), RTPQ_RET_DELIVER_NOW);
    }
    EXPECT_EQ(driver.feed(stream.fec(104, 1).bytes), RTPQ_RET_DROP);
    EXPECT_EQ(driver.sequences(), (std::vector<uint16_t>{100, 102, 103, 105, 104, 106}));
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, RtpAudioQueueFallbackTest,
    ::testing::Values(FallbackCase{"SizeMismatch", true, "Audio block size mismatch (got 41, expected 40)\n"},
                      FallbackCase{"MisalignedFecBase", false,
                                   "Invalid FEC block base sequence number (got 101, expected 100)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Malformed packets ----------------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> (*make)(const HostStream& stream);
    const char* log;
};

class RtpAudioQueueMalformedTest : public RtpAudioQueueTest,
                                   public ::testing::WithParamInterface<MalformedCase> {};

// A malformed packet in the middle of a stream is dropped with its log line and changes nothing else.
TEST_P(RtpAudioQueueMalformedTest, IsDroppedAndLeavesTheStreamAlone) {
    const MalformedCase& c = GetParam();
    const HostStream stream = makeStream(96, 16);
    const std::vector<uint8_t> bad = c.make(stream);
    QueueDriver driver;
    for (const auto& d : stream.datagrams) {
        if (!d.isFec && d.sequenceNumber == 105) {
            EXPECT_EQ(driver.feed(bad), RTPQ_RET_DROP);
        }
        driver.feed(d.bytes);
    }
    EXPECT_EQ(LogCapture::count(c.log), 1) << LogCapture::dump();
    EXPECT_EQ(driver.sequences(), range(100, 12));
}

INSTANTIATE_TEST_SUITE_P(Packets, RtpAudioQueueMalformedTest,
                         ::testing::Values(MalformedCase{"ShorterThanAnRtpHeader",
                                                         [](const HostStream& s) {
                                                             auto p = s.dataBySequence.at(105);
                                                             p.resize(11);
                                                             return p;
                                                         },
                                                         "RTP audio data packet too small: 11\n"},
                                           MalformedCase{"FecShorterThanItsHeader",
                                                         [](const HostStream& s) {
                                                             auto p = s.fec(104, 0).bytes;
                                                             p.resize(23);
                                                             return p;
                                                         },
                                                         "RTP audio FEC packet too small: 23\n"},
                                           MalformedCase{"FecShardIndexTwo",
                                                         [](const HostStream& s) {
                                                             auto p = s.fec(104, 1).bytes;
                                                             p[12] = 2;
                                                             return p;
                                                         },
                                                         "Too many audio FEC shards: 2\n"},
                                           MalformedCase{"UnknownPayloadType",
                                                         [](const HostStream& s) {
                                                             auto p = s.dataBySequence.at(105);
                                                             p[1] = 96;
                                                             return p;
                                                         },
                                                         "Invalid RTP audio payload type: 96\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Memory ---------------------------------------------------------------------------------------------

// Running out of memory for a new block, or for the copy of a packet to hand on, is reported and takes
// nothing: what the queue already held goes on in order once memory is back.
TEST_F(RtpAudioQueueTest, RunningOutOfMemoryIsReportedAndLosesNothingHeld) {
    const HostStream stream = makeStream(96, 12);
    QueueDriver driver;
    driver.feed(stream.dataBySequence.at(96)); // its block is skipped

    twtest::failAllocations(rtpAudioBlockAllocationSize(40), 1);
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(101)), RTPQ_RET_NO_MEMORY);
    EXPECT_EQ(twtest::failedAllocations(), 1);
    twtest::stopFailingAllocations();
    EXPECT_TRUE(driver.queue().outOfMemory);
    driver.queue().outOfMemory = false;

    EXPECT_EQ(driver.feed(stream.dataBySequence.at(101)), RTPQ_RET_DROP);
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(102)), RTPQ_RET_DROP);
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(100)), RTPQ_RET_DELIVER_NOW);
    twtest::failAllocations(sizeof(AUDIO_PACKET_ENTRY), 1);
    EXPECT_EQ(driver.feed(stream.dataBySequence.at(103)), RTPQ_RET_READY);
    EXPECT_EQ(twtest::failedAllocations(), 1);
    twtest::stopFailingAllocations();
    EXPECT_TRUE(driver.queue().outOfMemory);
    EXPECT_EQ(driver.sequences(), range(100, 1));

    while (auto entry = rtpAudioQueueNextPacket(&driver.queue())) {
        driver.delivered.emplace_back(entry->packet, entry->packet + entry->length);
    }
    const auto nextBlock = std::find_if(stream.datagrams.begin(), stream.datagrams.end(),
                                        [](const AudioDatagram& d) { return d.sequenceNumber == 104; });
    driver.feedAll(std::vector<AudioDatagram>(nextBlock, stream.datagrams.end()));
    EXPECT_EQ(driver.sequences(), range(100, 8));
    for (const auto& packet : driver.delivered) {
        EXPECT_EQ(packet, stream.dataBySequence.at(sequenceOf(packet.data())));
    }
}

} // namespace
