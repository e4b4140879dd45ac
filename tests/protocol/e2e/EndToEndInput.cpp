#include "EndToEndInput.h"

#include "StreamCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace twtest {

using namespace std::chrono_literals;

namespace {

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

} // namespace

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

InputScript waitForInput(TestHostSession& host, const InputScript& script) {
    InputScript received;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        received = parseInput(host.inputPackets());
        if (received.keys.size() >= script.keys.size() && received.buttons.size() >= script.buttons.size() &&
            received.controllerButtons.size() >= script.controllerButtons.size() &&
            received.moveX == script.moveX) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return received;
}

bool sameStream(const std::vector<uint8_t>& unit, const std::vector<uint8_t>& accessUnit) {
    return unit.size() >= accessUnit.size() &&
           std::equal(accessUnit.begin(), accessUnit.end(), unit.begin()) &&
           std::all_of(unit.begin() + long(accessUnit.size()), unit.end(), [](uint8_t b) { return b == 0; });
}

} // namespace twtest
