// Gamepads as SDL's virtual joysticks with chosen vendor and product IDs, which SDL maps as real game
// controllers; their feedback callbacks record what the host asked for. SDL2's virtual pads have no
// sensors, touchpads or battery, so those events are fed in with the pad's instance ID.
#include "InputTranslatorFixture.h"

#include <cmath>
#include <thread>

namespace twtest {
namespace {

// Runs the translator between two recorders. Towards the host, a test changes a virtual joystick,
// SDL queues controller events, pump() hands them to the translator, and RecordingInputCalls keeps
// what it sent. In the other direction, a test calls a feedback method on the translator, SDL
// invokes the pad's callback, and the callback appends to that pad's record here. Pads are
// attached before the translator starts, and their arrival events wait in SDL's queue until the
// first pump().
struct PadFeedback {
    std::vector<std::vector<int>> rumble;
    std::vector<std::vector<int>> triggerRumble;
    std::vector<std::vector<int>> led;
    std::vector<int> effectSizes;
};

// Vendor and product go to SDL when a pad is attached; type does not, and serves only as the
// controller type expected in the arrival message.
struct PadModel {
    Uint16 vendor;
    Uint16 product;
    int type;
};

constexpr PadModel kPs5 = {0x054C, 0x0CE6, CONTROLLER_TYPE_PLAYSTATION};
constexpr PadModel kXbox360 = {0x045E, 0x028E, CONTROLLER_TYPE_XBOX};
constexpr PadModel kSwitchPro = {0x057E, 0x2009, CONTROLLER_TYPE_NINTENDO};
constexpr PadModel kValve = {0x28DE, 0x1102, CONTROLLER_TYPE_VALVE};

// Tests set preferences and environment variables before start(), then attach, press and read the
// recorded calls. Most clear the recorder just before the step of interest, so that exact counts
// cover that step alone.
class GamepadTest : public InputTranslatorTest {
  protected:
    void SetUp() override {
        InputTranslatorTest::SetUp();
        // Without this hint SDL drops joystick input while the process has no focused window, and
        // no press would arrive.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The test's own handles close first, then the translator goes while the devices still
        // exist, and only then are the devices detached. The feedback records are members, so they
        // outlive all three steps and callbacks made meanwhile still have a valid target.
        for (SDL_Joystick* joystick : joysticks) {
            SDL_JoystickClose(joystick);
        }
        translator.reset();
        // Counts down because detaching a device shifts the indices of those after it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
            SDL_JoystickDetachVirtual(i);
        }
        InputTranslatorTest::TearDown();
    }

    // Attaches a pad; its joystick handle for setting buttons and axes.
    SDL_Joystick* attach(const PadModel& model, const char* name = "Virtual Pad") {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        // Fifteen buttons cover SDL's controller buttons from A (0) to D-pad right (14), so a
        // SDL_GameControllerButton value doubles as the raw button index in press().
        desc.nbuttons = 15;
        desc.vendor_id = model.vendor;
        desc.product_id = model.product;
        desc.name = name;
        // SDL keeps the raw pointer for the callbacks. Holding each record through a unique_ptr
        // keeps its address fixed when the vector grows with the next pad.
        feedback.emplace_back(std::make_unique<PadFeedback>());
        desc.userdata = feedback.back().get();
        // The lambdas capture nothing, so they convert to the C function pointers SDL expects, and
        // they reach their record through userdata. Returning 0 reports success. Having Rumble,
        // RumbleTriggers and SetLED set is also what makes SDL report those abilities, which the
        // arrival test expects as capabilities.
        desc.Rumble = [](void* data, Uint16 low, Uint16 high) {
            static_cast<PadFeedback*>(data)->rumble.push_back({low, high});
            return 0;
        };
        desc.RumbleTriggers = [](void* data, Uint16 left, Uint16 right) {
            static_cast<PadFeedback*>(data)->triggerRumble.push_back({left, right});
            return 0;
        };
        desc.SetLED = [](void* data, Uint8 r, Uint8 g, Uint8 b) {
            static_cast<PadFeedback*>(data)->led.push_back({r, g, b});
            return 0;
        };
        desc.SendEffect = [](void* data, const void*, int size) {
            static_cast<PadFeedback*>(data)->effectSizes.push_back(size);
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_GE(index, 0) << SDL_GetError();
        // This handle is for setting inputs. SDL counts opens of a device, so the translator can
        // open the same pad as a controller independently, and TearDown() has to close this one.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        joysticks.push_back(joystick);
        return joystick;
    }

    // Hands every queued controller event to the translator.
    void pump() {
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Only device, button and axis events are routed. Sensor, touchpad and battery
            // handlers are called directly by their tests.
            switch (event.type) {
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED:
                translator->handleControllerDeviceEvent(&event.cdevice);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                translator->handleControllerButtonEvent(&event.cbutton);
                break;
            case SDL_CONTROLLERAXISMOTION:
                translator->handleControllerAxisEvent(&event.caxis);
                break;
            case SDL_JOYDEVICEADDED:
                translator->handleJoystickArrivalEvent(&event.jdevice);
                break;
            default:
                break;
            }
        }
    }

    // Needs the pads attached already: this pump delivers their queued arrivals, so afterwards the
    // translator knows them.
    void startWithPads() {
        start();
        pump();
    }

    // Pumps after each change, so several presses in a row reach the translator one at a time, in
    // order, as they would from a person pressing them.
    void press(SDL_Joystick* joystick, SDL_GameControllerButton button, bool down = true) {
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
        pump();
    }

    // The arguments of a state, in order: controller number, mask of attached pads, buttons, left
    // and right trigger, left stick x and y, right stick x and y. Index 2, read by many tests, is
    // therefore the button mask.
    static std::vector<InputCall> states() { return RecordingInputCalls::calls("state"); }

    // Filled together with joysticks by attach(), so the same index means the same pad until a
    // test removes one.
    std::vector<std::unique_ptr<PadFeedback>> feedback;
    std::vector<SDL_Joystick*> joysticks;
};

TEST_F(GamepadTest, ArrivalsCarryTypeButtonsCapabilitiesAndPlayerIndex) {
    preferences->multiController = true;
    const PadModel models[] = {kXbox360, kPs5, kSwitchPro, kValve};
    for (const PadModel& model : models) {
        attach(model);
    }
    start();
    // Drops what start() itself recorded; the arrivals come only with the pump.
    RecordingInputCalls::clear();
    pump();
    const auto arrivals = RecordingInputCalls::calls("arrival");
    ASSERT_EQ(arrivals.size(), 4u);
    // The fifteen buttons of the virtual pad and no others; PAD_FLAG_MISC is absent because no
    // such button is attached.
    const int expectedButtons = PAD_FLAG_A | PAD_FLAG_B | PAD_FLAG_X | PAD_FLAG_Y | PAD_FLAG_BACK |
                                PAD_FLAG_GUIDE | PAD_FLAG_START | PAD_FLAG_LS_CLICK | PAD_FLAG_RS_CLICK |
                                PAD_FLAG_LB | PAD_FLAG_RB | PAD_FLAG_UP | PAD_FLAG_DOWN | PAD_FLAG_LEFT |
                                PAD_FLAG_RIGHT;
    // Battery state is expected although these pads have no battery, whereas sensors and touchpads
    // are not announced.
    const int expectedCaps = CONTROLLER_CAP_ANALOG_TRIGGERS | CONTROLLER_CAP_RUMBLE |
                             CONTROLLER_CAP_TRIGGER_RUMBLE | CONTROLLER_CAP_BATTERY_STATE |
                             CONTROLLER_CAP_RGB_LED;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The mask is 0xF from the first arrival on, not growing 0x1, 0x3, 0x7: all four pads are
        // counted before any is announced.
        EXPECT_EQ(arrivals[i].args, (std::vector<double>{double(i), 0xF, double(models[i].type),
                                                         expectedButtons, expectedCaps}));
        // SDL finds a controller by instance ID only while it is open, so this also depends on the
        // translator having opened the pad.
        SDL_GameController* controller =
            SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(joysticks[i]));
        EXPECT_EQ(SDL_GameControllerGetPlayerIndex(controller), int(i));
    }
    EXPECT_EQ(translator->getAttachedGamepadMask(), 0xF);
    EXPECT_TRUE(SdlLogCapture::contains("Gamepad 2 (player 2) is: Virtual Pad (VID/PID: 0x057e/0x2009)"));
}

TEST_F(GamepadTest, SeventeenthPadFindsNoSlot) {
    preferences->multiController = true;
    // One pad more than the sixteen slots: the last must be logged and not announced, without
    // disturbing the others.
    for (int i = 0; i < 17; ++i) {
        attach(kXbox360);
    }
    startWithPads();
    EXPECT_EQ(RecordingInputCalls::calls("arrival").size(), 16u);
    EXPECT_EQ(SdlLogCapture::count("No open gamepad slots found!"), 1);
}

TEST_F(GamepadTest, IgnoredGuidInAnotherLetterCase) {
    preferences->multiController = true;
    attach(kXbox360);
    SDL_Joystick* ignored = attach(kPs5);
    // 32 hexadecimal digits and the terminating zero.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(ignored), guid, sizeof guid);
    // SDL prints GUIDs in lower case, so the upper-case copy matches only if case is ignored. The
    // leading comma adds an empty entry before it, which must match no pad. The variable has to be
    // set before the translator starts.
    qputenv("STREAM_IGNORE_DEVICE_GUIDS", ("," + QByteArray(guid).toUpper()));
    startWithPads();
    qunsetenv("STREAM_IGNORE_DEVICE_GUIDS");
    const auto arrivals = RecordingInputCalls::calls("arrival");
    ASSERT_EQ(arrivals.size(), 1u);
    // The mask leaves the ignored pad out too, so the host is not told of a pad that never sends
    // anything.
    EXPECT_EQ(arrivals[0].args[1], 0x1);
    EXPECT_EQ(translator->getAttachedGamepadMask(), 0x1);
    EXPECT_TRUE(SdlLogCapture::contains("Skipping ignored device with GUID: "));
}

TEST_F(GamepadTest, SingleControllerMergesPads) {
    preferences->multiController = false;
    SDL_Joystick* first = attach(kXbox360);
    SDL_Joystick* second = attach(kXbox360);
    startWithPads();
    const auto arrivals = RecordingInputCalls::calls("arrival");
    ASSERT_EQ(arrivals.size(), 2u);
    // With multi-controller off both pads arrive as number 0, and everything they send later is
    // merged under it.
    EXPECT_EQ(arrivals[0].args[0], 0);
    EXPECT_EQ(arrivals[1].args[0], 0);

    press(first, SDL_CONTROLLER_BUTTON_A);
    // Opposite signs show that the larger deflection wins by magnitude: -20000 beats 1000, and the
    // values are not added to -19000.
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, 1000);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pump();
    RecordingInputCalls::clear();
    press(second, SDL_CONTROLLER_BUTTON_B);
    auto sent = states();
    ASSERT_EQ(sent.size(), 1u);
    // A+B; the second pad's left stick, larger, with Y up-positive and -32768 raised to -32767 first.
    EXPECT_EQ(sent[0].args, (std::vector<double>{0, 1, PAD_FLAG_A | PAD_FLAG_B, 0, 0, -20000, 32767, 0, 0}));

    RecordingInputCalls::clear();
    // The handle is closed and taken off the list here, otherwise TearDown() would close it a
    // second time. Index 1 is the second pad in attach order.
    SDL_JoystickClose(joysticks[1]);
    joysticks.pop_back();
    SDL_JoystickDetachVirtual(1);
    pump();
    // SDL recentres the leaving pad's axes first; the removal then sends a neutral state, although the
    // first pad still holds A.
    sent = states();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().args, (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SdlLogCapture::count("Gamepad 0 is gone"), 1);
}

TEST_F(GamepadTest, AxesAreCoalescedAndScaled) {
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    RecordingInputCalls::clear();
    // The left trigger at its raw maximum becomes 255. Raw 0 is the middle of the range for the
    // right one, so SDL reports about 16383, and 16383 * 255 / 32767 is 127 in integer arithmetic.
    // The test reads SDL's own value instead of fixing that rounding. The stick's y is negated:
    // 1000 becomes -1000.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 1000);
    pump();
    // Three axes moved, one report. SDL maps a trigger's whole raw range onto 0-32767.
    const auto sent = states();
    ASSERT_EQ(sent.size(), 1u);
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad));
    const int right = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    EXPECT_EQ(sent[0].args, (std::vector<double>{0, 1, 0, 255, double(right * 255 / 32767), 0, 0, 0, -1000}));
}

TEST_F(GamepadTest, QuitAndStatsCombos) {
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    // Removes any earlier quit event, so the one counted below comes from the combo.
    SDL_FlushEvent(SDL_QUIT);
    for (auto button :
         {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER}) {
        press(pad, button);
    }
    RecordingInputCalls::clear();
    press(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(SdlLogCapture::count("Detected quit gamepad button combo"), 1);
    // Peeks, leaving the event in the queue.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1);
    auto sent = states();
    ASSERT_EQ(sent.size(), 1u);
    // The press that completes the combo sends an empty button mask, so the host does not see the
    // four buttons as held.
    EXPECT_EQ(sent[0].args[2], 0);

    // Start has to be up: Back and both shoulder buttons are still held, and X then completes the
    // stats combo instead of adding to the quit combo.
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    RecordingInputCalls::clear();
    press(pad, SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(SdlLogCapture::count("Detected stats toggle gamepad combo"), 1);
    EXPECT_TRUE(session->statusOverlays.isEnabled(Overlay::OVERLAY_STATS));
    sent = states();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args[2], 0);
    // The next event sends the real state again.
    RecordingInputCalls::clear();
    press(pad, SDL_CONTROLLER_BUTTON_Y);
    // X was hidden from the host when it completed the combo but is still held, so it shows up
    // together with Y.
    EXPECT_EQ(states().back().args[2], PAD_FLAG_X | PAD_FLAG_Y | PAD_FLAG_BACK | PAD_FLAG_LB | PAD_FLAG_RB);
}

TEST_F(GamepadTest, NoGamepadQuit) {
    // Set before the translator starts and kept until the last press.
    qputenv("NO_GAMEPAD_QUIT", "1");
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    for (auto button : {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK,
                        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}) {
        press(pad, button);
    }
    qunsetenv("NO_GAMEPAD_QUIT");
    EXPECT_EQ(SdlLogCapture::count("Detected quit gamepad button combo"), 0);
    // With the combo disabled the mask carries all four held buttons, one bit each.
    EXPECT_EQ(states().back().args[2], 0x0330);
}

TEST_F(GamepadTest, Ps5BackAndGuideBecomeMisc) {
    SDL_Joystick* pad = attach(kPs5);
    startWithPads();
    press(pad, SDL_CONTROLLER_BUTTON_BACK);
    press(pad, SDL_CONTROLLER_BUTTON_GUIDE);
    // Back and Guide together arrive as Misc alone, with neither of their own flags.
    EXPECT_EQ(states().back().args[2], PAD_FLAG_MISC);
    // SDL holds a guide press for at least 250 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    press(pad, SDL_CONTROLLER_BUTTON_GUIDE, false);
    // Back was never released, so it appears under its own flag once Guide is up.
    EXPECT_EQ(states().back().args[2], PAD_FLAG_BACK);
}

TEST_F(GamepadTest, LongStartPressTogglesMouseEmulation) {
    preferences->gamepadMouse = true;
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    press(pad, SDL_CONTROLLER_BUTTON_START);
    // Long enough to count as a long press. The toggle is looked for only after the release, and a
    // short press would merely send Start.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(SdlLogCapture::count("Mouse emulation active"), 1);
    EXPECT_EQ(session->mouseEmulationCount, 1);

    RecordingInputCalls::clear();
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pump();
    press(pad, SDL_CONTROLLER_BUTTON_A);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    // The pointer moves are sent from a thread of their own, so the test waits for the first one
    // instead of expecting it right after the pump.
    ASSERT_TRUE(RecordingInputCalls::waitFor([](const std::vector<InputCall>& calls) {
        for (const InputCall& call : calls) {
            if (call.name == "move") {
                return true;
            }
        }
        return false;
    }));
    const auto moves = RecordingInputCalls::calls("move");
    // Full right deflection gives 62 pixels a step, as in the MouseEmulationCurve table.
    EXPECT_EQ(moves[0].args, (std::vector<double>{62, 0}));
    EXPECT_NE(moves[0].thread, std::this_thread::get_id());
    // While emulation is on, no controller state may reach the host: A becomes the left mouse
    // button and D-pad up one scroll step.
    EXPECT_TRUE(states().empty());
    EXPECT_EQ(RecordingInputCalls::calls("button")[0].args,
              (std::vector<double>{BUTTON_ACTION_PRESS, BUTTON_LEFT}));
    EXPECT_EQ(RecordingInputCalls::calls("scroll")[0].args, std::vector<double>{1});

    // The same long press ends emulation, and the session's count must return to 0, not rise to 2.
    press(pad, SDL_CONTROLLER_BUTTON_START);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(SdlLogCapture::count("Mouse emulation deactivated"), 1);
    EXPECT_EQ(session->mouseEmulationCount, 0);
}

// The same press and timing as in the test before, so only the preference can explain the missing
// toggle.
TEST_F(GamepadTest, LongStartPressWithoutGamepadMouseDoesNothing) {
    preferences->gamepadMouse = false;
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    press(pad, SDL_CONTROLLER_BUTTON_START);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    press(pad, SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_EQ(SdlLogCapture::count("Mouse emulation active"), 0);
    EXPECT_EQ(session->mouseEmulationCount, 0);
}

// The curve is neither linear nor symmetric: half deflection 16383 gives 6 but full 32767 gives
// 62, and the same distances to the left give -10 and -66. The y axis is flipped, since a stick's
// up is positive and a pointer's down is. Conversion to int drops the fraction, so the rows with 0
// only show a delta below one pixel.
TEST(MouseEmulationCurve, StickValuesToDeltas) {
    struct Case {
        int16_t x, y;
        int dx, dy;
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {300, -300, 0, 0},  {32767, 0, 62, 0}, {-32767, 0, -66, 0},
        {0, 32767, 0, -66}, {0, -32767, 0, 62}, {16383, 0, 6, 0},  {-16383, 0, -10, 0},
    };
    for (const Case& c : cases) {
        float dx;
        float dy;
        InputTranslator::mouseEmulationDelta(c.x, c.y, dx, dy);
        EXPECT_EQ(int(dx), c.dx) << c.x << "," << c.y;
        EXPECT_EQ(int(dy), c.dy) << c.x << "," << c.y;
    }
}

// The interval is 1000 / rate, held between 1 and 255, with rate 0 kept as 0 for "off". So 250
// gives 4; 3 would give 333 and is cut to 255; 4 gives 250 and fits; 2000 would round down to 0,
// which means "off", and becomes 1.
TEST(SensorInterval, RatesToOneByteIntervals) {
    const std::pair<unsigned, int> cases[] = {{0, 0},   {250, 4}, {100, 10}, {1, 255},  {2, 255},
                                              {3, 255}, {4, 250}, {1000, 1}, {2000, 1}, {65535, 1}};
    for (const auto& [rate, interval] : cases) {
        EXPECT_EQ(InputTranslator::sensorIntervalMs(rate), interval) << rate;
    }
}

TEST_F(GamepadTest, FeedbackWithHostileControllerNumbers) {
    preferences->multiController = true;
    attach(kPs5);
    attach(kXbox360);
    startWithPads();
    // 16 is the first number past the slots, 255 the largest a byte holds, and 5 a valid slot with
    // no pad in it. None may reach a pad or touch memory outside the slots.
    for (uint16_t number : {uint16_t(16), uint16_t(255), uint16_t(5)}) {
        translator->rumble(number, 1, 2);
        translator->rumbleTriggers(number, 3, 4);
        translator->setControllerLed(number, 5, 6, 7);
        translator->setMotionEventState(number, MOTION_TYPE_GYRO, 100);
        // The callee takes ownership of the record, so it comes from SDL's allocator and is not
        // freed here, even when the controller number is rejected.
        translator->setAdaptiveTriggers(number, static_cast<uint8_t*>(SDL_calloc(1, 47)));
    }
    translator->rumble(1, 0x1234, 0x5678);
    translator->rumbleTriggers(1, 9, 10);
    translator->setControllerLed(0, 255, 0, 128);
    // An effect for the Xbox pad is dropped, for the PS5 pad sent; both records are freed (ASan).
    translator->setAdaptiveTriggers(1, static_cast<uint8_t*>(SDL_calloc(1, 47)));
    translator->setAdaptiveTriggers(0, static_cast<uint8_t*>(SDL_calloc(1, 47)));
    SDL_PumpEvents();
    // The exact contents also show that none of the calls with bad numbers landed on one of the
    // two real pads.
    EXPECT_TRUE(feedback[0]->rumble.empty());
    EXPECT_EQ(feedback[1]->rumble, (std::vector<std::vector<int>>{{0x1234, 0x5678}}));
    EXPECT_EQ(feedback[1]->triggerRumble, (std::vector<std::vector<int>>{{9, 10}}));
    EXPECT_EQ(feedback[0]->led, (std::vector<std::vector<int>>{{255, 0, 128}}));
    EXPECT_TRUE(feedback[1]->effectSizes.empty());
    EXPECT_EQ(feedback[0]->effectSizes, std::vector<int>{47});
}

TEST_F(GamepadTest, SensorsAtTheRequestedInterval) {
    SDL_Joystick* pad = attach(kXbox360);
    startWithPads();
    RecordingInputCalls::clear();
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    // Timestamps are supplied by the test, so the interval checks run on event time and need no
    // sleeping.
    auto sample = [&](Uint32 timestamp, int sensor, float x) {
        SDL_ControllerSensorEvent event{};
        event.type = SDL_CONTROLLERSENSORUPDATE;
        event.timestamp = timestamp;
        event.which = id;
        event.sensor = sensor;
        event.data[0] = x;
        event.data[1] = 2.0f;
        event.data[2] = 3.0f;
        translator->handleControllerSensorEvent(&event);
    };
    auto sentCount = [] { return RecordingInputCalls::calls("motion").size(); };

    sample(1000, SDL_SENSOR_ACCEL, 1.0f); // off until the host asks
    EXPECT_EQ(sentCount(), 0u);
    // 250 Hz means 4 ms between reports.
    translator->setMotionEventState(0, MOTION_TYPE_ACCEL, 250);
    sample(1000, SDL_SENSOR_ACCEL, 1.0f);
    sample(1003, SDL_SENSOR_ACCEL, 1.5f); // within 4 ms
    sample(1004, SDL_SENSOR_ACCEL, 1.0f); // identical to the last sent
    // Accepted at the same time as the rejected sample before it: a sample that is not sent does
    // not restart the interval, which still counts from 1000.
    sample(1004, SDL_SENSOR_ACCEL, 1.5f);
    auto motion = RecordingInputCalls::calls("motion");
    ASSERT_EQ(motion.size(), 2u);
    EXPECT_EQ(motion[0].args, (std::vector<double>{0, MOTION_TYPE_ACCEL, 1.0, 2.0, 3.0}));

    // The gyroscope goes out in degrees per second.
    translator->setMotionEventState(0, MOTION_TYPE_GYRO, 200);
    sample(2000, SDL_SENSOR_GYRO, 1.0f);
    motion = RecordingInputCalls::calls("motion");
    ASSERT_EQ(motion.size(), 3u);
    // One radian is 180 / pi, about 57.29578 degrees. All components are converted, hence the
    // check of the second; the accelerometer values above pass unchanged.
    EXPECT_FLOAT_EQ(float(motion[2].args[2]), 57.29578f);
    EXPECT_FLOAT_EQ(float(motion[2].args[3]), 2.0f * 57.29578f);

    // A limit of 100 Hz: 10 ms.
    qputenv("SENSOR_REPORT_RATE_LIMIT_HZ", "100");
    // The limit is read during this call, so the variable can be removed straight after. The time
    // of the last report survives the change of rate: 2009 is 9 ms after 2000 and refused, 2010 is
    // accepted.
    translator->setMotionEventState(0, MOTION_TYPE_GYRO, 250);
    qunsetenv("SENSOR_REPORT_RATE_LIMIT_HZ");
    EXPECT_EQ(SdlLogCapture::count("Sensor report rate limited to 100 Hz by environment variable"), 1);
    sample(2009, SDL_SENSOR_GYRO, 2.0f);
    EXPECT_EQ(sentCount(), 3u);
    sample(2010, SDL_SENSOR_GYRO, 2.0f);
    EXPECT_EQ(sentCount(), 4u);

    // 2000 Hz is not "off": 1 ms.
    translator->setMotionEventState(0, MOTION_TYPE_GYRO, 2000);
    // Each accepted sample from here on has a new value, so that only the interval, not the check
    // for identical data, decides.
    sample(2011, SDL_SENSOR_GYRO, 3.0f);
    EXPECT_EQ(sentCount(), 5u);
    // 1 Hz keeps the longest interval the byte holds, not 1000 wrapped to 232.
    translator->setMotionEventState(0, MOTION_TYPE_GYRO, 1);
    // 240 tells the two apart: it is past a wrapped interval of 232 but short of 255.
    sample(2011 + 240, SDL_SENSOR_GYRO, 4.0f);
    EXPECT_EQ(sentCount(), 5u);
    sample(2011 + 255, SDL_SENSOR_GYRO, 4.0f);
    EXPECT_EQ(sentCount(), 6u);
    // 0 turns it off.
    translator->setMotionEventState(0, MOTION_TYPE_GYRO, 0);
    sample(5000, SDL_SENSOR_GYRO, 5.0f);
    EXPECT_EQ(sentCount(), 6u);
}

TEST_F(GamepadTest, TouchpadAndBattery) {
    SDL_Joystick* pad = attach(kPs5);
    startWithPads();
    RecordingInputCalls::clear();
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_ControllerTouchpadEvent touch{};
    touch.type = SDL_CONTROLLERTOUCHPADMOTION;
    touch.which = id;
    // Touchpad and finger differ from each other and from the controller number, so swapped
    // arguments would show.
    touch.touchpad = 1;
    touch.finger = 2;
    touch.x = 0.25f;
    touch.y = 0.5f;
    touch.pressure = 1.0f;
    translator->handleControllerTouchpadEvent(&touch);
    const auto touches = RecordingInputCalls::calls("controllerTouch");
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].args, (std::vector<double>{0, TOUCH_EVENT_MOVE, 1, 2, 0.25, 0.5, 1.0}));

    // SDL knows only coarse levels, so each stands for one fixed percentage. Wired and unknown
    // have none and send 255 in its place.
    const std::pair<SDL_JoystickPowerLevel, std::vector<double>> levels[] = {
        {SDL_JOYSTICK_POWER_EMPTY, {0, BATTERY_STATE_ON_BATTERY, 5}},
        {SDL_JOYSTICK_POWER_LOW, {0, BATTERY_STATE_ON_BATTERY, 20}},
        {SDL_JOYSTICK_POWER_MEDIUM, {0, BATTERY_STATE_ON_BATTERY, 50}},
        {SDL_JOYSTICK_POWER_FULL, {0, BATTERY_STATE_ON_BATTERY, 90}},
        {SDL_JOYSTICK_POWER_WIRED, {0, BATTERY_STATE_WIRED, 255}},
        {SDL_JOYSTICK_POWER_UNKNOWN, {0, BATTERY_STATE_UNKNOWN, 255}},
    };
    for (const auto& [level, expected] : levels) {
        RecordingInputCalls::clear();
        SDL_JoyBatteryEvent event{};
        event.type = SDL_JOYBATTERYUPDATED;
        event.which = id;
        event.level = level;
        translator->handleJoystickBatteryEvent(&event);
        const auto sent = RecordingInputCalls::calls("battery");
        ASSERT_EQ(sent.size(), 1u) << level;
        EXPECT_EQ(sent[0].args, expected);
    }
}

TEST_F(GamepadTest, UnmappedJoystickIsNamedAndLeavesNoDeviceEvents) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The type is left unknown so that SDL does not map the stick as a controller by itself; its
    // axes, buttons and hat still make it look like one.
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = 10;
    desc.nhats = 1;
    desc.vendor_id = 0x1209;
    desc.product_id = 0x7457;
    desc.name = "Odd Stick";
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    attach(kXbox360);
    // Empties the queue of the events caused by attaching, so that any device event found below
    // was left by unmappedGamepadsText().
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // The Xbox pad is attached too but has a mapping, so it must not be named.
    EXPECT_EQ(InputTranslator::unmappedGamepadsText(), QStringLiteral("Odd Stick"));
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED), 0);
    EXPECT_EQ(SdlLogCapture::count("Joystick likely to be an unmapped game controller"), 1);

    // The translator logs it on arrival.
    start();
    SDL_JoyDeviceEvent arrival{};
    arrival.type = SDL_JOYDEVICEADDED;
    // The real arrival was flushed above, so one is built by hand. For an added device SDL passes
    // the device index, not an instance ID, and the odd stick was attached first.
    arrival.which = 0;
    translator->handleJoystickArrivalEvent(&arrival);
    EXPECT_TRUE(SdlLogCapture::contains("Joystick discovered with no mapping: Odd Stick "));
    // Two in all: one from unmappedGamepadsText(), one from the arrival.
    EXPECT_EQ(SdlLogCapture::count("Number of axes: 6 | Number of buttons: 10 | Number of hats: 1"), 2);
}

} // namespace
} // namespace twtest
