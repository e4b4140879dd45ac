// The whole core against the whole test host: ScStartConnection through all eleven stages, ten seconds
// of H.264 at 60 fps with Opus audio under seeded loss that the FEC repairs, input flowing back, host
// messages, and a termination sent by the host. What the user would see: every frame decodes, the audio
// decodes, the host got every input event, and the reason of the host's termination arrives mapped.
#include "CallbackRecorder.h"
#include "EndToEndInput.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "MediaCheck.h"
#include "StreamCore.h"
#include "TestHostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace twtest {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 60;
constexpr int kFrames = 600;

const AesKey kKey = {0x2C, 0x91, 0x4E, 0x07, 0xB3, 0x5A, 0xE8, 0x16,
                     0x7D, 0xC0, 0x39, 0xA4, 0x62, 0x1F, 0xD5, 0x8B};
const std::array<uint8_t, 16> kIv = {0x10, 0x20, 0x30, 0x40, 0x55, 0x66, 0x77, 0x88,
                                     0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const std::array<uint16_t, 13> kHdrValues = {34000, 16000, 13250, 34500, 7500, 3000, 15635,
                                             16450, 1000,  50,    1000,  400,  7};

const std::vector<twtesthost::EncodedFrame>& clip() {
    static const std::vector<twtesthost::EncodedFrame> frames =
        twtesthost::makeH264Clip(320, 180, kFps, kFrames);
    return frames;
}

constexpr auto kH264 = twtesthost::FixtureCodec::H264;

struct HostCase {
    const char* name;
    const char* appVersion;
    bool encryptedRtsp;
    bool audioFec;              // the client repairs audio with the host's FEC
    uint32_t terminationReason; // what the host says when it ends the session
    int terminationError;       // what the application is told
};

class CoreEndToEndTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(CoreEndToEndTest, StreamsInputAndHostMessagesUntilTheHostEndsTheSession) {
    const HostCase& c = GetParam();
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();

    TestHostSessionConfig config;
    config.address = "127.0.0.61";
    config.appVersion = c.appVersion;
    config.encryptedRtsp = c.encryptedRtsp;
    config.key = kKey;
    config.iv = kIv;
    config.clip = clip();
    config.fps = kFps;
    config.lossRate = 0.02;
    config.lossSeed = 2026;
    TestHostSession host(config);
    ASSERT_TRUE(host.start());

    twtest::H264ClientSession client(config.address, c.appVersion, host.rtspUrl(), 320, 180, kFps, kKey);
    client.settings.bitrateKbps = 4000;
    client.settings.remoteMode = 0;
    memcpy(client.settings.sessionAesIv, kIv.data(), kIv.size());
    ASSERT_EQ(client.start(recorder), 0);
    std::vector<int> begun, done;
    for (const RecordedCall& call : recorder.calls(Slot::StageBegin)) {
        begun.push_back(int(call.args[0]));
    }
    for (const RecordedCall& call : recorder.calls(Slot::StageDone)) {
        done.push_back(int(call.args[0]));
    }
    const std::vector<int> stages = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(begun, stages);
    EXPECT_EQ(done, stages);
    EXPECT_EQ(recorder.count(Slot::Connected), 1u);

    ASSERT_TRUE(host.waitForPlayAndStream());
    InputScript input;
    ASSERT_NO_FATAL_FAILURE(playInput(input));
    host.sendRumble(0, 0x4000, 0x8000);
    host.sendHdrMode(true, kHdrValues);
    ASSERT_TRUE(recorder.waitForCount(Slot::Rumble, 1));
    ASSERT_TRUE(recorder.waitForCount(Slot::HdrModeChange, 1));
    EXPECT_TRUE(ScIsHdrModeActive());

    ASSERT_TRUE(host.waitUntilStreamed(60s));
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, kFrames, 20s));
    const TestHostStreamCounts counts = host.counts();
    EXPECT_GT(counts.videoDatagramsDropped, 0u);
    EXPECT_GT(counts.audioDatagramsDropped, 0u);

    // Input: everything the user did, each kind in its order, and the moves summed.
    const InputScript received = waitForInput(host, input);
    EXPECT_TRUE(host.inputErrors().empty());
    EXPECT_EQ(received.keys, input.keys);
    EXPECT_EQ(received.buttons, input.buttons);
    EXPECT_EQ(received.controllerButtons, input.controllerButtons);
    EXPECT_EQ(received.moveX, input.moveX);
    EXPECT_EQ(received.moveY, input.moveY);

    host.terminate(c.terminationReason);
    ASSERT_TRUE(recorder.waitForCount(Slot::Terminated, 1));
    EXPECT_EQ(recorder.calls(Slot::Terminated)[0].args[0], c.terminationError);
    EXPECT_TRUE(host.waitForClientDisconnect());

    // Host messages as the application saw them.
    const RecordedCall rumble = recorder.calls(Slot::Rumble)[0];
    EXPECT_EQ(rumble.args, (std::vector<int64_t>{0, 0x4000, 0x8000}));
    EXPECT_EQ(recorder.calls(Slot::HdrModeChange)[0].args, (std::vector<int64_t>{1}));
    HDR_METADATA metadata{};
    const bool extendedHost = std::string(c.appVersion).find(".-") != std::string::npos;
    EXPECT_EQ(ScGetHdrMetadata(&metadata), extendedHost);
    if (extendedHost) {
        EXPECT_EQ(metadata.displayPrimaries[0].x, kHdrValues[0]);
        EXPECT_EQ(metadata.maxFrameAverageLightLevel, kHdrValues[11]);
    }

    // Video: every frame, in order, byte for byte what the encoder made (without delimiters and SEI), and
    // every one decodes. A frame whose last data packet was rebuilt by the FEC carries that packet's zero
    // padding at its end, trailing zero bytes that Annex B allows.
    const auto units = recorder.calls(Slot::SubmitDecodeUnit);
    ASSERT_EQ(units.size(), size_t(kFrames));
    twdemo::VideoCheck decoder;
    ASSERT_TRUE(decoder.ready());
    for (size_t i = 0; i < units.size(); ++i) {
        const DecodeUnitCopy& unit = units[i].unit;
        ASSERT_EQ(unit.header.frameNumber, i + 1);
        EXPECT_EQ(unit.header.frameType, clip()[i].keyFrame ? FRAME_TYPE_IDR : FRAME_TYPE_PREDICTED);
        EXPECT_TRUE(sameStream(unit.bytes, twtesthost::withoutDelimitersAndSei(clip()[i].bytes, kH264)))
            << "frame " << i + 1;
        EXPECT_TRUE(decoder.decode(unit.bytes.data(), unit.bytes.size()))
            << "frame " << i + 1 << ": " << decoder.lastError();
    }
    EXPECT_EQ(decoder.finish(), kFrames);
    EXPECT_EQ(decoder.errors(), 0);

    // Audio: after the half second the client skips, the host's packets in order, up to the ones still in
    // flight at the end, and every packet decodes. Hosts from 7.1.415 protect audio with FEC that the
    // client uses: the run is unbroken. Older hosts' FEC is not used, so a packet the network dropped is a
    // gap, and nothing can be marked lost.
    std::vector<std::vector<uint8_t>> played;
    size_t lost = 0;
    for (const RecordedCall& call : recorder.calls(Slot::SubmitAudioPacket)) {
        if (call.args[1] != 0) {
            ++lost;
        } else {
            played.push_back(call.bytes);
        }
    }
    EXPECT_EQ(lost, 0u);
    const auto& sent = host.opusPackets();
    ASSERT_GT(played.size(), sent.size() * 8 / 10);
    // The tone repeats, and so do some of its packets: the run is matched from every possible start.
    size_t fewestGaps = SIZE_MAX;
    for (size_t start = 0; start < sent.size(); ++start) {
        size_t at = start;
        size_t gaps = 0;
        bool matched = true;
        for (const auto& packet : played) {
            while (at < sent.size() && sent[at] != packet) {
                ++at;
                ++gaps;
            }
            if (at == sent.size()) {
                matched = false;
                break;
            }
            ++at;
        }
        if (matched) {
            fewestGaps = std::min(fewestGaps, gaps);
        }
    }
    ASSERT_NE(fewestGaps, SIZE_MAX) << "the packets played are not the host's packets in order";
    if (c.audioFec) {
        EXPECT_EQ(fewestGaps, 0u);
    } else {
        EXPECT_LE(fewestGaps, counts.audioDatagramsDropped);
    }
    twdemo::OpusCheck opus(2);
    for (const auto& packet : played) {
        EXPECT_TRUE(opus.decode(packet.data(), packet.size()));
    }
    EXPECT_EQ(opus.errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, CoreEndToEndTest,
                         ::testing::Values(HostCase{"Extended7_1_431Encrypted", "7.1.431.-1", true, true,
                                                    0x80030023, 0},
                                           HostCase{"Gfe7_1_403OverEnet", "7.1.403.0", false, false,
                                                    0x800E9403, SC_ERR_HOST_ENCODER_FAILURE}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twtest
