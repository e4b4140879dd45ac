// The input stream's results, text splitting and lifecycle against the test host's input sink.
#include "input/InputStream.h"
#include "CallbackRecorder.h"
#include "InputStreamHarness.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using twtest::InputHost;
using twtest::InputStreamHarness;

namespace {

constexpr uint32_t kAllFeatures = HOST_FEATURE_PEN_TOUCH | HOST_FEATURE_CONTROLLER_TOUCH;
const InputHost kGen3{"Gen3", {3, 0, 0, 0}, 0};
const InputHost kGen4{"Gen4", {4, 0, 0, 0}, 0};
const InputHost kGen4WithFeatures{"Gen4WithFeatures", {4, 0, 0, 0}, kAllFeatures};
const InputHost kGen7_1_415{"Gen7_1_415", {7, 1, 415, 0}, 0};
const InputHost kGen7_1_431{"Gen7_1_431", {7, 1, 431, 0}, 0};
const InputHost kExtended{"Extended", {7, 1, 431, -1}, kAllFeatures};

const std::string kStartPacket = "00 00 00 06 0d 00 00 00 01 00";

bool logged(const InputStreamHarness& harness, const std::string& line) {
    auto lines = harness.logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct NamedCall {
    const char* name;
    std::function<int()> call;
};

// One call of each kind, with valid arguments.
const NamedCall kEveryCall[] = {
    {"Keyboard", [] { return ScQueueKeyboardEvent(0x41, KEY_ACTION_DOWN, 0, 0); }},
    {"MouseButton", [] { return ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_LEFT); }},
    {"MouseMove", [] { return ScQueueMouseMove(1, 1); }},
    {"MousePosition", [] { return ScQueueMousePosition(1, 1, 10, 10); }},
    {"Scroll", [] { return ScQueueScroll(1); }},
    {"HighResScroll", [] { return ScQueueHighResScroll(120); }},
    {"HorizontalScroll", [] { return ScQueueHorizontalScroll(1); }},
    {"HighResHorizontalScroll", [] { return ScQueueHighResHorizontalScroll(120); }},
    {"Text", [] { return ScQueueUtf8Text("a", 1); }},
    {"ControllerState", [] { return ScQueueControllerState(0, 1, 0, 0, 0, 0, 0, 0, 0); }},
    {"ControllerArrival", [] { return ScQueueControllerArrival(0, 1, CONTROLLER_TYPE_XBOX, 0, 0); }},
    {"ControllerBattery", [] { return ScQueueControllerBattery(0, BATTERY_STATE_WIRED, 100); }},
    {"ControllerMotion", [] { return ScQueueControllerMotion(0, MOTION_TYPE_GYRO, 1, 1, 1); }},
    {"ControllerTouch", [] { return ScQueueControllerTouch(0, TOUCH_EVENT_DOWN, 0, 0, 0, 0, 0); }},
    {"Pen", [] { return ScQueuePenEvent(TOUCH_EVENT_DOWN, TOOL_TYPE_PEN, 0, 0, 0, 0, 0, 0, 0, 0); }},
    {"Touch", [] { return ScQueueTouchEvent(TOUCH_EVENT_DOWN, 0, 0, 0, 0, 0, 0, 0); }},
};

// A harness per test, taken down after it; Base is ::testing::Test or a TestWithParam.
template <typename Base> class HarnessTest : public Base {
  protected:
    void TearDown() override { harness.stop(); }

    InputStreamHarness harness;
};

using InputStreamTest = HarnessTest<::testing::Test>;

TEST_F(InputStreamTest, EveryCallIsRefusedWhileTheStreamDoesNotRun) {
    for (const NamedCall& c : kEveryCall) {
        EXPECT_EQ(c.call(), SC_ERR_NOT_RUNNING) << c.name << " before any start";
    }
    ASSERT_EQ(harness.start(kGen4WithFeatures), 0);
    harness.stop();
    for (const NamedCall& c : kEveryCall) {
        EXPECT_EQ(c.call(), SC_ERR_NOT_RUNNING) << c.name << " after the stop";
    }
}

struct ResultCase {
    const char* name;
    const InputHost* host;
    std::function<int()> call;
    int result;
};

const ResultCase kResults[] = {
    {"HorizontalScrollNeedsExtendedHost", &kGen4WithFeatures, [] { return ScQueueHorizontalScroll(1); },
     SC_ERR_UNSUPPORTED},
    {"HighResHorizontalScrollNeedsExtendedHost", &kGen4WithFeatures,
     [] { return ScQueueHighResHorizontalScroll(120); }, SC_ERR_UNSUPPORTED},
    {"BatteryNeedsExtendedHost", &kGen4WithFeatures,
     [] { return ScQueueControllerBattery(0, BATTERY_STATE_WIRED, 100); }, SC_ERR_UNSUPPORTED},
    {"MotionNeedsControllerTouchFeature", &kGen4,
     [] { return ScQueueControllerMotion(0, MOTION_TYPE_ACCEL, 0, 0, 0); }, SC_ERR_UNSUPPORTED},
    {"ControllerTouchNeedsControllerTouchFeature", &kGen4,
     [] { return ScQueueControllerTouch(0, TOUCH_EVENT_DOWN, 0, 0, 0, 0, 0); }, SC_ERR_UNSUPPORTED},
    {"PenNeedsPenTouchFeature", &kGen4,
     [] { return ScQueuePenEvent(TOUCH_EVENT_DOWN, TOOL_TYPE_PEN, 0, 0, 0, 0, 0, 0, 0, 0); },
     SC_ERR_UNSUPPORTED},
    {"TouchNeedsPenTouchFeature", &kGen4,
     [] { return ScQueueTouchEvent(TOUCH_EVENT_DOWN, 0, 0, 0, 0, 0, 0, 0); }, SC_ERR_UNSUPPORTED},
    {"MotionTypeAboveTwo", &kGen4WithFeatures, [] { return ScQueueControllerMotion(0, 3, 0, 0, 0); },
     SC_ERR_INVALID_ARGUMENT},
    {"TextWithoutBytes", &kGen4, [] { return ScQueueUtf8Text(nullptr, 3); }, SC_ERR_INVALID_ARGUMENT},
    {"TextOfNegativeLength", &kGen4, [] { return ScQueueUtf8Text("abc", -1); }, SC_ERR_INVALID_ARGUMENT},
    {"ZeroMoveIsNothingToSend", &kGen4, [] { return ScQueueMouseMove(0, 0); }, 0},
    {"ZeroScrollIsNothingToSend", &kGen4, [] { return ScQueueHighResScroll(0); }, 0},
};

using InputResultTest = HarnessTest<::testing::TestWithParam<ResultCase>>;

// A refused or empty call sends nothing: the marker queued after it is the first packet to arrive.
TEST_P(InputResultTest, ReturnsItsCodeAndSendsNothing) {
    const ResultCase& c = GetParam();
    ASSERT_EQ(harness.start(*c.host), 0);
    EXPECT_EQ(c.call(), c.result);
    ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_RELEASE, BUTTON_X2), 0);
    EXPECT_EQ(harness.waitForPackets(1), (std::vector<std::string>{"00 00 00 05 08 00 00 00 05"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, InputResultTest, ::testing::ValuesIn(kResults),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// Non-extended hosts get one character per packet, whatever its length.
TEST_F(InputStreamTest, TextGoesOneCharacterPerPacketToOtherHosts) {
    ASSERT_EQ(harness.start(kGen3), 0);
    ASSERT_EQ(ScQueueUtf8Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10), 0);
    EXPECT_EQ(harness.waitForPackets(4), (std::vector<std::string>{
                                             "00 00 00 05 17 00 00 00 61",
                                             "00 00 00 06 17 00 00 00 c3 a9",
                                             "00 00 00 07 17 00 00 00 e2 82 ac",
                                             "00 00 00 08 17 00 00 00 f0 9f 98 80",
                                         }));
}

TEST_F(InputStreamTest, InvalidLeadByteEndsTheTextAfterThePiecesBeforeIt) {
    ASSERT_EQ(harness.start(kGen3), 0);
    ASSERT_EQ(ScQueueUtf8Text("ab\xFF"
                              "cd",
                              5),
              0);
    ASSERT_EQ(ScQueueUtf8Text("", 0), 0);
    ASSERT_EQ(ScQueueUtf8Text("z\xE2\x82", 3), 0); // the last character runs past the text
    ASSERT_EQ(ScQueueUtf8Text("e", 1), 0);
    EXPECT_EQ(harness.waitForPackets(4), (std::vector<std::string>{
                                             "00 00 00 05 17 00 00 00 61",
                                             "00 00 00 05 17 00 00 00 62",
                                             "00 00 00 05 17 00 00 00 7a",
                                             "00 00 00 05 17 00 00 00 65",
                                         }));
    EXPECT_TRUE(logged(harness, "Invalid unicode code point starting byte: ff"));
    EXPECT_TRUE(logged(harness, "Invalid unicode code point starting byte: e2"));
}

// Text longer than a pooled entry gets an entry of its own and arrives whole.
TEST_F(InputStreamTest, LongTextArrivesWhole) {
    ASSERT_EQ(harness.start(kGen3), 0);
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += char('a' + i % 26);
    }
    ASSERT_EQ(ScQueueUtf8Text(text.data(), int(text.size())), 0);
    std::vector<std::string> packets = harness.waitForPackets(text.size());
    ASSERT_EQ(packets.size(), text.size());
    std::string received;
    for (const auto& input : harness.sink().packets()) {
        received += char(input.packet.back());
    }
    EXPECT_EQ(received, text);
}

// Extended hosts get pieces of whole characters of at most 32 bytes.
TEST_F(InputStreamTest, FortyBytesOfTextGoToExtendedHostsInTwoPieces) {
    ASSERT_EQ(harness.start(kExtended), 0);
    // 30 ASCII bytes, then a 2-byte character that would end at byte 32, a 4-byte and a 3-byte one.
    const std::string text = std::string(30, 'a') + "\xC3\xA9" + "\xF0\x9F\x98\x80" + "\xE2\x82\xAC" + "z";
    ASSERT_EQ(text.size(), 40u);
    ASSERT_EQ(ScQueueUtf8Text(text.data(), int(text.size())), 0);
    std::vector<std::string> packets = harness.waitForPackets(3);
    ASSERT_EQ(packets.size(), 3u);
    const auto received = harness.sink().packets();
    EXPECT_EQ(std::string(received[1].packet.begin() + 8, received[1].packet.end()), text.substr(0, 32));
    EXPECT_EQ(std::string(received[2].packet.begin() + 8, received[2].packet.end()), text.substr(32));
    EXPECT_EQ(packets[1].substr(0, 23), "00 00 00 24 17 00 00 00");
    EXPECT_EQ(packets[2].substr(0, 23), "00 00 00 0c 17 00 00 00");
}

// Text to non-extended hosts waits until the control stream has nothing reliable in flight, and a
// settling pause after that. The host holds back its acknowledgements while a key is in flight: the
// text reaches it no sooner than that pause after it answers again.
TEST_F(InputStreamTest, TextToOtherHostsWaitsForTheControlStreamToSettle) {
    constexpr uint16_t kInputData = 0x0206;
    ASSERT_EQ(harness.start(kGen7_1_431), 0);
    ASSERT_EQ(harness.waitForPackets(1).size(), 1u) << "the start packet";
    harness.controlHost().stopAnswering();
    ASSERT_EQ(ScQueueKeyboardEvent(0x41, KEY_ACTION_DOWN, 0, 0), 0);
    ASSERT_EQ(ScQueueUtf8Text("a", 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the host stays silent this long
    const auto answering = std::chrono::steady_clock::now();
    harness.controlHost().resumeAnswering();

    const std::vector<std::string> packets = harness.waitForPackets(3);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[2], "00 00 00 05 17 00 00 00 61");
    const auto text = harness.controlHost().messages(kInputData).at(2).arrived;
    EXPECT_GE(text - answering, std::chrono::milliseconds(50));
}

struct PacingCase {
    const char* name;
    std::function<int()> first;
    std::function<int()> second;
};

int penEvent(uint8_t eventType) {
    return ScQueuePenEvent(eventType, TOOL_TYPE_PEN, 0, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0, 0);
}

const PacingCase kPacing[] = {
    {"MouseMoveThenPosition", [] { return ScQueueMouseMove(5, 5); },
     [] { return ScQueueMousePosition(1, 2, 640, 480); }},
    {"PenMoveThenHover", [] { return penEvent(TOUCH_EVENT_MOVE); }, [] { return penEvent(0); }},
};

using InputPacingTest = HarnessTest<::testing::TestWithParam<PacingCase>>;

// Mouse packets, and pen hover / move packets, leave at most once a millisecond. Two that wait together
// without merging: the first leaves no sooner than the sender is let go, the second a millisecond after
// the first.
TEST_P(InputPacingTest, TwoUnmergedMovesLeaveAMillisecondApart) {
    const PacingCase& c = GetParam();
    ASSERT_EQ(harness.start(kGen4WithFeatures), 0);
    std::chrono::steady_clock::time_point released;
    harness.whileSenderBusy([&] {
        EXPECT_EQ(c.first(), 0);
        EXPECT_EQ(c.second(), 0);
        released = std::chrono::steady_clock::now();
    });
    ASSERT_EQ(harness.waitForPackets(2).size(), 2u);
    EXPECT_GE(harness.sink().packets()[1].arrived - released, std::chrono::milliseconds(1));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputPacingTest, ::testing::ValuesIn(kPacing),
                         [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

// Non-extended hosts of 7.1.409 and newer get whole notches: amounts collect, a change of direction
// starts over.
TEST_F(InputStreamTest, HighResScrollCollectsWholeNotches) {
    for (const InputHost* host : {&kGen7_1_415, &kGen7_1_431}) {
        SCOPED_TRACE(host->name);
        ASSERT_EQ(harness.start(*host), 0);
        EXPECT_EQ(ScQueueHighResScroll(60), 0);
        EXPECT_EQ(ScQueueHighResScroll(60), 0);  // 120: one notch up
        EXPECT_EQ(ScQueueHighResScroll(60), 0);  // 60 waits
        EXPECT_EQ(ScQueueHighResScroll(-30), 0); // turns round: -30 waits
        EXPECT_EQ(ScQueueHighResScroll(-90), 0); // -120: one notch down
        EXPECT_EQ(ScQueueHighResScroll(300), 0); // turns round: two notches up, 60 waits
        EXPECT_EQ(harness.waitForPackets(5),
                  (std::vector<std::string>{kStartPacket, "00 00 00 0a 0a 00 00 00 00 78 00 78 00 00",
                                            "00 00 00 0a 0a 00 00 00 ff 88 ff 88 00 00",
                                            "00 00 00 0a 0a 00 00 00 00 78 00 78 00 00",
                                            "00 00 00 0a 0a 00 00 00 00 78 00 78 00 00"}));
        harness.stop();
    }
}

struct Delivery {
    const char* what;
    std::function<int()> call;
    int channel;
    bool reliable;
};

// Extended hosts honour each packet's channel and reliability: motion that keeps coming may be lost,
// what changes state may not.
TEST_F(InputStreamTest, ExtendedHostsGetEachPacketOnItsChannelAndReliability) {
    const Delivery deliveries[] = {
        {"touch down", [] { return ScQueueTouchEvent(TOUCH_EVENT_DOWN, 1, 0, 0, 0, 0, 0, 0); }, 5, true},
        {"touch move", [] { return ScQueueTouchEvent(TOUCH_EVENT_MOVE, 1, 0, 0, 0, 0, 0, 0); }, 5, false},
        {"touch hover", [] { return ScQueueTouchEvent(0, 1, 0, 0, 0, 0, 0, 0); }, 5, false},
        {"touch up", [] { return ScQueueTouchEvent(TOUCH_EVENT_UP, 1, 0, 0, 0, 0, 0, 0); }, 5, true},
        {"pen down", [] { return ScQueuePenEvent(TOUCH_EVENT_DOWN, TOOL_TYPE_PEN, 0, 0, 0, 0, 0, 0, 0, 0); },
         4, true},
        {"pen move, same buttons",
         [] { return ScQueuePenEvent(TOUCH_EVENT_MOVE, TOOL_TYPE_PEN, 0, 0, 0, 0, 0, 0, 0, 0); }, 4, false},
        {"pen move, new buttons",
         [] { return ScQueuePenEvent(TOUCH_EVENT_MOVE, TOOL_TYPE_PEN, 2, 0, 0, 0, 0, 0, 0, 0); }, 4, true},
        {"pen hover, same buttons", [] { return ScQueuePenEvent(0, TOOL_TYPE_PEN, 2, 0, 0, 0, 0, 0, 0, 0); },
         4, false},
        {"controller touch move", [] { return ScQueueControllerTouch(3, TOUCH_EVENT_MOVE, 0, 0, 0, 0, 0); },
         0x13, false},
        {"controller touch up", [] { return ScQueueControllerTouch(3, TOUCH_EVENT_UP, 0, 0, 0, 0, 0); }, 0x13,
         true},
        {"gyro at rest", [] { return ScQueueControllerMotion(3, MOTION_TYPE_GYRO, 0, 0, 0); }, 0x23, true},
        {"gyro moving", [] { return ScQueueControllerMotion(3, MOTION_TYPE_GYRO, 0, 1, 0); }, 0x23, false},
        {"accel at zero", [] { return ScQueueControllerMotion(3, MOTION_TYPE_ACCEL, 0, 0, 0); }, 0x23, false},
        {"key", [] { return ScQueueKeyboardEvent(0x41, KEY_ACTION_UP, 0, 0); }, 2, true},
        {"button", [] { return ScQueueMouseButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT); }, 3, true},
        {"controller 19 state", [] { return ScQueueControllerState(19, 1, 0, 0, 0, 0, 0, 0, 0); }, 0x13,
         true},
    };
    ASSERT_EQ(harness.start(kExtended), 0);
    ASSERT_EQ(harness.waitForPackets(1), (std::vector<std::string>{kStartPacket}));
    size_t count = 1;
    for (const Delivery& d : deliveries) {
        SCOPED_TRACE(d.what);
        ASSERT_EQ(d.call(), 0);
        ASSERT_EQ(harness.waitForPackets(++count).size(), count);
        const twtest::ReceivedInput input = harness.sink().packets().back();
        EXPECT_EQ(input.channel, d.channel);
        EXPECT_EQ(input.packetFlags == 1, d.reliable);
    }
}

// What was queued before the stop still reaches the host; the stop closes the connection.
TEST_F(InputStreamTest, StopSendsWhatIsStillQueued) {
    ASSERT_EQ(harness.start(kGen4), 0);
    harness.whileSenderBusy([] {
        for (int16_t key = 0x41; key < 0x41 + 20; ++key) {
            ASSERT_EQ(ScQueueKeyboardEvent(key, KEY_ACTION_DOWN, 0, 0), 0);
        }
    });
    harness.stop();
    // The stop hands the queue to the socket; the sink may still be reading it.
    EXPECT_EQ(harness.waitForPackets(20).size(), 20u);
    EXPECT_TRUE(harness.sink().waitForTcpClose(InputStreamHarness::kWait));
}

TEST_F(InputStreamTest, StartFailsWithTheSocketErrorWhenTheHostRefuses) {
    EXPECT_EQ(harness.start(kGen3, /*listen=*/false), 10061);
    EXPECT_EQ(ScQueueMouseMove(1, 1), SC_ERR_NOT_RUNNING);
}

// A host that goes away fails the next sends: the sender logs the socket error and ends.
TEST_F(InputStreamTest, SendFailureIsLoggedAndEndsTheSender) {
    ASSERT_EQ(harness.start(kGen3), 0);
    ASSERT_EQ(ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_LEFT), 0);
    ASSERT_EQ(harness.waitForPackets(1).size(), 1u);
    harness.sink().closeTcpClient();
    ASSERT_TRUE(harness.sink().waitForTcpClose(InputStreamHarness::kWait));

    // The first send after the reset may still be taken by the kernel; one of the next ones fails.
    auto sendFailed = [](const std::vector<twtest::RecordedCall>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const twtest::RecordedCall& call) {
            return call.slot == twtest::Slot::Log && call.text.rfind("Input: send() failed: ", 0) == 0;
        });
    };
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        ScQueueMouseButton(BUTTON_ACTION_RELEASE, BUTTON_LEFT);
        failed = twtest::CallbackRecorder::instance().waitUntil(sendFailed, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(harness.sink().packets().size(), 1u);
}

} // namespace
