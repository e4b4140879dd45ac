// The whole core against the whole test host: ScStartConnection through all eleven stages, ten seconds
// of H.264 at 60 fps with Opus audio under seeded loss that the FEC repairs, input flowing back, host
// messages, and a termination sent by the host. What the user would see: every frame decodes, the audio
// decodes, the host got every input event, and the reason of the host's termination arrives mapped.
#include "CallbackRecorder.h"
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

// The unit is the access unit, followed by nothing but zero bytes.
bool sameStream(const std::vector<uint8_t>& unit, const std::vector<uint8_t>& accessUnit) {
    return unit.size() >= accessUnit.size() &&
           std::equal(accessUnit.begin(), accessUnit.end(), unit.begin()) &&
           std::all_of(unit.begin() + long(accessUnit.size()), unit.end(), [](uint8_t b) { return b == 0; });
}

uint32_t magicOf(const std::vector<uint8_t>& packet) {
    uint32_t magic = 0;
    memcpy(&magic, packet.data() + 4, 4);
    return magic;
}

uint16_t le16(const std::vector<uint8_t>& packet, size_t at) {
    return uint16_t(packet[at] | packet[at + 1] << 8);
}

int16_t be16(const std::vector<uint8_t>& packet, size_t at) {
    return int16_t(packet[at] << 8 | packet[at + 1]);
}

// What the user did with keyboard, mouse and controller during the stream.
struct InputScript {
    std::vector<std::pair<uint8_t, uint16_t>> keys;   // (action, virtual key)
    std::vector<std::pair<uint8_t, uint8_t>> buttons; // (action, button)
    std::vector<int> controllerButtons;
    int moveX = 0;
    int moveY = 0;
};

// Queues the script's events a few milliseconds apart while the stream runs; every call must queue.
void playInput(InputScript& script) {
    ASSERT_EQ(ScQueueControllerArrival(0, 0x1, CONTROLLER_TYPE_XBOX, 0xFFFF, CONTROLLER_CAP_RUMBLE), 0);
    script.controllerButtons.push_back(0); // the neutral state that follows an arrival
    for (int i = 0; i < 20; ++i) {
        const uint16_t key = uint16_t(0x41 + i);
        ASSERT_EQ(ScQueueKeyboardEvent(int16_t(key), KEY_ACTION_DOWN, 0, 0), 0);
        ASSERT_EQ(ScQueueKeyboardEvent(int16_t(key), KEY_ACTION_UP, 0, 0), 0);
        script.keys.push_back({KEY_ACTION_DOWN, key});
        script.keys.push_back({KEY_ACTION_UP, key});
        const uint8_t button = uint8_t(BUTTON_LEFT + i % 3);
        ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_PRESS, button), 0);
        ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_RELEASE, button), 0);
        script.buttons.push_back({BUTTON_ACTION_PRESS, button});
        script.buttons.push_back({BUTTON_ACTION_RELEASE, button});
        for (int step = 0; step < 5; ++step) {
            ASSERT_EQ(ScQueueMouseMove(int16_t(3 + i), int16_t(-2)), 0);
            script.moveX += 3 + i;
            script.moveY -= 2;
        }
        const int pad = (i % 2 ? PAD_FLAG_A : PAD_FLAG_B) | (i << 8 & PAD_FLAG_LB);
        ASSERT_EQ(ScQueueControllerState(0, 0x1, pad | (1 << (i % 4)), uint8_t(i * 10), 0, int16_t(i * 1000),
                                         0, 0, int16_t(-i * 1000)),
                  0);
        script.controllerButtons.push_back(pad | (1 << (i % 4)));
        std::this_thread::sleep_for(40ms);
    }
}

// The host's view of the input packets, in the script's terms.
InputScript parseInput(const std::vector<ReceivedInput>& packets) {
    InputScript seen;
    for (const ReceivedInput& received : packets) {
        const std::vector<uint8_t>& p = received.packet;
        const uint32_t magic = magicOf(p);
        if (magic == KEY_ACTION_DOWN || magic == KEY_ACTION_UP) {
            seen.keys.push_back({uint8_t(magic), le16(p, 9)});
        } else if (magic == BUTTON_ACTION_PRESS + 1u || magic == BUTTON_ACTION_RELEASE + 1u) {
            seen.buttons.push_back({uint8_t(magic - 1), p[8]});
        } else if (magic == 7) {
            seen.moveX += be16(p, 8);
            seen.moveY += be16(p, 10);
        } else if (magic == 0x0C) {
            seen.controllerButtons.push_back(le16(p, 16));
        }
    }
    return seen;
}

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
    CONNECTION_CALLBACKS connection = recorder.connectionCallbacks();
    VIDEO_DECODER_CALLBACKS video = recorder.videoCallbacks();
    AUDIO_OUTPUT_CALLBACKS audio = recorder.audioCallbacks();

    ASSERT_EQ(ScStartConnection(&client.server, &client.settings, &connection, &video, &audio, nullptr, 0,
                                nullptr, 0),
              0);
    struct StopAtExit {
        ~StopAtExit() { ScStopConnection(); }
    } stopAtExit;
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
    InputScript received;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        received = parseInput(host.inputPackets());
        if (received.keys.size() >= input.keys.size() && received.buttons.size() >= input.buttons.size() &&
            received.controllerButtons.size() >= input.controllerButtons.size() &&
            received.moveX == input.moveX) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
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
