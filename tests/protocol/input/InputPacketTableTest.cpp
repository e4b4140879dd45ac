// Every queueing call against every host class, byte for byte as the host's input sink decrypts it.
// Expected bytes are written from the wire format, not produced by the code under test.
#include "InputStreamHarness.h"
#include "StreamCore.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using twtest::InputHost;
using twtest::InputStreamHarness;

namespace {

constexpr uint32_t kAllFeatures = HOST_FEATURE_PEN_TOUCH | HOST_FEATURE_CONTROLLER_TOUCH;

enum HostIndex { GEN3, GEN4, GEN5, GEN7, GEN7_1_431, EXTENDED, HOST_COUNT };

const InputHost kHosts[HOST_COUNT] = {
    {"Gen3", {3, 0, 0, 0}, 0},         {"Gen4", {4, 0, 0, 0}, 0},
    {"Gen5", {5, 0, 0, 0}, 0},         {"Gen7", {7, 1, 415, 0}, 0},
    {"Gen7_1_431", {7, 1, 431, 0}, 0}, {"Extended", {7, 1, 431, -1}, kAllFeatures},
};

struct Expected {
    int result;
    std::vector<std::string> packets;
};

using ByHost = std::array<Expected, HOST_COUNT>;

struct PacketRow {
    const char* name;
    std::function<int()> call;
    ByHost byHost;
    // Extended hosts honour the channel and reliability of each packet.
    int extendedChannel;
    bool extendedReliable;
};

ByHost perHost(Expected gen3, Expected gen4, Expected gen5, Expected gen7, Expected gen7431,
               Expected extended) {
    return {gen3, gen4, gen5, gen7, gen7431, extended};
}

ByHost everyHost(const Expected& e) {
    return perHost(e, e, e, e, e, e);
}

// Generations 3 and 4 share one layout, later ones another.
ByHost beforeAndFromGen5(const Expected& before, const Expected& from) {
    return perHost(before, before, from, from, from, from);
}

ByHost nonExtendedAndExtended(const Expected& others, const Expected& extended) {
    return perHost(others, others, others, others, others, extended);
}

const Expected kUnsupported{SC_ERR_UNSUPPORTED, {}};

ByHost extendedOnly(const Expected& extended) {
    return nonExtendedAndExtended(kUnsupported, extended);
}

Expected sent(std::vector<std::string> packets) {
    return Expected{0, std::move(packets)};
}

const std::string kStartPacket = "00 00 00 06 0d 00 00 00 01 00";

const PacketRow kRows[] = {
    {"KeyboardShiftExtendedKeyFlags",
     [] {
         return ScQueueKeyboardEvent(int16_t(0x8041), KEY_ACTION_DOWN, MODIFIER_SHIFT | MODIFIER_EXTENDED_KEY,
                                     KEY_FLAG_NON_NORMALIZED);
     },
     nonExtendedAndExtended(sent({"00 00 00 0a 03 00 00 00 00 41 80 01 00 00"}),
                            sent({"00 00 00 0a 03 00 00 00 01 41 80 11 00 00"})),
     2, true},
    {"KeyboardRightShiftClearsShift",
     [] { return ScQueueKeyboardEvent(int16_t(0x80A1), KEY_ACTION_UP, MODIFIER_SHIFT, 0); },
     nonExtendedAndExtended(sent({"00 00 00 0a 04 00 00 00 00 a1 80 00 00 00"}),
                            sent({"00 00 00 0a 04 00 00 00 00 a1 80 01 00 00"})),
     2, true},
    {"KeyboardLeftCtrlSetsCtrl", [] { return ScQueueKeyboardEvent(int16_t(0x80A2), KEY_ACTION_DOWN, 0, 0); },
     nonExtendedAndExtended(sent({"00 00 00 0a 03 00 00 00 00 a2 80 02 00 00"}),
                            sent({"00 00 00 0a 03 00 00 00 00 a2 80 00 00 00"})),
     2, true},
    {"KeyboardWindowsKeyClearsMeta",
     [] { return ScQueueKeyboardEvent(int16_t(0x805B), KEY_ACTION_DOWN, MODIFIER_META | MODIFIER_ALT, 0); },
     nonExtendedAndExtended(sent({"00 00 00 0a 03 00 00 00 00 5b 80 04 00 00"}),
                            sent({"00 00 00 0a 03 00 00 00 00 5b 80 0c 00 00"})),
     2, true},
    {"MouseButton", [] { return ScQueueMouseButton(BUTTON_ACTION_PRESS, BUTTON_RIGHT); },
     beforeAndFromGen5(sent({"00 00 00 05 07 00 00 00 03"}), sent({"00 00 00 05 08 00 00 00 03"})), 3, true},
    {"MouseMove", [] { return ScQueueMouseMove(5, -3); },
     beforeAndFromGen5(sent({"00 00 00 08 06 00 00 00 00 05 ff fd"}),
                       sent({"00 00 00 08 07 00 00 00 00 05 ff fd"})),
     3, true},
    {"MousePosition", [] { return ScQueueMousePosition(100, 200, 1920, 1080); },
     everyHost(sent({"00 00 00 0e 05 00 00 00 00 64 00 c8 00 00 07 7f 04 37"})), 3, true},
    {"ScrollOneNotchDown", [] { return ScQueueScroll(-1); },
     beforeAndFromGen5(sent({"00 00 00 0a 09 00 00 00 ff 88 ff 88 00 00"}),
                       sent({"00 00 00 0a 0a 00 00 00 ff 88 ff 88 00 00"})),
     3, true},
    // Non-extended hosts from 7.1.409 on take whole notches only: a quarter notch waits.
    {"HighResScrollQuarterNotch", [] { return ScQueueHighResScroll(30); },
     perHost(sent({"00 00 00 0a 09 00 00 00 00 1e 00 1e 00 00"}),
             sent({"00 00 00 0a 09 00 00 00 00 1e 00 1e 00 00"}),
             sent({"00 00 00 0a 0a 00 00 00 00 1e 00 1e 00 00"}), sent({}), sent({}),
             sent({"00 00 00 0a 0a 00 00 00 00 1e 00 1e 00 00"})),
     3, true},
    {"HorizontalScroll", [] { return ScQueueHorizontalScroll(2); },
     extendedOnly(sent({"00 00 00 06 01 00 00 55 00 f0"})), 3, true},
    {"HighResHorizontalScroll", [] { return ScQueueHighResHorizontalScroll(-7); },
     extendedOnly(sent({"00 00 00 06 01 00 00 55 ff f9"})), 3, true},
    {"TextOfTwoCharacters", [] { return ScQueueUtf8Text("h\xC3\xA9", 3); },
     nonExtendedAndExtended(sent({"00 00 00 05 17 00 00 00 68", "00 00 00 06 17 00 00 00 c3 a9"}),
                            sent({"00 00 00 07 17 00 00 00 68 c3 a9"})),
     2, true},
    // Controller 5, mask 0x21, A + misc + paddle 1: other hosts get slot 1, mask 1, guide for misc and no
    // high buttons.
    {"ControllerState",
     [] {
         return ScQueueControllerState(5, 0x21, PAD_FLAG_A | PAD_FLAG_MISC | PAD_FLAG_PADDLE1, 0x10, 0x20,
                                       0x1234, -2, 0, 0x7FFF);
     },
     perHost(sent({"00 00 00 18 0a 00 00 00 00 14 00 14 10 20 34 12 fe ff 00 00 ff 7f 9c 00 00 00 55 00"}),
             sent({"00 00 00 1e 0d 00 00 00 1a 00 01 00 01 00 14 00 00 14 10 20 34 12 fe ff 00 00 ff 7f 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 01 00 01 00 14 00 00 14 10 20 34 12 fe ff 00 00 ff 7f 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 01 00 01 00 14 00 00 14 10 20 34 12 fe ff 00 00 ff 7f 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 01 00 01 00 14 00 00 14 10 20 34 12 fe ff 00 00 ff 7f 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 05 00 21 00 14 00 00 10 10 20 34 12 fe ff 00 00 ff 7f 9c "
                   "00 21 00 "
                   "55 00"})),
     0x15, true},
    // Several touchpads (0x100) also announce one (0x08).
    {"ControllerArrival",
     [] {
         return ScQueueControllerArrival(2, 0x05, CONTROLLER_TYPE_PLAYSTATION, 0x0010F000,
                                         CONTROLLER_CAP_MULTI_TOUCHPAD | CONTROLLER_CAP_RUMBLE);
     },
     perHost(sent({"00 00 00 18 0a 00 00 00 00 14 00 00 00 00 00 00 00 00 00 00 00 00 9c 00 00 00 55 00"}),
             sent({"00 00 00 1e 0d 00 00 00 1a 00 02 00 05 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 02 00 05 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 02 00 05 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 1e 0c 00 00 00 1a 00 02 00 05 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 9c "
                   "00 00 00 "
                   "55 00"}),
             sent({"00 00 00 0c 04 00 00 55 02 02 0a 01 00 f0 10 00",
                   "00 00 00 1e 0c 00 00 00 1a 00 02 00 05 00 14 00 00 00 00 00 00 00 00 00 00 00 00 00 9c "
                   "00 00 00 "
                   "55 00"})),
     0x12, true},
    {"ControllerBattery", [] { return ScQueueControllerBattery(2, BATTERY_STATE_ON_BATTERY, 80); },
     extendedOnly(sent({"00 00 00 08 07 00 00 55 02 02 50 00"})), 0x12, true},
    {"ControllerMotion", [] { return ScQueueControllerMotion(2, MOTION_TYPE_ACCEL, 1.0f, -2.5f, 9.8125f); },
     extendedOnly(sent({"00 00 00 14 06 00 00 55 02 01 00 00 00 00 80 3f 00 00 20 c0 00 00 1d 41"})), 0x22,
     false},
    {"ControllerTouch",
     [] { return ScQueueControllerTouch(2, TOUCH_EVENT_DOWN, 1, 0x01020304, 0.5f, 0.25f, 1.0f); },
     extendedOnly(
         sent({"00 00 00 18 05 00 00 55 02 01 00 01 04 03 02 01 00 00 00 3f 00 00 80 3e 00 00 80 3f"})),
     0x12, true},
    {"PenDown",
     [] {
         return ScQueuePenEvent(TOUCH_EVENT_DOWN, TOOL_TYPE_PEN, 0x01, 0.5f, 0.75f, 0.5f, 2.0f, 1.0f, 90, 45);
     },
     extendedOnly(
         sent({"00 00 00 20 03 00 00 55 01 01 01 00 00 00 00 3f 00 00 40 3f 00 00 00 3f 5a 00 2d 00 00 00 "
               "00 40 00 00 80 3f"})),
     4, true},
    {"TouchMove",
     [] { return ScQueueTouchEvent(TOUCH_EVENT_MOVE, 7, 0.25f, 0.5f, 0.0f, 1.0f, 0.5f, 0xFFFF); },
     extendedOnly(
         sent({"00 00 00 20 02 00 00 55 03 00 ff ff 07 00 00 00 00 00 80 3e 00 00 00 3f 00 00 00 00 00 00 "
               "80 3f 00 00 00 3f"})),
     5, false},
};

class InputPacketTableTest : public ::testing::TestWithParam<HostIndex> {
  protected:
    void TearDown() override { harness.stop(); }

    InputStreamHarness harness;
};

TEST_P(InputPacketTableTest, EveryCallByteForByte) {
    const HostIndex hostIndex = GetParam();
    const InputHost& host = kHosts[hostIndex];
    ASSERT_EQ(harness.start(host), 0);
    const bool extended = hostIndex == EXTENDED;

    std::vector<std::string> expected;
    if (host.appVersion[0] >= 7) {
        expected.push_back(kStartPacket);
        ASSERT_EQ(harness.waitForPackets(1), expected) << "the start packet comes first";
    }
    for (const PacketRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const Expected& want = row.byHost[hostIndex];
        const size_t before = expected.size();
        ASSERT_EQ(row.call(), want.result);
        expected.insert(expected.end(), want.packets.begin(), want.packets.end());
        // Rows that send nothing are checked by the next row that sends: nothing may slip in between.
        std::vector<std::string> got = harness.waitForPackets(expected.size());
        ASSERT_EQ(got, expected);
        if (extended) {
            auto received = harness.sink().packets();
            for (size_t i = before; i < received.size(); ++i) {
                EXPECT_EQ(received[i].channel, row.extendedChannel);
                EXPECT_EQ(received[i].packetFlags & 1, row.extendedReliable ? 1 : 0);
            }
        }
    }
    EXPECT_TRUE(harness.sink().errors().empty()) << harness.sink().errors().front();
}

INSTANTIATE_TEST_SUITE_P(Hosts, InputPacketTableTest,
                         ::testing::Values(GEN3, GEN4, GEN5, GEN7, GEN7_1_431, EXTENDED),
                         [](const ::testing::TestParamInfo<HostIndex>& info) {
                             return kHosts[info.param].name;
                         });

} // namespace
