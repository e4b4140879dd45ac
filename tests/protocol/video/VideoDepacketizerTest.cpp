// The depacketizer behind the RTP video queue, fed with clips encoded by ffmpeg (x264, x265, libaom) as
// the test host packetizes them. What arrives is compared with the encoder's access units and decoded
// with libavcodec.
#include "video/VideoDepacketizer.h"
#include "FailingMalloc.h"
#include "FixtureDecoding.h"
#include "video/DecodeUnitQueue.h"
#include "video/RtpVideoQueue.h"
#include "video/VideoPacket.h"
#include "VideoHarness.h"
#include "VideoSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace twtest {
namespace {

using twtesthost::EncodedFrame;
using twtesthost::FixtureCodec;
using twtesthost::VideoDatagram;
using twtesthost::VideoFaultInjector;
using twtesthost::VideoFaultScript;
using twtesthost::VideoFrame;
using twtesthost::VideoPacketizer;
using twtesthost::VideoPacketizerConfig;

int formatOf(FixtureCodec codec) {
    switch (codec) {
    case FixtureCodec::H264:
        return VFMT_H264;
    case FixtureCodec::Hevc:
        return VFMT_HEVC;
    case FixtureCodec::Av1:
        return VFMT_AV1;
    }
    return 0;
}

const char* codecName(FixtureCodec codec) {
    return codec == FixtureCodec::H264 ? "H264" : codec == FixtureCodec::Hevc ? "Hevc" : "Av1";
}

VideoHost hostFor(FixtureCodec codec) {
    VideoHost host;
    host.format = formatOf(codec);
    return host;
}

std::vector<uint8_t> trimTrailingZeros(std::vector<uint8_t> bytes) {
    while (!bytes.empty() && bytes.back() == 0) {
        bytes.pop_back();
    }
    return bytes;
}

std::vector<EncodedFrame> slice(const std::vector<EncodedFrame>& clip, size_t begin, size_t end) {
    return std::vector<EncodedFrame>(clip.begin() + long(begin),
                                     clip.begin() + long(std::min(end, clip.size())));
}

// Sends the frames in order through one packetizer.
void sendFrames(VideoReceiveHarness& harness, VideoPacketizer& packetizer,
                const std::vector<VideoFrame>& frames) {
    for (const auto& frame : frames) {
        harness.addAll(packetizer.packetize(frame));
    }
}

std::vector<uint32_t> frameNumbers(const std::vector<DecodeUnitCopy>& units) {
    std::vector<uint32_t> numbers;
    for (const auto& unit : units) {
        numbers.push_back(unit.header.frameNumber);
    }
    return numbers;
}

std::vector<uint32_t> numbersFrom(uint32_t first, uint32_t last) {
    std::vector<uint32_t> numbers;
    for (uint32_t n = first; n <= last; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

struct ClipCase {
    FixtureCodec codec;
    int dropPerBlock;
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

// Every unit holds its access unit without delimiters and SEI, parameter sets in entries of their own
// ahead of the picture, and decodes; with a packet lost per block the same holds (a rebuilt last packet
// may carry zero padding, which decoders skip).
TEST_P(ClipTest, UnitsAreTheAccessUnitsAndDecode) {
    const ClipCase& c = GetParam();
    auto clip = loadFixture(c.codec);
    ASSERT_EQ(clip.size(), 30u) << fixturePath(c.codec);
    VideoHost host = hostFor(c.codec);
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.maxDataShardsPerBlock = 2; // key frames span several blocks
    config.fecPercentage = 50;
    VideoPacketizer packetizer(config);
    VideoFaultScript script;
    script.dropPerBlock = c.dropPerBlock;
    script.seed = 5;
    VideoFaultInjector faults(script);
    twdemo::VideoCheck decoder(checkCodecOf(c.codec));
    ASSERT_TRUE(decoder.ready());

    auto frames = twtesthost::hostFrames(clip);
    std::vector<DecodeUnitCopy> units;
    for (const auto& frame : frames) {
        harness.addAll(faults.apply(packetizer.packetize(frame)));
        for (auto& unit : harness.takeUnits()) {
            EXPECT_TRUE(decoder.decode(unit.bytes))
                << "frame " << unit.header.frameNumber << ": " << decoder.lastError();
            units.push_back(std::move(unit));
        }
    }
    ASSERT_EQ(frameNumbers(units), numbersFrom(1, 30));
    for (size_t i = 0; i < units.size(); ++i) {
        auto expected = twtesthost::withoutDelimitersAndSei(clip[i].bytes, c.codec);
        if (c.dropPerBlock == 0 || c.codec == FixtureCodec::Av1) {
            EXPECT_TRUE(units[i].bytes == expected) << "frame " << i + 1;
        } else {
            EXPECT_TRUE(trimTrailingZeros(units[i].bytes) == trimTrailingZeros(expected))
                << "frame " << i + 1;
        }
        EXPECT_EQ(units[i].header.totalLength, units[i].bytes.size());
        EXPECT_EQ(units[i].header.frameType, clip[i].keyFrame ? FRAME_TYPE_IDR : FRAME_TYPE_PREDICTED);
        if (clip[i].keyFrame && c.codec != FixtureCodec::Av1) {
            std::vector<uint32_t> expectedTypes = {FRAME_BUFFER_SPS, FRAME_BUFFER_PPS};
            if (c.codec == FixtureCodec::Hevc) {
                expectedTypes.insert(expectedTypes.begin(), FRAME_BUFFER_VPS);
            }
            // Then the picture, one entry per packet.
            expectedTypes.resize(units[i].bufferTypes.size(), FRAME_BUFFER_PICTURE);
            EXPECT_EQ(units[i].bufferTypes, expectedTypes) << "frame " << i + 1;
        } else {
            for (uint32_t type : units[i].bufferTypes) {
                EXPECT_EQ(type, uint32_t(FRAME_BUFFER_PICTURE)) << "frame " << i + 1;
            }
        }
    }
    EXPECT_EQ(decoder.finish(), 30);
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClipTest,
                         ::testing::Values(ClipCase{FixtureCodec::H264, 0}, ClipCase{FixtureCodec::Hevc, 0},
                                           ClipCase{FixtureCodec::Av1, 0}, ClipCase{FixtureCodec::H264, 1},
                                           ClipCase{FixtureCodec::Hevc, 1}, ClipCase{FixtureCodec::Av1, 1}),
                         [](const auto& info) {
                             return std::string(codecName(info.param.codec)) +
                                    (info.param.dropPerBlock ? "WithLoss" : "");
                         });

// A stream that begins with P-frames is dropped until its first IDR frame, which then decodes.
TEST(VideoDepacketizerTest, FramesBeforeTheFirstIdrAreDropped) {
    auto clip = loadFixture(FixtureCodec::H264);
    ASSERT_TRUE(clip[10].keyFrame);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    sendFrames(harness, packetizer, twtesthost::hostFrames(slice(clip, 1, 14)));
    EXPECT_TRUE(harness.logContains("Waiting for IDR frame"));
    auto units = harness.takeUnits();
    ASSERT_EQ(frameNumbers(units), numbersFrom(10, 13));
    EXPECT_EQ(units[0].header.frameType, FRAME_TYPE_IDR);
    twdemo::VideoCheck decoder(checkCodecOf(FixtureCodec::H264));
    for (const auto& unit : units) {
        EXPECT_TRUE(decoder.decode(unit.bytes)) << decoder.lastError();
    }
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
}

// An HEVC stream that begins at a CRA picture (type 21) starts there.
TEST(VideoDepacketizerTest, HevcCraPictureCountsAsIdr) {
    auto clip = loadFixture(FixtureCodec::Hevc);
    auto types = twtesthost::nalUnitTypes(clip[10].bytes, FixtureCodec::Hevc);
    ASSERT_NE(std::find(types.begin(), types.end(), 21), types.end());
    VideoReceiveHarness harness(hostFor(FixtureCodec::Hevc));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::Hevc)));
    auto frames = twtesthost::hostFrames(slice(clip, 10, 20));
    for (auto& frame : frames) {
        frame.frameType = 1; // the decision is the picture's, not the frame header's
    }
    sendFrames(harness, packetizer, frames);
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 10u);
    EXPECT_EQ(units[0].header.frameType, FRAME_TYPE_IDR);
    EXPECT_EQ(units[0].bufferTypes.front(), uint32_t(FRAME_BUFFER_VPS));
    twdemo::VideoCheck decoder(checkCodecOf(FixtureCodec::Hevc));
    for (const auto& unit : units) {
        EXPECT_TRUE(decoder.decode(unit.bytes)) << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), 10);
}

// Bytes of the NAL unit of the given type in an access unit, start code included.
std::vector<uint8_t> nalUnit(const std::vector<uint8_t>& accessUnit, int type) {
    auto types = twtesthost::nalUnitTypes(accessUnit, FixtureCodec::H264);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= accessUnit.size(); ++i) {
        if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1) {
            starts.push_back(i > 0 && accessUnit[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    for (size_t k = 0; k < types.size(); ++k) {
        if (types[k] == type) {
            size_t end = k + 1 < starts.size() ? starts[k + 1] : accessUnit.size();
            return std::vector<uint8_t>(accessUnit.begin() + long(starts[k]), accessUnit.begin() + long(end));
        }
    }
    return {};
}

// A frame that opens with a picture parameter set but no sequence parameter set loses that PPS.
TEST(VideoDepacketizerTest, LeadingPpsWithoutSpsIsDropped) {
    auto clip = loadFixture(FixtureCodec::H264);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    auto frames = twtesthost::hostFrames(slice(clip, 0, 2));
    std::vector<uint8_t> delimiter = nalUnit(clip[1].bytes, 9);
    std::vector<uint8_t> pps = nalUnit(clip[0].bytes, 8);
    std::vector<uint8_t> picture = nalUnit(clip[1].bytes, 1);
    ASSERT_FALSE(delimiter.empty() || pps.empty() || picture.empty());
    frames[1].data = delimiter;
    frames[1].data.insert(frames[1].data.end(), pps.begin(), pps.end());
    frames[1].data.insert(frames[1].data.end(), picture.begin(), picture.end());
    sendFrames(harness, packetizer, frames);
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[1].bytes == picture);
    EXPECT_EQ(units[1].header.frameType, FRAME_TYPE_PREDICTED);
}

struct RfiCase {
    const char* name;
    int appVersion[4];
    std::vector<ControlCall> requests;
    std::vector<uint32_t> delivered;
};

class RfiWaitTest : public ::testing::TestWithParam<RfiCase> {};

// A lost frame with reference-frame invalidation usable: the queue reports it when the next frame begins,
// which asks for invalidation at once. Newer hosts then drop frames until the host marks one as following
// the invalidation; hosts before 7.1.350 cannot mark it, so the invalidation is asked for again as the
// next frame begins, and that frame is delivered.
TEST_P(RfiWaitTest, LostFrameIsRepairedByInvalidation) {
    const RfiCase& c = GetParam();
    VideoHost host = hostFor(FixtureCodec::H264);
    std::copy(c.appVersion, c.appVersion + 4, host.appVersion);
    host.rfi = true;
    VideoReceiveHarness harness(host);
    VideoPacketizer packetizer(packetizerFor(host));
    auto frames = twtesthost::hostFrames(slice(loadFixture(FixtureCodec::H264), 0, 9));
    frames[7].frameType = 5;

    std::vector<uint32_t> delivered;
    for (const auto& frame : frames) {
        if (frame.frameNumber != 6) {
            harness.addAll(packetizer.packetize(frame));
        } else {
            packetizer.packetize(frame); // lost on the way: every datagram
        }
        for (const auto& unit : harness.takeUnits()) {
            delivered.push_back(unit.header.frameNumber);
        }
    }
    EXPECT_TRUE(harness.logContains("Sending RFI request for unrecoverable frame 6"));
    EXPECT_EQ(ControlCallRecorder::requests(), c.requests);
    EXPECT_EQ(delivered, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RfiWaitTest,
    ::testing::Values(
        RfiCase{"Host7_1_431", {7, 1, 431, -1}, {invalidate(6, 6), invalidate(6, 7)}, {1, 2, 3, 4, 5, 8, 9}},
        RfiCase{
            "Host7_1_300", {7, 1, 300, 0}, {invalidate(6, 6), invalidate(6, 6)}, {1, 2, 3, 4, 5, 7, 8, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixteen units with nobody taking them: the sixteenth overflows the queue, every queued unit is dropped,
// an IDR frame is asked for, and frames are dropped until it comes.
TEST(VideoDepacketizerTest, QueueOverflowDropsQueuedUnitsAndAsksForIdr) {
    auto clip = loadFixture(FixtureCodec::H264);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    auto frames = twtesthost::hostFrames(clip);
    sendFrames(harness, packetizer, std::vector<VideoFrame>(frames.begin(), frames.begin() + 15));
    EXPECT_FALSE(harness.logContains("overflow"));
    harness.addAll(packetizer.packetize(frames[15]));
    EXPECT_TRUE(harness.logContains("Video decode unit queue overflow"));
    EXPECT_TRUE(harness.takeUnits().empty());
    EXPECT_EQ(ControlCallRecorder::requests(), std::vector<ControlCall>{idrRequest()});

    sendFrames(harness, packetizer, std::vector<VideoFrame>(frames.begin() + 16, frames.begin() + 22));
    EXPECT_EQ(frameNumbers(harness.takeUnits()), numbersFrom(21, 22));
}

// 120 frames dropped in a row (here: waiting for an IDR frame that never comes) ask for an IDR frame.
TEST(VideoDepacketizerTest, ConsecutiveDropLimitAsksForIdr) {
    auto clip = loadFixture(FixtureCodec::H264);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    VideoFrame frame;
    frame.data = clip[1].bytes;
    for (uint32_t n = 1; n <= 119; ++n) {
        frame.frameNumber = n;
        harness.addAll(packetizer.packetize(frame));
    }
    EXPECT_TRUE(ControlCallRecorder::requests().empty());
    frame.frameNumber = 120;
    harness.addAll(packetizer.packetize(frame));
    EXPECT_TRUE(harness.logContains("Reached consecutive drop limit"));
    EXPECT_EQ(ControlCallRecorder::requests(), std::vector<ControlCall>{idrRequest()});
    EXPECT_TRUE(harness.takeUnits().empty());
}

// The decoder asks for an IDR frame: queued units are dropped, the host is asked, and P-frames are dropped
// until the next IDR frame.
TEST(VideoDepacketizerTest, DecoderAskingForIdrDropsUntilOneArrives) {
    auto clip = loadFixture(FixtureCodec::H264);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    auto frames = twtesthost::hostFrames(clip);
    sendFrames(harness, packetizer, std::vector<VideoFrame>(frames.begin(), frames.begin() + 5));

    VIDEO_FRAME_HANDLE handle;
    VIDEO_DECODE_UNIT* unit;
    ASSERT_TRUE(ScPollNextDecodeUnit(&handle, &unit));
    EXPECT_EQ(unit->frameNumber, 1u);
    ScCompleteDecodeUnit(handle, DECODE_STATUS_NEED_IDR);
    EXPECT_TRUE(harness.logContains("Requesting IDR frame on behalf of DR"));
    EXPECT_EQ(ControlCallRecorder::requests(), std::vector<ControlCall>{idrRequest()});
    EXPECT_TRUE(harness.takeUnits().empty());

    sendFrames(harness, packetizer, std::vector<VideoFrame>(frames.begin() + 5, frames.begin() + 12));
    EXPECT_EQ(frameNumbers(harness.takeUnits()), numbersFrom(11, 12));
}

struct HeaderCase {
    const char* name;
    int appVersion[4];
    int headerLength;
    uint8_t headerForm;
};

class FrameHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// The frame header each host version puts in front of the first packet is skipped exactly.
TEST_P(FrameHeaderTest, HeaderIsSkippedByVersion) {
    const HeaderCase& c = GetParam();
    auto clip = loadFixture(FixtureCodec::H264);
    VideoHost host = hostFor(FixtureCodec::H264);
    std::copy(c.appVersion, c.appVersion + 4, host.appVersion);
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.headerLength = c.headerLength;
    config.headerForm = c.headerForm;
    VideoPacketizer packetizer(config);
    sendFrames(harness, packetizer, twtesthost::hostFrames(slice(clip, 0, 3)));
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 3u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(units[i].bytes == twtesthost::withoutDelimitersAndSei(clip[i].bytes, FixtureCodec::H264))
            << "frame " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, FrameHeaderTest,
                         ::testing::Values(HeaderCase{"Gen4", {4, 0, 0, 0}, 0, 0},
                                           HeaderCase{"Gen5", {5, 0, 0, 0}, 8, 0},
                                           HeaderCase{"Host7_1_319", {7, 1, 319, 0}, 8, 0},
                                           HeaderCase{"Host7_1_320", {7, 1, 320, 0}, 12, 0},
                                           HeaderCase{"Host7_1_349", {7, 1, 349, 0}, 12, 0},
                                           HeaderCase{"Host7_1_350", {7, 1, 350, 0}, 8, 0},
                                           HeaderCase{"Host7_1_414", {7, 1, 414, 0}, 8, 0},
                                           HeaderCase{"Host7_1_415Long", {7, 1, 415, 0}, 24, 0},
                                           HeaderCase{"Host7_1_415Short", {7, 1, 415, 0}, 8, 1},
                                           HeaderCase{"Host7_1_445Long", {7, 1, 445, -1}, 24, 2},
                                           HeaderCase{"Host7_1_446Long", {7, 1, 446, -1}, 41, 0},
                                           HeaderCase{"Host7_1_449Long", {7, 1, 449, -1}, 41, 0},
                                           HeaderCase{"Host7_1_450Long", {7, 1, 450, -1}, 44, 0},
                                           HeaderCase{"Host7_1_450Short", {7, 1, 450, -1}, 8, 1},
                                           HeaderCase{"Host7_2_0Long", {7, 2, 0, -1}, 44, 0},
                                           HeaderCase{"Host8_0_0Long", {8, 0, 0, -1}, 44, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Av1LengthCase {
    const char* name;
    size_t frameBytes;   // one packet holds 1376 bytes: the 8-byte header and 1368 of the frame
    int lastLength;      // the last-payload length the host writes
    int deliveredBytes;  // -1: the frame is dropped as corrupt
    const char* logText; // expected in the log, or null
};

class Av1LastLengthTest : public ::testing::TestWithParam<Av1LengthCase> {};

// The AV1 frame's last packet holds only the number of valid bytes that the frame header gives.
TEST_P(Av1LastLengthTest, LastPacketIsCutOrTheFrameDropped) {
    const Av1LengthCase& c = GetParam();
    VideoHost host = hostFor(FixtureCodec::Av1);
    VideoReceiveHarness harness(host);
    VideoPacketizer packetizer(packetizerFor(host));
    auto frames = randomFrames(1, c.frameBytes);
    frames[0].av1LastPayloadLengthOverride = c.lastLength;
    harness.addAll(packetizer.packetize(frames[0]));
    auto units = harness.takeUnits();
    if (c.deliveredBytes < 0) {
        EXPECT_TRUE(units.empty());
        EXPECT_EQ(ControlCallRecorder::requests(), std::vector<ControlCall>{idrRequest()});
        EXPECT_FALSE(harness.logContains("corrupt frame"));
    } else {
        ASSERT_EQ(units.size(), 1u);
        EXPECT_TRUE(units[0].bytes ==
                    std::vector<uint8_t>(frames[0].data.begin(), frames[0].data.begin() + c.deliveredBytes));
    }
    if (c.logText != nullptr) {
        EXPECT_TRUE(harness.logContains(c.logText));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, Av1LastLengthTest,
    ::testing::Values(Av1LengthCase{"Exact", 100, 108, 100, nullptr},
                      Av1LengthCase{"Shorter", 100, 58, 50, nullptr},
                      Av1LengthCase{"ShorterOnLaterPacket", 2000, 600, 1368 + 600, nullptr},
                      Av1LengthCase{"NotAboveHeader", 100, 8, -1,
                                    "Invalid last payload length for header on frame 1: 8 <= 8"},
                      Av1LengthCase{"ZeroOnLaterPacket", 2000, 0, -1,
                                    "Invalid last payload length for header on frame 1: 0 <= 0"},
                      Av1LengthCase{"BeyondPacket", 100, 200, -1,
                                    "Invalid last payload length for packet size on frame 1: 192 > 100"},
                      Av1LengthCase{"BeyondLaterPacket", 2000, 1377, -1,
                                    "Invalid last payload length for packet size on frame 1: 1377 > 632"}),
    [](const auto& info) { return std::string(info.param.name); });

// A gap in the stream packet index inside a frame: the frame is corrupt, invalidation is asked for, and
// the first frame after the invalidation resumes the stream.
TEST(VideoDepacketizerTest, PacketIndexGapMakesTheFrameCorrupt) {
    VideoHost host = hostFor(FixtureCodec::Av1);
    host.rfi = true;
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(6, 3000);
    frames[5].frameType = 4;
    for (int i = 0; i < 3; ++i) {
        harness.addAll(packetizer.packetize(frames[size_t(i)]));
    }
    EXPECT_EQ(harness.takeUnits().size(), 3u);
    auto damaged = packetizer.packetize(frames[3]);
    damaged[1].bytes[13] ^= 0x10; // the stream packet index (bits 8-31 of the first header word): +-16
    harness.addAll(damaged);
    EXPECT_TRUE(harness.logContains("Depacketizer detected corrupt frame: 4"));
    harness.addAll(packetizer.packetize(frames[4]));
    harness.addAll(packetizer.packetize(frames[5]));
    EXPECT_TRUE(harness.logContains("Next post-invalidation frame is: 6 (I-frame)"));
    EXPECT_EQ(ControlCallRecorder::requests(),
              (std::vector<ControlCall>{invalidate(4, 4), invalidate(4, 5)}));
    EXPECT_EQ(frameNumbers(harness.takeUnits()), std::vector<uint32_t>{6});
}

// A first packet of a frame already passed is ignored and changes nothing.
TEST(VideoDepacketizerTest, PacketOfAnOlderFrameIsIgnored) {
    VideoHost host = hostFor(FixtureCodec::Av1);
    VideoReceiveHarness harness(host);
    VideoPacketizer packetizer(packetizerFor(host));
    auto frames = randomFrames(4, 3000);
    for (int i = 0; i < 3; ++i) {
        harness.addAll(packetizer.packetize(frames[size_t(i)]));
    }
    VideoPacketizer replay(packetizerFor(host));
    auto stale = replay.packetize(frames[1]).front();
    VIDEO_PACKET* packet = allocateVideoPacket();
    ASSERT_NE(packet, nullptr);
    memcpy(packet->data, stale.bytes.data(), stale.bytes.size());
    rtpPacketToHostOrder(packet->data);
    packet->length = uint32_t(stale.bytes.size());
    EXPECT_FALSE(processVideoPacket(packet));
    releaseVideoPacket(packet);

    harness.addAll(packetizer.packetize(frames[3]));
    EXPECT_EQ(frameNumbers(harness.takeUnits()), numbersFrom(1, 4));
    EXPECT_FALSE(harness.logContains("corrupt"));
    EXPECT_FALSE(harness.logContains("Network dropped"));
}

struct UnitFieldsCase {
    const char* name;
    int appVersion[4];
    uint16_t expectedLatency;
};

class UnitFieldsTest : public ::testing::TestWithParam<UnitFieldsCase> {};

// The unit's times, colour space and host latency (extended hosts only), and the LTR acknowledgement
// that bit 0x01 of the extra flags asks for.
TEST_P(UnitFieldsTest, FieldsComeFromTheFrame) {
    const UnitFieldsCase& c = GetParam();
    VideoHost host = hostFor(FixtureCodec::Av1);
    std::copy(c.appVersion, c.appVersion + 4, host.appVersion);
    host.colorSpace = 1;
    VideoReceiveHarness harness(host);
    VideoPacketizerConfig config = packetizerFor(host);
    config.hostLatency = 37;
    VideoPacketizer packetizer(config);
    auto frames = randomFrames(2, 500);
    frames[0].rtpTimestamp = 900000; // 10 s
    frames[1].rtpTimestamp = 903000;
    frames[1].extraFlags = 0x01;
    uint64_t before = ScGetTimeMicros();
    sendFrames(harness, packetizer, frames);
    auto units = harness.takeUnits();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].header.presentationTimeUs, 10000000u);
    EXPECT_EQ(units[1].header.presentationTimeUs, 10033333u);
    EXPECT_EQ(units[1].header.rtpTimestamp, 903000u);
    EXPECT_EQ(units[0].header.hostProcessingLatency, c.expectedLatency);
    EXPECT_EQ(units[0].header.colorSpace, 1);
    EXPECT_EQ(units[0].header.hdrActive, 0);
    EXPECT_GE(units[0].header.receiveTimeUs, before);
    EXPECT_GE(units[0].header.enqueueTimeUs, units[0].header.receiveTimeUs);

    auto completed = ControlCallRecorder::calls(ControlCall::FrameCompleted);
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_FALSE(completed[0].ltrAck);
    EXPECT_TRUE(completed[1].ltrAck);
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnitFieldsTest,
                         ::testing::Values(UnitFieldsCase{"Extended", {7, 1, 431, -1}, 37},
                                           UnitFieldsCase{"NotExtended", {7, 1, 431, 0}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blocked wait ends with false when interrupted, and for good once the stream stops.
TEST(VideoDepacketizerTest, WaitEndsOnInterruptAndOnShutdown) {
    VideoReceiveHarness harness(hostFor(FixtureCodec::Av1));
    std::atomic<int> results{0};
    std::atomic<int> falses{0};
    auto waitOnce = [&] {
        VIDEO_FRAME_HANDLE handle;
        VIDEO_DECODE_UNIT* unit;
        if (!ScWaitForNextDecodeUnit(&handle, &unit)) {
            falses++;
        }
        results++;
    };
    std::thread first(waitOnce);
    while (results.load() == 0) {
        ScInterruptDecodeUnitWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    first.join();
    EXPECT_EQ(falses.load(), 1);

    std::thread second(waitOnce);
    shutdownDecodeUnitQueue();
    second.join();
    EXPECT_EQ(falses.load(), 2);
    VIDEO_FRAME_HANDLE handle;
    VIDEO_DECODE_UNIT* unit;
    EXPECT_FALSE(ScWaitForNextDecodeUnit(&handle, &unit));
    EXPECT_FALSE(ScPollNextDecodeUnit(&handle, &unit));
}

struct FrameAllocationCase {
    const char* name;
    size_t bytes;
    int skip;
};

class FrameAllocationTest : public ::testing::TestWithParam<FrameAllocationCase> {
  protected:
    void TearDown() override { stopFailingAllocations(); }
};

size_t packetBufferBytes(int packetSize) {
    return ((size_t(packetSize) + 16 + 15) & ~size_t(15)) + sizeof(VIDEO_PACKET);
}

// Memory running out while a frame is built (a parameter set's copy, the unit itself) loses the frame as
// a whole, and the host is asked for what repairs the stream, instead of a unit with an entry missing.
TEST_P(FrameAllocationTest, FrameIsLostAndRepairIsAskedFor) {
    auto clip = loadFixture(FixtureCodec::H264);
    VideoReceiveHarness harness(hostFor(FixtureCodec::H264));
    VideoPacketizer packetizer(packetizerFor(hostFor(FixtureCodec::H264)));
    auto frames = twtesthost::hostFrames(slice(clip, 0, 11));
    auto first = packetizer.packetize(frames[0]);
    auto lastData =
        std::find_if(first.rbegin(), first.rend(), [](const VideoDatagram& d) { return !d.parity; });
    for (auto it = first.begin(); it != lastData.base() - 1; ++it) {
        harness.add(*it);
    }
    failAllocations(GetParam().bytes, 1, GetParam().skip);
    harness.add(*lastData);
    EXPECT_EQ(failedAllocations(), 1);
    stopFailingAllocations();
    EXPECT_TRUE(harness.logContains("Out of memory while building frame 1"));
    EXPECT_EQ(ControlCallRecorder::requests(), std::vector<ControlCall>{idrRequest()});

    sendFrames(harness, packetizer, std::vector<VideoFrame>(frames.begin() + 1, frames.end()));
    EXPECT_EQ(frameNumbers(harness.takeUnits()), std::vector<uint32_t>{11});
}

INSTANTIATE_TEST_SUITE_P(Allocations, FrameAllocationTest,
                         ::testing::Values(
                             // The first buffer of that size holds the arriving packet; the next is the copy
                             // of the sequence parameter set.
                             FrameAllocationCase{"ParameterSetCopy", packetBufferBytes(1392), 1},
                             FrameAllocationCase{"DecodeUnit", sizeof(VIDEO_DECODE_UNIT), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twtest
