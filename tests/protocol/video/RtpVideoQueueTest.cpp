// The RTP video queue fed with the test host's datagrams (ISA-L parity). AV1 framing passes the bytes
// through the depacketizer unchanged and trims rebuilt last packets to their real length, so a frame that
// arrives must equal the one sent byte for byte.
#include "FailingMalloc.h"
#include "video/VideoPacket.h"
#include "VideoHarness.h"
#include "VideoSender.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace twtest {
namespace {

using twtesthost::VideoDatagram;
using twtesthost::VideoFaultInjector;
using twtesthost::VideoFaultScript;
using twtesthost::VideoFrame;
using twtesthost::VideoPacketizer;
using twtesthost::VideoPacketizerConfig;

constexpr int kPacketSize = 256; // 240 bytes of frame per packet

VideoHost av1Host() {
    VideoHost host;
    host.format = VFMT_AV1;
    host.packetSize = kPacketSize;
    return host;
}

std::vector<VideoDatagram> sendOrder(VideoPacketizer& packetizer, VideoFaultInjector& faults,
                                     const VideoFrame& frame) {
    return faults.apply(packetizer.packetize(frame));
}

std::vector<VideoDatagram> withoutShards(std::vector<VideoDatagram> datagrams, std::vector<int> shards) {
    datagrams.erase(std::remove_if(datagrams.begin(), datagrams.end(),
                                   [&](const VideoDatagram& d) {
                                       return std::find(shards.begin(), shards.end(), d.shard) !=
                                              shards.end();
                                   }),
                    datagrams.end());
    return datagrams;
}

void expectFramesArrived(const std::vector<DecodeUnitCopy>& units, const std::vector<VideoFrame>& frames) {
    ASSERT_EQ(units.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(units[i].header.frameNumber, frames[i].frameNumber);
        EXPECT_TRUE(units[i].bytes == frames[i].data) << "frame " << frames[i].frameNumber;
    }
}

struct FecCase {
    const char* name;
    int packetsPerFrame;
    int maxDataShardsPerBlock;
    int fecPercentage;
    int dropPerBlock;
    bool rtpExtension = false;
    uint16_t firstSequenceNumber = 0;
    double reorderRate = 0;
    double duplicateRate = 0;
};

class FecRecoveryTest : public ::testing::TestWithParam<FecCase> {};

// Losing up to the parity count in every block still delivers every frame whole.
TEST_P(FecRecoveryTest, EveryFrameArrivesWhole) {
    const FecCase& c = GetParam();
    VideoReceiveHarness harness(av1Host());
    ASSERT_TRUE(harness.ready());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = c.fecPercentage;
    config.maxDataShardsPerBlock = c.maxDataShardsPerBlock;
    config.rtpExtension = c.rtpExtension;
    config.firstSequenceNumber = c.firstSequenceNumber;
    VideoPacketizer packetizer(config);
    VideoFaultScript script;
    script.seed = 11;
    script.dropPerBlock = c.dropPerBlock;
    script.reorderRate = c.reorderRate;
    script.duplicateRate = c.duplicateRate;
    VideoFaultInjector faults(script);

    // The last packet of each frame is short, so its rebuilt copy carries padding that must go.
    auto frames = randomFrames(12, size_t(packetizer.chunkSize() * c.packetsPerFrame - 8 - 100));
    for (const auto& frame : frames) {
        harness.addAll(sendOrder(packetizer, faults, frame));
    }
    expectFramesArrived(harness.takeUnits(), frames);
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
    if (c.dropPerBlock > 0) {
        EXPECT_GT(ControlCallRecorder::count(ControlCall::FecStatus), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FecRecoveryTest,
    ::testing::Values(FecCase{"NoLoss", 7, 100, 20, 0}, FecCase{"OneOfFourLost", 4, 100, 50, 1},
                      FecCase{"TwoOfFourLost", 4, 100, 50, 2}, FecCase{"TwoOfTwelveLost", 10, 100, 20, 2},
                      FecCase{"ThreeBlocks", 30, 10, 20, 2},
                      FecCase{"FourBlocksWithExtension", 40, 10, 30, 3, true},
                      FecCase{"ReorderedAndDuplicated", 10, 100, 30, 2, false, 0, 0.3, 0.2},
                      FecCase{"LargestBlock", 200, 200, 25, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// Sequence numbers run on through 65535 to 0 inside a block: in order, and rebuilt across the wrap. (The
// stream starts at 0 and skips ahead, as the queue takes the first half of the sequence space after 0.)
TEST(RtpVideoQueueTest, SequenceWrapInsideABlock) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 20; // 10 data, 2 parity
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(5, 240 * 10 - 8);
    harness.addAll(packetizer.packetize(frames[0]));
    packetizer.setNextSequenceNumber(30000);
    harness.addAll(packetizer.packetize(frames[1]));
    packetizer.setNextSequenceNumber(60000);
    harness.addAll(packetizer.packetize(frames[2]));

    packetizer.setNextSequenceNumber(65530);
    auto wrapping = packetizer.packetize(frames[3]);
    ASSERT_EQ(wrapping[5].sequenceNumber, 65535);
    ASSERT_EQ(wrapping[6].sequenceNumber, 0);
    for (int result : harness.addAll(withoutShards(wrapping, {7, 8}))) {
        EXPECT_EQ(result, 0);
    }
    harness.addAll(packetizer.packetize(frames[4]));
    expectFramesArrived(harness.takeUnits(), frames);

    // 65530 to 0 arrived in order, so the next contiguous number is 1, the first one lost.
    auto records = ControlCallRecorder::calls(ControlCall::FecStatus);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record[6] << 8 | records[0].record[7], 1);
    EXPECT_EQ(records[0].record[8] << 8 | records[0].record[9], 2); // missing
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
}

TEST(RtpVideoQueueTest, DuplicatesAreRefusedAndFramesArriveOnce) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizer packetizer(packetizerFor(av1Host()));
    auto frames = randomFrames(3, 240 * 4);
    for (const auto& frame : frames) {
        auto datagrams = packetizer.packetize(frame);
        // Every data packet twice in a row; the copy of the frame's last data packet comes after the frame
        // was handed on.
        for (const auto& d : datagrams) {
            if (d.parity) {
                continue;
            }
            EXPECT_EQ(harness.add(d), 0);
            EXPECT_EQ(harness.add(d), 1);
        }
    }
    expectFramesArrived(harness.takeUnits(), frames);
}

// The record queued for the host when a block needed repair, field by field.
TEST(RtpVideoQueueTest, FecStatusRecordByteForByte) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 50;
    config.firstSequenceNumber = 1000;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(1, 240 * 4 - 8);
    auto datagrams = packetizer.packetize(frames[0]);
    ASSERT_EQ(datagrams.size(), 6u); // 4 data, 2 parity
    // Shards 0, 2, 3 and parity 4 arrive: shard 1 is rebuilt, parity 5 is not needed.
    harness.addAll(withoutShards(datagrams, {1, 5}));

    auto records = ControlCallRecorder::calls(ControlCall::FecStatus);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x01, // current frame
        0x03, 0xEC,             // highest sequence received: 1004
        0x03, 0xE9,             // next contiguous sequence: 1001
        0x00, 0x01,             // missing packets
        0x00, 0x04,             // data shards
        0x00, 0x02,             // parity shards
        0x00, 0x03,             // data received
        0x00, 0x01,             // parity received
        50,                     // FEC percentage
        0x00,                   // block
        0x01,                   // blocks in the frame
    };
    EXPECT_EQ(records[0].record, expected);
    expectFramesArrived(harness.takeUnits(), frames);
}

struct ParityCase {
    int dataShards;
    int percentage;
    int parityShards;
};

class ParityRoundingTest : public ::testing::TestWithParam<ParityCase> {};

// parity = (percentage × data + 99) / 100, as the record reports it; shard 0 lost is rebuilt from it.
TEST_P(ParityRoundingTest, ParityShardsRoundUp) {
    const ParityCase& c = GetParam();
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = c.percentage;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(1, size_t(240 * c.dataShards - 8));
    auto datagrams = packetizer.packetize(frames[0]);
    ASSERT_EQ(int(datagrams.size()), c.dataShards + c.parityShards);
    harness.addAll(withoutShards(datagrams, {0}));
    auto records = ControlCallRecorder::calls(ControlCall::FecStatus);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record[12] << 8 | records[0].record[13], c.parityShards);
    expectFramesArrived(harness.takeUnits(), frames);
}

INSTANTIATE_TEST_SUITE_P(Percentages, ParityRoundingTest,
                         ::testing::Values(ParityCase{4, 50, 2}, ParityCase{4, 20, 1}, ParityCase{10, 15, 2},
                                           ParityCase{3, 33, 1}, ParityCase{3, 34, 2}, ParityCase{1, 1, 1},
                                           ParityCase{7, 100, 7}, ParityCase{2, 255, 6}));

// One more data shard lost than there is parity: the frame is given up when the next one begins, and the
// stream waits for an IDR frame, which it asks for once the following frame shows the gap.
TEST(RtpVideoQueueTest, LossBeyondParityWithoutRfiAsksForIdr) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 20; // 10 data, 2 parity
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(4, 240 * 10 - 8);
    frames[3].frameType = 2;

    harness.addAll(packetizer.packetize(frames[0]));
    harness.addAll(withoutShards(packetizer.packetize(frames[1]), {2, 5, 7}));
    harness.addAll(packetizer.packetize(frames[2]));
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 2: 7+2=9 received < 10 needed"));
    EXPECT_TRUE(harness.logContains("Waiting for IDR frame"));
    EXPECT_EQ(ControlCallRecorder::requests().back(), idrRequest());
    EXPECT_EQ(ControlCallRecorder::count(ControlCall::IdrRequest), 1u);
    EXPECT_EQ(ControlCallRecorder::count(ControlCall::Invalidate), 0u);

    harness.addAll(packetizer.packetize(frames[3]));
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].header.frameNumber, 1u);
    EXPECT_EQ(units[1].header.frameNumber, 4u);
}

// With reference-frame invalidation, more holes than parity predict the loss at once (one report per
// frame), the invalidation is repeated while frames wait, and a post-invalidation P-frame resumes.
TEST(RtpVideoQueueTest, LossBeyondParityWithRfiIsPredictedOnce) {
    VideoHost host = av1Host();
    host.rfi = true;
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.fecPercentage = 20;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(4, 240 * 10 - 8);
    frames[3].frameType = 5;

    harness.addAll(packetizer.packetize(frames[0]));
    ASSERT_EQ(harness.takeUnits().size(), 1u); // decoded: the stream may recover by invalidation now
    harness.addAll(withoutShards(packetizer.packetize(frames[1]), {1, 2, 3}));
    EXPECT_TRUE(harness.logContains("Sending speculative RFI request for predicted loss of frame 2"));
    harness.addAll(packetizer.packetize(frames[2]));
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 2: 7+2=9 received < 10 needed"));
    EXPECT_TRUE(harness.logContains("Waiting for RFI frame"));
    harness.addAll(packetizer.packetize(frames[3]));
    EXPECT_TRUE(harness.logContains("Next post-invalidation frame is: 4 (P-frame)"));

    EXPECT_EQ(ControlCallRecorder::requests(),
              (std::vector<ControlCall>{invalidate(2, 2), invalidate(2, 3)}));
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].header.frameNumber, 4u);
}

// Reordered data ends speculation: a later frame with as many holes gets no early report, until 300 s of
// in-sequence traffic (by presentation time) have passed.
TEST(RtpVideoQueueTest, ReorderingTurnsSpeculationOffUntilSequencedTraffic) {
    VideoHost host = av1Host();
    host.rfi = true;
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.fecPercentage = 20;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(6, 240 * 10 - 8);
    harness.addAll(packetizer.packetize(frames[0]));
    harness.takeUnits();

    auto second = packetizer.packetize(frames[1]);
    std::swap(second[3], second[4]);
    harness.addAll(second);
    EXPECT_TRUE(harness.logContains("Leaving speculative RFI mode after OOS video data at frame 2"));

    harness.addAll(withoutShards(packetizer.packetize(frames[2]), {1, 2, 3}));
    EXPECT_FALSE(harness.logContains("speculative RFI request"));

    frames[3].rtpTimestamp += 301u * 90000;
    frames[4].rtpTimestamp += 302u * 90000;
    harness.addAll(packetizer.packetize(frames[3]));
    EXPECT_TRUE(harness.logContains("Entering speculative RFI mode after sequenced video data at frame 4"));
    harness.addAll(withoutShards(packetizer.packetize(frames[4]), {1, 2, 3}));
    EXPECT_TRUE(harness.logContains("Sending speculative RFI request for predicted loss of frame 5"));
}

struct OldHostCase {
    const char* name;
    int appVersion[4];
    uint8_t blocksByte;
    bool delivered;
};

class BlocksByteTest : public ::testing::TestWithParam<OldHostCase> {};

// Before 7.1.431 every frame is one block, whatever the blocks byte says.
TEST_P(BlocksByteTest, OldHostsSendOneBlockPerFrame) {
    const OldHostCase& c = GetParam();
    VideoHost host = av1Host();
    std::copy(c.appVersion, c.appVersion + 4, host.appVersion);
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.multiFec = false;
    config.blocksByteNoise = c.blocksByte;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(2, 240 * 5);
    for (const auto& frame : frames) {
        harness.addAll(withoutShards(packetizer.packetize(frame), {2}));
    }
    auto units = harness.takeUnits();
    if (c.delivered) {
        expectFramesArrived(units, frames);
    } else {
        EXPECT_TRUE(units.empty());
        EXPECT_TRUE(harness.logContains("Unrecoverable frame 1: lost FEC blocks 1 to 3"));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BlocksByteTest,
                         ::testing::Values(OldHostCase{"Host7_1_430", {7, 1, 430, -1}, 0xF0, true},
                                           OldHostCase{"Host7_1_415", {7, 1, 415, 0}, 0x70, true},
                                           OldHostCase{"Host7_1_431", {7, 1, 431, -1}, 0xF0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A generation-4 host's damaged block is not rebuilt; the frame is reported when the next block begins.
TEST(RtpVideoQueueTest, Generation4BlocksAreNotRebuilt) {
    VideoHost host;
    host.name = "4.0.0";
    host.appVersion[0] = 4;
    host.appVersion[1] = 0;
    host.appVersion[2] = 0;
    host.appVersion[3] = 0;
    host.packetSize = kPacketSize;
    VideoReceiveHarness harness(host);
    auto clip = loadFixture(twtesthost::FixtureCodec::H264);
    ASSERT_GE(clip.size(), 2u);
    VideoPacketizerConfig config = packetizerFor(host);
    config.fecPercentage = 50;
    VideoPacketizer packetizer(config);
    auto frames = twtesthost::hostFrames({clip[0], clip[1]});

    harness.addAll(withoutShards(packetizer.packetize(frames[0]), {1}));
    EXPECT_TRUE(harness.logContains("FEC recovery not supported on Gen 4 servers"));
    EXPECT_FALSE(harness.logContains("Unrecoverable frame 1"));
    harness.addAll(packetizer.packetize(frames[1]));
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 1:"));
    EXPECT_TRUE(harness.takeUnits().empty());
}

struct BadCountCase {
    const char* name;
    uint32_t dataShards;
    uint32_t percentage;
};

class BadShardCountTest : public ::testing::TestWithParam<BadCountCase> {};

// Shard counts come from the network: a block the wire format cannot describe (no data shards, or more
// shards, data and parity, than the ten bits of a shard index number) is refused outright, and leaves the
// block in progress untouched.
TEST_P(BadShardCountTest, RefusedWithoutDisturbingTheStream) {
    const BadCountCase& c = GetParam();
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 50;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(2, 240 * 4 - 8);
    auto first = packetizer.packetize(frames[0]);
    auto second = packetizer.packetize(frames[1]);

    harness.add(first[0]);
    // A datagram claiming to open the next frame's block with impossible counts.
    auto forged = second[0].bytes;
    setFecInfo(forged, c.dataShards, 0, c.percentage);
    EXPECT_EQ(harness.add(forged), 1);
    EXPECT_TRUE(harness.logContains("Refusing FEC block of frame 2"));
    EXPECT_FALSE(harness.logContains("Unrecoverable"));

    harness.addAll(withoutShards(std::vector<VideoDatagram>(first.begin() + 1, first.end()), {2}));
    harness.addAll(second);
    expectFramesArrived(harness.takeUnits(), frames);
}

INSTANTIATE_TEST_SUITE_P(Counts, BadShardCountTest,
                         ::testing::Values(BadCountCase{"NoDataShards", 0, 50},
                                           BadCountCase{"OneShardBeyondTheIndices", 1014, 1}, // 1014 + 11
                                           BadCountCase{"MostDataShardsWithParity", 1023, 255},
                                           BadCountCase{"TooMuchParity", 400, 160}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame's datagrams (one block, no parity) as a host would send the block with percentage: its FEC
// info says so, and the parity shards follow. Their bytes are no parity code's (no coder reaches a block
// beyond 255 shards); each is the last data packet with its own sequence number and shard index.
std::vector<VideoDatagram> withParityClaimed(std::vector<VideoDatagram> datagrams, uint32_t percentage) {
    const uint32_t data = uint32_t(datagrams.size());
    const uint32_t parity = (percentage * data + 99) / 100;
    for (VideoDatagram& d : datagrams) {
        setFecInfo(d.bytes, data, uint32_t(d.shard), percentage);
    }
    for (uint32_t i = 0; i < parity; ++i) {
        VideoDatagram forged = datagrams.back();
        forged.shard = int(data + i);
        forged.parity = true;
        forged.sequenceNumber = uint16_t(datagrams[0].sequenceNumber + data + i);
        forged.bytes[2] = uint8_t(forged.sequenceNumber >> 8);
        forged.bytes[3] = uint8_t(forged.sequenceNumber);
        setFecInfo(forged.bytes, data, data + i, percentage);
        datagrams.push_back(std::move(forged));
    }
    return datagrams;
}

struct LargeBlockCase {
    const char* name;
    int dataShards;
    int percentage; // claimed for the block, beyond what the coder can rebuild
    int lostShard;  // -1: none
    int lateShard;  // -1: none; else this data shard comes after the block's parity
    bool rfi;
};

class LargeBlockTest : public ::testing::TestWithParam<LargeBlockCase> {};

// The FEC info describes blocks of up to 1023 data shards, as a host sends a large frame, though only a
// block of 255 shards can be rebuilt. Such a block completes when all its data shards arrive, in whatever
// order; with one lost it cannot be rebuilt, and its frame is reported lost like any other, so that the
// stream asks for an IDR frame or an invalidation and resumes with the next IDR frame.
TEST_P(LargeBlockTest, CompletesWithAllDataShardsElseIsReportedLost) {
    const LargeBlockCase& c = GetParam();
    VideoHost host = av1Host();
    host.rfi = c.rfi;
    VideoReceiveHarness harness(host);
    ASSERT_TRUE(harness.ready());
    VideoPacketizerConfig config = packetizerFor(host);
    config.fecPercentage = 0;
    config.largestBlock = c.dataShards;
    config.maxDataShardsPerBlock = c.dataShards;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(4, size_t(240 * c.dataShards - 8));
    frames[3].frameType = 2;

    harness.addAll(packetizer.packetize(frames[0]));
    ASSERT_EQ(harness.takeUnits().size(), 1u);
    auto second = withParityClaimed(packetizer.packetize(frames[1]), uint32_t(c.percentage));
    ASSERT_EQ(second.front().dataShards, c.dataShards);
    if (c.lateShard >= 0) {
        VideoDatagram late = second[size_t(c.lateShard)];
        second.erase(second.begin() + c.lateShard);
        second.push_back(late);
    }
    if (c.lostShard >= 0) {
        second = withoutShards(second, {c.lostShard});
    }
    for (int result : harness.addAll(second)) {
        EXPECT_EQ(result, 0);
    }
    harness.addAll(packetizer.packetize(frames[2]));
    harness.addAll(packetizer.packetize(frames[3]));
    EXPECT_FALSE(harness.logContains("Refusing FEC block"));

    auto units = harness.takeUnits();
    if (c.lostShard < 0) {
        expectFramesArrived(units, {frames[1], frames[2], frames[3]});
        EXPECT_TRUE(ControlCallRecorder::requests().empty());
        return;
    }
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 2:"));
    ASSERT_FALSE(ControlCallRecorder::requests().empty());
    EXPECT_EQ(ControlCallRecorder::requests().front(), c.rfi ? invalidate(2, 2) : idrRequest());
    expectFramesArrived(units, {frames[3]});
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LargeBlockTest,
    ::testing::Values(LargeBlockCase{"WithoutParity", 700, 0, -1, -1, false},
                      LargeBlockCase{"MostDataShards", 1023, 0, -1, -1, false},
                      LargeBlockCase{"MostShardsWithLateData", 1013, 1, -1, 500, false}, // 1013 + 11
                      LargeBlockCase{"JustBeyondTheCoder", 200, 28, -1, 0, false},       // 200 + 56
                      LargeBlockCase{"LostWithoutParity", 700, 0, 300, -1, false},
                      LargeBlockCase{"LostWithoutParityRfi", 700, 0, 300, -1, true},
                      LargeBlockCase{"LostBeyondTheCoder", 200, 50, 5, -1, false},
                      LargeBlockCase{"LostBeyondTheCoderRfi", 300, 10, 0, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

size_t packetBufferBytes(int packetSize) {
    return ((size_t(packetSize) + 16 + 15) & ~size_t(15)) + sizeof(VIDEO_PACKET);
}

// Memory running out while a block is rebuilt leaves the block incomplete, frees what was allocated for it,
// and the frame is reported lost when the next one begins.
TEST(RtpVideoQueueTest, RebuildWithoutMemoryLeavesTheBlockIncomplete) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 50; // 4 data, 2 parity
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(3, 240 * 4 - 8);
    frames[2].frameType = 2;

    auto first = withoutShards(packetizer.packetize(frames[0]), {1, 5});
    harness.addAll(std::vector<VideoDatagram>(first.begin(), first.end() - 1));
    // The fourth packet makes the block repairable. The first buffer of that size holds it; the next
    // would hold the lost shard.
    failAllocations(packetBufferBytes(kPacketSize), 1, 1);
    harness.add(first.back());
    EXPECT_EQ(failedAllocations(), 1);
    stopFailingAllocations();
    EXPECT_TRUE(ControlCallRecorder::calls(ControlCall::FecStatus).empty());

    harness.addAll(packetizer.packetize(frames[1]));
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 1: 3+1=4 received < 4 needed"));
    harness.addAll(packetizer.packetize(frames[2]));
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].header.frameNumber, 3u);
}

// A rebuilt data shard whose flags do not fit its place in the block is refused, and so is its block: the
// parity shard that comes after the failed rebuild does not rebuild it again.
TEST(RtpVideoQueueTest, RebuiltShardWithWrongFlagsFailsTheBlock) {
    VideoReceiveHarness harness(av1Host());
    VideoPacketizerConfig config = packetizerFor(av1Host());
    config.fecPercentage = 50;
    auto frames = randomFrames(2, 240 * 4 - 8);
    // The host marked the middle shard 1 as a frame start; it is lost and rebuilt as sent.
    auto forgedFrame = frames[0];
    VideoPacketizerConfig forgedConfig = config;
    forgedConfig.editDataPacket = [](std::vector<uint8_t>& packet, int, int shard) {
        if (shard == 1) {
            packet[12 + 8] = 0x04;
        }
    };
    VideoPacketizer forged(forgedConfig);
    harness.addAll(withoutShards(forged.packetize(forgedFrame), {1}));
    auto lines = harness.logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("FEC recovery returned corrupt packet 1 (frame 1)") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(ControlCallRecorder::calls(ControlCall::FecStatus).size(), 1u);
    harness.addAll(forged.packetize(frames[1]));
    EXPECT_TRUE(harness.logContains("Unrecoverable frame 1: 3+2=5 received < 4 needed"));
    EXPECT_EQ(ControlCallRecorder::calls(ControlCall::FecStatus).size(), 2u);
    EXPECT_TRUE(harness.takeUnits().empty());
}

} // namespace
} // namespace twtest
