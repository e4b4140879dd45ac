// Whole connections against the test host: ScStartConnection runs the real RTSP handshake, control
// stream and video stream against the test host's RTSP service, control host (upstream ENet) and video
// sender, which streams a clip encoded by ffmpeg. Every decode unit must equal its access unit without
// delimiters and SEI, and libavcodec decodes every one; losses beyond the parity reach the control host
// as IDR or invalidation requests.
#include "CallbackRecorder.h"
#include "control/ControlStream.h"
#include "FixtureDecoding.h"
#include "StreamCore.h"
#include "TestHostSession.h"
#include "VideoHarness.h"
#include "VideoSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace twtest {
namespace {

using twtesthost::FixtureCodec;
using twtesthost::VideoDatagram;
using twtesthost::VideoFaultScript;
using twtesthost::VideoPacketizerConfig;
using twtesthost::VideoSender;

constexpr const char* kHostAddress = "127.0.0.95";
constexpr const char* kAppVersion = "7.1.431.-1";
constexpr const char* kVideoPing = "VIDEOPINGPAYLOAD";
constexpr uint16_t kEncryptedStartA = 0x0302;
constexpr uint16_t kInvalidateReferenceFrames = 0x0301;
constexpr uint16_t kFrameFecStatus = 0x5502;

const AesKey kKey = {0x6B, 0x1D, 0x93, 0x40, 0xE2, 0x7F, 0x05, 0xC8,
                     0x3A, 0x91, 0x5E, 0x22, 0xD7, 0x0C, 0xB4, 0x68};

enum class Delivery { Direct, Queued, Pull };

int capabilitiesFor(Delivery delivery) {
    switch (delivery) {
    case Delivery::Direct:
        return CAPABILITY_DIRECT_SUBMIT;
    case Delivery::Pull:
        return CAPABILITY_PULL_RENDERER;
    case Delivery::Queued:
        return 0;
    }
    return 0;
}

int formatFor(FixtureCodec codec) {
    return codec == FixtureCodec::H264 ? VFMT_H264 : codec == FixtureCodec::Hevc ? VFMT_HEVC : VFMT_AV1;
}

// A stepped host session: the tests send the video themselves.
TestHostSessionConfig hostConfig(FixtureCodec codec, bool rfi, uint32_t encryptionSupported) {
    TestHostSessionConfig config;
    config.address = kHostAddress;
    config.appVersion = kAppVersion;
    config.encryptedRtsp = false;
    config.codec = codec;
    config.rfi = rfi;
    config.encryptionSupported = encryptionSupported;
    config.key = kKey;
    config.videoPingPayload = kVideoPing;
    return config;
}

// A connection from ScStartConnection to ScStopConnection with the recorder's tables.
class Connection {
  public:
    // The picture size and the packet size are the client's choice.
    Connection(TestHostSession& host, FixtureCodec codec, int capabilities, int encryptionMask,
               int width = 320, int height = 180, int packetSize = 1392) {
        CallbackRecorder& recorder = CallbackRecorder::instance();
        recorder.reset();
        ControlCallRecorder::reset();
        ControlCallRecorder::setForwarding(true);
        m_rtspUrl = host.rtspUrl();
        SERVER_INFORMATION server{kHostAddress, kAppVersion, nullptr, m_rtspUrl.c_str(),
                                  SCM_H264 | SCM_HEVC | SCM_AV1};
        ScInitStreamSettings(&m_settings);
        m_settings.width = width;
        m_settings.height = height;
        m_settings.fps = 30;
        m_settings.bitrateKbps = 2000;
        m_settings.packetSize = packetSize;
        m_settings.remoteMode = 0;
        m_settings.audioConfiguration = AUDIO_LAYOUT_STEREO;
        m_settings.videoFormats = formatFor(codec);
        m_settings.encryptionMask = encryptionMask;
        memcpy(m_settings.sessionAesKey, kKey.data(), kKey.size());
        m_connection = recorder.connectionCallbacks();
        m_video = recorder.videoCallbacks(capabilities);
        m_audio = recorder.audioCallbacks();
        m_result = ScStartConnection(&server, &m_settings, &m_connection, &m_video, &m_audio, nullptr, 0,
                                     nullptr, 0);
    }

    ~Connection() {
        ScStopConnection();
        ControlCallRecorder::reset();
    }

    int result() const { return m_result; }

  private:
    std::string m_rtspUrl;
    STREAM_SETTINGS m_settings{};
    CONNECTION_CALLBACKS m_connection{};
    VIDEO_DECODER_CALLBACKS m_video{};
    AUDIO_OUTPUT_CALLBACKS m_audio{};
    int m_result = -1;
};

std::vector<DecodeUnitCopy> collectUnits(Delivery delivery, size_t count) {
    std::vector<DecodeUnitCopy> units;
    if (delivery == Delivery::Pull) {
        while (units.size() < count) {
            VIDEO_FRAME_HANDLE handle;
            VIDEO_DECODE_UNIT* unit;
            if (!ScWaitForNextDecodeUnit(&handle, &unit)) {
                break;
            }
            units.push_back(copyDecodeUnit(unit));
            ScCompleteDecodeUnit(handle, DECODE_STATUS_OK);
        }
        return units;
    }
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.waitForCount(Slot::SubmitDecodeUnit, count);
    for (const auto& call : recorder.calls(Slot::SubmitDecodeUnit)) {
        units.push_back(call.unit);
    }
    return units;
}

// The units are the clip's access units without delimiters and SEI, numbered from firstFrame, and
// libavcodec decodes every one.
void expectUnitsDecodeAsTheClip(const std::vector<DecodeUnitCopy>& units,
                                const std::vector<twtesthost::EncodedFrame>& clip, FixtureCodec codec,
                                uint32_t firstFrame = 1) {
    twdemo::VideoCheck decoder(checkCodecOf(codec));
    ASSERT_EQ(units.size(), clip.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t frame = firstFrame + uint32_t(i);
        EXPECT_EQ(units[i].header.frameNumber, frame);
        EXPECT_TRUE(units[i].bytes == twtesthost::withoutDelimitersAndSei(clip[i].bytes, codec))
            << "frame " << frame;
        EXPECT_TRUE(decoder.decode(units[i].bytes)) << "frame " << frame << ": " << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), int(clip.size()));
}

// The 4K clip: a key frame of several megabytes and two P frames.
std::vector<twtesthost::EncodedFrame> load4kClip() {
    return twtesthost::loadVideoFixture(std::string(TW_VIDEO_FIXTURE_DIR) + "/h264-4k.h264",
                                        FixtureCodec::H264);
}

struct EndToEndCase {
    FixtureCodec codec;
    Delivery delivery;
    bool encryptVideo;
};

class VideoEndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

// The clip arrives whole and decodes, in every delivery mode, for every codec.
TEST_P(VideoEndToEndTest, ClipArrivesAndDecodes) {
    const EndToEndCase& c = GetParam();
    auto clip = loadFixture(c.codec);
    ASSERT_EQ(clip.size(), 30u);
    TestHostSession host(hostConfig(c.codec, false, 0x03));
    ASSERT_TRUE(host.start());
    Connection connection(host, c.codec, capabilitiesFor(c.delivery), c.encryptVideo ? ENCRYPT_VIDEO : 0);
    ASSERT_EQ(connection.result(), 0);

    VideoPacketizerConfig config = host.packetizerFromAnnounce();
    ASSERT_GT(config.packetSize, 0);
    EXPECT_EQ(config.encrypt, c.encryptVideo);
    config.fecPercentage = 20;
    config.maxDataShardsPerBlock = 3;
    host.video().streamFrames(twtesthost::hostFrames(clip), config, {}, 2);
    auto units = collectUnits(c.delivery, clip.size());
    ASSERT_TRUE(host.video().waitUntilStreamed());

    expectUnitsDecodeAsTheClip(units, clip, c.codec);
    // The host heard the client's video pings, with the payload the handshake gave.
    auto pings = host.video().pings();
    ASSERT_FALSE(pings.empty());
    EXPECT_EQ(std::string(pings[0].begin(), pings[0].begin() + 16), kVideoPing);
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoEndToEndTest,
                         ::testing::Values(EndToEndCase{FixtureCodec::H264, Delivery::Direct, false},
                                           EndToEndCase{FixtureCodec::H264, Delivery::Queued, true},
                                           EndToEndCase{FixtureCodec::H264, Delivery::Pull, false},
                                           EndToEndCase{FixtureCodec::Hevc, Delivery::Direct, true},
                                           EndToEndCase{FixtureCodec::Hevc, Delivery::Queued, false},
                                           EndToEndCase{FixtureCodec::Hevc, Delivery::Pull, true},
                                           EndToEndCase{FixtureCodec::Av1, Delivery::Direct, false},
                                           EndToEndCase{FixtureCodec::Av1, Delivery::Queued, true},
                                           EndToEndCase{FixtureCodec::Av1, Delivery::Pull, false}),
                         [](const auto& info) {
                             const char* codec = info.param.codec == FixtureCodec::H264   ? "H264"
                                                 : info.param.codec == FixtureCodec::Hevc ? "Hevc"
                                                                                          : "Av1";
                             const char* mode = info.param.delivery == Delivery::Direct   ? "Direct"
                                                : info.param.delivery == Delivery::Queued ? "Queued"
                                                                                          : "Pull";
                             return std::string(codec) + mode + (info.param.encryptVideo ? "Encrypted" : "");
                         });

// The 4K clip streamed by the test host over a connection whose client asks for the 4K picture.
class VideoLargeFrameEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_clip = load4kClip();
        ASSERT_EQ(m_clip.size(), 3u);
        ASSERT_TRUE(m_clip[0].keyFrame);
        ASSERT_GT(m_clip[0].bytes.size(), size_t(3) << 20);
        m_host = std::make_unique<TestHostSession>(hostConfig(FixtureCodec::H264, false, 0x01));
        ASSERT_TRUE(m_host->start());
    }

    // Connects with the client's packet size; *config receives the host's packetizer settings.
    void connect(int packetSize, VideoPacketizerConfig* config) {
        m_connection = std::make_unique<Connection>(*m_host, FixtureCodec::H264, CAPABILITY_DIRECT_SUBMIT, 0,
                                                    3840, 2160, packetSize);
        ASSERT_EQ(m_connection->result(), 0);
        *config = m_host->packetizerFromAnnounce();
        ASSERT_EQ(config->packetSize, packetSize);
    }

    // Streams the frames and collects count units, once every frame was sent.
    std::vector<DecodeUnitCopy> stream(const std::vector<twtesthost::EncodedFrame>& frames,
                                       const VideoPacketizerConfig& config, const VideoFaultScript& faults,
                                       size_t count) {
        m_host->video().streamFrames(twtesthost::hostFrames(frames), config, faults, 2);
        auto units = collectUnits(Delivery::Direct, count);
        EXPECT_TRUE(m_host->video().waitUntilStreamed());
        return units;
    }

    std::vector<twtesthost::EncodedFrame> m_clip;
    std::unique_ptr<TestHostSession> m_host;
    std::unique_ptr<Connection> m_connection;
};

// A 4K key frame of several megabytes, as a host sends one at a high bitrate, is spread over the four FEC
// blocks a frame may have; with a shard of each block lost and rebuilt it arrives whole and decodes, and
// the P frames after it too. The client asks for large packets: at 1392 bytes no frame above 1.4 MB fits
// into four blocks of 255 shards, which parity needs.
TEST_F(VideoLargeFrameEndToEndTest, FourKKeyFrameOfSeveralMegabytesArrivesAndDecodes) {
    VideoPacketizerConfig config;
    ASSERT_NO_FATAL_FAILURE(connect(8192, &config));
    EXPECT_GT(twtesthost::VideoPacketizer(config).maxFrameBytes(), m_clip[0].bytes.size());
    EXPECT_LT(twtesthost::VideoPacketizer(VideoPacketizerConfig{}).maxFrameBytes(), m_clip[0].bytes.size());
    VideoFaultScript faults;
    auto keyFrameBlocks = std::make_shared<std::set<int>>();
    faults.dropIf = [keyFrameBlocks](const VideoDatagram& d) {
        if (d.frameNumber == 1) {
            keyFrameBlocks->insert(d.block);
        }
        return d.shard == 1;
    };
    auto units = stream(m_clip, config, faults, m_clip.size());
    EXPECT_EQ(*keyFrameBlocks, (std::set<int>{0, 1, 2, 3}));

    ASSERT_NO_FATAL_FAILURE(expectUnitsDecodeAsTheClip(units, m_clip, FixtureCodec::H264));
    EXPECT_EQ(units[0].header.frameType, FRAME_TYPE_IDR);
}

// The shape of each block of frame 1, as the host sent it.
struct SentBlock {
    int dataShards = 0;
    int parityShards = 0;
};

// At the usual packet size of 1392 bytes a 4K key frame of several megabytes needs blocks beyond 255 data
// shards, which a host sends without parity (the parity code reaches 255 shards only); the P frames after
// it keep theirs. Every frame arrives whole and decodes.
TEST_F(VideoLargeFrameEndToEndTest, FourKKeyFrameInBlocksBeyond255ShardsArrivesAndDecodes) {
    VideoPacketizerConfig config;
    ASSERT_NO_FATAL_FAILURE(connect(1392, &config));
    config.largestBlock = 1023;
    VideoFaultScript faults;
    auto keyFrameBlocks = std::make_shared<std::map<int, SentBlock>>();
    faults.dropIf = [keyFrameBlocks](const VideoDatagram& d) {
        if (d.frameNumber == 1) {
            (*keyFrameBlocks)[d.block] = SentBlock{d.dataShards, d.parityShards};
        }
        return false;
    };
    auto units = stream(m_clip, config, faults, m_clip.size());
    ASSERT_EQ(keyFrameBlocks->size(), 4u);
    for (const auto& [block, sent] : *keyFrameBlocks) {
        EXPECT_GT(sent.dataShards, 255) << "block " << block;
        EXPECT_EQ(sent.parityShards, 0) << "block " << block;
    }

    expectUnitsDecodeAsTheClip(units, m_clip, FixtureCodec::H264);
}

// A shard lost from such a block cannot be rebuilt: the key frame is lost, the host is asked for an IDR
// frame, and the stream resumes with the next key frame.
TEST_F(VideoLargeFrameEndToEndTest, LostShardOfABlockBeyond255ShardsAsksForAnIdrFrame) {
    VideoPacketizerConfig config;
    ASSERT_NO_FATAL_FAILURE(connect(1392, &config));
    config.largestBlock = 1023;
    ControlHost& control = m_host->control();
    const size_t startRequests = control.messages(kEncryptedStartA).size();
    VideoFaultScript faults;
    faults.dropIf = [](const VideoDatagram& d) {
        return d.frameNumber == 1 && d.block == 1 && d.shard == 100;
    };
    auto twice = m_clip;
    twice.insert(twice.end(), m_clip.begin(), m_clip.end());
    auto units = stream(twice, config, faults, m_clip.size());
    EXPECT_TRUE(control.waitForMessages(kEncryptedStartA, startRequests + 1));

    expectUnitsDecodeAsTheClip(units, m_clip, FixtureCodec::H264, 4);
}

struct LossCase {
    const char* name;
    bool rfi;
    uint16_t requestType; // what the control host must see
};

class VideoLossEndToEndTest : public ::testing::TestWithParam<LossCase> {};

// Loss up to the parity count is repaired and reported to the host as FEC status; one shard more loses
// the frame, and the host is asked for an IDR frame (or, with reference-frame invalidation, to invalidate
// the lost frame).
TEST_P(VideoLossEndToEndTest, LossBeyondParityReachesTheHost) {
    const LossCase& c = GetParam();
    auto clip = loadFixture(FixtureCodec::H264);
    TestHostSession host(hostConfig(FixtureCodec::H264, c.rfi, 0x01));
    ASSERT_TRUE(host.start());
    Connection connection(host, FixtureCodec::H264,
                          CAPABILITY_DIRECT_SUBMIT | (c.rfi ? CAPABILITY_RFI_H264 : 0), 0);
    ASSERT_EQ(connection.result(), 0);
    ControlHost& control = host.control();
    const size_t startMessages = control.messages(c.requestType).size();

    VideoPacketizerConfig config = host.packetizerFromAnnounce();
    config.fecPercentage = 50;
    VideoFaultScript faults;
    // Frames 1 to 4 lose one data shard each (repaired); the IDR frame 11 loses one data shard more than
    // it has parity shards.
    faults.dropIf = [](const VideoDatagram& d) {
        const int parity = (50 * d.dataShards + 99) / 100;
        return !d.parity &&
               ((d.frameNumber < 5 && d.shard == 0) || (d.frameNumber == 11 && d.shard <= parity));
    };
    host.video().streamFrames(twtesthost::hostFrames(clip), config, faults, 2);
    ASSERT_TRUE(host.video().waitUntilStreamed());

    CallbackRecorder& recorder = CallbackRecorder::instance();
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, 10));
    ASSERT_TRUE(control.waitForMessages(c.requestType, startMessages + 1));
    EXPECT_TRUE(control.waitForMessages(kFrameFecStatus, 1));
    auto submitted = recorder.calls(Slot::SubmitDecodeUnit);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(submitted[i].unit.header.frameNumber, i + 1);
    }
    for (const auto& call : submitted) {
        EXPECT_NE(call.unit.header.frameNumber, 11u);
    }
    if (c.rfi) {
        auto requests = control.messages(kInvalidateReferenceFrames);
        ASSERT_FALSE(requests.empty());
        const Bytes& payload = requests.back().payload;
        ASSERT_EQ(payload.size(), 24u);
        uint64_t first = 0;
        memcpy(&first, payload.data(), 8);
        EXPECT_EQ(first, 11u);
    }
    auto records = control.messages(kFrameFecStatus);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].payload.size(), 21u);
    EXPECT_EQ(records[0].payload[3], 1); // frame 1 was repaired first
}

INSTANTIATE_TEST_SUITE_P(Requests, VideoLossEndToEndTest,
                         ::testing::Values(LossCase{"IdrRequest", false, kEncryptedStartA},
                                           LossCase{"Invalidation", true, kInvalidateReferenceFrames}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twtest
