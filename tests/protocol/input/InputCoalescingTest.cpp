// What the sending thread merges while packets wait: everything here is queued while the sender is held
// inside another entry, so the merging is deterministic.
#include "InputStreamHarness.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using twtest::InputHost;
using twtest::InputStreamHarness;

namespace {

constexpr uint32_t kAllFeatures = HOST_FEATURE_PEN_TOUCH | HOST_FEATURE_CONTROLLER_TOUCH;
const InputHost kGen3{"Gen3", {3, 0, 0, 0}, kAllFeatures};
const InputHost kGen4{"Gen4", {4, 0, 0, 0}, kAllFeatures};
const InputHost kExtended{"Extended", {7, 1, 431, -1}, kAllFeatures};

// Generation 4 layouts (TCP): relative move magic 6, controller state magic 0x0d.
const std::string kMove = "00 00 00 08 06 00 00 00 ";

class InputCoalescingTest : public ::testing::Test {
  protected:
    void TearDown() override { harness.stop(); }

    InputStreamHarness harness;
};

TEST_F(InputCoalescingTest, ThreeMovesWaitingTogetherGoOutAsTheirSum) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueMouseMove(1, 2), 0);
        EXPECT_EQ(ScQueueMouseMove(10, 20), 0);
        EXPECT_EQ(ScQueueMouseMove(-3, 5), 0);
    });
    ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_LEFT), 0);
    EXPECT_EQ(harness.waitForPackets(2),
              (std::vector<std::string>{kMove + "00 08 00 1b", "00 00 00 05 07 00 00 00 01"}));
}

// Sums beyond 16 bits go out saturated first, the rest in the next packet of the same entry.
TEST_F(InputCoalescingTest, MoveBeyondSixteenBitsSaturatesAndSendsTheRest) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueMouseMove(20000, -30000), 0);
        EXPECT_EQ(ScQueueMouseMove(20000, -30000), 0);
    });
    // x: 40000 = 32767 + 7233; y: -60000 = -32768 + -27232.
    EXPECT_EQ(harness.waitForPackets(2),
              (std::vector<std::string>{kMove + "7f ff 80 00", kMove + "1c 41 95 a0"}));
}

TEST_F(InputCoalescingTest, MovesThatCancelOutSendNothing) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueMouseMove(4, -4), 0);
        EXPECT_EQ(ScQueueMouseMove(-4, 4), 0);
        EXPECT_EQ(ScQueueMouseMove(0, 0), 0);
    });
    ASSERT_EQ(ScQueueMouseMove(1, 1), 0);
    EXPECT_EQ(harness.waitForPackets(1), (std::vector<std::string>{kMove + "00 01 00 01"}));
}

TEST_F(InputCoalescingTest, PositionWaitingIsReplacedByTheLatest) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueMousePosition(1, 2, 640, 480), 0);
        EXPECT_EQ(ScQueueMousePosition(300, 400, 1280, 720), 0);
    });
    EXPECT_EQ(harness.waitForPackets(1),
              (std::vector<std::string>{"00 00 00 0e 05 00 00 00 01 2c 01 90 00 00 04 ff 02 cf"}));
}

// One slot per controller and motion type keeps the latest sample.
TEST_F(InputCoalescingTest, MotionKeepsTheLatestSamplePerControllerAndType) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueControllerMotion(0, MOTION_TYPE_ACCEL, 1.0f, 1.0f, 1.0f), 0);
        EXPECT_EQ(ScQueueControllerMotion(0, MOTION_TYPE_GYRO, 2.0f, 2.0f, 2.0f), 0);
        EXPECT_EQ(ScQueueControllerMotion(0, MOTION_TYPE_ACCEL, 0.5f, 0.25f, 0.75f), 0);
        EXPECT_EQ(ScQueueControllerMotion(17, MOTION_TYPE_ACCEL, 2.0f, 0.5f, 1.0f), 0); // controller 1
    });
    EXPECT_EQ(harness.waitForPackets(3),
              (std::vector<std::string>{
                  "00 00 00 14 06 00 00 55 00 01 00 00 00 00 00 3f 00 00 80 3e 00 00 40 3f",
                  "00 00 00 14 06 00 00 55 00 02 00 00 00 00 00 40 00 00 00 40 00 00 00 40",
                  "00 00 00 14 06 00 00 55 01 01 00 00 00 00 00 40 00 00 00 3f 00 00 80 3f",
              }));
}

// A waiting state is rewritten while the buttons stay the same; new buttons make a new packet.
TEST_F(InputCoalescingTest, ControllerStateWithUnchangedButtonsIsRewrittenInPlace) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A, 1, 1, 1, 1, 1, 1), 0);
        EXPECT_EQ(ScQueueControllerState(1, 3, PAD_FLAG_A, 9, 9, 9, 9, 9, 9), 0); // another controller
        EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A, 2, 2, 2, 2, 2, 2), 0);
        EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A | PAD_FLAG_B, 3, 3, 3, 3, 3, 3), 0);
        EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A | PAD_FLAG_B, 4, 4, 4, 4, 4, 4), 0);
    });
    ASSERT_EQ(harness.waitForPackets(3).size(), 3u);
    ASSERT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A | PAD_FLAG_B, 5, 5, 5, 5, 5, 5), 0);
    EXPECT_EQ(
        harness.waitForPackets(4),
        (std::vector<std::string>{
            "00 00 00 1e 0d 00 00 00 1a 00 00 00 01 00 14 00 00 10 02 02 02 00 02 00 02 00 02 00 9c 00 00 00 "
            "55 00",
            "00 00 00 1e 0d 00 00 00 1a 00 01 00 03 00 14 00 00 10 09 09 09 00 09 00 09 00 09 00 9c 00 00 00 "
            "55 00",
            "00 00 00 1e 0d 00 00 00 1a 00 00 00 01 00 14 00 00 30 04 04 04 00 04 00 04 00 04 00 9c 00 00 00 "
            "55 00",
            // Once sent, a state is not touched again: the next one is a packet of its own.
            "00 00 00 1e 0d 00 00 00 1a 00 00 00 01 00 14 00 00 30 05 05 05 00 05 00 05 00 05 00 9c 00 00 00 "
            "55 00",
        }));
}

TEST_F(InputCoalescingTest, GenerationThreeGetsEveryControllerState) {
    ASSERT_EQ(harness.start(kGen3), 0);
    harness.whileSenderBusy([] {
        for (uint8_t trigger = 1; trigger <= 3; ++trigger) {
            EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A, trigger, 0, 0, 0, 0, 0), 0);
        }
    });
    std::vector<std::string> expected;
    for (const char* trigger : {"01", "02", "03"}) {
        expected.push_back(std::string("00 00 00 18 0a 00 00 00 00 14 00 10 ") + trigger +
                           " 00 00 00 00 00 00 00 00 00 9c 00 00 00 55 00");
    }
    EXPECT_EQ(harness.waitForPackets(3), expected);
}

// Pen hover / move packets with the same event and buttons collapse to the newest; anything else stays.
TEST_F(InputCoalescingTest, PenMovesWithTheSameButtonsCollapseToTheNewest) {
    ASSERT_EQ(harness.start(kGen4), 0);
    auto pen = [](uint8_t event, uint8_t buttons, float x) {
        return ScQueuePenEvent(event, TOOL_TYPE_PEN, buttons, x, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    };
    harness.whileSenderBusy([&] {
        EXPECT_EQ(pen(TOUCH_EVENT_MOVE, 0, 0.25f), 0);
        EXPECT_EQ(pen(TOUCH_EVENT_MOVE, 0, 0.5f), 0);
        EXPECT_EQ(pen(TOUCH_EVENT_MOVE, 1, 0.75f), 0);
        EXPECT_EQ(pen(TOUCH_EVENT_MOVE, 1, 1.0f), 0);
        EXPECT_EQ(pen(TOUCH_EVENT_UP, 1, 2.0f), 0);
    });
    const std::string tail = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    EXPECT_EQ(harness.waitForPackets(3), (std::vector<std::string>{
                                             "00 00 00 20 03 00 00 55 03 01 00 00 00 00 00 3f" + tail,
                                             "00 00 00 20 03 00 00 55 03 01 01 00 00 00 80 3f" + tail,
                                             "00 00 00 20 03 00 00 55 02 01 01 00 00 00 00 40" + tail,
                                         }));
}

// A pen move that changes the buttons goes reliable; the move with the same buttons that replaces it
// while both wait must keep that, or one lost datagram would lose the press.
TEST_F(InputCoalescingTest, MergedPenMoveKeepsTheReliabilityOfTheButtonChange) {
    ASSERT_EQ(harness.start(kExtended), 0);
    ASSERT_EQ(harness.waitForPackets(1).size(), 1u) << "the start packet";
    auto pen = [](uint8_t buttons, float x) {
        return ScQueuePenEvent(TOUCH_EVENT_MOVE, TOOL_TYPE_PEN, buttons, x, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    };
    harness.whileSenderBusy([&] {
        EXPECT_EQ(pen(1, 0.25f), 0); // new buttons: reliable
        EXPECT_EQ(pen(1, 0.5f), 0);  // same buttons: unreliable on its own
    });
    ASSERT_EQ(harness.waitForPackets(2).size(), 2u);
    const twtest::ReceivedInput merged = harness.sink().packets()[1];
    EXPECT_EQ(twtest::toHex(merged.packet).substr(0, 47), "00 00 00 20 03 00 00 55 03 01 01 00 00 00 00 3f")
        << "the newest move";
    EXPECT_EQ(merged.packetFlags, 1) << "sent reliably";
}

// A full queue refuses with its code and a log line; the refused move is taken back and does not leave
// moves stuck behind a packet that was never queued.
TEST_F(InputCoalescingTest, FullQueueRefusesAndLosesNothingElse) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        for (int i = 0; i < 150; ++i) {
            ASSERT_EQ(ScQueueKeyboardEvent(0x41, KEY_ACTION_DOWN, 0, 0), 0) << i;
        }
        EXPECT_EQ(ScQueueKeyboardEvent(0x41, KEY_ACTION_DOWN, 0, 0), 2);
        EXPECT_EQ(ScQueueMouseMove(7, 7), 2);
        EXPECT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A, 0, 0, 0, 0, 0, 0), 2);
    });
    ASSERT_EQ(harness.waitForPackets(150).size(), 150u);
    ASSERT_EQ(ScQueueMouseMove(1, -1), 0);
    ASSERT_EQ(ScQueueControllerState(0, 1, PAD_FLAG_A, 0, 0, 0, 0, 0, 0), 0);
    std::vector<std::string> packets = harness.waitForPackets(152);
    ASSERT_EQ(packets.size(), 152u);
    EXPECT_EQ(packets[150], kMove + "00 01 ff ff");
    EXPECT_EQ(packets[151],
              "00 00 00 1e 0d 00 00 00 1a 00 00 00 01 00 14 00 00 10 00 00 00 00 00 00 00 00 00 00 "
              "9c 00 00 00 55 00");
    int fullLogs = 0;
    for (const std::string& line : harness.logLines()) {
        fullLogs += line == "Input queue reached maximum size limit";
    }
    EXPECT_EQ(fullLogs, 3);
}

} // namespace
