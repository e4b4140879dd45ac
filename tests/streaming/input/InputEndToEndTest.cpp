// The input translator end to end: xdotool's real keys, motion, click and wheel into an X window and a
// virtual pad's buttons go through the translator and the real streaming core (ScStartConnection, as the
// core's own end-to-end test starts it) to the test host, whose input reader decodes what arrived.
#include "CallbackRecorder.h"
#include "H264ClientSession.h"
#include "TestHostSession.h"
#include "X11InputFixture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace twtest {
namespace {

using Kind = HostInputEvent::Kind;
using namespace std::chrono_literals;

// Host and client are both given this key, the IV and the version below; the two sides have to
// agree on them.
const AesKey kKey = {0x51, 0x0A, 0xC3, 0x7E, 0x24, 0x98, 0x6B, 0xF1,
                     0x0D, 0x3C, 0xE5, 0x42, 0xA7, 0x19, 0x80, 0x6F};
const std::array<uint8_t, 16> kIv = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr const char* kAppVersion = "7.1.431.-1";

// Returns copies in their original order, so the result outlives a temporary event list passed in,
// as the loops over host.inputEvents() need.
std::vector<HostInputEvent> ofKind(const std::vector<HostInputEvent>& events, Kind kind) {
    std::vector<HostInputEvent> chosen;
    std::copy_if(events.begin(), events.end(), std::back_inserter(chosen),
                 [kind](const HostInputEvent& event) { return event.kind == kind; });
    return chosen;
}

class InputEndToEndTest : public X11InputTest {
  protected:
    void TearDown() override {
        // Null when the case ended before opening the pad. The handle is closed first, and its
        // device is detached only after the translator is gone.
        if (pad != nullptr) {
            SDL_JoystickClose(pad);
        }
        translator.reset();
        // Counts down because detaching a joystick moves the indices above it down by one. With
        // none attached, i starts at -1 and the loop is skipped.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            SDL_JoystickDetachVirtual(i);
        }
        X11InputTest::TearDown();
    }

    // Pumps the window's events until the host has read an event that satisfies the predicate.
    bool hostSees(TestHostSession& host,
                  const std::function<bool(const std::vector<HostInputEvent>&)>& seen) {
        // Each try passes the host's whole event list so far, not just new events, so predicates
        // must count from the start of the session. It gives up after 20 seconds.
        return pumpUntil([&] { return seen(host.inputEvents()); }, 20s);
    }

    // Kept in the fixture, so TearDown can close it even when a failed ASSERT leaves the case
    // early.
    SDL_Joystick* pad = nullptr;
};

TEST_F(InputEndToEndTest, KeysPointerWheelAndPadReachTheHostAsItsReaderDecodesThem) {
    TestHostSessionConfig config;
    config.address = "127.0.0.71";
    config.appVersion = kAppVersion;
    config.key = kKey;
    config.iv = kIv;
    TestHostSession host(config);
    // The host has to be running before the client is built, which takes its RTSP URL.
    ASSERT_TRUE(host.start());

    CallbackRecorder& callbacks = CallbackRecorder::instance();
    callbacks.reset();
    H264ClientSession client(config.address, kAppVersion, host.rtspUrl(), 320, 180, 60, kKey);
    client.settings.remoteMode = 0;
    memcpy(client.settings.sessionAesIv, kIv.data(), kIv.size());
    ASSERT_EQ(client.start(callbacks), 0);

    // The translator makes the core's own calls.
    InputCore::setCalls(nullptr);
    // Relative mode, because the motion check below sums RelativeMove events.
    preferences->absoluteMouseMode = false;
    ASSERT_NO_FATAL_FAILURE(startFocused());
    translator->setCaptureActive(true);
    pump();

    // Keys with modifiers.
    ASSERT_EQ(xdotool("key shift+a ctrl+b"), 0);
    // Letters arrive as upper-case codes with the high bit set: 'A' is 0x41, giving 0x8041.
    // Modifiers must match exactly, so an extra one fails.
    const auto keyDown = [](const std::vector<HostInputEvent>& events, char key, uint8_t modifiers) {
        return std::any_of(events.begin(), events.end(), [&](const HostInputEvent& event) {
            return event.kind == Kind::Key && event.action == KEY_ACTION_DOWN &&
                   event.keyCode == (uint16_t(key) | 0x8000) && event.modifiers == modifiers;
        });
    };
    // Two combinations of two keys, each pressed and released, make 8 events. Waiting for just the
    // two presses could leave the last releases out of the list compared below.
    ASSERT_TRUE(hostSees(host, [&](const auto& events) {
        return keyDown(events, 'A', MODIFIER_SHIFT) && keyDown(events, 'B', MODIFIER_CTRL) &&
               ofKind(events, Kind::Key).size() >= 8;
    })) << SdlLogCapture::dump();
    std::vector<std::pair<uint8_t, uint16_t>> keys;
    for (const HostInputEvent& event : ofKind(host.inputEvents(), Kind::Key)) {
        keys.push_back({event.action, event.keyCode});
    }
    // Shift (160) and Ctrl (162) with each letter, in xdotool's order, every code with 0x8000.
    const std::vector<std::pair<uint8_t, uint16_t>> expectedKeys = {
        {KEY_ACTION_DOWN, 0x80A0}, {KEY_ACTION_DOWN, 0x8041}, {KEY_ACTION_UP, 0x80A0},
        {KEY_ACTION_UP, 0x8041},   {KEY_ACTION_DOWN, 0x80A2}, {KEY_ACTION_DOWN, 0x8042},
        {KEY_ACTION_UP, 0x80A2},   {KEY_ACTION_UP, 0x8042}};
    // Compares the entire list, so a repeated, extra or reordered key event fails.
    EXPECT_EQ(keys, expectedKeys);

    // Motion, summed over the connection's own (+1, +1) and (-1, -1); a click; one wheel notch.
    for (int i = 0; i < 3; ++i) {
        // Three moves of (10, 5) must total (30, 15). Summing keeps the check independent of how
        // motion is split or merged into packets.
        ASSERT_EQ(xdotool("mousemove_relative -- 10 5"), 0);
    }
    ASSERT_EQ(xdotool("click 1"), 0);
    // X reports wheel-up as button 4. It must reach the host as one scroll of 120 and not as a
    // third mouse button event.
    ASSERT_EQ(xdotool("click 4"), 0);
    ASSERT_TRUE(hostSees(host, [](const auto& events) {
        return ofKind(events, Kind::MouseButton).size() >= 2 && !ofKind(events, Kind::Scroll).empty();
    })) << SdlLogCapture::dump();
    int moveX = 0;
    int moveY = 0;
    for (const HostInputEvent& event : ofKind(host.inputEvents(), Kind::RelativeMove)) {
        moveX += event.x;
        moveY += event.y;
    }
    EXPECT_EQ(moveX, 30);
    EXPECT_EQ(moveY, 15);
    const auto buttons = ofKind(host.inputEvents(), Kind::MouseButton);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].action, BUTTON_ACTION_PRESS);
    EXPECT_EQ(buttons[1].action, BUTTON_ACTION_RELEASE);
    EXPECT_EQ(buttons[0].button, BUTTON_LEFT);
    EXPECT_EQ(buttons[1].button, BUTTON_LEFT);
    const auto scrolls = ofKind(host.inputEvents(), Kind::Scroll);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].scrollAmount, 120);

    // An Xbox 360 pad arrives and presses A.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // With this type SDL supplies the controller mapping itself, so none has to be added here.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = 15;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x028E;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // The button is pressed only once the host knows of the pad, so arrival and press are checked
    // as separate steps.
    ASSERT_TRUE(
        hostSees(host, [](const auto& events) { return !ofKind(events, Kind::ControllerArrival).empty(); }));
    // This only records the new value; SDL turns it into an event at its next joystick update,
    // while hostSees pumps.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    ASSERT_TRUE(hostSees(host, [](const auto& events) {
        const auto states = ofKind(events, Kind::ControllerState);
        return !states.empty() && states.back().buttons == PAD_FLAG_A;
    }));
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
    // The neutral state must come directly after one with A held. The size check also guards the
    // size() - 2 index.
    ASSERT_TRUE(hostSees(host, [](const auto& events) {
        const auto states = ofKind(events, Kind::ControllerState);
        return states.size() >= 2 && states.back().buttons == 0 &&
               states[states.size() - 2].buttons == PAD_FLAG_A;
    }));
    // One snapshot serves the remaining pad checks. Taking element 0 of the arrivals is sound
    // because the wait above saw at least one.
    const auto events = host.inputEvents();
    const HostInputEvent arrival = ofKind(events, Kind::ControllerArrival)[0];
    EXPECT_EQ(arrival.controllerNumber, 0);
    EXPECT_EQ(arrival.controllerType, CONTROLLER_TYPE_XBOX);
    EXPECT_NE(arrival.supportedButtons & PAD_FLAG_A, 0u);
    for (const HostInputEvent& state : ofKind(events, Kind::ControllerState)) {
        EXPECT_EQ(state.controllerNumber, 0);
        // Bit 0 stands for controller 0, so one pad gives 1 << 0 = 0x1.
        EXPECT_EQ(state.activeGamepadMask, 0x1);
    }

    std::vector<std::string> unread;
    // Called for the packets it puts into unread; the returned events are not needed. Any entry
    // means something was sent that the host's reader could not decode.
    host.inputEvents(&unread);
    EXPECT_TRUE(unread.empty()) << unread.size() << " packets the host cannot read";
    EXPECT_TRUE(host.inputErrors().empty());
}

} // namespace
} // namespace twtest
