#include "EndToEndInput.h"

#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace twtest {

using namespace std::chrono_literals;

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

namespace {

// The host's view of the input, in the script's terms.
InputScript scriptOf(const std::vector<HostInputEvent>& events) {
    InputScript seen;
    for (const HostInputEvent& event : events) {
        switch (event.kind) {
        case HostInputEvent::Kind::Key:
            seen.keys.push_back({event.action, event.keyCode});
            break;
        case HostInputEvent::Kind::MouseButton:
            seen.buttons.push_back({event.action, event.button});
            break;
        case HostInputEvent::Kind::RelativeMove:
            seen.moveX += event.x;
            seen.moveY += event.y;
            break;
        case HostInputEvent::Kind::ControllerState:
            seen.controllerButtons.push_back(int(event.buttons));
            break;
        default:
            break;
        }
    }
    return seen;
}

} // namespace

InputScript waitForInput(TestHostSession& host, const InputScript& script) {
    InputScript received;
    std::vector<std::string> unread;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        unread.clear();
        received = scriptOf(host.inputEvents(&unread));
        if (received.keys.size() >= script.keys.size() && received.buttons.size() >= script.buttons.size() &&
            received.controllerButtons.size() >= script.controllerButtons.size() &&
            received.moveX == script.moveX) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(unread.empty()) << unread.size() << " packets the host cannot read, the first: " << unread[0];
    return received;
}

bool sameStream(const std::vector<uint8_t>& unit, const std::vector<uint8_t>& accessUnit) {
    return unit.size() >= accessUnit.size() &&
           std::equal(accessUnit.begin(), accessUnit.end(), unit.begin()) &&
           std::all_of(unit.begin() + long(accessUnit.size()), unit.end(), [](uint8_t b) { return b == 0; });
}

} // namespace twtest
