// The translator's end while SDL's timer thread is due to call it: the destructor returns only once no
// callback of the object runs, and none runs afterwards.
#include "InputTranslatorFixture.h"

#include <atomic>
#include <thread>

namespace twtest {
namespace {

class LifetimeTest : public InputTranslatorTest {};

SDL_Joystick* attachPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = 15;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x028E;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    return index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}

void pump(InputTranslator& translator) {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) {
            translator.handleControllerDeviceEvent(&event.cdevice);
        } else if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) {
            translator.handleControllerButtonEvent(&event.cbutton);
        } else if (event.type == SDL_CONTROLLERAXISMOTION) {
            translator.handleControllerAxisEvent(&event.caxis);
        }
    }
}

TEST_F(LifetimeTest, DestructionWaitsForARunningCallbackAndStopsTheTimers) {
    preferences->gamepadMouse = true;
    preferences->absoluteTouchMode = false;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    SDL_Joystick* pad = attachPad();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    start();
    pump(*translator);

    // Mouse emulation with the stick held over.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
    pump(*translator);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pump(*translator);
    ASSERT_EQ(session->mouseEmulationCount, 1);

    // A trackpad long press due as well.
    static SDL_Finger finger{1, 0.5f, 0.5f, 1.0f};
    const InputTranslator::TouchDeviceQueries oneFinger = {
        [](SDL_TouchID) { return SDL_TOUCH_DEVICE_DIRECT; },
        [](SDL_TouchID) -> const char* { return "touchscreen"; },
        [](SDL_TouchID) { return 1; },
        [](SDL_TouchID, int) { return &finger; },
    };
    InputTranslator::setTouchDeviceQueries(&oneFinger);
    SDL_TouchFingerEvent down{};
    down.type = SDL_FINGERDOWN;
    down.touchId = 1;
    down.fingerId = 1;
    down.x = 0.5f;
    down.y = 0.5f;
    translator->handleTouchFingerEvent(&down);

    // Hold a mouse-emulation callback inside its call to the core.
    RecordingInputCalls::holdNext("move");
    ASSERT_TRUE(RecordingInputCalls::waitUntilHeld());

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        translator.reset();
        destroyed = true;
    });
    // The destructor has removed the timers, and waits for the held callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(destroyed.load());
    RecordingInputCalls::release();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(session->mouseEmulationCount, 0);

    // Past the long press and several emulation ticks: nothing more from the timer thread.
    const size_t calls = RecordingInputCalls::calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(RecordingInputCalls::calls().size(), calls);
    InputTranslator::setTouchDeviceQueries(nullptr);
    SDL_JoystickClose(pad);
}

} // namespace
} // namespace twtest
