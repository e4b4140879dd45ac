// The whole core against the whole test host under a loss that the FEC cannot repair: one frame loses a
// data shard together with all the parity of its block. The client drops what follows until an IDR frame
// comes and asks the host for one; the host answers by going on from its clip's next key frame. The clip
// has no other key frame within the stream, so every frame after the loss arrives only through that
// answer.
#include "CallbackRecorder.h"
#include "GeneratedClip.h"
#include "H264ClientSession.h"
#include "MediaCheck.h"
#include "StreamCore.h"
#include "TestHostSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace twtest {
namespace {

using namespace std::chrono_literals;

constexpr int kFps = 60;
constexpr size_t kFrames = 240;
constexpr uint32_t kLostFrame = 150;

const AesKey kKey = {0x5B, 0x03, 0xE1, 0x7A, 0x2D, 0x94, 0xC6, 0x18,
                     0x8F, 0x40, 0xB7, 0x6E, 0x21, 0xDA, 0x09, 0x73};

TEST(CoreRecoveryEndToEndTest, FrameLostBeyondTheFecIsRecoveredByAnIdrFrameOnRequest) {
    CallbackRecorder& recorder = CallbackRecorder::instance();
    recorder.reset();

    TestHostSessionConfig config;
    config.address = "127.0.0.63";
    config.key = kKey;
    // Key frames at 0 and 120: in clip order the next one after the loss would be frame 241.
    config.clip = twtesthost::makeH264Clip(320, 180, 120, int(kFrames));
    config.fps = kFps;
    config.frameCount = kFrames;
    config.lossRate = 0;
    config.burstEveryFrames = int(kLostFrame);
    TestHostSession host(config);
    ASSERT_TRUE(host.start());

    twtest::H264ClientSession client(config.address, config.appVersion, host.rtspUrl(), 320, 180, kFps, kKey);
    client.settings.remoteMode = 0;
    ASSERT_EQ(client.start(recorder), 0);

    ASSERT_TRUE(host.waitForPlayAndStream());
    ASSERT_TRUE(host.waitUntilStreamed(60s));
    // Everything up to the loss, and at least one frame after it.
    ASSERT_TRUE(recorder.waitForCount(Slot::SubmitDecodeUnit, kLostFrame, 20s));
    EXPECT_GE(host.counts().idrRequestsAnswered, 1u);

    const auto units = recorder.calls(Slot::SubmitDecodeUnit);
    twdemo::VideoCheck decoder;
    ASSERT_TRUE(decoder.ready());
    for (size_t i = 0; i < units.size(); ++i) {
        const DecodeUnitCopy& unit = units[i].unit;
        if (i + 1 < kLostFrame) {
            ASSERT_EQ(unit.header.frameNumber, i + 1);
        } else {
            ASSERT_GT(unit.header.frameNumber, kLostFrame);
        }
        if (i + 1 == kLostFrame) {
            EXPECT_EQ(unit.header.frameType, FRAME_TYPE_IDR) << "frame " << unit.header.frameNumber;
        }
        EXPECT_TRUE(decoder.decode(unit.bytes.data(), unit.bytes.size()))
            << "frame " << unit.header.frameNumber << ": " << decoder.lastError();
    }
    EXPECT_EQ(decoder.errors(), 0);
    EXPECT_EQ(decoder.finish(), int(units.size()));
}

} // namespace
} // namespace twtest
